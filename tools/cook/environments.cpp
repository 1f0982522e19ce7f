/*
 * Computes sky cubemaps with the light maps derived from them, the BRDF lookup table, and colour
 * data for each planet class. A sky follows wholly from its id, whose hash picks the colours,
 * noise and stars. sky_faces paints nebula and stars at full size, and the irradiance and specular
 * sets are shrunk from those finished faces, so the stars add to the lighting too. The BRDF table
 * and the planet data depend on no sky.
 */
#include "tools/cook/environments.h"

#include "tools/cook/noise.h"
#include "tools/cook/textures.h"
#include "sim/planet_appearance.h"

#include <fmt/format.h>
#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace tervanix::cook {

namespace {

// shrunk_faces can only halve, so this must be a power of two times the sizes asked of it: 512
// reaches 64 in three steps, and the 8 used for irradiance in six.
constexpr uint32_t sky_face_size = 512;
constexpr uint32_t specular_face_size = 64;
constexpr uint32_t irradiance_face_size = 16;
constexpr uint32_t brdf_size = 64;
constexpr int star_count = 5000;

// The direction through a point of a cube face; u and v run 0..1 across it.
glm::vec3 cube_direction(int face, float u, float v)
{
    // Faces run +x, -x, +y, -y, +z, -z. The centre of face 0 gives (1, 0, 0). face_point must stay
    // the inverse of this, or stars land away from their direction.
    float const s = 2 * u - 1, t = 2 * v - 1;
    switch (face) {
    case 0: return glm::normalize(glm::vec3(1, -t, -s));
    case 1: return glm::normalize(glm::vec3(-1, -t, s));
    case 2: return glm::normalize(glm::vec3(s, 1, t));
    case 3: return glm::normalize(glm::vec3(s, -1, -t));
    case 4: return glm::normalize(glm::vec3(s, -t, 1));
    default: return glm::normalize(glm::vec3(-s, -t, -1));
    }
}

// The face and face coordinates (0..1) a direction goes through.
void face_point(glm::vec3 d, int& face, float& u, float& v)
{
    // The longest axis picks the face, and dividing by its length projects onto it: (0.6, 0, 0.8)
    // goes to face 4 with s / m = 0.75, so u = 0.875 and v = 0.5. The direction need not have unit
    // length but must not be zero.
    glm::vec3 const a = glm::abs(d);
    float s = 0, t = 0, m = 1;
    if (a.x >= a.y && a.x >= a.z) {
        m = a.x;
        face = d.x > 0 ? 0 : 1;
        s = d.x > 0 ? -d.z : d.z;
        t = -d.y;
    } else if (a.y >= a.z) {
        m = a.y;
        face = d.y > 0 ? 2 : 3;
        s = d.x;
        t = d.y > 0 ? d.z : -d.z;
    } else {
        m = a.z;
        face = d.z > 0 ? 4 : 5;
        s = d.z > 0 ? d.x : -d.x;
        t = -d.y;
    }
    u = (s / m + 1) / 2;
    v = (t / m + 1) / 2;
}

struct SkyLook {
    glm::vec3 nebula_a;
    glm::vec3 nebula_b;
    float density;
    uint64_t seed;
};

SkyLook sky_look(std::string const& id)
{
    uint64_t const seed = seed_of(id);
    static constexpr std::array<glm::vec3, 6> palette = {
        glm::vec3(0.55f, 0.18f, 0.75f), glm::vec3(0.15f, 0.35f, 0.85f), glm::vec3(0.85f, 0.30f, 0.20f),
        glm::vec3(0.15f, 0.70f, 0.60f), glm::vec3(0.80f, 0.55f, 0.20f), glm::vec3(0.70f, 0.20f, 0.45f),
    };
    size_t const first = size_t(mix64(seed) % palette.size());
    // Steps 1 to 5 places on from the first colour around a palette of 6, so the two always
    // differ: first 4 with a step of 4 gives 8 % 6 = 2.
    size_t const second = (first + 1 + size_t(mix64(seed + 1) % (palette.size() - 1))) % palette.size();
    return { palette[first], palette[second], 0.6f + 0.6f * unit_random(seed, 2), seed };
}

// Samples noise by direction, not by face coordinates, so the pattern crosses cube edges without
// seams. Squaring the cloud value thins faint areas: 0.5 counts as 0.25. Where cloud is clamped to
// 0, only the dark base colour remains.
glm::vec3 nebula_at(SkyLook const& look, glm::vec3 d)
{
    float const cloud = std::max(0.0f, fractal_noise(d * 2.2f, look.seed, 4) * 0.9f + 0.05f);
    float const detail = fractal_noise(d * 6.0f + glm::vec3(3.1f), look.seed + 17, 3) * 0.5f + 0.5f;
    float const blend = std::clamp(fractal_noise(d * 1.3f, look.seed + 31, 2) * 0.8f + 0.5f, 0.0f, 1.0f);
    glm::vec3 const colour = look.nebula_a * (1 - blend) + look.nebula_b * blend;
    float const strength = cloud * cloud * (0.4f + 0.6f * detail) * look.density;
    return glm::vec3(0.004f, 0.005f, 0.01f) + colour * strength * 0.6f;
}

std::array<Image, 6> sky_faces(std::string const& id)
{
    SkyLook const look = sky_look(id);
    std::array<Image, 6> faces;
    for (int face = 0; face < 6; ++face) {
        faces[size_t(face)] = make_image(sky_face_size, sky_face_size, [&](float u, float v) {
            return glm::vec4(nebula_at(look, cube_direction(face, u, v)), 1.0f);
        });
    }
    for (int i = 0; i < star_count; ++i) {
        // An even spread of z and angle covers the sphere evenly, without crowding at the poles.
        // Each star draws three numbers of its own: star 0 uses 100 to 102, star 1 uses 103 to
        // 105.
        float const z = unit_random(look.seed, uint64_t(3 * i + 100)) * 2 - 1;
        float const angle = unit_random(look.seed, uint64_t(3 * i + 101)) * 6.2831853f;
        float const r = std::sqrt(std::max(0.0f, 1 - z * z));
        glm::vec3 const d(r * std::cos(angle), r * std::sin(angle), z);
        float const roll = unit_random(look.seed, uint64_t(3 * i + 102));
        // The fourth power makes bright stars rare: a roll of 0.5 gives 0.8, a roll of 1 gives
        // 8.3. Rolls above 0.7, from a brightness of about 2.2 up, take the bluish tint.
        float const brightness = 0.3f + 8.0f * roll * roll * roll * roll;
        glm::vec3 const tint = roll > 0.7f ? glm::vec3(0.8f, 0.9f, 1.2f) : glm::vec3(1.2f, 1.0f, 0.8f);
        int face = 0;
        float u = 0, v = 0;
        face_point(d, face, u, v);
        Image& image = faces[size_t(face)];
        // A u or v of exactly 1 would give column or row 512, one past the last texel.
        uint32_t const x = std::min(uint32_t(u * float(image.width)), image.width - 1);
        uint32_t const y = std::min(uint32_t(v * float(image.height)), image.height - 1);
        image.at(x, y) += glm::vec4(tint * brightness, 0);
    }
    return faces;
}

// Each face's chain from the sky, starting at `size`.
std::vector<std::vector<Image>> shrunk_faces(std::array<Image, 6> const& sky, uint32_t size, bool whole_chain)
{
    std::vector<std::vector<Image>> faces;
    for (Image const& face : sky) {
        Image level = face;
        while (level.width > size)
            level = half_size(level);
        faces.push_back(whole_chain ? mip_chain(level) : std::vector<Image> { level });
    }
    return faces;
}

// Cosine-weighted light from the whole sky for each texel, summed over a
// small copy of the sky.
std::vector<std::vector<Image>> irradiance_faces(std::array<Image, 6> const& sky)
{
    // Leaves 8 x 8 x 6 = 384 samples, which matters because each irradiance texel loops over all
    // of them.
    auto const small = shrunk_faces(sky, 8, false);
    struct Sample {
        glm::vec3 direction;
        glm::vec3 light;
    };
    std::vector<Sample> samples;
    for (int face = 0; face < 6; ++face) {
        Image const& image = small[size_t(face)][0];
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                float const u = (float(x) + 0.5f) / float(image.width), v = (float(y) + 0.5f) / float(image.height);
                samples.push_back({ cube_direction(face, u, v), glm::vec3(image.at(x, y)) });
            }
        }
    }
    std::vector<std::vector<Image>> faces;
    for (int face = 0; face < 6; ++face) {
        faces.push_back({ make_image(irradiance_face_size, irradiance_face_size, [&](float u, float v) {
            glm::vec3 const normal = cube_direction(face, u, v);
            glm::vec3 sum(0);
            float weight = 0;
            for (Sample const& sample : samples) {
                float const w = std::max(0.0f, glm::dot(normal, sample.direction));
                sum += sample.light * w;
                weight += w;
            }
            // Dividing by the summed weights makes this an average: a sky of one even colour gives
            // that same colour back, with no factor of pi.
            return glm::vec4(sum / std::max(weight, 1e-6f), 1.0f);
        }) });
    }
    return faces;
}

// Van der Corput's sequence: the bits of i mirrored behind the point.
float radical_inverse(uint32_t i)
{
    // Swaps halves, then neighbouring bits, pairs, nibbles and bytes, which reverses all 32 bits;
    // the last factor is 2 to the power -32. So 1 gives 0.5, 2 gives 0.25 and 3 gives 0.75.
    i = (i << 16) | (i >> 16);
    i = ((i & 0x55555555u) << 1) | ((i & 0xAAAAAAAAu) >> 1);
    i = ((i & 0x33333333u) << 2) | ((i & 0xCCCCCCCCu) >> 2);
    i = ((i & 0x0F0F0F0Fu) << 4) | ((i & 0xF0F0F0F0u) >> 4);
    i = ((i & 0x00FF00FFu) << 8) | ((i & 0xFF00FF00u) >> 8);
    return float(i) * 2.3283064e-10f;
}

// The split-sum table of a GGX surface: scale and bias of the Fresnel term
// for each (n.v, roughness).
Image brdf_table()
{
    constexpr int sample_count = 64;
    return make_image(brdf_size, brdf_size, [](float n_dot_v, float roughness) {
        glm::vec3 const view(std::sqrt(1 - n_dot_v * n_dot_v), 0, n_dot_v);
        float const a = roughness * roughness;
        float scale = 0, bias = 0;
        for (int i = 0; i < sample_count; ++i) {
            float const e1 = (float(i) + 0.5f) / float(sample_count);
            float const e2 = radical_inverse(uint32_t(i));
            float const phi = 6.2831853f * e1;
            // Picks half vectors in proportion to the GGX lobe around the normal, +z here.
            // Roughness 0 gives a cosine of 1, a perfect mirror; higher roughness tilts them away.
            float const cos_theta = std::sqrt((1 - e2) / (1 + (a * a - 1) * e2));
            float const sin_theta = std::sqrt(1 - cos_theta * cos_theta);
            glm::vec3 const half(sin_theta * std::cos(phi), sin_theta * std::sin(phi), cos_theta);
            glm::vec3 const light = 2 * glm::dot(view, half) * half - view;
            float const n_dot_l = std::max(light.z, 0.0f);
            float const n_dot_h = std::max(half.z, 0.0f);
            float const v_dot_h = std::max(glm::dot(view, half), 0.0f);
            // Light from below the surface adds nothing, but the sample still counts in the
            // division by sample_count.
            if (n_dot_l <= 0)
                continue;
            float const k = a / 2;
            float const g = (n_dot_v / (n_dot_v * (1 - k) + k)) * (n_dot_l / (n_dot_l * (1 - k) + k));
            float const visibility = g * v_dot_h / std::max(n_dot_h * n_dot_v, 1e-6f);
            float const fresnel = std::pow(1 - v_dot_h, 5.0f);
            // Schlick's Fresnel term, F0 * (1 - f) + f, is split so that F0 stays out of the
            // table: scale gathers the part multiplied by F0, bias the rest. Looking straight on
            // at roughness 0 gives scale 1 and bias 0.
            scale += (1 - fresnel) * visibility;
            bias += fresnel * visibility;
        }
        return glm::vec4(scale / sample_count, bias / sample_count, 0, 1);
    });
}

} // namespace

Result<void> cook_environments(AssetSet& set, std::vector<std::string> const& ids)
{
    for (std::string const& id : ids) {
        if (set.contains(assetfmt::AssetKind::Cubemap, id))
            continue;
        auto const sky = sky_faces(id);
        std::vector<std::vector<Image>> sky_chain;
        for (Image const& face : sky)
            sky_chain.push_back(mip_chain(face));
        TRY(set.add_cubemap(id, float_cube_texture(sky_chain)));
        TRY(set.add_cubemap(id + "/irradiance", float_cube_texture(irradiance_faces(sky))));
        TRY(set.add_cubemap(id + "/specular", float_cube_texture(shrunk_faces(sky, specular_face_size, true))));
    }
    return set.add_lut("brdf_lut", rg16_texture(brdf_table()));
}

// A ramp of the class's surface colours from the sea floor to the peaks:
// liquid, then the four land tones, 64 texels across.
TextureData planet_ramp(sim::PlanetAppearance const& look)
{
    std::array<glm::vec3, 5> const stops = { look.liquid, look.land[0], look.land[1], look.land[2], look.land[3] };
    constexpr uint32_t width = 64;
    TextureData texture;
    texture.kind = TextureKind::TwoD;
    texture.format = TextureFormat::Rgba8Unorm;
    texture.width = width;
    texture.height = 1;
    texture.mip_count = 1;
    texture.layer_count = 1;
    std::vector<uint8_t> texels;
    for (uint32_t x = 0; x < width; ++x) {
        // Position among the five stops, 0 to 4: x = 21 gives 1.33, a third of the way from
        // land[0] to land[1]. The last texel gives 4, so low is held at 3 with a mix weight of 1,
        // which keeps low + 1 in range.
        float const at = float(x) / float(width - 1) * float(stops.size() - 1);
        size_t const low = std::min(size_t(at), stops.size() - 2);
        glm::vec3 const colour = glm::mix(stops[low], stops[low + 1], at - float(low));
        for (int c = 0; c < 3; ++c)
            texels.push_back(uint8_t(std::lround(std::clamp(colour[c], 0.0f, 1.0f) * 255.0f)));
        texels.push_back(255);
    }
    texture.levels.push_back(std::move(texels));
    return texture;
}

Result<void> cook_planet_params(AssetSet& set)
{
    for (size_t index = 0; index < describe<sim::PlanetClass>().variant_count; ++index) {
        // Needs the enum values to count up from 0 without gaps, as the index is cast straight to
        // a class.
        auto const planet_class = static_cast<sim::PlanetClass>(index);
        sim::PlanetAppearance const look = sim::planet_appearance(planet_class, 0);
        auto const colour = [](glm::vec3 c) { return fmt::format("({}, {}, {})", c.r, c.g, c.b); };
        std::string text = "(\n    class: " + std::string(enum_variant_name(planet_class)) + ",\n    land: [";
        for (size_t i = 0; i < look.land.size(); ++i)
            text += (i ? ", " : "") + colour(look.land[i]);
        text += "],\n    liquid: " + colour(look.liquid) + ",\n    cloud: " + colour(look.cloud) + ",\n)\n";
        std::string name(enum_variant_name(planet_class));
        // Only the asset name is lowered; the text keeps the variant's spelling. The parameter is
        // unsigned char because std::tolower is undefined for most negative values.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        TRY(set.add_params_text("planets/params/" + name, text));
        TRY(set.add_lut("planets/lut/" + name, planet_ramp(look)));
    }
    return {};
}

} // namespace tervanix::cook
