/*
 * Builds the messages, entities and snapshots that game state tests feed in, with fixed values the
 * tests compare against. The larger builders stack on the smaller ones: `welcome_docked` extends
 * `welcome_in_space`, which takes its zone and hull from `zone` and `hull_stats`, and
 * `flying_game` applies that welcome to an empty state. `entity_at` turns metres into wire
 * integers and `state_at` runs those back through the client's own dequantizer, so expected values
 * carry the same rounding as received ones.
 */
#include "tests/client/game_fixture.h"

#include <cmath>
#include <memory>

namespace tervanix::client::fixture {

net::ZoneInfo zone(net::ZoneId id, std::string name)
{
    net::ZoneInfo zone;
    zone.id = id;
    zone.name = std::move(name);
    zone.mining_fields = { { 5000.0, 5000.0, 800.0 } };
    zone.stations = { { net::StationId { 7 }, "Halden Port", { 1000.0, 0.0 }, 200.0 } };
    zone.gates = { { net::GateId { 12 }, "Gate to Vesk", "Vesk", { 20000.0, 0.0 }, 600.0 } };
    return zone;
}

net::HullStats hull_stats()
{
    net::HullStats stats;
    stats.max_speed = 120;
    stats.accel = 60;
    stats.drag = 0.8;
    stats.turn_rate = 1.5;
    stats.boost_mult = 2;
    stats.collision_radius = 20;
    stats.cargo_capacity = 100;
    stats.mining_range = 250;
    return stats;
}

sr::Welcome welcome_in_space()
{
    sr::Welcome welcome;
    welcome.pilot_id = net::PilotId { 42 };
    welcome.pilot_name = "Ada";
    welcome.your_net_id = own_id;
    welcome.server_tick = 100;
    welcome.hull_stats = hull_stats();
    welcome.zone = zone();
    welcome.credits = 900;
    return welcome;
}

sr::Welcome welcome_docked()
{
    // The welcome still carries `own_id`; tests rely on this to check that a docked pilot ends up
    // without an own ship id.
    sr::Welcome welcome = welcome_in_space();
    net::StationView view;
    // The same id as the station in `zone`, so the view names a station the zone lists.
    view.station = net::StationId { 7 };
    // Differs from the 900 of the welcome itself, so a test can tell which of the two the game
    // state took.
    view.credits = 1234;
    view.ship.id = net::ShipId { 555 };
    welcome.docked = view;
    return welcome;
}

net::EntityStatic ship(std::string pilot_name)
{
    return net::entity_static::Ship { "kestrel", "red",
        net::actor_identity::Player { net::PilotId { 9 }, std::move(pilot_name) }, {} };
}

net::EntityStatic asteroid(double x, double y, double radius, bool deposit)
{
    net::entity_static::Scenery scenery;
    scenery.kind = net::SceneryKind::Asteroid;
    scenery.radius = radius;
    scenery.transform = { { x, y }, 0 };
    // Without a deposit the rock is plain scenery, which a later deposit change must leave as it
    // is.
    if (deposit)
        scenery.deposit = net::DepositInfo { "ore", 1.0f };
    return scenery;
}

net::EntityStatic wreck(double x, double y, double radius)
{
    net::entity_static::Wreck wreck;
    wreck.transform = { { x, y }, 0 };
    wreck.radius = radius;
    return wreck;
}

net::ServerReliable spawn(uint32_t id, net::EntityStatic data)
{
    return sr::Spawn { net::NetId { id }, std::move(data) };
}

net::QuantEntity entity_at(uint32_t id, double x, double y, double vx, double vy)
{
    net::QuantEntity entity;
    entity.net_id = net::NetId { id };
    // Positions travel in hundredths of a metre: 1.25 m becomes 125. Rounding to the nearest,
    // rather than truncating, treats negative and positive coordinates alike.
    entity.dx = static_cast<int32_t>(std::lround(x * 100));
    entity.dy = static_cast<int32_t>(std::lround(y * 100));
    // Velocities travel in eighths of a metre per second, so 10 m/s becomes 80. The 16-bit field
    // holds at most 32767 / 8, just under 4096 m/s; tests must stay below that.
    entity.vx = static_cast<int16_t>(std::lround(vx * 8));
    entity.vy = static_cast<int16_t>(std::lround(vy * 8));
    return entity;
}

net::Snapshot snapshot(uint64_t tick, std::vector<net::QuantEntity> entities, uint64_t last_input_tick, net::ZoneId zone)
{
    net::Snapshot snapshot;
    snapshot.zone = zone;
    snapshot.tick = tick;
    snapshot.last_input_tick = last_input_tick;
    snapshot.parts = 1;
    for (net::QuantEntity const& entity : entities)
        snapshot.entities.push_back(entity);
    return snapshot;
}

net::EntityState state_at(double x, double y, double vx, double vy)
{
    return net::dequantize_entity(entity_at(0, x, y, vx, vy), { 0, 0 });
}

GameState flying_game()
{
    GameState game;
    // Goes through the message handler rather than setting fields, so tests start from a state
    // that a real welcome produces.
    apply_server_reliable(game, welcome_in_space());
    return game;
}

} // namespace tervanix::client::fixture
