#pragma once
// Small builders for game state tests: a welcome, spawns of each kind and
// snapshots of entities placed in metres around the origin.

#include "client/game_state/game_state.h"
#include "net/server_messages.h"
#include "net/snapshot_assembly.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tervanix::client::fixture {

namespace sr = net::server_reliable;

inline constexpr net::ZoneId home_zone { 500 };
inline constexpr net::NetId own_id { 1 };

// A zone with one station at (1000, 0) of dock radius 200, one mining field
// and a gate to "Vesk" at (20000, 0).
net::ZoneInfo zone(net::ZoneId id = home_zone, std::string name = "Kestrel Reach");

net::HullStats hull_stats();

// The pilot "Ada" enters zone() in space with ship own_id at server tick 100.
sr::Welcome welcome_in_space();
sr::Welcome welcome_docked();

net::EntityStatic ship(std::string pilot_name);
net::EntityStatic asteroid(double x, double y, double radius, bool deposit = true);
net::EntityStatic wreck(double x, double y, double radius);

net::ServerReliable spawn(uint32_t id, net::EntityStatic data);

// An entity at (x, y) metres moving at (vx, vy) m/s, all else zero.
net::QuantEntity entity_at(uint32_t id, double x, double y, double vx = 0, double vy = 0);

// A one-part snapshot with the origin at 0.
net::Snapshot snapshot(uint64_t tick, std::vector<net::QuantEntity> entities, uint64_t last_input_tick = 0,
    net::ZoneId zone = home_zone);

// The state a snapshot entity dequantizes to.
net::EntityState state_at(double x, double y, double vx = 0, double vy = 0);

// A game state welcomed in space.
GameState flying_game();

} // namespace tervanix::client::fixture
