#pragma once
// The universe map canvas: every system of the catalogue as a dot in its
// security colour, every gate link as a line, the active route, the current,
// selected and destination systems with labels, hover tooltips, panning,
// zooming and fitting; beside or below it the framed details strip. The
// canvas keeps nothing of its own: the view, selection and route live in the
// universe map state, and the route is computed by the window.
//
//     UniverseMapAction action = show_universe_map(canvas_inputs, state, drawn);
//
// Map y grows upwards, screen y downwards; the scale is points per map unit.

#include "client/hud/maps/map_paint.h"
#include "client/hud/maps/navigation_graph.h"
#include "net/zone_records.h"

#include <glm/vec2.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tervanix::client::hud {

inline constexpr double min_universe_scale = 0.0001;
inline constexpr double max_universe_scale = 100000;

struct CanvasRect {
    glm::vec2 min { 0, 0 };
    glm::vec2 max { 0, 0 };
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    glm::vec2 center() const { return (min + max) * 0.5f; }
};

glm::vec2 project_universe(const UniverseMapState& state, const CanvasRect& canvas, net::Vec2 map_pos);

// The toolbar's requests of one frame.
struct UniverseViewRequests {
    double zoom_factor = 1.0; // 1.25 zoom in, 0.8 zoom out
    bool fit_all = false;
    bool center_current = false;
};

// Fit (pending or asked), centre on the current system, then the toolbar zoom
// about the canvas centre; the scale always ends within its limits.
void apply_universe_view_requests(UniverseMapState& state, const NavigationGraph& graph, net::ZoneId current,
    const CanvasRect& canvas, const UniverseViewRequests& requests);
// One wheel step of `scroll` points about `pivot`; the map point under the pivot stays put.
void wheel_zoom_universe(UniverseMapState& state, const CanvasRect& canvas, glm::vec2 pivot, float scroll);

// The system nearest the pointer within 10 points (inclusive); ties to the lower id.
std::optional<net::ZoneId> pick_map_body_under_cursor(
    const UniverseMapState& state, const NavigationGraph& graph, const CanvasRect& canvas, glm::vec2 pointer);

// One drawn gate link: the record with from_zone < to_zone, its offset ends
// (parallel links 7 points apart) and its look.
enum class LinkLook : uint8_t { Plain, Route, Selected };
struct CanvasLink {
    GateHop record;
    glm::vec2 a { 0, 0 };
    glm::vec2 b { 0, 0 };
    LinkLook look = LinkLook::Plain;
};
// In ascending (from_zone, to_zone) order, each group by departure gate. A
// record naming a system the index lacks is skipped and reported once.
std::vector<CanvasLink> layout_canvas_links(UniverseMapState& state, const NavigationGraph& graph, const CanvasRect& canvas);
// The link nearest the pointer, strictly within 5 points; a tie keeps the earlier one.
std::optional<size_t> pick_canvas_link(std::span<const CanvasLink> links, glm::vec2 pointer);

// What the last frame drew and offered, for tests and scripted input.
struct MapButton {
    std::string label;
    bool enabled = true;
    glm::vec2 center { 0, 0 };
};
struct UniverseMapDrawn {
    std::vector<std::string> texts;
    std::vector<MapButton> buttons; // buttons and selectable rows
    std::optional<CanvasRect> canvas;
    std::vector<CanvasLink> links;
    std::optional<net::ZoneId> hovered_system;
    std::optional<std::string> tooltip;
    bool has_text(std::string_view text) const;
    const MapButton* button(std::string_view label) const;
};

// What the canvas takes from the window each frame.
struct UniverseCanvasInputs {
    const NavigationGraph* graph = nullptr;
    const net::ZoneInfo* zone = nullptr;      // the current system
    std::optional<glm::dvec2> own_ship;       // while the pilot's ship is in space
    UniverseViewRequests requests;
    glm::vec2 canvas_size { 0, 0 };
    glm::vec2 details_size { 0, 0 };
    bool side_by_side = false; // the details strip right of the canvas, else below
};

// One frame of the canvas and its details strip at the UI's cursor; returns
// the action pressed in the details panel.
UniverseMapAction show_universe_map(const UniverseCanvasInputs& inputs, UniverseMapState& state, UniverseMapDrawn* drawn);

} // namespace tervanix::client::hud
