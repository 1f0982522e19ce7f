/*
 * Runs the combat of the test universe: guns, missiles and drones, the damage they deal to NPC
 * ships, and the loss and return of those ships. Missiles and drones live in the shared combat
 * object; step_combat advances it, lending it combat_body to find targets, and turns its results
 * into drone slot changes, client messages and damage. Beam hits and missile hits meet in
 * harm_ship, which searches the NPC ships alone, so a pilot's ship takes no damage here. The loss
 * of an entity is told to those clients whose known set holds it, and is struck from that set in
 * the same step.
 */
#include "tests/support/universe/universe_state.h"

namespace tervanix::test {

// ---- the second ship, missiles and drones ----

void TestUniverse::State::berth_second_ship(Pilot& pilot)
{
    if (!settings.second_ship)
        return;
    auto const second = sim::find_hull_def(game, settings.second_ship->hull);
    // The first station with the configured display name gets the ship. An unknown hull or station
    // name berths nothing and reports nothing.
    for (Zone const& zone : zones)
        for (net::StationInfo const& station : zone.info.stations)
            if (second && station.display == settings.second_ship->station)
                return berth_new_ship(pilot.berth, pilot.id, pilot.name, *second, station.id);
}

// Tries pilots' ships, NPC ships, drones and scenery in that order, and answers only for a body in
// the given zone. An empty result means that there is nothing left to aim at.
std::optional<CombatBody> TestUniverse::State::combat_body(size_t zone_index, net::NetId id) const
{
    if (const Pilot* pilot = ship_pilot(id.value); pilot && pilot->ship && pilot->zone == zone_index)
        return CombatBody { pilot->ship->pose.position, pilot->flown.hull->stats.collision_radius };
    // npc_ship finds only ships in space, so a destroyed NPC ship stops being a target at once.
    if (const NpcShip* npc = npc_ship(id.value); npc && npc->zone == zone_index)
        return CombatBody { npc->ship.pose.position, hull->stats.collision_radius };
    if (auto drone = combat.drone_body(zone_index, id))
        return drone;
    for (SceneryEntity const& scenery : zones[zone_index].scenery)
        if (scenery.id == id)
            return CombatBody { to_glm(scenery.data.transform.pos), scenery.data.radius };
    return std::nullopt;
}

// The pilot must have a ship in space: it is read without a check.
void TestUniverse::State::launch_missiles(Pilot& pilot)
{
    Ship& ship = *pilot.ship;
    // The request is cleared before the checks below, so launches asked for without a target or
    // launcher are dropped, not fired on a later tick.
    unsigned const asked = std::exchange(ship.launches, 0u);
    std::optional<UniverseLauncher>& launcher = pilot.flown.launcher;
    if (!launcher || asked == 0 || !ship.input.target)
        return;
    auto const target = combat_body(pilot.zone, *ship.input.target);
    if (!target || *ship.input.target == ship.id)
        return;
    // The rounds left cap the salvo: 5 asked with 3 rounds aboard launches 3 and leaves 0.
    for (unsigned n = 0; n < asked && launcher->rounds > 0; ++n) {
        --launcher->rounds;
        combat.launch_missile({ new_net_id(), ship.id, *ship.input.target, pilot.zone, ship.pose.position,
                                  pilot.flown.hull->stats.collision_radius, launcher->missile },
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
        // Any order but Engage and Recall arrives here, and deploys only if both the berth and the
        // hull have a drone bay.
        DroneLaunch const launch { carrier, pilot.zone, pilot.ship->pose.position, pilot.ship->pose.heading,
            &*pilot.flown.hull->drone_bay };
        combat.deploy_drones(launch, *pilot.berth.drone_bay, game, [this] { return new_net_id(); });
        refresh_view(client, pilot);
    }
}

// The berth is found through the id of the ship in space, so this must run before that ship is
// removed. The bay's version rises only when a slot's state really changes.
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

void TestUniverse::State::fire_guns(Pilot& pilot)
{
    Ship& ship = *pilot.ship;
    // Cleared before the early returns, so a ship in warp or holding its fire keeps no hits from
    // an earlier tick.
    ship.beam_hits.clear();
    if (ship.warp)
        return;
    // The turrets follow the aim point even while fire is not held.
    aim_guns(ship.guns, ship.pose, { ship.input.aim_x, ship.input.aim_y }, universe_tick_seconds);
    if (!ship.input.fire)
        return;
    // What a beam can meet: the ships, drones and scenery of the zone, as
    // the pilot's client draws the beams; its own drones fly clear of them.
    std::vector<std::pair<net::NetId, CombatBody>> bodies;
    for (auto const& [net_id, owner] : ship_owners)
        if (const Pilot* other = ship_pilot(net_id); other && other != &pilot && other->zone == pilot.zone)
            bodies.emplace_back(other->ship->id,
                CombatBody { other->ship->pose.position, other->flown.hull->stats.collision_radius });
    for (NpcShip const& npc : npc_ships)
        if (npc.in_space() && npc.zone == pilot.zone)
            bodies.emplace_back(npc.ship.id, CombatBody { npc.ship.pose.position, hull->stats.collision_radius });
    for (UniverseDrone const& drone : combat.drones())
        if (drone.zone == pilot.zone && drone.carrier != ship.id)
            bodies.emplace_back(drone.id, CombatBody { drone.position, drone.def->stats.collision_radius });
    for (SceneryEntity const& scenery : zones[pilot.zone].scenery)
        bodies.emplace_back(scenery.id, CombatBody { to_glm(scenery.data.transform.pos), scenery.data.radius });
    ship.beam_hits = gun_hits(ship.guns, ship.pose, bodies);
    for (size_t i = 0; i < ship.beam_hits.size(); ++i) {
        if (!ship.beam_hits[i])
            continue;
        // The lasers' dps is spread over the ticks: 30 dps at a tick of 0.05 s would be 1.5 damage
        // a tick. Hit i belongs to laser i.
        double const damage = ship.guns.lasers[i]->dps * universe_tick_seconds;
        // What is not a drone goes on to harm_ship, which ignores scenery and pilots' ships.
        if (!combat.harm_drone(*ship.beam_hits[i], damage))
            harm_ship({ pilot.zone, *ship.beam_hits[i], ship.id, damage });
    }
}

void TestUniverse::State::harm_ship(const CombatHit& hit)
{
    // The in_space check drops a further hit on a ship that an earlier hit of the same tick
    // destroyed, so one kill is not counted twice.
    auto const npc = std::find_if(npc_ships.begin(), npc_ships.end(),
        [&](const NpcShip& n) { return n.ship.id == hit.victim && n.zone == hit.zone && n.in_space(); });
    if (npc == npc_ships.end())
        return;
    // Shield and hull are kept as shares with 1 as full, hence the hull's hit points go along with
    // the damage.
    spend_damage(npc->shield, npc->hull, hull->stats.shield_hp, hull->stats.hull_hp, hit.damage);
    if (npc->hull <= 0)
        destroy_npc_ship(*npc, hit.attacker);
}

void TestUniverse::State::destroy_npc_ship(NpcShip& npc, std::optional<net::NetId> killer)
{
    // The kill is the pilot's whose ship (or whose drone's carrier) dealt it.
    std::optional<net::ActorIdentity> credited;
    // ship_pilot gives a const pilot, so the contracts are changed through a second lookup by
    // name. Without a killer, or with one that is no pilot's ship, the kill is credited to nobody.
    if (const Pilot* pilot = killer ? ship_pilot(killer->value) : nullptr) {
        credited = net::actor_identity::Player { pilot->id, pilot->name };
        if (Pilot* hunter = find_pilot(pilot->name))
            count_contract_kill(hunter->contracts, zones[npc.zone].info.id, npc.identity);
    }
    sr::ShipDestroyed const destroyed { npc.ship.id, tick, net::actor_identity::Npc { npc.identity }, credited };
    for (auto& [id, client] : clients)
        if (client.pilot && client.pilot->known.erase(npc.ship.id.value)) {
            send(client, destroyed);
            send(client, sr::Despawn { npc.ship.id });
        }
    // A set return tick is what keeps the ship out of space until return_npc_ships clears it.
    npc.return_tick = tick + npc_return_ticks(settings.npc_return_s);
}

void TestUniverse::State::return_npc_ships()
{
    for (NpcShip& npc : npc_ships) {
        if (npc.in_space() || tick < *npc.return_tick)
            continue;
        npc.return_tick.reset();
        npc.hull = 1;
        npc.shield = 1;
        // A new id makes it a new entity: a target lock on the destroyed ship does not carry over
        // to the returned one.
        npc.ship.id = new_net_id();
        npc.ship.pose = npc.parked;
        npc.ship.motion = {};
        // The pilots near see it at their next view refresh.
    }
}

void TestUniverse::State::step_combat()
{
    CombatStep const done = combat.step(tick, universe_tick_seconds,
        [this](size_t zone, net::NetId id) { return combat_body(zone, id); });

    // A stowed drone's slot keeps the hull and shield it came home with.
    for (StowedDrone const& drone : done.stowed)
        settle_drone_slot(drone.carrier, drone.slot, net::drone_slot_state::Ready { drone.hull, drone.shield });
    // An event with a carrier empties that carrier's drone slot. Clients get the event's own
    // message before the Despawn, while the entity is still in their view.
    for (CombatEvent const& event : done.events) {
        if (event.carrier)
            settle_drone_slot(*event.carrier, event.slot, net::drone_slot_state::Empty {});
        for (auto& [id, client] : clients)
            if (client.pilot && client.pilot->known.erase(event.entity.value)) {
                std::visit([&](const auto& message) { send(client, message); }, event.message);
                send(client, sr::Despawn { event.entity });
            }
    }
    // After the detonations, so that a pilot hears of the missile before the ship it destroyed.
    for (CombatHit const& hit : done.hits)
        harm_ship(hit);
    // Stowed drones leave the views they were in.
    if (!done.stowed.empty())
        for (auto& [id, client] : clients)
            if (client.pilot && client.pilot->ship)
                refresh_view(client, *client.pilot);
}

} // namespace tervanix::test
