#pragma once
// Steps of the window runs that use the navigation map as a player does: the
// map opened with N, the pointer put on a marker where the system map draws
// it, the tooltip it shows and a quick click.
//
//     open_the_map(run);
//     point_at(run, "hover the belt", [&run] { return on_system_map(run, map_marker(run, "Inner Belt")->pos); });
//     quick_click(run, "click the belt");

#include "client/hud/maps/system_map.h"
#include "tests/client/play_window_harness.h"

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tervanix::client::test {

// The map marker of the current zone with this name.
std::optional<hud::MapMarker> map_marker(PlayRun& run, std::string_view name);

// The toolkit's names of the navigation window and of the tooltip window.
inline constexpr char navigation_window_name[] = "NAVIGATION###navigation_map";
inline constexpr char tooltip_window_name[] = "##Tooltip_00";

// Where the system map shows a world point: the map square is the last item
// of the navigation window, side by side with its content region's bottom
// left corner, and the view is the one the map settles on this frame.
std::optional<ImVec2> on_system_map(PlayRun& run, glm::dvec2 world);

bool map_shown(PlayRun& run);
bool tooltip_shown(PlayRun& run);

// The text the open tooltip shows, as UTF-8 without its spaces and line
// breaks: read back from the glyphs its last frame drew. Empty without one.
std::string tooltip_glyphs(PlayRun& run);

// Moves the pointer to the spot `where` gives when the step runs; the run
// fails and stops when it gives none.
void point_at(PlayRun& run, std::string name, std::function<std::optional<ImVec2>()> where);

// A click as a quick finger makes it: down and up before the next frame.
void quick_click(PlayRun& run, std::string name);

// A quick tap of N, then the map shows and its fonts are baked.
void open_the_map(PlayRun& run);

} // namespace tervanix::client::test
