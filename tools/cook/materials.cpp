/*
 * Draws the shared textures in code and adds them to one AssetSet, followed by the materials that
 * name them. The image functions keep no state: each one turns a (u, v) position in the tile into
 * a colour, and the noise seeds are fixed numbers. cook_materials adds the textures first, then
 * takes what surface() or glowing() returns and amends single fields before adding it. Materials
 * refer to textures by id string alone, so both sides must use the same constant. Apart from the
 * windows and the normal map, the images are grey, and the hue comes from the material's base
 * colour factor.
 */
#include "tools/cook/materials.h"

#include "tools/cook/noise.h"
#include "tools/cook/textures.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace tervanix::cook {

using assetfmt::BlendMode;
using assetfmt::MaterialDef;
using assetfmt::MaterialTintMode;

namespace {

// Width and height in texels of each texture here but the ground. The plating has 4 panels across
// and 8 down, so one panel gets 32 by 16 texels.
constexpr uint32_t texture_size = 128;

// Plating: rectangular panels of slightly different shades with dark seams.
float panel_height(float u, float v)
{
    float const across = u * 4, down = v * 8;
    float const row = std::floor(down);
    // Odd rows slide by half a panel, like bricks. The remainder is tested against zero because
    // panel_normal_image also samples just outside the tile: v = -1/128 gives row -1, and -1 % 2
    // is -1 in C++, which still counts as odd and so matches row 7, the row it wraps to.
    float const shifted = across + (int(row) % 2 ? 0.5f : 0.0f);
    float const fx = shifted - std::floor(shifted), fy = down - row;
    float const seam = std::min(std::min(fx, 1 - fx) * 4, std::min(fy, 1 - fy) * 8) * 40;
    return std::clamp(seam, 0.0f, 1.0f);
}

Image panel_image()
{
    return make_image(texture_size, texture_size, [](float u, float v) {
        float const row = std::floor(v * 8);
        float const column = std::floor(u * 4 + (int(row) % 2 ? 0.5f : 0.0f));
        // The key must differ for each panel. Half-shifted rows reach column 4, so a row stride of
        // 16 leaves ample room; it has to grow if the panels across ever come near 16.
        float const shade = 0.78f + 0.12f * unit_random(77, uint64_t(row * 16 + column + 64));
        float const grain = fractal_noise(glm::vec3(u * 32, v * 32, 0.5f), 5, 2) * 0.03f;
        // A seam keeps 35 % of the panel's brightness and a panel's face all of it. Row and column
        // above must be worked out just as in panel_height, or the shades would change away from
        // the seams.
        float const value = (shade + grain) * (0.35f + 0.65f * panel_height(u, v));
        return glm::vec4(value, value, value, 1);
    });
}

Image panel_normal_image()
{
    float const step = 1.0f / float(texture_size);
    return make_image(texture_size, texture_size, [step](float u, float v) {
        // Central differences, one texel to each side. Samples beyond the tile's edge are fine
        // because panel_height repeats in both directions.
        float const dx = panel_height(u + step, v) - panel_height(u - step, v);
        float const dy = panel_height(u, v + step) - panel_height(u, v - step);
        // The normal leans against the slope. Heights stay within 0 to 1, so a difference is at
        // most 1: dx = 1, dy = 0 gives (-0.5, 0, 1), which is (-0.45, 0, 0.89) once normalised, a
        // tilt of about 27 degrees.
        glm::vec3 const n = glm::normalize(glm::vec3(-dx * 0.5f, -dy * 0.5f, 1));
        // Packs components from -1..1 into 0..1; a flat spot becomes (0.5, 0.5, 1).
        return glm::vec4(n * 0.5f + 0.5f, 1);
    });
}

Image rock_image()
{
    // u is wound round a circle of radius 2 in noise space, so u = 0 and u = 1 read the same point
    // and the left and right edges join without a seam.
    return make_image(texture_size, texture_size, [](float u, float v) {
        // Tiles: noise on a torus in 4D would be exact; two circles suffice here.
        glm::vec3 const p(std::cos(u * 6.2831853f) * 2, std::sin(u * 6.2831853f) * 2, v * 4);
        float const n = fractal_noise(p + glm::vec3(0, 0, std::sin(v * 6.2831853f)), 11, 4);
        float const value = std::clamp(0.62f + 0.3f * n, 0.0f, 1.0f);
        return glm::vec4(value, value, value, 1);
    });
}

// The ground of landing sites: light and dark patches metres across, lumps
// under a metre and a fine grain, all repeating only every
// `ground_texture_metres` (one texel is 3 cm there).
Image ground_image()
{
    // At 32 m a tile, 128 texels would be 25 cm each, too coarse for the grain layer below.
    constexpr uint32_t size = 1024;
    return make_image(size, size, [](float u, float v) {
        glm::vec2 const p(u, v);
        // In each layer the second argument equals the scale on p (2, 16, 128); change the two
        // together, or the layer may no longer close at the tile's edge. The sizes in metres
        // follow from ground_texture_metres: 32 / 2 = 16 m, 32 / 16 = 2 m and 32 / 128 = 25 cm.
        float const patches = tiling_noise(p * 2.0f, 2, 31, 3);   // 16 m down to 4 m
        float const lumps = tiling_noise(p * 16.0f, 16, 37, 3);   // 2 m down to 50 cm
        float const grain = tiling_noise(p * 128.0f, 128, 41, 2); // 25 cm down to 12 cm
        float const value = std::clamp(0.64f + 0.16f * patches + 0.09f * lumps + 0.06f * grain, 0.0f, 1.0f);
        return glm::vec4(value, value, value, 1);
    });
}

Image grid_image()
{
    return make_image(texture_size, texture_size, [](float u, float v) {
        float const fx = u * 2 - std::floor(u * 2), fy = v * 2 - std::floor(v * 2);
        // Half of each line lies on either side of a cell border, so the halves meet when the tile
        // repeats. Where a tile covers 4 m, as in MeshBuilder, cells are 2 m wide and a line is
        // 0.04 * 2 m = 8 cm.
        bool const line = std::min(std::min(fx, 1 - fx), std::min(fy, 1 - fy)) < 0.02f;
        float const grain = fractal_noise(glm::vec3(u * 24, v * 24, 1.5f), 9, 2) * 0.04f;
        float const value = (line ? 0.35f : 0.72f) + grain;
        return glm::vec4(value, value, value, 1);
    });
}

Image window_image()
{
    return make_image(texture_size, texture_size, [](float u, float v) {
        float const row = std::floor(v * 16), column = std::floor(u * 16);
        float const fx = u * 16 - column, fy = v * 16 - row;
        // One draw per cell decides for the whole window; 16 columns and a stride of 16 give keys
        // 0 to 255 without overlap. The lit part is the middle 60 % of the cell's width and 30 %
        // of its height.
        bool const lit = unit_random(91, uint64_t(row * 16 + column)) > 0.55f && fx > 0.2f && fx < 0.8f
            && fy > 0.35f && fy < 0.65f;
        // Unlit texels are pure black because this texture is used as an emissive map, where black
        // adds no light.
        return lit ? glm::vec4(1.0f, 0.85f, 0.55f, 1) : glm::vec4(0, 0, 0, 1);
    });
}

glm::vec3 named_colour(std::string_view name)
{
    // The keys are views of string literals, which live as long as the program, so the static map
    // never holds a dangling view. "hazard" also colours the warning stripes and the doors, not
    // only a paint of that name.
    static std::map<std::string_view, glm::vec3> const colours = {
        { "slate", { 0.30f, 0.34f, 0.40f } }, { "rust", { 0.55f, 0.22f, 0.10f } },
        { "ivory", { 0.85f, 0.82f, 0.72f } }, { "ochre", { 0.72f, 0.52f, 0.15f } },
        { "hazard", { 0.85f, 0.65f, 0.05f } }, { "navy", { 0.08f, 0.14f, 0.35f } },
        { "graphite", { 0.16f, 0.16f, 0.18f } }, { "crimson", { 0.60f, 0.06f, 0.10f } },
        { "iron", { 0.42f, 0.36f, 0.32f } }, { "copper", { 0.55f, 0.35f, 0.22f } },
        { "silicate", { 0.60f, 0.58f, 0.52f } }, { "ice", { 0.70f, 0.82f, 0.92f } },
        { "titanium", { 0.55f, 0.57f, 0.60f } }, { "platinum", { 0.80f, 0.80f, 0.78f } },
    };
    auto const found = colours.find(name);
    if (found != colours.end())
        return found->second;
    // A name outside the table gets a colour drawn from the name itself, so new game data still
    // cooks; the indices 0, 1 and 2 give each channel its own draw.
    uint64_t const seed = seed_of(name);
    return { 0.2f + 0.6f * unit_random(seed, 0), 0.2f + 0.6f * unit_random(seed, 1), 0.2f + 0.6f * unit_random(seed, 2) };
}

} // namespace

// Fields not set here keep MaterialDef's defaults; callers set normal maps, emission and tint mode
// on the returned value.
MaterialDef surface(std::string_view base_color, glm::vec3 colour, float metallic, float roughness)
{
    MaterialDef material;
    material.base_color = std::string(base_color);
    material.base_color_factor = { colour.r, colour.g, colour.b, 1 };
    material.metallic_factor = metallic;
    material.roughness_factor = roughness;
    return material;
}

// Alpha is 1 whatever the blend mode, so a see-through glow has to lower it afterwards, as the gas
// does.
MaterialDef glowing(glm::vec3 colour, float strength, BlendMode blend)
{
    MaterialDef material;
    material.base_color_factor = { colour.r, colour.g, colour.b, 1 };
    material.emissive_factor = { colour.r, colour.g, colour.b };
    material.emissive_strength = strength;
    material.unlit = true;
    material.blend = blend;
    material.double_sided = true;
    material.tint_mode = MaterialTintMode::Untinted;
    return material;
}

std::string paint_material_id(std::string_view colour) { return "ships/paint/" + std::string(colour); }

std::string rock_material_id(std::string_view tint_name) { return "asteroids/" + std::string(tint_name); }

// The first failure ends the cook with its error, and what was added before it stays in the set.
// Names in the two lists are not checked for duplicates here: one listed twice is added twice
// under the same id.
Result<void> cook_materials(AssetSet& set, std::span<std::string const> colours, std::span<std::string const> rock_tints)
{
    TRY(set.add_texture(texture_ids::panels, bc7_texture(panel_image(), true)));
    // The normal map alone passes false, since it stores directions and not colours.
    TRY(set.add_texture(texture_ids::panels_normal, bc7_texture(panel_normal_image(), false)));
    TRY(set.add_texture(texture_ids::rock, bc7_texture(rock_image(), true)));
    TRY(set.add_texture(texture_ids::grid, bc7_texture(grid_image(), true)));
    TRY(set.add_texture(texture_ids::windows, bc7_texture(window_image(), true)));
    TRY(set.add_texture(texture_ids::ground, bc7_texture(ground_image(), true)));

    for (std::string const& colour : colours) {
        MaterialDef paint = surface(texture_ids::panels, named_colour(colour), 0.35f, 0.55f);
        paint.normal = std::string(texture_ids::panels_normal);
        paint.tint_mode = MaterialTintMode::Dyeable;
        TRY(set.add_material(paint_material_id(colour), paint));
    }
    for (std::string const& tint : rock_tints) {
        // Matched by exact name; other tints, iron and copper among them, count as bare rock with
        // a metallic factor of 0.05.
        float const metal = tint == "platinum" || tint == "titanium" ? 0.7f : 0.05f;
        TRY(set.add_material(rock_material_id(tint), surface(texture_ids::rock, named_colour(tint), metal, 0.85f)));
    }

    MaterialDef trim = surface(texture_ids::panels, { 0.45f, 0.46f, 0.48f }, 0.8f, 0.35f);
    trim.normal = std::string(texture_ids::panels_normal);
    TRY(set.add_material(material_ids::trim, trim));
    TRY(set.add_material(material_ids::dark_metal, surface(texture_ids::panels, { 0.12f, 0.12f, 0.13f }, 0.6f, 0.5f)));
    MaterialDef glass = surface(texture_ids::panels, { 0.10f, 0.25f, 0.35f }, 0.1f, 0.05f);
    // surface() always names a texture; dropping it leaves the glass a plain colour without panel
    // seams.
    glass.base_color.reset();
    glass.emissive_factor = { 0.1f, 0.35f, 0.5f };
    glass.emissive_strength = 1.5f;
    TRY(set.add_material(material_ids::glass, glass));
    TRY(set.add_material(material_ids::engine_glow, glowing({ 0.35f, 0.7f, 1.0f }, 8.0f, BlendMode::Opaque)));
    TRY(set.add_material(material_ids::flare, glowing({ 0.5f, 0.8f, 1.0f }, 6.0f, BlendMode::Additive)));
    MaterialDef stripes = surface(texture_ids::panels, named_colour("hazard"), 0.2f, 0.6f);
    TRY(set.add_material(material_ids::warning, stripes));
    MaterialDef station = surface(texture_ids::panels, { 0.62f, 0.64f, 0.66f }, 0.5f, 0.5f);
    station.normal = std::string(texture_ids::panels_normal);
    TRY(set.add_material(material_ids::station_hull, station));
    MaterialDef lights = surface(texture_ids::panels, { 0.2f, 0.2f, 0.22f }, 0.4f, 0.5f);
    lights.emissive = std::string(texture_ids::windows);
    // surface() sets no emission. A factor of 1 keeps the window texture's own warm colour, and
    // the strength alone sets how bright it is.
    lights.emissive_factor = { 1, 1, 1 };
    lights.emissive_strength = 4.0f;
    TRY(set.add_material(material_ids::station_lights, lights));
    TRY(set.add_material(material_ids::gate_field, glowing({ 0.3f, 0.6f, 1.0f }, 3.0f, BlendMode::Additive)));
    MaterialDef gas = glowing({ 0.55f, 0.75f, 0.9f }, 0.6f, BlendMode::Blend);
    // glowing() wrote an alpha of 1 here, which would make the blended cloud opaque.
    gas.base_color_factor[3] = 0.25f;
    TRY(set.add_material(material_ids::gas, gas));
    TRY(set.add_material(material_ids::floor, surface(texture_ids::grid, { 0.55f, 0.57f, 0.6f }, 0.3f, 0.6f)));
    TRY(set.add_material(material_ids::wall, surface(texture_ids::panels, { 0.75f, 0.76f, 0.78f }, 0.2f, 0.6f)));
    TRY(set.add_material(material_ids::door, surface(texture_ids::panels, named_colour("hazard"), 0.4f, 0.5f)));
    TRY(set.add_material(material_ids::ground, surface(texture_ids::rock, { 0.50f, 0.42f, 0.34f }, 0.0f, 0.95f)));
    MaterialDef skin = surface(texture_ids::rock, { 0.62f, 0.64f, 0.60f }, 0.0f, 0.7f);
    skin.tint_mode = MaterialTintMode::Dyeable;
    TRY(set.add_material(material_ids::skin, skin));
    TRY(set.add_material(material_ids::suit, surface(texture_ids::panels, { 0.25f, 0.32f, 0.38f }, 0.3f, 0.6f)));
    TRY(set.add_material(material_ids::marker, glowing({ 1.0f, 0.3f, 0.9f }, 2.0f, BlendMode::Opaque)));
    return {};
}

} // namespace tervanix::cook
