#pragma once
// The containers the HUD bodies draw in: screen areas anchored to a corner or
// an edge, frames with a fill, stroke, rounded corners, inner margin and
// shadow drawn behind their content, the accent strokes laid on a frame's
// edge once it is drawn, and the spinner.
//
//     if (begin_ui_area("contract_tracker", { 1, 0 }, { -12, 96 })) {
//         begin_panel_frame(tracker_frame, 292);          // outer width, points
//         ... the tracker's body ...
//         UiRect const frame = end_panel_frame();
//         paint_top_accent_line(frame, 68, 2, panel_palette::accent);
//     }
//     end_ui_area();

#include "client/ui/account_backdrop.h"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tervanix::client {

// A fixed, borderless, unmovable window placed with its `anchor` point
// (0..1 of its own size) on the same point of the screen, moved by `offset`
// points: anchor (0, 1) and offset (12, -12) puts it 12 points in from the
// bottom-left corner. It sizes itself to its content. Call end_ui_area
// whatever this returns.
bool begin_ui_area(std::string_view id, ImVec2 anchor, ImVec2 offset);
void end_ui_area();
// Between the two calls: the open area is drawn beneath every window, so a
// window the player opened over the area (an inventory, a log) reads whole.
void keep_ui_area_beneath_windows();

struct FrameShadow {
    float offset_x = 0, offset_y = 0; // points
    float blur = 0;
    float spread = 0;
    uint8_t alpha = 0; // black at this alpha
};

struct FrameMargin {
    float left = 0, right = 0, top = 0, bottom = 0;
    static constexpr FrameMargin same(float all) { return { all, all, all, all }; }
};

struct FrameLook {
    ImU32 fill = 0;
    ImU32 stroke = 0;
    float stroke_width = 1;
    float corner_radius = 3;
    FrameMargin margin;
    std::optional<FrameShadow> shadow;
};

// Opens a frame at the cursor. `outer_width` > 0 fixes the frame's width,
// border to border; 0 fits it to its content. The content is drawn between
// begin and end; its text wraps and its full-width widgets stop at the
// frame's inner edge.
void begin_panel_frame(const FrameLook& look, float outer_width = 0);
// Paints the frame behind what was drawn and returns its rectangle.
UiRect end_panel_frame();

// The width left for content at the cursor: up to the innermost open
// frame's inner edge, else the window's.
float available_width();
// The x of that edge, in screen points.
float available_right_edge();

// How long an accent line along a frame's top edge is: `wanted` points, or
// the whole edge when the frame is narrower.
float accent_line_length(float frame_width, float wanted);
// A line `width` points wide on the frame's top edge from its top-left
// corner, accent_line_length long.
void paint_top_accent_line(UiRect frame, float wanted_length, float width, ImU32 colour);
// A bar `width` points wide on the frame's left edge, top to bottom.
void paint_left_accent_bar(UiRect frame, float width, ImU32 colour);

// A turning arc `size` points across, in `colour`, turned by the toolkit's
// clock.
void show_spinner(float size, ImU32 colour);

} // namespace tervanix::client
