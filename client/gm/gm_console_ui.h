#pragma once
// The duty console's frame: drains the worker's reports, draws the duty
// window (off duty) or the on-duty screen (top bar with the observer controls,
// inspector column, notice, tactical map, pilot action confirmation), moves
// the camera, picks in the 3D view, steers a possessed NPC and draws the
// observed zone into the draw list. Drawn with Dear ImGui from the console's
// state; everything the operator asks for goes through the console's rules
// (gm_console.h).

#include "client/gm/gm_console.h"
#include "engine/frame.h"

namespace tervanix::client {

void show_gm_duty_console(GmDutyConsole& console, const engine::FrameContext& frame, engine::DrawList& draw);

} // namespace tervanix::client
