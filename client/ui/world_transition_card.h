#pragma once
// The card in the middle of the world transition overlay: where the pilot is
// going, a spinner, what is happening and, when the character world reports
// one, its error. The overlay chooses the texts and opens the centred area;
// the card keeps nothing between frames.
//
//     if (begin_ui_area(world_transition_area_id, { 0.5f, 0.5f }, { 0, 0 }))
//         show_world_transition_card({ "Kepler Landing", "Loading world content", error, progress });
//     end_ui_area();

#include <optional>
#include <string>
#include <string_view>

namespace tervanix::client {

inline constexpr std::string_view world_transition_area_id = "world_transition";
inline constexpr std::string_view world_transition_backdrop_id = "world_transition_backdrop";
// The error line's colour, (255, 128, 128).
inline constexpr unsigned world_transition_error_rgb[3] { 255, 128, 128 };

struct WorldTransitionCard {
    std::string_view title;  // the world or landing site, "Character world" or "Planetary surface"
    std::string_view status; // "Loading world content" and the like
    std::optional<std::string_view> error_text; // the character world's error, while it holds one
    std::optional<float> progress;              // 0..1 while a world's content loads, when known
};

// The card's frame holding its body in a column centred horizontally.
void show_world_transition_card(const WorldTransitionCard& card);
// Top to bottom: the title in the Heading role, 8 points, a spinner of the
// interact height, the status in the weak text colour, the loading progress
// when known, and the error text in (255, 128, 128) when there is one.
void show_world_transition_body(const WorldTransitionCard& card);

} // namespace tervanix::client
