#pragma once
// The own ship's fixed-step input sender. Each flight frame hands its elapsed
// time to send_fixed_inputs, which turns it into whole steps of 1/30 s (the
// remainder carries to the next frame); each step predicts the own ship with
// the shared flight model and sends the numbered input to the network
// thread, two inputs or none when the lead over the server's acknowledgement
// leaves its band (client/game_state/input_lead.h).

#include "client/play/play_state.h"

#include <glm/vec2.hpp>

#include <vector>

namespace tervanix::client::play {

// Steps, predicts and sends for `dt` seconds of frame time, in a frame that
// began at `now` (the lead control waits on the clock, not on the steps).
void send_fixed_inputs(PlayState& play, double dt, PlayInstant now);

// The scenery and wrecks whose edge lies within 600 m of `position`, from the
// static visual table, in its order.
std::vector<sim::ObstacleCircle> nearby_obstacle_circles(
    const std::map<net::NetId, StaticVisual>& statics, glm::dvec2 position);

} // namespace tervanix::client::play
