#pragma once
// The look the in-game windows share: the panel palette, the stacked
// full-width button in its four variants, a title block, and a modal panel
// centred over a backdrop that takes the pointer (a click on the backdrop is
// reported, so the caller can treat it as "close").
//
//     bool outside = false;
//     if (begin_modal_panel("session_menu", 380, 0, &outside)) {
//         if (show_wide_button("Resume flight", 40, WideButtonVariant::Primary)) ...
//     }
//     end_modal_panel();

#include "client/ui/account_backdrop.h"

#include <imgui.h>

#include <cstdint>
#include <string_view>

namespace tervanix::client {

// Straight-alpha colours of the panel palette.
namespace panel_palette {
inline constexpr ImU32 accent = IM_COL32(255, 160, 60, 255);
inline constexpr ImU32 accent_hover = IM_COL32(255, 176, 91, 255);
inline constexpr ImU32 accent_pressed = IM_COL32(232, 141, 47, 255);
inline constexpr ImU32 accent_tint = IM_COL32(255, 163, 57, 36);
inline constexpr ImU32 danger = IM_COL32(255, 90, 72, 255);
inline constexpr ImU32 danger_hover = IM_COL32(255, 114, 99, 255);
inline constexpr ImU32 danger_pressed = IM_COL32(221, 73, 58, 255);
inline constexpr ImU32 success = IM_COL32(124, 201, 143, 255);
inline constexpr ImU32 info = IM_COL32(104, 183, 232, 255);
inline constexpr ImU32 text_bright = IM_COL32(238, 241, 244, 255);
inline constexpr ImU32 text_body = IM_COL32(201, 206, 212, 255);
inline constexpr ImU32 text_muted = IM_COL32(121, 129, 140, 255);
inline constexpr ImU32 ink = IM_COL32(7, 8, 11, 255);
inline constexpr ImU32 surface = IM_COL32(11, 13, 17, 255);
inline constexpr ImU32 window_fill = IM_COL32(11, 13, 17, 209);
inline constexpr ImU32 line = IM_COL32(255, 255, 255, 31);
inline constexpr ImU32 line_faint = IM_COL32(255, 255, 255, 15);
inline constexpr ImU32 wash = IM_COL32(255, 255, 255, 10);
inline constexpr ImU32 white = IM_COL32(255, 255, 255, 255);
} // namespace panel_palette

enum class WideButtonVariant : uint8_t { Primary, Secondary, Ghost, Danger };

// A button over the whole width left in the current layout (or `width`
// points when given), `height` points high; the label in the display face at
// 14 points. True when clicked.
bool show_wide_button(std::string_view label, float height, WideButtonVariant variant, bool enabled = true,
    float width = 0);

// One line of text in a family, size (points) and colour.
void panel_text(std::string_view family, float size, ImU32 colour, std::string_view text);
// The same, wrapped at the window's content width.
void panel_text_wrapped(std::string_view family, float size, ImU32 colour, std::string_view text);

// Kicker, title and subtitle at the top of a panel.
void show_panel_title_block(std::string_view kicker, std::string_view title, std::string_view subtitle);

// A 1-point line across the available width in line_faint.
void panel_separator();

// Opens a panel of `width` points (outer) centred on the screen, over a
// backdrop that covers the screen in `backdrop` colour. `height` 0 fits the
// content. `backdrop_clicked` tells whether the pointer clicked the backdrop
// this frame. Call end_modal_panel whatever it returns.
bool begin_modal_panel(std::string_view id, float width, float height, ImU32 backdrop, bool* backdrop_clicked);
void end_modal_panel();
// Whether a modal panel was drawn in this frame or the one before, in the
// current interface: layers that would otherwise paint over every window
// stay under its backdrop meanwhile.
bool modal_panel_shown();

// The last drawn item's rectangle.
UiRect last_item_rect();

} // namespace tervanix::client
