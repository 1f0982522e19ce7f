#pragma once
// A pilot's ground inventory as the test universe serves it: a few weapon
// parts in secured storage, one starter weapon, and a loot container in
// the station interior holding the parts a new weapon still lacks.
// The universe answers every inventory request a client sends: Refresh with
// a Snapshot; collecting, building, changing and equipping with Changed or a
// Refused that names the request, checked the way a server would.
//
//   UniverseGroundInventory inventory = starting_ground_inventory();
//   for (auto& m : answer_ground_inventory(inventory, visit, at_workbench, request)) send(m);
//   send(ground_loot_snapshot(inventory, visit, loot_beside(spawn))); // on entering the interior

#include "net/ground_inventory.h"

#include <optional>
#include <vector>

namespace tervanix::test {

struct UniverseGroundInventory {
    net::GroundInventoryView view;
    // The container beside the spawn; emptied once collected.
    std::vector<net::GroundPartInstance> loot;
    uint64_t next_weapon_id = 1;
};

inline constexpr net::GroundLootContainerId universe_loot_container { 7 };
// Where the container stands from the interior's spawn, metres, in an
// interior that does not place it.
inline constexpr double universe_loot_offset_x = 1.5;
inline net::Vec3 loot_beside(const net::Vec3& spawn) { return { spawn.x + universe_loot_offset_x, spawn.y, spawn.z + 0.4 }; }

UniverseGroundInventory starting_ground_inventory();

// The one container of the interior while it holds parts, standing at `at`.
net::GroundInventoryMessage ground_loot_snapshot(const UniverseGroundInventory& inventory, const net::WorldVisit& visit,
    const net::Vec3& at);

// The answers to one request. `visit` is the pilot's entered interior visit,
// if any; `at_workbench` whether its open service is the workbench. A
// collection is followed by the loot snapshot of the emptied container, which
// stands at `loot_at`.
std::vector<net::GroundInventoryMessage> answer_ground_inventory(UniverseGroundInventory& inventory,
    const std::optional<net::WorldVisit>& visit, bool at_workbench, const net::Vec3& loot_at,
    const net::GroundInventoryRequest& request);

} // namespace tervanix::test
