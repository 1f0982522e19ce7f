#pragma once
// The colours the flight HUD, the target card, the world markers and the
// utility cards share, and the classes that colour a target. Colours are
// premultiplied RGBA (see hud_paint.h).

#include "client/hud/hud_paint.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace tervanix::client::hud {

namespace palette {
inline constexpr HudColor text_white { 238, 241, 244, 255 };
inline constexpr HudColor label_grey { 201, 206, 212, 255 };
inline constexpr HudColor dim_grey { 121, 129, 140, 255 };
inline constexpr HudColor orange { 255, 160, 60, 255 };
inline constexpr HudColor boost_orange { 255, 193, 120, 255 };
inline constexpr HudColor shield_blue { 84, 185, 234, 255 };
inline constexpr HudColor hull_red { 255, 90, 72, 255 };
inline constexpr HudColor green { 124, 201, 143, 255 };
inline constexpr HudColor drone_cyan { 92, 217, 208, 255 };
inline constexpr HudColor panel_fill { 10, 11, 15, 222 };
inline constexpr HudColor hairline { 31, 31, 31, 31 };
inline constexpr HudColor faint_line { 15, 15, 15, 15 };
inline constexpr HudColor bar_track { 24, 24, 24, 24 };
inline constexpr HudColor marker_bar_track { 25, 25, 25, 25 };
} // namespace palette

// What a selected or marked object is to the pilot.
enum class TargetClass : uint8_t { Hostile, Neutral, Friendly, Resource, Wreck, OwnedDrone };
std::string_view target_class_label(TargetClass c); // "HOSTILE" ... "OWNED DRONE"
HudColor target_class_colour(TargetClass c);

// Whether the HUD's named font families may be drawn with this frame, and
// how to install them into the current UI context.
struct HudFontAccess {
    std::function<bool()> display_installed;
    std::function<void()> install;
};
// Bound to the current UI context's font set.
HudFontAccess context_font_access();
// The gate the flight HUD and the target card pass each frame: false on the
// frame that installs the families (nothing is drawn then), true once they
// are there; `fonts_ready` turns true once and stays so.
bool pass_fonts_gate(bool& fonts_ready, const HudFontAccess& fonts);

} // namespace tervanix::client::hud
