/*
 * Applies the server's reliable messages to the client's GameState. apply_server_reliable picks
 * the apply overload for the message held, which updates the state and returns a StateChange
 * telling the caller what happened. Destructions are not carried out at once: they are stored as
 * flight events, and the entity stays until its event is taken. Welcome, Respawn, Jumped and
 * Docked switch the pilot between space, station and zone, and each has to drop what belonged to
 * the situation left behind. The remaining functions are read-only queries on that state.
 */
#include "client/game_state/game_state.h"

#include "common/overloaded.h"
#include "net/value_checks.h"

#include <fmt/format.h>

#include <utility>

namespace tervanix::client {

namespace {

namespace sr = net::server_reliable;
namespace sc = state_change;
namespace es = net::entity_static;

void add_kill_line(GameState& game, std::string line)
{
    // The size is read before the push, so a full feed loses its oldest line and keeps its length.
    bool const was_full = game.kill_feed.size() >= kill_feed_limit;
    game.kill_feed.push_back(std::move(line));
    if (was_full)
        game.kill_feed.erase(game.kill_feed.begin());
}

std::string kill_line(const std::optional<net::ActorIdentity>& killer, const std::string& victim)
{
    if (killer)
        return fmt::format("{} destroyed {}", actor_name(*killer), victim);
    return fmt::format("{} was destroyed", victim);
}

void store_event(GameState& game, net::NetId id, FlightEvent event)
{
    // One event is held per net id; a later one for the same id replaces it.
    game.flight_events.insert_or_assign(id, event);
}

glm::dvec2 to_dvec2(net::Vec2 v)
{
    return { v.x, v.y };
}

// Messages that start the own ship afresh share these steps.
void reset_flight(GameState& game)
{
    // Server state, a half-built snapshot, the death and pending events all belong to the ship or
    // place being left. Welcome does not come through here and resets only the assembler.
    game.own_ship_server.reset();
    net::reset_snapshot_assembler(game.snapshot_assembly);
    game.death.reset();
    game.flight_events.clear();
}

bool survives_docking(const net::EntityStatic& data)
{
    // Docking keeps the records of these kinds; every other kind, ships included, is erased.
    return std::holds_alternative<es::Scenery>(data) || std::holds_alternative<es::GasCloud>(data)
        || std::holds_alternative<es::Wreck>(data);
}

StateChange apply(GameState& game, sr::UniverseCatalog& message)
{
    // A catalogue that fails validation leaves the held one in place. The same change is returned
    // either way, so it does not prove a replacement.
    if (net::validate_universe_catalog(message.value))
        game.universe_catalog = std::move(message.value);
    return sc::UniverseCatalog {};
}

StateChange apply(GameState& game, sr::Welcome& message)
{
    // Credits and `in_space` are worked out from `message.docked` and `message.character_world`
    // before those are moved into the game state below.
    game.credits = message.docked ? message.docked->credits : message.credits;
    game.pilot_id = message.pilot_id;
    game.pilot_name = std::move(message.pilot_name);
    bool const in_space = !message.docked && !message.character_world;
    // The own net id is set only in space. Docked or on foot there is no own ship for snapshots or
    // missile hits to match.
    game.own_net_id = in_space ? std::optional(message.your_net_id) : std::nullopt;
    game.server_tick = message.server_tick;
    game.hull_stats = message.hull_stats;
    game.zone = std::move(message.zone);
    game.player_stations.clear();
    game.station_exteriors.clear();
    game.docked = std::move(message.docked);
    game.character_world = std::move(message.character_world);
    // A new session may restart the server's tick count; a kept assembly
    // would refuse every snapshot until the old tick is passed.
    net::reset_snapshot_assembler(game.snapshot_assembly);
    return sc::Welcome {};
}

StateChange apply(GameState& game, sr::Spawn& message)
{
    EntityRecord& record = game.entities[message.net_id];
    // The net id may already have a record. Assigning an empty one first clears its track and
    // latest state, so the new entity is not blended from the old one's positions.
    record = EntityRecord {};
    record.net_id = message.net_id;
    record.static_data = std::move(message.data);
    return sc::Spawn { message.net_id };
}

StateChange apply(GameState& game, sr::Despawn& message)
{
    // An entity with a pending event stays until the event is shown.
    if (!game.flight_events.contains(message.net_id))
        game.entities.erase(message.net_id);
    // Returned even when the record was kept; take_due_flight_events erases it later.
    return sc::Despawn { message.net_id };
}

StateChange apply(GameState&, sr::Kick& message)
{
    return sc::Kick { std::move(message.reason) };
}

StateChange apply(GameState& game, sr::ShipDestroyed& message)
{
    add_kill_line(game, kill_line(message.killer, actor_name(message.victim)));
    glm::dvec2 position { 0, 0 };
    // The position comes from the last state received, or is (0, 0) if there was none. It is a
    // fallback, since the entity's track is sampled when the event falls due.
    if (auto const found = game.entities.find(message.net_id); found != game.entities.end() && found->second.latest)
        position = to_dvec2(found->second.latest->position);
    store_event(game, message.net_id, { std::nullopt, message.tick, position, FlightEventKind::ShipDestroyed });
    return sc::ShipDestroyed { message.net_id };
}

StateChange apply(GameState& game, sr::MissileDetonated& message)
{
    bool const hit_own_ship = message.victim && game.own_net_id && *message.victim == *game.own_net_id;
    // Tick 0 makes a hit on the own ship due at the next collection instead of once the render
    // tick reaches the detonation. Both ids must be set, so a missile without a victim keeps its
    // own tick.
    uint64_t const tick = hit_own_ship ? 0 : message.tick;
    store_event(game, message.net_id, { message.victim, tick, to_dvec2(message.pos), FlightEventKind::MissileDetonated });
    return sc::MissileDetonated { message.net_id };
}

StateChange apply(GameState& game, sr::DroneDestroyed& message)
{
    store_event(game, message.net_id, { std::nullopt, message.tick, to_dvec2(message.pos), FlightEventKind::DroneDestroyed });
    return sc::DroneDestroyed { message.net_id };
}

StateChange apply(GameState& game, sr::DepositDepleted& message)
{
    store_event(game, message.net_id, { std::nullopt, message.tick, to_dvec2(message.pos), FlightEventKind::DepositDepleted });
    return sc::DepositDepleted { message.net_id };
}

StateChange apply(GameState& game, sr::YouDied& message)
{
    // The line is built first because the killer is moved into the death state next. The pilot's
    // stored name serves as the victim.
    add_kill_line(game, kill_line(message.killer, game.pilot_name));
    game.death = DeathState { std::move(message.killer) };
    game.respawn_ticks = message.respawn_ticks;
    ++game.deaths;
    return sc::YouDied {};
}

// Respawn and Jumped put the own ship back into space.
void restart_in_space(GameState& game, net::NetId own_ship, uint64_t server_tick, const net::HullStats& hull_stats)
{
    // All records go, scenery too, and come back only through new Spawn messages. The zone is left
    // alone: Respawn keeps it and Jumped replaces it after this call.
    game.entities.clear();
    game.docked.reset();
    game.character_world.reset();
    game.own_net_id = own_ship;
    game.server_tick = server_tick;
    game.hull_stats = hull_stats;
    reset_flight(game);
}

StateChange apply(GameState& game, sr::Respawn& message)
{
    restart_in_space(game, message.your_net_id, message.server_tick, message.hull_stats);
    // Respawning empties the hold, while a jump leaves it as it was.
    game.hold.clear();
    return sc::Respawn {};
}

StateChange apply(GameState& game, sr::Jumped& message)
{
    restart_in_space(game, message.your_net_id, message.server_tick, message.hull_stats);
    game.zone = std::move(message.zone);
    // Player stations and their exteriors belong to the zone just left.
    game.player_stations.clear();
    game.station_exteriors.clear();
    return sc::Jumped {};
}

StateChange apply(GameState& game, sr::Docked& message)
{
    std::erase_if(game.entities, [](const auto& entry) { return !survives_docking(entry.second.static_data); });
    // Credits are copied out before the view is moved.
    game.credits = message.view.credits;
    game.docked = std::move(message.view);
    game.character_world.reset();
    game.own_net_id.reset();
    reset_flight(game);
    game.hold.clear();
    // A capacity of 0 makes is_hold_full answer false until the next Hold message.
    game.hold_capacity = 0;
    return sc::Docked {};
}

StateChange apply(GameState& game, sr::StationUpdated& message)
{
    game.credits = message.view.credits;
    game.docked = std::move(message.view);
    return sc::StationUpdated {};
}

StateChange apply(GameState& game, sr::DepositChanged& message)
{
    auto const found = game.entities.find(message.net_id);
    if (found == game.entities.end())
        return sc::DepositChanged { message.net_id };
    // Maps the message's value to 0..1: 255 gives 1.0 and 51 gives 0.2.
    float const fraction = static_cast<float>(message.fraction) / 255.0f;
    // Scenery without a deposit falls through to the cloud check, which fails too, so nothing
    // changes.
    if (auto* scenery = std::get_if<es::Scenery>(&found->second.static_data); scenery && scenery->deposit)
        scenery->deposit->fraction = fraction;
    else if (auto* cloud = std::get_if<es::GasCloud>(&found->second.static_data))
        cloud->fraction = fraction;
    return sc::DepositChanged { message.net_id };
}

StateChange apply(GameState& game, sr::WreckChanged& message)
{
    // The cargo is replaced whole, not merged. An unknown id or an entity that is not a wreck is
    // left alone.
    if (auto const found = game.entities.find(message.net_id); found != game.entities.end())
        if (auto* wreck = std::get_if<es::Wreck>(&found->second.static_data))
            wreck->cargo = std::move(message.cargo);
    return sc::WreckChanged { message.net_id };
}

StateChange apply(GameState& game, sr::Hold& message)
{
    game.hold = std::move(message.units);
    game.hold_capacity = message.capacity;
    return sc::Hold {};
}

StateChange apply(GameState&, sr::StationRefused& message)
{
    return sc::StationRefused { std::move(message.reason) };
}

StateChange apply(GameState&, sr::TravelRefused& message)
{
    return sc::TravelRefused { std::move(message.reason) };
}

StateChange apply(GameState&, sr::LandingRefused& message)
{
    return sc::LandingRefused { std::move(message.reason) };
}

// A sample at least as new as the held one replaces it; an older one is dropped.
StateChange apply(GameState& game, sr::EconomyDiagnostics& message)
{
    // `kept` tells the caller whether the held sample was replaced.
    bool const kept = net::keep_newest_economy_sample(game.economy_diagnostics, std::move(message.value));
    return sc::EconomyDiagnostics { kept };
}

// A newer or equal exterior replaces the one held; an older one is dropped.
void keep_exterior(GameState& game, const net::StationExteriorView& view)
{
    auto const held = game.station_exteriors.find(view.station);
    // With revision 7 held, a 6 is dropped and another 7 replaces it.
    if (held != game.station_exteriors.end() && held->second.revision > view.revision)
        return;
    game.station_exteriors.insert_or_assign(view.station, view);
}

// Only the stations of the zone the pilot is in are kept.
void keep_player_station(GameState& game, const net::PlayerStationInfo& info)
{
    // With no zone set yet, the station is dropped as well.
    if (game.zone && info.zone == game.zone->id)
        game.player_stations.insert_or_assign(info.id, info);
}

bool is_station_target(const net::PoiTarget& target, net::StationId station)
{
    auto const* named = std::get_if<net::poi_target::Station>(&target);
    return named && named->value == station;
}

void forget_player_station(GameState& game, net::StationId station)
{
    // The two maps are cleaned whatever the zone. The zone's own station list and its points of
    // interest follow, so none is left pointing at the removed station.
    game.player_stations.erase(station);
    game.station_exteriors.erase(station);
    if (!game.zone)
        return;
    std::erase_if(game.zone->stations, [&](const net::StationInfo& info) { return info.id == station; });
    std::erase_if(game.zone->pois, [&](const net::PoiInfo& poi) { return is_station_target(poi.target, station); });
}

// The message goes whole to the player station screens; three of its kinds
// change the game state first.
StateChange apply(GameState& game, sr::PlayerStation& message)
{
    namespace psm = net::player_station_message;
    if (message.value) {
        // An exterior update with an empty value matches neither of the other kinds, so it changes
        // nothing here.
        if (auto const* updated = std::get_if<psm::ExteriorUpdated>(message.value.get()); updated && updated->value)
            keep_exterior(game, *updated->value);
        else if (auto const* upsert = std::get_if<psm::StationUpsert>(message.value.get()))
            keep_player_station(game, upsert->value);
        else if (auto const* removed = std::get_if<psm::StationRemoved>(message.value.get()))
            forget_player_station(game, removed->station);
    }
    // Moved last, because `updated`, `upsert` and `removed` point into the value.
    return sc::PlayerStation { std::move(message.value) };
}

StateChange apply(GameState&, sr::Quest&)
{
    return sc::Quest {};
}

// The ignored types are named one by one, so a new message kind without an overload fails to
// compile instead of being dropped silently.
template<typename Message>
StateChange apply(GameState&, Message&)
    requires(std::is_same_v<Message, sr::Character> || std::is_same_v<Message, sr::PrepareSpace>
        || std::is_same_v<Message, sr::Auth> || std::is_same_v<Message, sr::Party>
        || std::is_same_v<Message, sr::GroundInventory>)
{
    return sc::Ignored {};
}

} // namespace

const std::string& actor_name(const net::ActorIdentity& actor)
{
    // Both lambdas spell out a reference return; deduced types would copy the string and leave the
    // result dangling. The reference lives only as long as `actor`.
    return std::visit(Overloaded {
                          [](const net::actor_identity::Player& player) -> const std::string& { return player.name; },
                          [](const net::actor_identity::Npc& npc) -> const std::string& { return npc.value.callsign; },
                      },
        actor);
}

StateChange apply_server_reliable(GameState& game, net::ServerReliable message)
{
    // The message is taken by value and visited as non-const, which lets the overloads move names,
    // views and cargo out of it.
    return std::visit([&](auto& body) { return apply(game, body); }, message);
}

float hold_used_volume(const GameState& game)
{
    float total = 0;
    for (auto const& line : game.hold)
        total += line.second;
    return total;
}

bool is_hold_full(const GameState& game)
{
    // The negated test also catches a NaN capacity, not just zero or less.
    if (!(game.hold_capacity > 0))
        return false;
    // Half a unit of slack counts as full: a capacity of 100 is full from 99.5.
    return hold_used_volume(game) >= game.hold_capacity - 0.5f;
}

net::DriveMode own_ship_mode(const GameState& game)
{
    // After a reset there is no server state until a snapshot containing the own ship has been
    // applied.
    if (!game.own_ship_server)
        return net::DriveMode::None;
    return net::drive_mode(game.own_ship_server->state.drive);
}

const net::ActorIdentity* ship_actor(const GameState& game, net::NetId id)
{
    auto const found = game.entities.find(id);
    if (found == game.entities.end())
        return nullptr;
    auto const* ship = std::get_if<net::entity_static::Ship>(&found->second.static_data);
    // The pointer refers into the entity's record and must not be kept past its erasure or a new
    // Spawn for that id.
    return ship ? &ship->actor : nullptr;
}

} // namespace tervanix::client
