#pragma once
// Scripted flight steering: the pure choices of the headless bots and the
// autopilot. Each operation takes the pilot's seed, its input count, the
// cruise length, its predicted position and heading and what the game state
// knows, and returns the next input; none keeps state between calls, so the
// same arguments always give the same input.
//
// Positions are points of the zone's plane in metres, headings radians.
// "Nearest" compares distances in the IEEE total order; among equal distances
// the earlier element of the list wins.

#include "net/client_messages.h"
#include "net/ids.h"
#include "net/zone_records.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::client {

struct GameState;

// 64-bit FNV-1a; the bots hash their name's UTF-8 bytes into their seed.
uint64_t fnv1a_hash_bytes(std::span<const uint8_t> bytes);
uint64_t fnv1a_hash_bytes(std::string_view text);

// Where the pilot is: its predicted position and heading, and its seed, input
// count and cruise length.
struct SteeringPilot {
    uint64_t id = 0;
    uint64_t bot_tick = 0;
    uint64_t cruise_ticks = 0;
    glm::dvec2 position { 0, 0 };
    double heading = 0;
};

struct TargetShip {
    glm::dvec2 position { 0, 0 };
    net::NetId net_id;
    bool operator==(const TargetShip&) const = default;
};

struct DepositCircle {
    glm::dvec2 center { 0, 0 };
    net::NetId net_id;
    double radius = 0;
    bool operator==(const DepositCircle&) const = default;
};

struct WorldCircles {
    std::vector<DepositCircle> deposits;
    std::vector<net::Circle> mining_fields;
    std::vector<net::Circle> docking; // the zone's stations, then the known player stations
};

namespace gate_step {
struct Steer {
    net::FlightInput input;
    bool operator==(const Steer&) const = default;
};
struct Jump {
    bool operator==(const Jump&) const = default;
};
struct Warp {
    uint16_t point_index = 0; // into the zone's points of interest
    bool operator==(const Warp&) const = default;
};
} // namespace gate_step

using GateStep = std::variant<gate_step::Steer, gate_step::Jump, gate_step::Warp>;

// Which distant place a miner should warp to: `far` when the nearest point's
// arrival edge is more than 3000 m away.
struct WarpChoice {
    bool far = false;
    uint16_t point_index = 0;
    bool operator==(const WarpChoice&) const = default;
};

// The turn demand toward a bearing: twice the shortest signed angle, within -1..1.
float turn_toward(double bearing, double heading);

// The seeded wander pattern: a straight run out on the seed's bearing during
// the cruise, then a slow weave with one boost window of 90 inputs in four.
net::FlightInput wander_steering(const SteeringPilot& pilot);

// Chases the nearest ship within 3000 m (firing within 800 m), else wanders.
net::FlightInput choose_bot_heading(const SteeringPilot& pilot, std::span<const TargetShip> targets);

// The miner: to a station with a full hold, else to the nearest deposit (and
// mines it once within 80% of the mining range of its edge), else to the
// nearest mining field, else wanders.
net::FlightInput choose_nearest_waypoint(const SteeringPilot& pilot, const WorldCircles& circles, bool hold_full,
    double mining_range);

// Every tracked ship with a current state other than the own one, in the
// order of the entity table.
std::vector<TargetShip> collect_target_ships(const GameState& game);

// The deposits in view, and the zone's mining fields and docking circles
// (both empty without a zone).
WorldCircles collect_world_circles(const GameState& game);

// Whether (x, y) lies within some docking circle; false without a zone.
bool point_in_any_circle(const GameState& game, double x, double y);

// Whether the miner's next place is far enough to warp to: the zone's station
// points with a full hold, else its field points unless a deposit is in view.
WarpChoice find_nearest_entity_of_kind(const net::ZoneInfo& zone, double x, double y, bool hold_full, bool deposits_known);

// The next step along the chain of gates: the lowest-id gate that does not
// lead back to the zone arrived from (when every gate does, the lowest-id one).
GateStep choose_gate_step(const net::ZoneInfo& zone, std::optional<std::string_view> arrived_from, glm::dvec2 position,
    double heading);

} // namespace tervanix::client
