#pragma once
// The universe map as the navigation window's UNIVERSE scope: it installs the
// UI fonts on first use, refreshes the navigation graph and route from the
// game state's catalogue, and shows the network header (title block, search,
// region filter, zoom, fit and centre tools) above the canvas and details
// box, side by side from 680 points of width, stacked below that.
//
//     UniverseMapAction action = enter_universe_map(catalog, zone, own_ship, state, width, height);

#include "client/hud/maps/navigation_graph.h"
#include "client/hud/maps/universe_map_canvas.h"
#include "net/zone_records.h"

#include <glm/vec2.hpp>

#include <functional>
#include <optional>

struct ImGuiStyle;

namespace tervanix::client::hud {

// The panel look the map body is drawn in. The default is the maps' own
// stand-in; the in-world layer may hand in the shared panel styles.
using ApplyPanelStyles = std::function<void(ImGuiStyle&)>;
void apply_map_panel_styles(ImGuiStyle& style);

// The canvas and details sizes for the available width and height.
struct UniverseLayout {
    bool side_by_side = false;
    glm::vec2 canvas { 0, 0 };
    glm::vec2 details { 0, 0 };
};
UniverseLayout universe_layout(float width, float height);

// `catalog` is the game state's, absent until the server has sent one.
UniverseMapAction enter_universe_map(const net::UniverseCatalogInfo* catalog, const net::ZoneInfo& zone,
    std::optional<glm::dvec2> own_ship, UniverseMapState& state, float width, float height,
    const ApplyPanelStyles& panel_styles = apply_map_panel_styles, UniverseMapDrawn* drawn = nullptr);

} // namespace tervanix::client::hud
