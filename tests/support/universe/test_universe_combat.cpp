#include "tests/support/universe/universe_state.h"

namespace tervanix::test {

// ---- the second ship, missiles and drones ----

void TestUniverse::State::berth_second_ship(Pilot& pilot)
{
    if (!settings.second_ship)
        return;
    auto const second = sim::find_hull_def(game, settings.second_ship->hull);
    for (Zone const& zone : zones)
        for (net::StationInfo const& station : zone.info.stations)
            if (second && station.display == settings.second_ship->station)
                return berth_new_ship(pilot.berth, pilot.id, pilot.name, *second, station.id);
}

std::optional<CombatBody> TestUniverse::State::combat_body(size_t zone_index, net::NetId id) const
{
    if (const Pilot* pilot = ship_pilot(id.value); pilot && pilot->ship && pilot->zone == zone_index)
        return CombatBody { pilot->ship->pose.position, pilot->flown.hull->stats.collision_radius };
    if (const NpcShip* npc = npc_ship(id.value); npc && npc->zone == zone_index)
        return CombatBody { npc->ship.pose.position, hull->stats.collision_radius };
    for (SceneryEntity const& scenery : zones[zone_index].scenery)
        if (scenery.id == id)
            return CombatBody { to_glm(scenery.data.transform.pos), scenery.data.radius };
    return std::nullopt;
}

void TestUniverse::State::launch_missiles(Pilot& pilot)
{
    Ship& ship = *pilot.ship;
    unsigned const asked = std::exchange(ship.launches, 0u);
    if (!ship.launcher || asked == 0 || !ship.input.target)
        return;
    auto target = combat_body(pilot.zone, *ship.input.target);
    if (!target)
        target = combat.drone_body(pilot.zone, *ship.input.target);
    if (!target || *ship.input.target == ship.id)
        return;
    for (unsigned n = 0; n < asked && ship.launcher->rounds > 0; ++n) {
        --ship.launcher->rounds;
        combat.launch_missile({ new_net_id(), ship.id, *ship.input.target, pilot.zone, ship.pose.position,
                                  pilot.flown.hull->stats.collision_radius, ship.launcher->missile },
            target->position);
    }
    // Everyone near sees the missiles leave at once.
    for (auto& [id, client] : clients)
        if (client.pilot && client.pilot->ship && client.pilot->zone == pilot.zone)
            refresh_view(client, *client.pilot);
}

void TestUniverse::State::order_drones(Client& client, Pilot& pilot, const net::DroneOrder& order)
{
    if (!pilot.ship)
        return;
    net::NetId const carrier = pilot.ship->id;
    if (auto const* engage = std::get_if<net::drone_order::Engage>(&order)) {
        combat.engage(carrier, engage->value);
    } else if (std::holds_alternative<net::drone_order::Recall>(order)) {
        combat.recall(carrier);
    } else if (pilot.berth.drone_bay && pilot.flown.hull->drone_bay) {
        DroneLaunch const launch { carrier, pilot.zone, pilot.ship->pose.position, pilot.ship->pose.heading,
            &*pilot.flown.hull->drone_bay };
        combat.deploy_drones(launch, *pilot.berth.drone_bay, game, [this] { return new_net_id(); });
        refresh_view(client, pilot);
    }
}

void TestUniverse::State::settle_drone_slot(net::NetId carrier, uint8_t slot, net::DroneSlotState state)
{
    for (auto& [id, client] : clients) {
        Pilot* pilot = client.pilot ? &*client.pilot : nullptr;
        if (!pilot || !pilot->ship || pilot->ship->id != carrier || !pilot->berth.drone_bay)
            continue;
        for (auto& entry : pilot->berth.drone_bay->slots)
            if (entry.slot == slot && entry.state != state) {
                entry.state = state;
                ++pilot->berth.drone_bay->version;
            }
    }
}

void TestUniverse::State::step_combat()
{
    CombatStep const done = combat.step(tick, universe_tick_seconds,
        [this](size_t zone, net::NetId id) { return combat_body(zone, id); });
    for (StowedDrone const& drone : done.stowed)
        settle_drone_slot(drone.carrier, drone.slot, net::drone_slot_state::Ready { drone.hull, drone.shield });
    for (CombatEvent const& event : done.events) {
        if (event.carrier)
            settle_drone_slot(*event.carrier, event.slot, net::drone_slot_state::Empty {});
        for (auto& [id, client] : clients)
            if (client.pilot && client.pilot->known.erase(event.entity.value)) {
                std::visit([&](const auto& message) { send(client, message); }, event.message);
                send(client, sr::Despawn { event.entity });
            }
    }
    // Stowed drones leave the views they were in.
    if (!done.stowed.empty())
        for (auto& [id, client] : clients)
            if (client.pilot && client.pilot->ship)
                refresh_view(client, *client.pilot);
}

} // namespace tervanix::test
