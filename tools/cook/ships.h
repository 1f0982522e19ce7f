#pragma once
// Ships, turrets, missiles and drones: low-poly models in the hull frame of
// the game data (x along the heading, y to the left, z up; metres). A hull's
// size follows its collision radius, its turret pedestals stand where its
// hardpoints are, and each of its colours is a prefab variant of the hull
// paint.

#include "common/error.h"
#include "sim/drone_defs.h"
#include "sim/hull_defs.h"
#include "sim/weapon_defs.h"
#include "tools/cook/asset_set.h"

#include <glm/vec3.hpp>

#include <string>
#include <vector>

namespace tervanix::cook {

// The look of a hull: how its body is built.
enum class HullStyle { Dart, Miner, Freighter, Gunship, Frigate, Fighter };

// The style for a hull id; hulls the cook does not know get one by size.
HullStyle hull_style(std::string_view id, double collision_radius);

// The box round the hull a style builds for a collision radius, in the hull
// frame: its body, wings and engines, as the hull part's mesh holds them. A
// ship parked on the ground rests on its `min.z` and keeps walkers out of
// this box.
struct HullBounds {
    glm::vec3 min { 0 };
    glm::vec3 max { 0 };
};
HullBounds hull_bounds(HullStyle style, double collision_radius);

// "{prefab}/hull": the mesh of a hull prefab's hull part.
std::string hull_mesh_id(std::string_view prefab);

Result<void> cook_hull(AssetSet& set, sim::HullDef const& hull);
// A hull the game data does not list, drawn by the client on its own (the
// start screen's fighter): prefab id, style, radius and paint.
Result<void> cook_extra_hull(AssetSet& set, std::string const& prefab, HullStyle style, double radius,
    std::string const& colour);
Result<void> cook_weapon(AssetSet& set, sim::WeaponDef const& weapon);
Result<void> cook_missile(AssetSet& set, sim::MissileDef const& missile);
Result<void> cook_drone(AssetSet& set, sim::DroneDef const& drone);

} // namespace tervanix::cook
