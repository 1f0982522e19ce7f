#pragma once
// The in-world interface layer with the flight HUD's elements in place of
// its empty flight slots: the step the window's in-world frame runs.

#include "client/play/play_frame.h"
#include "client/play/play_ui.h"

namespace tervanix::client::hud {

// The default callees with the flight HUD's elements and the navigation
// window in the flight slots.
play::PlayUiCallees play_ui_callees_with_hud();

void show_play_ui_with_hud(play::PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw,
    play::PlayInstant now);

} // namespace tervanix::client::hud
