#pragma once
// Where the in-flight "STATIONS" shortcut sits: the bottom-right corner, or
// above the flight HUD's ship-systems card on the screens where that card
// reaches under the corner.

namespace tervanix::client::play {

inline constexpr float stations_button_width = 124;  // points
inline constexpr float stations_button_height = 36;  // points
inline constexpr float stations_corner_margin = 12;  // points from the screen's corner

// The y of the button's bottom edge, in points.
float stations_button_bottom(float screen_width, float screen_height);

} // namespace tervanix::client::play
