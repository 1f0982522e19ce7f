// Planet palettes against the worked values: every number is the single-
// precision value the server computes, written as its shortest decimal.

#include "sim/planet_appearance.h"

#include <gtest/gtest.h>

namespace tervanix::sim {
namespace {

// Compares each channel for exact equality, without a tolerance, so a change in rounding or in the
// order of float operations shows up. The checks are not fatal, so one run reports all wrong
// channels.
void expect_colour(glm::vec3 actual, glm::vec3 expected, const char* what)
{
    EXPECT_EQ(actual.x, expected.x) << what;
    EXPECT_EQ(actual.y, expected.y) << what;
    EXPECT_EQ(actual.z, expected.z) << what;
}

// Pins the four draws on their own. The Volcanic and GasGiant tests use the same seed, so a
// failure here points at the draws and not at the palettes.
TEST(PlanetAppearance, DrawsOfSeed12345)
{
    PlanetDraws const d = planet_draws(12345);
    EXPECT_EQ(d.a, 0.8577042f);
    EXPECT_EQ(d.b, 0.103535295f);
    EXPECT_EQ(d.c, 0.7225072f);
    EXPECT_EQ(d.t, 0.6871196f);
}

TEST(PlanetAppearance, Volcanic12345)
{
    PlanetAppearance const p = planet_appearance(PlanetClass::Volcanic, 12345);
    expect_colour(p.liquid, { 0.97749996f, 0.30295682f, 0.12250003f }, "liquid");
    // For this class the glow has the same colour as the liquid, while the Terran case below
    // expects a black glow.
    expect_colour(p.glow, { 0.97749996f, 0.30295682f, 0.12250003f }, "glow");
    expect_colour(p.map_color, { 0.59875f, 0.21147841f, 0.11125001f }, "map");
    EXPECT_EQ(p.feature_scale, 3.2154083f);
}

TEST(PlanetAppearance, Terran16)
{
    PlanetDraws const d = planet_draws(16);
    // The draws are checked ahead of the palette for the same reason as above, since this seed is
    // used nowhere else.
    EXPECT_EQ(d.t, 0.29210675f);
    EXPECT_EQ(d.c, 0.10087168f);
    PlanetAppearance const p = planet_appearance(PlanetClass::Terran, 16);
    expect_colour(p.land[0], { 0.23027603f, 0.3f, 0.10000001f }, "land 0");
    expect_colour(p.liquid, { 0.05099999f, 0.14619997f, 0.289f }, "liquid");
    expect_colour(p.cloud, { 0.89000005f, 0.89720005f, 0.894f }, "cloud");
    expect_colour(p.map_color, { 0.1788927f, 0.26884997f, 0.21875f }, "map");
    expect_colour(p.glow, { 0, 0, 0 }, "glow");
    EXPECT_EQ(p.feature_scale, 2.4437838f);
}

TEST(PlanetAppearance, GasGiant12345)
{
    PlanetAppearance const p = planet_appearance(PlanetClass::GasGiant, 12345);
    expect_colour(p.land[1], { 0.62f, 0.4968f, 0.17999999f }, "land 1");
    expect_colour(p.ring, { 0.745f, 0.709f, 0.655f }, "ring");
    expect_colour(p.atmosphere, p.land[1], "atmosphere");
    // This equals 1 plus the draw a of 0.8577042 pinned above for this seed.
    EXPECT_EQ(p.feature_scale, 1.8577042f);
}

TEST(PlanetAppearance, Barren0)
{
    PlanetAppearance const p = planet_appearance(PlanetClass::Barren, 0);
    expect_colour(p.land[1], { 0.21052869f, 0.20032324f, 0.18947133f }, "land 1");
    expect_colour(p.ring, { 0.55f, 0.501535f, 0.45f }, "ring");
    expect_colour(p.cloud, { 0.8f, 0.8f, 0.8f }, "cloud");
}

TEST(PlanetAppearance, SameSeedSameBits)
{
    for (uint64_t const seed : { 0ull, 1ull, 0xffff'ffff'ffff'ffffull }) {
        // Covers the class values 0 to 5 by casting. A class added after them needs a higher bound
        // here.
        for (uint8_t c = 0; c < 6; ++c) {
            auto const planet_class = static_cast<PlanetClass>(c);
            EXPECT_EQ(planet_appearance(planet_class, seed), planet_appearance(planet_class, seed));
        }
    }
}

TEST(PlanetAppearance, HueColourSectorsAndClamp)
{
    // The arguments are hue, chroma and an offset added to each channel: 0.5 + 0.1 gives the red
    // of 0.6.
    expect_colour(hue_colour(0.0f, 0.5f, 0.1f), { 0.6f, 0.1f, 0.1f }, "red sector 0");
    expect_colour(hue_colour(-0.5f, 1.0f, 0.0f), hue_colour(0.5f, 1.0f, 0.0f), "negative hue wraps");
    // The largest float below 1. Red would be 1 + 0.5 = 1.5 and is clamped to 1, and green is the
    // bare offset.
    glm::vec3 const last = hue_colour(0.99999994f, 1.0f, 0.5f); // sector 5: (C, 0, X)
    EXPECT_EQ(last.x, 1.0f);
    EXPECT_EQ(last.y, 0.5f);
    // Even the strongest channel is 0.2 - 0.5 = -0.3, so all three end at 0.
    expect_colour(hue_colour(0.25f, 0.2f, -0.5f), { 0.0f, 0.0f, 0.0f }, "clamped at 0");
}

} // namespace
} // namespace tervanix::sim
