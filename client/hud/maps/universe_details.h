#pragma once
// The universe map's details box: the systems matching the search and region
// filter, the inspected system, the gate link picked on the canvas and the
// active route with its next action. Here the pilot sets and clears the
// destination, picks the gate a route uses and asks to warp to or jump
// through the next gate. Also the small widgets it is made of (section
// header, key/value row, badge) and the three action-button styles.
//
//     UniverseMapAction action = show_details_frame(details_inputs, state, drawn);

#include "client/hud/maps/navigation_graph.h"
#include "client/hud/maps/universe_map_canvas.h"
#include "net/zone_records.h"

#include <glm/vec2.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tervanix::client::hud {

struct DetailsInputs {
    const NavigationGraph* graph = nullptr;
    std::string_view query; // trimmed, lower-cased
    const net::ZoneInfo* zone = nullptr;
    std::optional<glm::dvec2> own_ship;
    float width = 240;
    float height = 300;
};

// The next-gate button of the route's first hop: its text, what pressing it
// asks for (none when no gate or point of interest is found) and whether it
// can be pressed (the ship is in space and an action was found).
struct NextGateButton {
    std::string text;
    std::optional<UniverseMapAction> action;
    bool enabled = false;
};
NextGateButton next_gate_button(const net::ZoneInfo& zone, std::optional<glm::dvec2> own_ship, const GateHop& first_hop);

// "ROUTE THROUGH GATE" for a selected link that touches the current system:
// the destination and the preferred gate it sets; none for a link elsewhere.
struct RouteThroughGate {
    net::ZoneId destination;
    net::ZoneId from;
    net::ZoneId to;
    net::GateId gate;
};
std::optional<RouteThroughGate> route_through_gate(const GateHop& link, net::ZoneId current);

// The caption of the active route's section header: "NO LINK", "ARRIVED" or "{:02} JUMPS".
std::string active_route_caption(const std::optional<GateRoute>& route);

enum class ButtonStyle : uint8_t { Primary = 0, Secondary = 1, Danger = 2 };
// A button in the action-button look of its style; true when pressed.
bool show_styled_button(std::string_view text, glm::vec2 size, ButtonStyle style, bool enabled, UniverseMapDrawn* drawn = nullptr);

// The framed details box of the canvas and the panel inside it.
UniverseMapAction show_details_frame(const DetailsInputs& inputs, UniverseMapState& state, UniverseMapDrawn* drawn);

} // namespace tervanix::client::hud
