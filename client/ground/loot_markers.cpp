/*
 * Keeps the latest announced loot containers and finds the one a pilot on foot can open.
 * apply_loot_snapshot stores each list together with the visit or zone it belongs to; the two
 * lookup functions compare that tag and return null on a mismatch, so an outdated list stays
 * stored but is not handed out. find_loot_container_in_reach goes through the same lookup before
 * it measures distances.
 */
#include "client/ground/loot_markers.h"

#include "net/character_checks.h"

#include <cmath>

namespace tervanix::client {

namespace gim = net::ground_inventory_message;

void apply_loot_snapshot(LootMarkerState& state, const net::GroundInventoryMessage& message)
{
    if (!net::validate_ground_inventory_message(message))
        return;
    if (auto const* ground = std::get_if<gim::LootSnapshot>(&message)) {
        state.ground_visit = ground->visit;
        state.ground_containers = ground->containers;
    } else if (auto const* space = std::get_if<gim::SpaceLootSnapshot>(&message)) {
        state.space_zone = space->zone;
        state.space_containers = space->containers;
    }
}

const net::GroundLootContainers* ground_containers_of(const LootMarkerState& state, const net::WorldVisit& visit)
{
    if (!state.ground_visit || !(*state.ground_visit == visit))
        return nullptr;
    // Points into the state, so the next LootSnapshot changes what a kept pointer shows.
    return &state.ground_containers;
}

const net::GroundLootContainers* space_containers_of(const LootMarkerState& state, net::ZoneId zone)
{
    // space_zone holds a value even before the first snapshot, so the optional list is what tells
    // whether one has arrived.
    if (!state.space_containers || state.space_zone != zone)
        return nullptr;
    return &*state.space_containers;
}

double distance_3d(const net::Vec3& a, const std::array<double, 3>& b)
{
    double const dx = a.x - b[0];
    double const dy = a.y - b[1];
    double const dz = a.z - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::optional<LootAction> find_loot_container_in_reach(const LootMarkerState& state, const net::WorldVisit& visit,
    const std::array<double, 3>& character)
{
    const net::GroundLootContainers* containers = ground_containers_of(state, visit);
    if (!containers)
        return std::nullopt;
    const net::GroundLootContainerInfo* nearest = nullptr;
    double nearest_distance = 0;
    for (const net::GroundLootContainerInfo& container : *containers) {
        if (container.parts.empty())
            continue;
        // Height counts too: a container 2 m away and 2 m higher is at about 2.83 m and out of
        // reach.
        double const d = distance_3d(container.position, character);
        // Strictly nearer only: on a tie the earlier container stays.
        if (d <= ground_loot_reach && (!nearest || d < nearest_distance)) {
            nearest = &container;
            nearest_distance = d;
        }
    }
    if (!nearest)
        return std::nullopt;
    return LootAction { visit, nearest->id };
}

} // namespace tervanix::client
