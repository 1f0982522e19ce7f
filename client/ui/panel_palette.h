#pragma once
// The named colours of the in-game panels, as straight-alpha toolkit colours.
// A translucent colour given premultiplied, such as `line` (31, 31, 31, 31),
// is stored here as the straight colour it premultiplies from, so the
// toolkit's blending gives the same bytes.
//
//     ImGui::PushStyleColor(ImGuiCol_Text, panel_palette::text_muted);

#include <imgui.h>

#include <cstdint>

namespace tervanix::client {

namespace panel_palette {
inline constexpr ImU32 accent = IM_COL32(255, 160, 60, 255);
inline constexpr ImU32 accent_hover = IM_COL32(255, 176, 91, 255);
inline constexpr ImU32 accent_pressed = IM_COL32(232, 141, 47, 255);
inline constexpr ImU32 accent_tint = IM_COL32(255, 163, 57, 36); // premultiplied (36, 23, 8, 36)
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
inline constexpr ImU32 window_fill = IM_COL32(11, 13, 17, 209); // premultiplied (9, 11, 14, 209)
inline constexpr ImU32 line = IM_COL32(255, 255, 255, 31);       // premultiplied (31, 31, 31, 31)
inline constexpr ImU32 line_faint = IM_COL32(255, 255, 255, 15); // premultiplied (15, 15, 15, 15)
inline constexpr ImU32 wash = IM_COL32(255, 255, 255, 10);       // premultiplied (10, 10, 10, 10)
inline constexpr ImU32 white = IM_COL32(255, 255, 255, 255);
inline constexpr ImU32 transparent = IM_COL32(0, 0, 0, 0);
// The fill of the panel style's non-interactive widgets, premultiplied (9, 10, 13, 199).
inline constexpr ImU32 quiet_fill = IM_COL32(12, 13, 17, 199);
} // namespace panel_palette

// `colour` with its alpha replaced by `alpha`: an opaque palette colour at
// that alpha, applied at run time.
constexpr ImU32 at_alpha(ImU32 colour, uint8_t alpha)
{
    return (colour & ~IM_COL32_A_MASK) | (ImU32(alpha) << IM_COL32_A_SHIFT);
}

// The straight toolkit colour of a premultiplied (r, g, b, a): each colour
// byte divided by a/255, rounded to the nearest.
constexpr ImU32 from_premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (a == 0)
        return IM_COL32(0, 0, 0, 0);
    auto const un = [a](uint8_t c) { return ImU32((unsigned(c) * 255 + a / 2) / a > 255 ? 255 : (unsigned(c) * 255 + a / 2) / a); };
    return IM_COL32(un(r), un(g), un(b), a);
}

} // namespace tervanix::client
