#pragma once
// The shared surfaces of the cooked set: the panel, rock, floor and glow
// textures and the material library every model draws with. Models name
// materials by the ids below; hull paints are named after the colours the
// game data offers.

#include "common/error.h"
#include "tools/cook/asset_set.h"

#include <glm/vec3.hpp>

#include <span>
#include <string>
#include <string_view>

namespace tervanix::cook {

namespace material_ids {
inline constexpr std::string_view trim = "shared/trim";
inline constexpr std::string_view dark_metal = "shared/dark_metal";
inline constexpr std::string_view glass = "shared/glass";
inline constexpr std::string_view engine_glow = "shared/engine_glow";
inline constexpr std::string_view flare = "shared/flare";
inline constexpr std::string_view warning = "shared/warning_stripes";
inline constexpr std::string_view station_hull = "structures/station_hull";
inline constexpr std::string_view station_lights = "structures/station_lights";
inline constexpr std::string_view gate_field = "structures/gate_field";
inline constexpr std::string_view gas = "clouds/gas";
inline constexpr std::string_view floor = "interiors/floor";
inline constexpr std::string_view wall = "interiors/wall";
inline constexpr std::string_view door = "interiors/door";
inline constexpr std::string_view ground = "terrain/ground";
inline constexpr std::string_view skin = "characters/skin";
inline constexpr std::string_view suit = "characters/suit";
inline constexpr std::string_view marker = "utility/marker";
} // namespace material_ids

// The shared textures the materials sample.
namespace texture_ids {
inline constexpr std::string_view panels = "textures/panels";
inline constexpr std::string_view panels_normal = "textures/panels_normal";
inline constexpr std::string_view rock = "textures/rock";
inline constexpr std::string_view grid = "textures/floor_grid";
inline constexpr std::string_view windows = "textures/window_lights";
inline constexpr std::string_view ground = "textures/ground";
} // namespace texture_ids

// The ground texture of landing sites spans this many metres before it
// repeats: more than the on-foot view shows across at its usual zoom, with
// patches metres wide over the grain, so no tiling shows on the ground.
inline constexpr float ground_texture_metres = 32.0f;

// An opaque lit surface: a texture tinted by `colour`.
assetfmt::MaterialDef surface(std::string_view base_color, glm::vec3 colour, float metallic, float roughness);
// An unlit, double-sided glow of `colour` at `strength`.
assetfmt::MaterialDef glowing(glm::vec3 colour, float strength, assetfmt::BlendMode blend);

// "ships/paint/{colour}".
std::string paint_material_id(std::string_view colour);
// "asteroids/{kind}": the rock surface of a deposit kind or field.
std::string rock_material_id(std::string_view tint_name);

// Cooks the textures and the fixed materials, and one paint for each of
// `colours` and one rock surface for each of `rock_tints`.
Result<void> cook_materials(AssetSet& set, std::span<std::string const> colours, std::span<std::string const> rock_tints);

} // namespace tervanix::cook
