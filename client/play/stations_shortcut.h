#pragma once
// Where the in-flight "STATIONS" shortcut sits: the bottom-right corner, or
// above the flight HUD's cards (the ship-systems card, the selected target's
// card) wherever one of them reaches under the corner.

#include "client/hud/hud_paint.h"

#include <optional>

namespace tervanix::client::play {

inline constexpr float stations_button_width = 124;  // points
inline constexpr float stations_button_height = 36;  // points
inline constexpr float stations_corner_margin = 12;  // points from the screen's corner

// The y of the button's bottom edge, in points. `target_card` is the selected
// target's card where one is drawn this frame.
float stations_button_bottom(float screen_width, float screen_height,
    std::optional<hud::HudRect> target_card = std::nullopt);

} // namespace tervanix::client::play
