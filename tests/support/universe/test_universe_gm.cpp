/*
 * Shows tests one zone as it stands and lets them act on its ships: mend or relaunch the ship a
 * pilot flies, or possess, steer and release an NPC ship. Callers name a zone by its id, while
 * pilots and NPC ships hold an index into the zone list, so the lookups compare the id found at
 * that index and treat an index past the end as no match. Steering only stores input; a possessed
 * ship moves when fly_possessed_npc_ships runs, by one tick a call.
 */
#include "tests/support/universe/universe_state.h"

namespace tervanix::test {

// A ship goes into both lists, its static part into entities and its moving part into ships.
// Scenery and planets come first in entities, so one index does not name the same ship in both.
std::optional<UniverseZoneView> TestUniverse::zone_view(net::ZoneId zone_id, std::pair<int64_t, int64_t> origin) const
{
    auto const& state = *m_state;
    for (size_t index = 0; index < state.zones.size(); ++index) {
        Zone const& zone = state.zones[index];
        if (zone.info.id != zone_id)
            continue;
        UniverseZoneView view;
        view.zone = zone_id;
        view.spawn_point = zone.spawn_point;
        view.tick = state.tick;
        for (SceneryEntity const& scenery : zone.scenery)
            view.entities.emplace_back(scenery.id, scenery.data);
        for (SceneryEntity const& planet : zone.planets)
            view.entities.emplace_back(planet.id, planet.data);
        for (auto const& [net_id, owner] : state.ship_owners) {
            // The ship is dereferenced below without a check, so ship_pilot must return a pilot
            // who has one.
            const Pilot* pilot = state.ship_pilot(net_id);
            if (!pilot || pilot->zone != index)
                continue;
            view.entities.emplace_back(net::NetId { net_id }, state.ship_static(*pilot));
            view.ships.push_back(state.quantize(*pilot->ship, origin));
        }
        for (NpcShip const& npc : state.npc_ships) {
            if (npc.zone != index || !npc.in_space())
                continue;
            view.entities.emplace_back(npc.ship.id, state.npc_static(npc));
            view.ships.push_back(state.quantize(npc.ship, origin));
        }
        return view;
    }
    return std::nullopt;
}

std::optional<UniverseClientId> TestUniverse::State::client_flying_in(net::ZoneId zone_id, net::PilotId pilot_id) const
{
    for (auto const& [client_id, client] : clients) {
        Pilot const* pilot = client.pilot ? &*client.pilot : nullptr;
        // The range check must precede the lookup in zones. A match has both a pilot and a ship,
        // which is why callers dereference the pilot without a further check.
        if (pilot && pilot->id == pilot_id && pilot->ship && pilot->zone < zones.size()
            && zones[pilot->zone].info.id == zone_id)
            return client_id;
    }
    return std::nullopt;
}

bool TestUniverse::repair_pilot_ship(net::ZoneId zone_id, net::PilotId pilot_id)
{
    auto const client = m_state->client_flying_in(zone_id, pilot_id);
    if (!client)
        return false;
    // The berth keeps the hull the snapshots, the hangar and the party show.
    m_state->clients.at(*client).pilot->berth.hull_fraction = 1.0f;
    return true;
}

bool TestUniverse::rescue_pilot_ship(net::ZoneId zone_id, net::PilotId pilot_id)
{
    auto& state = *m_state;
    auto const id = state.client_flying_in(zone_id, pilot_id);
    if (!id)
        return false;
    Client& client = state.clients.at(*id);
    Pilot& pilot = *client.pilot;
    sim::ShipPose const anchor = state.spawn_pose(pilot.id, pilot.zone);
    state.remove_ship(pilot);
    pilot.known.clear();
    // The launch must come before the Jumped message, which reads the id of the new ship from
    // pilot.ship.
    state.launch_ship(*id, pilot, anchor.position, anchor.heading);
    state.send(client, sr::Jumped { state.zones[pilot.zone].info, pilot.ship->id, state.tick, pilot.flown.hull->stats });
    state.announce_player_stations(client, pilot);
    state.refresh_view(client, pilot);
    return true;
}

NpcShip* TestUniverse::State::npc_ship_of(net::ZoneId zone_id, net::NpcId npc)
{
    for (NpcShip& ship : npc_ships)
        if (ship.identity.id == npc && ship.zone < zones.size() && zones[ship.zone].info.id == zone_id)
            return &ship;
    return nullptr;
}

bool TestUniverse::possess_npc_ship(net::ZoneId zone, net::NpcId npc)
{
    NpcShip* ship = m_state->npc_ship_of(zone, npc);
    // A ship already possessed is refused, so of two calls with no release between them only the
    // first succeeds.
    if (!ship || !ship->in_space() || ship->possessed)
        return false;
    ship->possessed = true;
    ship->ship.input.throttle = 0;
    ship->ship.input.turn = 0;
    return true;
}

void TestUniverse::steer_npc_ship(net::ZoneId zone, net::NpcId npc, float throttle, float turn)
{
    NpcShip* ship = m_state->npc_ship_of(zone, npc);
    if (!ship || !ship->possessed)
        return;
    // Clamping alone would let a NaN through, so a value that is not finite becomes 0 first:
    // throttle 1.5 gives 1, infinity gives 0, and a turn of -3 gives -1.
    ship->ship.input.throttle = std::clamp(std::isfinite(throttle) ? throttle : 0.0f, 0.0f, 1.0f);
    ship->ship.input.turn = std::clamp(std::isfinite(turn) ? turn : 0.0f, -1.0f, 1.0f);
}

void TestUniverse::release_npc_ship(net::ZoneId zone, net::NpcId npc)
{
    // The input has to be zeroed while the ship is still possessed, as steer_npc_ship ignores one
    // that is not.
    steer_npc_ship(zone, npc, 0, 0);
    if (NpcShip* ship = m_state->npc_ship_of(zone, npc))
        ship->possessed = false;
}

bool TestUniverse::npc_ship_in_space(net::ZoneId zone, net::NpcId npc) const
{
    NpcShip const* ship = m_state->npc_ship_of(zone, npc);
    return ship && ship->in_space();
}

void TestUniverse::State::fly_possessed_npc_ships()
{
    for (NpcShip& npc : npc_ships) {
        // A released ship drifts on with its input at rest until it stops.
        bool const moving = glm::length(npc.ship.motion.velocity) > 1e-3 || npc.ship.motion.angular_velocity != 0;
        if (!npc.in_space() || (!npc.possessed && !moving))
            continue;
        net::FlightInput const& input = npc.ship.input;
        // The aim point lies 100 units dead ahead: from (5, 0) at heading 0 it is (105, 0).
        glm::dvec2 const ahead = npc.ship.pose.position
            + glm::dvec2 { std::cos(npc.ship.pose.heading), std::sin(npc.ship.pose.heading) } * 100.0;
        sim::ShipInput const model { .throttle = input.throttle, .turn = input.turn, .boost = false, .aim_point = ahead };
        sim::step_ship_flight(npc.ship.pose, npc.ship.motion, model, hull->stats, universe_tick_seconds);
        // Obstacles are gathered after the step, so the push works on the position the ship has
        // just reached.
        std::vector<sim::ObstacleCircle> near;
        for (auto const& circle : zones[npc.zone].obstacles)
            if (distance(circle.center, npc.ship.pose.position) < circle.radius + obstacle_reach)
                near.push_back(circle);
        sim::push_out_of_circles(npc.ship.pose.position, npc.ship.motion.velocity, hull->stats.collision_radius, near);
    }
}

} // namespace tervanix::test
