/*
 * Computes a planet's colours and feature scale from its class and a 64-bit seed, with no stored
 * state, so equal inputs give equal results. planet_appearance turns the seed into four draws and
 * hands them to the function for the class. That function maps draws to a base hue and builds most
 * of its palette with hue_colour, using fixed saturation and brightness figures. Changing a
 * constant or the mixing therefore changes the look of existing planets.
 */
#include "sim/planet_appearance.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace tervanix::sim {

namespace {

// 4, 2, 3 and 1 times the golden-ratio increment, modulo 2^64.
constexpr uint64_t draw_a_constant = 0x78dde6e5fd29f054;
constexpr uint64_t draw_b_constant = 0x3c6ef372fe94f82a;
constexpr uint64_t draw_c_constant = 0xdaa66d2c7ddf743f;
constexpr uint64_t draw_t_constant = 0x9e3779b97f4a7c15;

// The SplitMix64 mix of seed ^ k; its top 24 bits as a float in [0, 1).
float draw(uint64_t seed, uint64_t k)
{
    // The products below wrap modulo 2^64, as unsigned arithmetic does. A seed equal to k makes z
    // 0, which both rounds keep, so that draw is exactly 0.
    uint64_t z = seed ^ k;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    // The final z ^ (z >> 31) leaves the top 24 bits unchanged.
    return static_cast<float>(z >> 40) * 0x1p-24f;
}

// Splits [0, 1) into equal slots, one per entry: with three entries, d = 0.5 gives 1.5 and so
// index 1. The min keeps a d of 1 on the last entry. The table must not be empty, or the index
// would be -1.
float pick(float d, std::initializer_list<float> table)
{
    auto const n = static_cast<int>(table.size());
    int const i = std::min(static_cast<int>(d * static_cast<float>(n)), n - 1);
    return table.begin()[i];
}

glm::vec3 per_channel_mix(glm::vec3 from, glm::vec3 to)
{
    // (to - from) * 0.5 + from, channel by channel.
    return { (to.x - from.x) * 0.5f + from.x, (to.y - from.y) * 0.5f + from.y, (to.z - from.z) * 0.5f + from.z };
}

// Maps a draw to the range 1.5 to 3.5.
float feature_scale(float a) { return (a + a) + 1.5f; }

PlanetAppearance terran(const PlanetDraws& d)
{
    // Draw t, used by this class alone, chooses the branch. Below 0.4 the land hue lies between
    // 0.22 and 0.28, with b = 0.5 giving 0.25; otherwise b picks one of three fixed hues.
    float const h = d.t < 0.4f ? (d.b + -0.5f) * 0.06f + 0.25f : pick(d.b, { 0.45f, 0.78f, 0.1f });
    float const w = pick(d.c, { 0.6f, 0.5f, 0.72f });
    PlanetAppearance p;
    p.land[0] = hue_colour(h, 0.19999999f, 0.10000001f);
    p.land[1] = hue_colour(h, 0.243f, 0.14850001f);
    p.land[2] = hue_colour(h + 0.03f, 0.228f, 0.266f);
    p.land[3] = hue_colour(h, 0.025f, 0.7375f);
    p.liquid = hue_colour(w, 0.23800002f, 0.05099999f);
    glm::vec3 const c = hue_colour(w, 0.05999999f, 0.82000005f);
    glm::vec3 const k { 0.92f, 0.92f, 0.9f };
    // Moves 30 percent of the way from the near-white k towards c, which tints the clouds with the
    // liquid's hue.
    p.cloud = { (c.x + (-k.x)) * 0.3f + k.x, (c.y + (-k.y)) * 0.3f + k.y, (c.z + (-k.z)) * 0.3f + k.z };
    p.atmosphere = hue_colour(w, 0.495f, 0.3025f);
    p.ring = hue_colour(w, 0.08f, 0.56f);
    p.map_color = per_channel_mix(p.land[1], p.liquid);
    p.feature_scale = feature_scale(d.a);
    return p;
}

PlanetAppearance desert(const PlanetDraws& d)
{
    float const h = pick(d.b, { 0.09f, 0.97f, 0.04f });
    PlanetAppearance p;
    p.land[0] = hue_colour(h, 0.242f, 0.099f);
    p.land[1] = hue_colour(h, 0.384f, 0.12799999f);
    p.land[2] = hue_colour(h, 0.45f, 0.225f);
    p.land[3] = hue_colour(h, 0.24f, 0.48000002f);
    // Copies a finished colour, so the land entries must be set first.
    p.liquid = p.land[0];
    p.cloud = hue_colour(h, 0.17500001f, 0.5625f);
    p.atmosphere = hue_colour(h, 0.5f, 0.25f);
    p.ring = hue_colour(h, 0.16f, 0.52000004f);
    p.map_color = p.land[1];
    p.feature_scale = feature_scale(d.a);
    return p;
}

PlanetAppearance ice(const PlanetDraws& d)
{
    // Hue from 0.53 to 0.60; b = 0.5 gives 0.565.
    float const h = d.b * 0.07f + 0.53f;
    PlanetAppearance p;
    p.land[0] = hue_colour(h, 0.176f, 0.072f);
    p.land[1] = hue_colour(h, 0.315f, 0.2925f);
    p.land[2] = hue_colour(h, 0.11199999f, 0.66400003f);
    p.land[3] = { 0.9f, 0.94f, 1.0f };
    p.liquid = hue_colour(h, 0.18f, 0.09f);
    p.cloud = { 0.9f, 0.95f, 1.0f };
    p.atmosphere = hue_colour(h, 0.24000001f, 0.58f);
    p.ring = hue_colour(h, 0.075f, 0.7125f);
    p.map_color = p.land[2];
    p.feature_scale = feature_scale(d.a);
    return p;
}

PlanetAppearance barren(const PlanetDraws& d)
{
    float const h = d.b * 0.06f + 0.06f;
    float const s = d.c * 0.1f + 0.05f;
    // Subtracting half the chroma keeps the midpoint of the highest and lowest channel at
    // `lightness`. With k = 0.4, s = 0.1 and lightness 0.2, chroma is 0.04 and the offset 0.18, so
    // the channels run from 0.18 to 0.22.
    auto const tone = [&](float k, float lightness) {
        float const chroma = k * s;
        return hue_colour(h, chroma, chroma * -0.5f + lightness);
    };
    PlanetAppearance p;
    p.land[0] = tone(0.15999997f, 0.08f);
    p.land[1] = tone(0.39999998f, 0.2f);
    p.land[2] = tone(0.64f, 0.32f);
    p.land[3] = tone(0.9f, 0.45f);
    p.liquid = p.land[0];
    p.cloud = { 0.8f, 0.8f, 0.8f };
    p.atmosphere = p.land[2];
    p.ring = hue_colour(h, 0.1f, 0.45f);
    p.map_color = p.land[1];
    p.feature_scale = feature_scale(d.a);
    return p;
}

PlanetAppearance volcanic(const PlanetDraws& d)
{
    // The seed moves only the liquid's hue, with the glow and map colour that follow from it, and
    // the feature scale; the other colours are fixed.
    float const h = d.b * 0.05f + 0.03f;
    PlanetAppearance p;
    p.land[0] = { 0.03f, 0.02f, 0.02f };
    p.land[1] = { 0.1f, 0.06f, 0.05f };
    p.land[2] = { 0.22f, 0.12f, 0.1f };
    p.land[3] = { 0.35f, 0.25f, 0.22f };
    p.liquid = hue_colour(h, 0.85499996f, 0.12250003f);
    p.cloud = { 0.35f, 0.32f, 0.3f };
    p.atmosphere = { 0.8f, 0.416f, 0.19999999f };
    p.ring = { 0.48000002f, 0.368f, 0.32f };
    p.glow = p.liquid;
    p.map_color = per_channel_mix(p.liquid, p.land[2]);
    p.feature_scale = feature_scale(d.a);
    return p;
}

PlanetAppearance gas_giant(const PlanetDraws& d)
{
    float const h = pick(d.b, { 0.1f, 0.58f, 0.85f, 0.18f });
    PlanetAppearance p;
    p.land[0] = hue_colour(h, 0.216f, 0.132f);
    // The bands shift slightly around the base hue: for h = 0.1 they use 0.12, 0.08 and 0.15.
    p.land[1] = hue_colour(h + 0.02f, 0.44000003f, 0.17999999f);
    p.land[2] = hue_colour(h + -0.02f, 0.35999998f, 0.37f);
    p.land[3] = hue_colour(h + 0.05f, 0.18f, 0.61f);
    p.liquid = p.land[0];
    p.cloud = p.land[3];
    p.atmosphere = p.land[1];
    p.ring = hue_colour(h, 0.09f, 0.655f);
    p.map_color = p.land[1];
    // A lower range than the other classes have, 1 to 2.
    p.feature_scale = d.a + 1.0f;
    return p;
}

} // namespace

// The values fill the fields by position. They depend on the seed alone, so a planet keeps its
// draws if its class changes.
PlanetDraws planet_draws(uint64_t seed)
{
    return { draw(seed, draw_a_constant), draw(seed, draw_b_constant), draw(seed, draw_c_constant),
        draw(seed, draw_t_constant) };
}

// Takes h in turns, where 1 is a full circle. Before clamping, the lowest channel is m and the
// highest m + c. For h = 0.25, c = 0.2, m = 0.1: h6 is 1.5, sector 1, x is 0.5, and the result is
// (0.2, 0.3, 0.1).
glm::vec3 hue_colour(float h, float c, float m)
{
    // fmod keeps the sign, so a negative hue needs one turn added: -0.02 becomes 0.98, while 1.03
    // becomes 0.03.
    float a = std::fmod(h, 1.0f);
    if (a < 0)
        a = a + 1.0f;
    float const h6 = a * 6.0f;
    float const t = std::fmod(h6, 2.0f);
    float const x = 1.0f - std::fabs(t + (-1.0f));
    float const big_x = x * c;
    // h6 lies in [0, 6]; a NaN hue counts as sector 5 like any value past it.
    int const sector = h6 >= 0.0f && h6 < 5.0f ? static_cast<int>(h6) : 5;
    glm::vec3 rgb;
    // A tiny negative hue can round up to a full turn, making h6 exactly 6. The default case then
    // has big_x 0 and gives the same colour as hue 0.
    switch (sector) {
    case 0: rgb = { c, big_x, 0 }; break;
    case 1: rgb = { big_x, c, 0 }; break;
    case 2: rgb = { 0, c, big_x }; break;
    case 3: rgb = { 0, big_x, c }; break;
    case 4: rgb = { big_x, 0, c }; break;
    default: rgb = { c, 0, big_x }; break;
    }
    auto const finish = [&](float channel) { return std::min(std::max(channel + m, 0.0f), 1.0f); };
    return { finish(rgb.x), finish(rgb.y), finish(rgb.z) };
}

PlanetAppearance planet_appearance(PlanetClass planet_class, uint64_t seed)
{
    PlanetDraws const d = planet_draws(seed);
    switch (planet_class) {
    case PlanetClass::Terran: return terran(d);
    case PlanetClass::Desert: return desert(d);
    case PlanetClass::Ice: return ice(d);
    case PlanetClass::Barren: return barren(d);
    case PlanetClass::Volcanic: return volcanic(d);
    case PlanetClass::GasGiant: return gas_giant(d);
    }
    // Reached only by a value that no case above names; it is drawn as Terran.
    return terran(d);
}

} // namespace tervanix::sim
