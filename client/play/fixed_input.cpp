/*
 * Turns uneven frame time into fixed simulation steps and numbered ship inputs. A step runs only
 * with flight control active, a living ship and a predictor. It refreshes the obstacles, asks the
 * lead control how many inputs are due, then predicts and queues each one under its own number.
 * All inputs sent in one call carry the same current input.
 */
#include "client/play/fixed_input.h"

#include "client/game_state/input_lead.h"

#include <algorithm>
#include <cmath>

namespace tervanix::client::play {

namespace {

constexpr double obstacle_reach = 600;    // metres beyond an obstacle's radius
constexpr double correction_fade = 0.1;   // seconds for the visual correction to go

bool own_ship_destroyed(const GameState& game)
{
    return game.death.has_value();
}

// The number is raised first so that the prediction and the network message share it.
void send_one_input(PlayState& play)
{
    play.input_tick += 1;
    if (!play.prediction_held)
        step_own_ship_predictor(*play.predictor, play.input_tick, play.current_input);
    // A network thread that went away drops the input; the count still moves.
    (void)play.commands.try_send(NetCommand { net_command::ShipInput { play.input_tick, play.current_input } });
    play.inputs_sent += 1;
}

void run_one_step(PlayState& play, PlayInstant now)
{
    if (!play.flight_control_active || own_ship_destroyed(play.game) || !play.predictor)
        return;
    OwnShipPredictor& predictor = *play.predictor;
    // Saved once per step, so when two inputs are sent it still holds the pose from before both.
    play.previous_pose = predictor.pose;
    predictor.collision_circles = nearby_obstacle_circles(play.visuals.statics, predictor.pose.position);

    InputLead const lead = hold_input_lead(play.input_tick, play.acked_input_tick, play.round_trip, now, play.lead_stall);
    if (lead.speedup)
        play.speedups += 1;
    if (lead.skip)
        play.skips += 1;
    // Keeps the time of the earliest unanswered send; later steps leave it alone while it is set.
    if (lead.count > 0 && !play.acknowledgement_awaited_since)
        play.acknowledgement_awaited_since = now;
    for (uint32_t i = 0; i < lead.count; ++i)
        send_one_input(play);
}

} // namespace

std::vector<sim::ObstacleCircle> nearby_obstacle_circles(
    const std::map<net::NetId, StaticVisual>& statics, glm::dvec2 position)
{
    std::vector<sim::ObstacleCircle> circles;
    for (auto const& [id, visual] : statics) {
        glm::dvec2 const center { visual.transform.pos.x, visual.transform.pos.y };
        glm::dvec2 const offset = center - position;
        double const distance = std::sqrt(offset.x * offset.x + offset.y * offset.y);
        // With a radius of 50, a centre less than 650 m away is kept.
        if (visual.radius + obstacle_reach > distance)
            circles.push_back(sim::ObstacleCircle { center, visual.radius });
    }
    return circles;
}

void send_fixed_inputs(PlayState& play, double dt, PlayInstant now)
{
    play.step_accumulator += dt;
    while (play.step_accumulator >= fixed_step_seconds) {
        // Time is used up even if the step returns early, so inactive periods build up no burst of
        // inputs.
        play.step_accumulator -= fixed_step_seconds;
        run_one_step(play, now);
    }
    if (play.predictor) {
        // Runs once per frame, not per step: a dt of 0.025 s removes a quarter of the offset, and
        // 0.1 s or more removes it all.
        double const fraction = std::min(dt / correction_fade, 1.0);
        play.predictor->visual_offset *= (1.0 - fraction);
    }
}

} // namespace tervanix::client::play
