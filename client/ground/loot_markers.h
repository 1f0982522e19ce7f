#pragma once
// The loot containers the server announced: those of one character world
// visit (parts a pilot on foot can pick up) and those of one space zone (wreck
// parts a ship can recover). Each snapshot replaces its half whole; a change
// of world or zone hides the old half until the next snapshot, because the
// visit or zone no longer matches. Only containers that still hold parts are
// marked or collected.
//
//   apply_loot_snapshot(loot, message);                       // per ground inventory message
//   if (auto pick = find_loot_container_in_reach(loot, visit, position)) // E on foot
//       open_loot_container(play, *pick, now);
//
// The drawing of the markers is client/play/loot_marker_view.h.

#include "net/ground_inventory.h"

#include <array>
#include <cstdint>
#include <optional>

namespace tervanix::client {

struct LootMarkerState {
    std::optional<net::WorldVisit> ground_visit; // of the last LootSnapshot
    net::GroundLootContainers ground_containers;
    net::ZoneId space_zone;                      // of the last SpaceLootSnapshot
    std::optional<net::GroundLootContainers> space_containers; // none before the first
    // "utility/marker_cube", requested the first time ground markers are drawn.
    std::optional<uint32_t> marker_prefab;
};

// The container whose parts the pilot wants: on foot with the world visit, in
// space without one.
struct LootAction {
    std::optional<net::WorldVisit> visit;
    net::GroundLootContainerId container;
    bool operator==(const LootAction&) const = default;
};

// On foot, a container within this distance (metres, in 3D) is in reach.
inline constexpr double ground_loot_reach = 2.5;
// On foot, markers farther away than this (metres, in 3D) are not drawn.
inline constexpr double ground_loot_draw_distance = 40.0;
// In space, a container within this planar distance (metres) can be recovered.
inline constexpr double space_loot_reach = 250.0;

// Checks the message (a refused one changes nothing); LootSnapshot replaces
// the ground half, SpaceLootSnapshot the space half, other messages nothing.
void apply_loot_snapshot(LootMarkerState& state, const net::GroundInventoryMessage& message);

// The ground containers, when the last LootSnapshot was for this visit; else none.
const net::GroundLootContainers* ground_containers_of(const LootMarkerState& state, const net::WorldVisit& visit);
// The space containers, when the last SpaceLootSnapshot was for this zone; else none.
const net::GroundLootContainers* space_containers_of(const LootMarkerState& state, net::ZoneId zone);

double distance_3d(const net::Vec3& a, const std::array<double, 3>& b);

// The nearest container with parts within reach of the character (metres),
// the earlier in the snapshot on a tie; none unless the snapshot is this visit's.
std::optional<LootAction> find_loot_container_in_reach(const LootMarkerState& state, const net::WorldVisit& visit,
    const std::array<double, 3>& character);

} // namespace tervanix::client
