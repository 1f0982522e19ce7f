#pragma once
// The own ship run ahead of the server. Every input sent is stepped at once
// with the shared flight model and kept until the server acknowledges it;
// each authoritative snapshot resets the ship to the server's state and
// replays the inputs still unacknowledged. A small correction is hidden in a
// visual offset that decays; a large one (above 1 m) snaps.

#include "net/client_messages.h"
#include "net/snapshot_assembly.h"
#include "sim/flight_model.h"
#include "sim/hull_defs.h"

#include <glm/vec2.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace tervanix::client {

struct GameState;

inline constexpr size_t max_pending_inputs = 256;
inline constexpr double fixed_step_seconds = 1.0 / 30.0;
// Corrections up to this many metres are smoothed; larger ones snap.
inline constexpr double snap_distance = 1.0;

struct PendingInput {
    uint64_t tick = 0;
    net::FlightInput input;
};

using SharedHardpoints = std::shared_ptr<const std::vector<sim::HardpointMount>>;

struct OwnShipPredictor {
    sim::ShipPose pose;
    sim::ShipMotion motion;
    std::vector<double> turret_angles;
    std::vector<double> previous_turret_angles; // before the latest fixed step
    SharedHardpoints hardpoints;                // the hull's mounts, for turret aiming
    std::vector<double> slew_rates;             // radians per second, one per turret
    std::deque<PendingInput> pending_inputs;    // oldest first
    std::vector<sim::ObstacleCircle> collision_circles;
    net::HullStats hull_stats;
    glm::dvec2 visual_offset { 0, 0 }; // added to the drawn position
    double last_correction = 0;        // metres
    uint64_t reconciles = 0;
    uint32_t hard_corrections = 0; // corrections above snap_distance
};

OwnShipPredictor init_own_ship_predictor(glm::dvec2 position, double heading, const net::HullStats& hull_stats);

// Takes the server's state whole and forgets the pending inputs.
void reset_own_ship_predictor(OwnShipPredictor& predictor, const net::EntityState& authoritative);

// Takes the server's flight state and turret angles without replaying or
// dropping anything: the first server state a new predictor sees.
void seed_own_ship_predictor(OwnShipPredictor& predictor, const net::EntityState& authoritative);

// Drops the inputs up to the acknowledged tick, takes the server's state and
// replays the rest; returns how far the predicted position moved.
double reconcile_own_ship(OwnShipPredictor& predictor, const net::EntityState& authoritative, uint64_t acknowledged_tick);

// One fixed step with a new input, kept as pending (at most
// max_pending_inputs, the oldest dropped); returns the pending count.
size_t step_own_ship_predictor(OwnShipPredictor& predictor, uint64_t input_tick, const net::FlightInput& input);

// The hull's mounts and their turrets' slew rates; the turret angles rest.
void set_predictor_mounts(OwnShipPredictor& predictor, SharedHardpoints hardpoints, std::vector<double> slew_rates);

// The scenery objects and wrecks whose edge lies within 600 m of `position`,
// in the order of the entity table: the obstacles a fixed step may meet.
std::vector<sim::ObstacleCircle> nearby_obstacle_circles(const GameState& game, glm::dvec2 position);

} // namespace tervanix::client
