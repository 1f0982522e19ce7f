/*
 * Moves the pilots' ships through the test universe and tells each client what it sees. Flight
 * inputs wait in the ship's pending list; fly takes them out, and step_flight or advance_warp
 * turns them into a new pose. Jumps, docking and landing replace or remove the ship, and
 * ship_owners has to follow each such change because ship_pilot finds pilots through it. Each
 * pilot's known set mirrors the entities its client holds: refresh_view sends the differences as
 * spawns and despawns, and send_snapshot then sends the motion of what is known. Mining draws down
 * the zone's deposits, fills the pilot's hold and reports both at a limited rate.
 */
#include "tests/support/universe/universe_state.h"

namespace tervanix::test {

// ---- travel ----

void TestUniverse::State::warp(Client& client, Pilot& pilot, const net::PoiTarget& target)
{
    if (!pilot.ship)
        return send(client, sr::TravelRefused { sr::Reason { "not in space" } });
    Ship& ship = *pilot.ship;
    if (ship.warp)
        return send(client, sr::TravelRefused { sr::Reason { "already in warp" } });
    auto const destination = warp_destination(pilot, target);
    if (!destination)
        return send(client, sr::TravelRefused { sr::Reason { "unknown warp destination" } });
    // Refused inside the arrival radius, so a warp starts from outside the circle it is to end in.
    if (distance(ship.pose.position, destination->pos) <= destination->arrive_radius)
        return send(client, sr::TravelRefused { sr::Reason { "already there" } });
    // The ship stops at a share of the arrival radius, and so inside it. The warp begins
    // unaligned: advance_warp turns the ship first.
    ship.warp = Warp { destination->pos, destination->arrive_radius * warp_landing_share, false };
}

// Looks for a landing site, then a point of interest, then a player station. The landing case
// divides by warp_landing_share because warp multiplies by it again: with an approach radius of
// 100 and shares of 0.5 for arrival and 0.8 for landing, 62.5 is returned and the ship stops 50
// from the centre.
std::optional<TestUniverse::State::WarpDestination> TestUniverse::State::warp_destination(
    const Pilot& pilot, const net::PoiTarget& target) const
{
    // A warp to a planet with landing sites ends inside the approach
    // circle nearest the ship, where it may land.
    if (auto const* planet = std::get_if<net::poi_target::Planet>(&target); planet && pilot.ship)
        if (auto const* site = nearest_landing_site(zones[pilot.zone].landing_sites, planet->value, pilot.ship->pose.position))
            return WarpDestination { to_glm(site->info.approach_pos),
                site->info.approach_radius * approach_arrival_share / warp_landing_share };
    // A planet without a landing site is still reached here if the zone lists it as a point.
    auto const& pois = zones[pilot.zone].info.pois;
    auto const found = std::find_if(pois.begin(), pois.end(), [&](const net::PoiInfo& p) { return p.target == target; });
    if (found != pois.end())
        return WarpDestination { to_glm(found->pos), found->arrive_radius };
    // A player station is no point of its zone's description: it is reached
    // by its id, in the pilot's own zone only.
    auto const* station = std::get_if<net::poi_target::Station>(&target);
    if (!station)
        return std::nullopt;
    auto const player = player_stations.stations().find(station->value);
    if (player == player_stations.stations().end() || player->second.info.zone != zones[pilot.zone].info.id)
        return std::nullopt;
    net::PlayerStationInfo const& info = player->second.info;
    return WarpDestination { to_glm(info.pos), info.dock_radius * station_arrive_share };
}

void TestUniverse::State::jump(UniverseClientId id, Client& client, Pilot& pilot)
{
    if (!pilot.ship)
        return send(client, sr::TravelRefused { sr::Reason { "not in space" } });
    if (pilot.ship->warp)
        return send(client, sr::TravelRefused { sr::Reason { "cannot jump in warp" } });
    Zone const& here = zones[pilot.zone];
    glm::dvec2 const position = pilot.ship->pose.position;
    size_t gate = 0;
    // Takes the first gate in list order whose jump radius holds the ship, which need not be the
    // nearest where circles overlap.
    while (gate < here.info.gates.size()
        && distance(position, to_glm(here.info.gates[gate].pos)) > here.info.gates[gate].jump_radius)
        ++gate;
    if (gate == here.info.gates.size())
        return send(client, sr::TravelRefused { sr::Reason { "no gate in range" } });

    // gate_targets runs parallel to the zone's gates: the same index gives the id of the gate at
    // the other end.
    uint64_t const target = here.gate_targets[gate];
    size_t zone_index = 0;
    const net::GateInfo* arrival = nullptr;
    for (size_t z = 0; z < zones.size() && !arrival; ++z)
        for (auto const& candidate : zones[z].info.gates)
            if (candidate.id.value == target) {
                zone_index = z;
                arrival = &candidate;
            }

    Zone const& there = zones[zone_index];
    glm::dvec2 const gate_pos = to_glm(arrival->pos);
    // The ship leaves the arrival gate towards the zone's spawn point, and faces that way.
    glm::dvec2 const out = direction(gate_pos, there.spawn_point);
    // The old ship must go before launch_ship puts a new one in its place, or its ship_owners
    // entry would stay behind and its drones would not be stowed.
    remove_ship(pilot);
    pilot.zone = zone_index;
    // Emptied without despawns, so that refresh_view spawns everything in the new zone afresh.
    pilot.known.clear();
    ++pilot.jumps;
    launch_ship(id, pilot, gate_pos + out * (arrival->jump_radius * gate_exit_share), std::atan2(out.y, out.x));
    // Sent after the launch because it carries the new ship's id, and before the stations and
    // spawns because they belong to the zone it names.
    send(client, sr::Jumped { there.info, pilot.ship->id, tick, pilot.flown.hull->stats });
    announce_player_stations(client, pilot);
    refresh_view(client, pilot);
}

// ---- ships ----

void TestUniverse::State::launch_ship(UniverseClientId id, Pilot& pilot, glm::dvec2 position, double heading)
{
    Ship ship;
    ship.id = new_net_id();
    ship.pose = sim::ShipPose { position, heading };
    // The launcher keeps its rounds; the new ship's first input sets its count.
    if (pilot.flown.launcher)
        pilot.flown.launcher->launch_seq.reset();
    ship.guns = hull_guns(*pilot.flown.hull, game);
    pilot.ship = std::move(ship);
    // Keeps ship_owners in step with the ships in space. The loops over it read the owner's ship
    // without checking that there is one.
    ship_owners[pilot.ship->id.value] = id;
}

// Does nothing without a ship, so it can be called twice. The drones are stowed first because
// settle_drone_slot finds the berth by the ship's id, which is gone after the reset.
void TestUniverse::State::remove_ship(Pilot& pilot)
{
    if (!pilot.ship)
        return;
    // Drones out come aboard as the ship leaves space.
    for (StowedDrone const& drone : combat.stow_all(pilot.ship->id))
        settle_drone_slot(drone.carrier, drone.slot, net::drone_slot_state::Ready { drone.hull, drone.shield });
    ship_owners.erase(pilot.ship->id.value);
    // No Despawn goes to the pilot's own client here; other clients lose the ship at their next
    // refresh_view.
    pilot.known.erase(pilot.ship->id.value);
    pilot.ship.reset();
}

void TestUniverse::State::leave_space(Pilot& pilot)
{
    remove_ship(pilot);
    // A client that leaves space for a character world (docked or landed)
    // forgets the ships, missiles and drones it saw, parked ones too, and is
    // shown them again once back in space; the zone's scenery stays with it.
    std::erase_if(pilot.known, [&](uint32_t id) {
        return std::ranges::none_of(zones[pilot.zone].scenery, [&](const SceneryEntity& s) { return s.id.value == id; });
    });
}

void TestUniverse::State::welcome_in_space(Client& client, Pilot& pilot)
{
    welcome(client, pilot, std::nullopt);
}

// Sends the full starting state, with the Welcome first because what follows fills in what it
// empties. The pilot may be in space, docked or on foot.
void TestUniverse::State::welcome(Client& client, Pilot& pilot, std::optional<net::CharacterWorldKey> on_foot)
{
    std::optional<net::StationView> docked;
    if (docked_station(pilot))
        docked = station_view(pilot);
    send(client,
        sr::Welcome {
            .pilot_id = pilot.id,
            .pilot_name = pilot.name,
            // Out of space the pilot has no ship entity: the client reads no id then.
            .your_net_id = pilot.ship ? pilot.ship->id : net::NetId {},
            .server_tick = tick,
            .hull_stats = pilot.flown.hull->stats,
            .zone = zones[pilot.zone].info,
            .credits = pilot.credits,
            .docked = std::move(docked),
            .character_world = std::move(on_foot),
        });
    // The welcome empties the client's player stations, their exteriors and
    // its contract log; the zone's stations are announced again so that they
    // can be seen and docked at, and the log follows.
    announce_player_stations(client, pilot);
    send(client, sr::Quest { std::make_unique<net::QuestServerMessage>(
                     net::quest_server::Log { contract_log(pilot.contracts) }) });
    // Forced, since the client needs its hold even if nothing in it changed.
    report_hold(client, pilot, true);
    // Sends nothing for a pilot without a ship.
    refresh_view(client, pilot);
    send(client, sr::UniverseCatalog { catalog });
}

void TestUniverse::State::announce_player_stations(Client& client, const Pilot& pilot)
{
    for (auto& message : player_stations.zone_stations(zones[pilot.zone].info.id))
        send(client, sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(std::move(message)) });
}

void TestUniverse::State::fly(Pilot& pilot)
{
    Ship& ship = *pilot.ship;
    // One step a tick on the pilot's input for it, as the client predicts
    // it. The inputs lost on the way (a later one came) are stood in for by
    // the last one that came, which the pilot most likely still held, all in
    // the tick the later one arrives: the ticks they stood for have passed on
    // the universe's clock, and stepping them one a tick would hold every
    // later input back by the length of the loss. Without any input the ship
    // waits for its pilot.
    for (int steps = 0; steps < most_flight_steps_a_tick; ++steps) {
        auto const step = take_flight_input(ship);
        if (!step)
            break;
        step_flight(pilot, *step);
        if (step->came)
            break;
    }
    // Outside the loop, so the warp advances once a tick however many inputs were taken.
    if (ship.warp)
        advance_warp(ship, pilot.flown.hull->stats);
}

void TestUniverse::State::step_flight(Pilot& pilot, const TickInput& step)
{
    Ship& ship = *pilot.ship;
    sim::HullStats const& stats = pilot.flown.hull->stats;
    net::FlightInput const& input = step.input;
    if (auto& launcher = pilot.flown.launcher; launcher && step.came) {
        unsigned const asked = take_launches(*launcher, input.launch_seq);
        // Requests add up until launch_missiles takes them, up to 255: 250 waiting and 10 more
        // give 255. In warp they are dropped.
        ship.launches = ship.warp ? 0 : std::min(ship.launches + asked, 255u);
    }
    // In warp the input is used up but does not steer, so that no backlog builds up for the ship's
    // arrival.
    if (ship.warp)
        return;
    ship.input = input;
    sim::ShipInput const model {
        .throttle = input.throttle,
        .turn = input.turn,
        .boost = input.boost,
        .aim_point = { input.aim_x, input.aim_y },
    };
    sim::step_ship_flight(ship.pose, ship.motion, model, stats, universe_tick_seconds);
    // Only circles within obstacle_reach of the moved ship are handed on, which keeps the push-out
    // from going through the whole zone.
    std::vector<sim::ObstacleCircle> near;
    for (auto const& circle : zones[pilot.zone].obstacles)
        if (distance(circle.center, ship.pose.position) < circle.radius + obstacle_reach)
            near.push_back(circle);
    // Runs after the flight step, as it corrects the position and velocity which that step
    // produced.
    sim::push_out_of_circles(ship.pose.position, ship.motion.velocity, stats.collision_radius, near);
}

// Gives the next input to fly: empty if none is pending, a repeat of the last one if a tick is
// missing, otherwise the pending one. The came flag tells the last two apart.
std::optional<TestUniverse::State::TickInput> TestUniverse::State::take_flight_input(Ship& ship)
{
    if (ship.pending.empty()) {
        ++ship_inputs.waited;
        return std::nullopt;
    }
    auto const next = ship.pending.begin();
    // The first input after a welcome or a respawn has nothing before it to miss.
    if (ship.last_input_tick != 0 && next->first > ship.last_input_tick + 1) {
        ++ship_inputs.never_came;
        // Moves on by one tick and leaves the pending input in place, so that repeated calls close
        // the gap and then reach it.
        ++ship.last_input_tick;
        return TickInput { ship.last_came, false };
    }
    ++ship_inputs.applied;
    ship.last_input_tick = next->first;
    ship.last_came = next->second;
    ship.pending.erase(next);
    return TickInput { ship.last_came, true };
}

void TestUniverse::State::advance_warp(Ship& ship, const sim::HullStats& stats)
{
    Warp& warp = *ship.warp;
    // A blank input has no target, fire or mining, so guns, missiles and mining rest while the
    // ship warps.
    ship.input = net::FlightInput {};
    double const dt = universe_tick_seconds;
    glm::dvec2 const way = direction(ship.pose.position, warp.target);
    if (!warp.aligned) {
        double const bearing = std::atan2(way.y, way.x);
        // Wrapped so that the ship turns the short way: from heading 3.0 to bearing -3.0 the
        // difference of -6.0 becomes about 0.28.
        double const off = sim::wrap_angle(bearing - ship.pose.heading);
        double const turn = stats.turn_rate * dt;
        // Old drift fades while the ship turns: after ten ticks about 35% of the speed is left.
        ship.motion.velocity *= 0.9;
        // A remainder smaller than one tick's turn is snapped to the bearing; a full turn would
        // overshoot and swing back on the next tick.
        if (std::fabs(off) <= std::max(turn, align_tolerance)) {
            ship.pose.heading = sim::wrap_angle(bearing);
            ship.motion.angular_velocity = 0;
            warp.aligned = true;
        } else {
            ship.pose.heading = sim::wrap_angle(ship.pose.heading + std::copysign(turn, off));
            ship.motion.angular_velocity = std::copysign(stats.turn_rate, off);
        }
        // The tick that completes the turn does not travel yet; the first stride comes on the next
        // one.
        return;
    }
    // Measured to the landing circle, not the target. From 1000 away with a landing radius of 100
    // and a stride of 250, 900 is left; after three strides 150 remain, and the next tick lands.
    double const left = distance(ship.pose.position, warp.target) - warp.landing_radius;
    double const stride = stats.warp_speed * dt;
    if (left <= stride) {
        // Set on the circle, on the side the ship came from, so it neither overshoots nor stops
        // short. A ship already inside the circle, with a negative distance left, is placed there
        // too.
        ship.pose.position = warp.target - way * warp.landing_radius;
        ship.motion = sim::ShipMotion {};
        // Ends the warp, after which step_flight steers by the pilot's input again.
        ship.warp.reset();
        return;
    }
    ship.pose.position += way * stride;
    ship.motion.velocity = way * stats.warp_speed;
    ship.motion.angular_velocity = 0;
}

// Moves one tick's worth of units from the targeted deposit to the hold. The pilot must have a
// ship; a ship in warp, a full hold, an empty rock or one out of range gives nothing.
void TestUniverse::State::mine(Pilot& pilot)
{
    Ship const& ship = *pilot.ship;
    if (ship.warp || !ship.input.mine || !ship.input.target)
        return;
    sim::HullStats const& stats = pilot.flown.hull->stats;
    double const capacity = stats.cargo_capacity;
    float const used = hold_units(pilot);
    if (static_cast<double>(used) >= capacity)
        return;
    Zone& zone = zones[pilot.zone];
    // The target must be scenery of the pilot's own zone that has a deposit.
    auto const rock = std::find_if(zone.scenery.begin(), zone.scenery.end(),
        [&](const SceneryEntity& s) { return s.id == *ship.input.target && s.data.deposit; });
    // Written as a negation so that a NaN amount is refused as well.
    if (rock == zone.scenery.end() || !(rock->units > 0))
        return;
    // Measured to the rock's surface, so a large rock can be mined from as near its edge as a
    // small one.
    double const gap = distance(ship.pose.position, to_glm(rock->data.transform.pos)) - rock->data.radius;
    if (gap > stats.mining_range)
        return;

    // The smallest of yield, room and remainder: with 1 unit of yield, 0.4 of room and 30 in the
    // rock, 0.4 moves. Neither the hold nor the rock is overdrawn.
    double const units = std::min({ stats.mining_rate * settings.mining_speedup * universe_tick_seconds,
        capacity - static_cast<double>(used), rock->units });
    rock->units = std::max(rock->units - units, 0.0);
    // A rest left by rounding counts as empty, or the rock would linger with next to nothing in
    // it: for a full load of 1000 units the limit is 0.000001.
    if (rock->units == 0 || rock->units < 1e-9 * rock->full_units) {
        rock->units = 0;
        // A rock without a respawn time stays empty. With 30 s and a tick of 0.05 s the refill
        // would come 600 ticks later.
        if (rock->respawn_s)
            rock->refill_tick = tick + static_cast<uint64_t>(std::max(*rock->respawn_s, 0.0) / universe_tick_seconds);
    }
    report_deposit(*rock);
    std::string const& kind = rock->data.deposit->kind;
    auto line = std::find_if(pilot.hold.begin(), pilot.hold.end(), [&](const auto& l) { return l.first == kind; });
    // The first units of a kind open a new line at the end of the hold.
    if (line == pilot.hold.end())
        line = pilot.hold.insert(pilot.hold.end(), net::CargoLine { kind, 0.0f });
    line->second += static_cast<float>(units);
    pilot.hold_changed = true;
    count_contract_extraction(pilot.contracts, zone.info.id, kind, units);
    // The ledger gets the kind's display name, or the raw kind if the game's definitions do not
    // have it.
    auto const resource = sim::find_resource_kind(game, kind);
    note_mined(economy_ledger, mining_field_at(zone.info, rock->data.transform.pos.x, rock->data.transform.pos.y), kind,
        resource && *resource < game.resource_kinds.size() ? game.resource_kinds[*resource]->display : kind, units, tick);
}

// The share goes out in 255ths: rounded up, so only an empty deposit reads 0.
void TestUniverse::State::report_deposit(SceneryEntity& rock)
{
    // A deposit with no full amount reads as empty instead of dividing by zero.
    float const fraction = rock.full_units > 0 ? static_cast<float>(rock.units / rock.full_units) : 0.0f;
    // A share of 0.5 gives 127.5 and goes out as 128; a share of 0.001 gives 0.255 and goes out as
    // 1.
    auto const wire = [](float share) { return static_cast<uint8_t>(std::ceil(std::clamp(share, 0.0f, 1.0f) * 255.0f)); };
    uint8_t const before = wire(rock.data.deposit->fraction);
    uint8_t const now = wire(fraction);
    // Stored as sent, so a client that sees the rock spawn later gets the same share as one that
    // followed the changes.
    rock.data.deposit->fraction = static_cast<float>(now) / 255.0f;
    // Mining changes the amount every tick, but clients hear of it only when the byte changes.
    if (now == before)
        return;
    for (auto& [id, client] : clients)
        if (client.pilot && client.pilot->known.contains(rock.id.value)) {
            send(client, sr::DepositChanged { rock.id, now });
            if (now == 0)
                send(client, sr::DepositDepleted { { rock.id, tick, rock.data.transform.pos } });
        }
}

// Clears the refill tick so that each emptying refills once, and reports the new share to the
// clients that know the rock.
void TestUniverse::State::refill_deposits()
{
    for (Zone& zone : zones)
        for (SceneryEntity& rock : zone.scenery)
            if (rock.refill_tick && tick >= *rock.refill_tick) {
                rock.refill_tick.reset();
                rock.units = rock.full_units;
                report_deposit(rock);
            }
}

void TestUniverse::State::report_hold(Client& client, Pilot& pilot, bool now)
{
    double const capacity = pilot.flown.hull->stats.cargo_capacity;
    // Half a unit short already counts as full: 99.5 of 100. A change that fills the hold is then
    // reported without waiting.
    bool const full = static_cast<double>(hold_units(pilot)) >= capacity - 0.5;
    // Unless forced, an unchanged hold is not sent, and a changed one that is not full waits until
    // hold_report_ticks have passed since the last report.
    if (!now && !(pilot.hold_changed && (full || tick >= pilot.hold_reported_tick + hold_report_ticks)))
        return;
    send(client, sr::Hold { pilot.hold, static_cast<float>(capacity) });
    pilot.hold_changed = false;
    pilot.hold_reported_tick = tick;
}

// ---- what each client sees ----

es::Ship TestUniverse::State::ship_static(const Pilot& pilot) const
{
    return es::Ship {
        .hull = pilot.flown.hull->id,
        .color = pilot.flown.color,
        .actor = net::actor_identity::Player { pilot.id, pilot.name },
        .combat = {},
    };
}

// NPC ships all share one hull and wear the last of its colours, or an empty colour if it lists
// none.
es::Ship TestUniverse::State::npc_static(const NpcShip& npc) const
{
    return es::Ship {
        .hull = hull->id,
        .color = hull->colors.empty() ? "" : hull->colors.back(),
        .actor = net::actor_identity::Npc { npc.identity },
        .combat = {},
    };
}

// A destroyed ship waiting for its return is not found, even though it keeps its old id until
// then.
const NpcShip* TestUniverse::State::npc_ship(uint32_t net_id) const
{
    auto const found = std::find_if(npc_ships.begin(), npc_ships.end(),
        [&](const NpcShip& npc) { return npc.ship.id.value == net_id && npc.in_space(); });
    return found == npc_ships.end() ? nullptr : &*found;
}

// Goes from ship id to client to pilot, and gives null for an id that is no pilot's ship or whose
// client is gone.
const Pilot* TestUniverse::State::ship_pilot(uint32_t net_id) const
{
    auto const owner = ship_owners.find(net_id);
    if (owner == ship_owners.end())
        return nullptr;
    auto const client = clients.find(owner->second);
    if (client == clients.end() || !client->second.pilot)
        return nullptr;
    return &*client->second.pilot;
}

// Collects what the client should see, then sends only the difference from the known set. An
// entity already known is not sent again, even if its static data has changed since.
void TestUniverse::State::refresh_view(Client& client, Pilot& pilot)
{
    if (!pilot.ship)
        return;
    Zone const& zone = zones[pilot.zone];
    glm::dvec2 const here = pilot.ship->pose.position;

    std::map<uint32_t, net::EntityStatic> wanted;
    wanted.emplace(pilot.ship->id.value, ship_static(pilot));
    // Landmarks are shown at any distance.
    for (SceneryEntity const& scenery : zone.scenery)
        if (scenery.landmark || distance(here, to_glm(scenery.data.transform.pos)) <= settings.scenery_view_range)
            wanted.emplace(scenery.id.value, scenery.data);

    struct NearShip {
        double distance = 0;
        uint32_t id = 0;
        es::Ship data;
    };
    std::vector<NearShip> near;
    for (auto const& [net_id, owner] : ship_owners) {
        const Pilot* other = ship_pilot(net_id);
        if (!other || other == &pilot || other->zone != pilot.zone)
            continue;
        double const d = distance(here, other->ship->pose.position);
        if (d <= settings.ship_view_range)
            near.push_back({ d, net_id, ship_static(*other) });
    }
    for (NpcShip const& npc : npc_ships) {
        if (npc.zone != pilot.zone || !npc.in_space())
            continue;
        double const d = distance(here, npc.ship.pose.position);
        if (d <= settings.ship_view_range)
            near.push_back({ d, npc.ship.id.value, npc_static(npc) });
    }
    // The limit covers pilots' and NPC ships together: with 30 in range and a limit of 20, the 20
    // nearest are shown. The pilot's own ship, scenery, missiles and drones do not count towards
    // it.
    size_t const shown = std::min(near.size(), settings.max_ships_in_view);
    std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(shown), near.end(),
        [](const auto& a, const auto& b) { return a.distance < b.distance; });
    for (size_t i = 0; i < shown; ++i)
        wanted.emplace(near[i].id, std::move(near[i].data));
    for (auto& [net_id, data] : combat.in_view(pilot.zone, here, settings.ship_view_range))
        wanted.emplace(net_id.value, std::move(data));

    // Despawns go out before spawns. The iterator is taken from erase because the erased one is no
    // longer valid.
    for (auto known = pilot.known.begin(); known != pilot.known.end();) {
        if (wanted.contains(*known)) {
            ++known;
            continue;
        }
        send(client, sr::Despawn { net::NetId { *known } });
        known = pilot.known.erase(known);
    }
    for (auto& [net_id, data] : wanted) {
        if (pilot.known.insert(net_id).second)
            send(client, sr::Spawn { net::NetId { net_id }, std::move(data) });
    }
}

net::QuantEntity TestUniverse::State::quantize(const Ship& ship, net::SnapshotOrigin origin) const
{
    net::QuantEntity q = quantized_motion(ship.id, ship.pose.position, ship.pose.heading, ship.motion.velocity, origin);
    q.ang_vel = angular_velocity_steps(ship.motion.angular_velocity);
    // Clamping lets NaN through, so it is replaced by 0 before the conversion to a byte.
    q.throttle = fraction_byte(std::isnan(ship.input.throttle) ? 0.0 : std::clamp<double>(ship.input.throttle, 0, 1));
    // The aim point is sent relative to the ship, not as a place in the zone.
    q.aim_x = aim_steps(ship.input.aim_x - ship.pose.position.x);
    q.aim_y = aim_steps(ship.input.aim_y - ship.pose.position.y);
    // A pilot's ship flies with the hull its berth keeps, so that the flight
    // gauge and the hangar's repair agree on a worn ship.
    const Pilot* pilot = ship_pilot(ship.id.value);
    // Full hull and shield are the defaults; an NPC ship overwrites both below with its own
    // shares.
    q.hp = pilot ? hull_byte(*pilot) : 255;
    q.shield = 255;
    if (const NpcShip* npc = npc_ship(ship.id.value)) {
        q.hp = fraction_byte(npc->hull);
        q.shield = fraction_byte(npc->shield);
    }
    // The turrets as the server aims them, and each beam's hit while fire is held.
    for (size_t i = 0; i < ship.guns.yaws.size() && i < 8; ++i) {
        q.turrets.push_back(angle_steps(ship.guns.yaws[i]));
        // fire_guns leaves beam_hits empty unless fire is held, so the size check also tells
        // whether the guns fire at all.
        bool const fires = i < ship.beam_hits.size() && ship.guns.lasers[i];
        // A 0 stands for a beam that meets nothing. Each laser that fires sets its own bit:
        // turrets 0 and 2 give 5, and the limit of 8 turrets keeps the bits within one byte.
        q.beam_hits.push_back(fires && ship.beam_hits[i] ? ship.beam_hits[i]->value : 0);
        if (fires)
            q.firing |= static_cast<uint8_t>(1u << i);
    }
    q.target = ship.input.target ? ship.input.target->value : 0;
    q.mining = ship.input.mine && ship.input.target ? ship.input.target->value : 0;
    q.drive = drive_of(ship);
    if (pilot && pilot->flown.launcher) {
        q.rounds = pilot->flown.launcher->rounds;
        q.reload = launcher_reload_byte(*pilot->flown.launcher);
    }
    return q;
}

// Sends the motion of the pilot's own ship and of the moving entities its client knows, split into
// as many datagrams as needed. The pilot must have a ship, whose position sets the origin for all
// the entities.
void TestUniverse::State::send_snapshot(Client& client, const Pilot& pilot)
{
    Ship const& own = *pilot.ship;
    net::SnapshotOrigin const origin = snapshot_origin(own.pose.position);
    std::vector<net::QuantEntity> entities;
    // The own ship goes in first, so it is always in part 0; the loop below passes over it.
    entities.push_back(quantize(own, origin));
    for (uint32_t net_id : pilot.known) {
        const Pilot* other = ship_pilot(net_id);
        if (other && other != &pilot && other->zone == pilot.zone)
            entities.push_back(quantize(*other->ship, origin));
        else if (const NpcShip* npc = npc_ship(net_id); npc && npc->zone == pilot.zone)
            entities.push_back(quantize(npc->ship, origin));
        else if (auto flying = combat.quantize(net_id, origin))
            entities.push_back(*flying);
    }

    // Parts are filled up to what one datagram carries.
    std::vector<size_t> part_starts { 0 };
    size_t used = snapshot_header_bytes;
    for (size_t i = 0; i < entities.size(); ++i) {
        size_t const size = net::encode_message(entities[i]).size();
        // With a header of 40, a limit of 1200 and entities of 50 bytes, 23 fit (1190) and the
        // 24th opens a new part. A part holds at least one entity even if that one is too large,
        // and past 255 parts the last one takes the rest, since the count is sent as a byte.
        if (used + size > snapshot_part_bytes && i > part_starts.back() && part_starts.size() < 255) {
            part_starts.push_back(i);
            used = snapshot_header_bytes;
        }
        used += size;
    }
    for (size_t part = 0; part < part_starts.size(); ++part) {
        net::Snapshot snapshot;
        snapshot.zone = zones[pilot.zone].info.id;
        snapshot.tick = tick;
        snapshot.last_input_tick = own.last_input_tick;
        snapshot.origin = origin;
        snapshot.part = static_cast<uint8_t>(part);
        snapshot.parts = static_cast<uint8_t>(part_starts.size());
        // A part ends where the next one starts; the last runs to the end of the list.
        size_t const end = part + 1 < part_starts.size() ? part_starts[part + 1] : entities.size();
        for (size_t i = part_starts[part]; i < end; ++i)
            snapshot.entities.push_back(entities[i]);
        client.out.datagrams.push_back(net::server_datagram::Snapshot { std::move(snapshot) });
    }
}

} // namespace tervanix::test
