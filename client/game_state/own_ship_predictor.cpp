/*
 * Runs the own ship ahead of the server by stepping each input locally and correcting the result
 * when an authoritative state arrives. step_own_ship_predictor advances the ship and queues the
 * input; reconcile_own_ship goes back to the server's state and replays the queue through the same
 * advance(), so the two agree as long as both step alike. Input ticks have to be queued in rising
 * order. A replay uses the hull stats, mounts and collision circles held at that moment, not those
 * of the original step.
 */
#include "client/game_state/own_ship_predictor.h"

#include "client/game_state/game_state.h"

#include <cmath>
#include <span>
#include <utility>
#include <variant>

namespace tervanix::client {

namespace {

constexpr double obstacle_reach = 600;

sim::ShipInput model_input(const net::FlightInput& input)
{
    return sim::ShipInput {
        .throttle = input.throttle,
        .turn = input.turn,
        .boost = input.boost,
        .aim_point = { input.aim_x, input.aim_y },
    };
}

// The span points into the shared vector, so it holds only while the predictor keeps these
// hardpoints. Without any it is empty and no mount is aimed.
std::span<const sim::HardpointMount> mounts_of(const OwnShipPredictor& predictor)
{
    if (!predictor.hardpoints)
        return {};
    return *predictor.hardpoints;
}

// One step of 1/30 s: flight, push-out from the obstacles, turret aiming.
void advance(OwnShipPredictor& predictor, const net::FlightInput& input)
{
    // Turrets are aimed last because the push-out can still move the position they aim from.
    sim::ShipInput const model = model_input(input);
    sim::step_ship_flight(predictor.pose, predictor.motion, model, predictor.hull_stats, fixed_step_seconds);
    sim::push_out_of_circles(predictor.pose.position, predictor.motion.velocity, predictor.hull_stats.collision_radius,
        predictor.collision_circles);
    sim::aim_turrets(predictor.turret_angles, mounts_of(predictor), predictor.slew_rates, predictor.pose,
        model.aim_point, fixed_step_seconds);
}

void take_flight_state(OwnShipPredictor& predictor, const net::EntityState& authoritative)
{
    predictor.pose.position = { authoritative.position.x, authoritative.position.y };
    predictor.pose.heading = authoritative.heading;
    predictor.motion.velocity = { authoritative.velocity.x, authoritative.velocity.y };
    predictor.motion.angular_velocity = authoritative.angular_velocity;
    // Angles are taken only when the counts match. Before set_predictor_mounts the predictor has
    // none, so a state with two turrets leaves it empty instead of breaking the one angle per
    // mount rule.
    if (predictor.turret_angles.size() == authoritative.turrets.size())
        predictor.turret_angles.assign(authoritative.turrets.begin(), authoritative.turrets.end());
}

} // namespace

OwnShipPredictor init_own_ship_predictor(glm::dvec2 position, double heading, const net::HullStats& hull_stats)
{
    OwnShipPredictor predictor;
    predictor.pose = sim::ShipPose { position, heading };
    predictor.hull_stats = hull_stats;
    return predictor;
}

void reset_own_ship_predictor(OwnShipPredictor& predictor, const net::EntityState& authoritative)
{
    take_flight_state(predictor, authoritative);
    // Equal angle sets leave no swing from the old aim. The reconciles and hard_corrections
    // counters run on across a reset.
    predictor.previous_turret_angles = predictor.turret_angles;
    predictor.pending_inputs.clear();
    predictor.visual_offset = { 0, 0 };
    predictor.last_correction = 0;
}

void seed_own_ship_predictor(OwnShipPredictor& predictor, const net::EntityState& authoritative)
{
    take_flight_state(predictor, authoritative);
}

double reconcile_own_ship(OwnShipPredictor& predictor, const net::EntityState& authoritative, uint64_t acknowledged_tick)
{
    // The acknowledged tick itself is dropped too: with 10, 11 and 12 pending, an acknowledgement
    // of 11 leaves 12.
    while (!predictor.pending_inputs.empty() && predictor.pending_inputs.front().tick <= acknowledged_tick)
        predictor.pending_inputs.pop_front();

    glm::dvec2 const before = predictor.pose.position;
    take_flight_state(predictor, authoritative);
    // Replayed, not consumed: they stay until acknowledged.
    for (PendingInput const& pending : predictor.pending_inputs)
        advance(predictor, pending.input);

    // Old minus new, so adding it to the drawn position hides the jump: predicted x 10.0 and
    // replayed x 9.6 give an offset of +0.4, still drawn at 10.0. Both positions include the same
    // unacknowledged inputs, so only the prediction error remains.
    glm::dvec2 const moved = before - predictor.pose.position;
    double const correction = std::sqrt(moved.x * moved.x + moved.y * moved.y);
    // Each correction is judged alone; offsets not yet decayed add up.
    if (correction <= snap_distance) {
        predictor.visual_offset += moved;
    } else {
        predictor.visual_offset = { 0, 0 };
        ++predictor.hard_corrections;
    }
    predictor.last_correction = correction;
    ++predictor.reconciles;
    return correction;
}

size_t step_own_ship_predictor(OwnShipPredictor& predictor, uint64_t input_tick, const net::FlightInput& input)
{
    predictor.previous_turret_angles = predictor.turret_angles;
    advance(predictor, input);
    predictor.pending_inputs.push_back(PendingInput { input_tick, input });
    // 256 inputs are about 8.5 seconds of steps. A dropped input is missing from later replays, so
    // its movement shows up as a correction.
    if (predictor.pending_inputs.size() > max_pending_inputs)
        predictor.pending_inputs.pop_front();
    return predictor.pending_inputs.size();
}

void set_predictor_mounts(OwnShipPredictor& predictor, SharedHardpoints hardpoints, std::vector<double> slew_rates)
{
    predictor.hardpoints = std::move(hardpoints);
    // Reads the mounts just stored, so the assignment above has to come first.
    predictor.turret_angles = sim::initial_turret_yaws(mounts_of(predictor));
    predictor.previous_turret_angles = predictor.turret_angles;
    predictor.slew_rates = std::move(slew_rates);
}

std::vector<sim::ObstacleCircle> nearby_obstacle_circles(const GameState& game, glm::dvec2 position)
{
    std::vector<sim::ObstacleCircle> circles;
    auto const consider = [&](const net::Transform2& transform, double radius) {
        glm::dvec2 const center { transform.pos.x, transform.pos.y };
        glm::dvec2 const offset = center - position;
        double const distance = std::sqrt(offset.x * offset.x + offset.y * offset.y);
        // Measured to the edge, not the centre: a radius of 100 m is taken with its centre 650 m
        // away, since 650 < 700.
        if (distance < radius + obstacle_reach)
            circles.push_back(sim::ObstacleCircle { center, radius });
    };
    for (auto const& [id, record] : game.entities) {
        if (auto const* scenery = std::get_if<net::entity_static::Scenery>(&record.static_data))
            consider(scenery->transform, scenery->radius);
        else if (auto const* wreck = std::get_if<net::entity_static::Wreck>(&record.static_data))
            consider(wreck->transform, wreck->radius);
    }
    return circles;
}

} // namespace tervanix::client
