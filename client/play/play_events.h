#pragma once
// The play session's side of the server's events: snapshots go to the entity
// tracks and then to the own ship's predictor; reliable messages go through
// the game state and their changes become visual records, transitions and
// the predictor's life. The flight events the game state keeps are played
// here too, once due at the render tick.

#include "client/play/play_state.h"

#include <optional>

namespace tervanix::client::play {

void handle_play_event(PlayState& play, const PlayAssets& assets, PlayInstant now, NetEvent event);

// After a snapshot was applied: acknowledgement, then reset, reconcile or
// seed the predictor by the own ship's drive.
void own_ship_step_after_snapshot(PlayState& play, PlayInstant now);

// Where the own ship is drawn: its track while the server moves it, else the
// predicted pose with the visual correction; none when neither exists.
struct OwnVisualPose {
    glm::dvec2 position { 0, 0 };
    double heading = 0;
    glm::dvec2 velocity { 0, 0 };
    double turn_rate = 0;
};
std::optional<OwnVisualPose> own_ship_visual_pose(const PlayState& play);

// The position of own_ship_visual_pose.
std::optional<glm::dvec2> own_position(const PlayState& play);

} // namespace tervanix::client::play
