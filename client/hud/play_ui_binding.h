#pragma once
// The in-world interface layer with the flight HUD's elements in place of
// its empty flight slots: the step the window's in-world frame runs.

#include "client/play/play_frame.h"

namespace tervanix::client::hud {

void show_play_ui_with_hud(play::PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw,
    play::PlayInstant now);

} // namespace tervanix::client::hud
