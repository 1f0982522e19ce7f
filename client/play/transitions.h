#pragma once
// The changes of situation that end the current flight view: the respawn
// reset (also the first step of every jump), docking at a station and the
// arrival in another zone after a jump. None sends anything to the server.

#include "client/play/play_state.h"

#include <optional>

namespace tervanix::client::play {

// The own ship starts afresh: a new predictor at the origin with the game
// state's hull stats, the input tick at the server tick + 2, every visual
// table and live particle dropped.
void apply_respawn(PlayState& play);

// After the own ship docked, or a welcome that places the pilot docked.
// `own_pose` is where the own ship was drawn (none when it was not).
void enter_docked_view(PlayState& play, PlayInstant now, std::optional<glm::dvec2> own_pose);

// After the own ship jumped into another zone.
void enter_jumped_zone(PlayState& play, const PlayAssets& assets, PlayInstant now);

// The docking burst's particle count.
inline constexpr uint32_t docking_burst_particles = 40;

} // namespace tervanix::client::play
