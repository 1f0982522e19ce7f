#pragma once
// One flight frame of the in-world session, in order: the render tick, the
// due flight events, the ship input (from the keys or the autopilot), the
// fixed-step sending, the chase camera, the flight render and the particles.
// The window's frame calls it once per frame while the pilot flies in space.

#include "client/play/flight_controls.h"
#include "client/play/flight_placement.h"
#include "client/play/flight_render.h"
#include "client/play/play_state.h"
#include "engine/draw_list.h"
#include "engine/frame.h"

namespace tervanix::client::play {

struct FlightFrameInput {
    PlayInstant now {};
    double dt = 0; // seconds
    uint32_t width = 1;
    uint32_t height = 1;
    FlightKeys keys;
    PlacementInput placement; // read while a station placement is open
    bool planet_tilt = true;
    bool controls_blocked = false; // a window holds the keys: the ship gets the neutral input
};

void run_flight_frame(PlayState& play, const PlayAssets& assets, const FlightFrameInput& input, engine::DrawList& draw);

// The flight view as a step of the in-world frame: the command keys, the
// flight frame over the engine's asset store, and the camera handed to the
// renderer.
void run_flight_view(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now);

} // namespace tervanix::client::play
