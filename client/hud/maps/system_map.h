#pragma once
// The system map: a square chart of the zone the pilot is in, with its points
// of interest, the player stations of the zone, the planets' landing sites,
// the tracked mission anomaly, the other ships drawn this frame and the
// pilot's ship. The pilot pans by dragging, zooms with the wheel about the
// pointer and clicks a marker to travel there or a landing site in range to
// land. Only the view (centre, zone, zoom) is kept between frames, in the
// navigation state.
//
//     NavigationAction action = show_system_map(inputs, navigation, side);   // inside a window
//
// World positions are metres (y up), screen points have y down; the view's
// scale is points per metre.

#include "client/hud/maps/navigation_state.h"
#include "net/player_station_records.h"
#include "net/zone_records.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tervanix::client::hud {

struct PilotShip {
    glm::dvec2 position { 0, 0 }; // world metres
    double heading = 0;           // radians
};

// The mission target the pilot is tracking, built by the in-world UI layer.
struct MissionAnomaly {
    glm::dvec2 position { 0, 0 };
    std::string name;
    double radius = 0; // metres
    net::ZoneId zone;
    uint32_t scan_progress = 0;
    uint32_t scan_total = 0;
};

// What the system map reads in one frame.
struct SystemMapInputs {
    const net::ZoneInfo* zone = nullptr;
    std::span<const net::PlayerStationInfo> player_stations; // every zone, ascending id
    std::optional<PilotShip> pilot;
    std::optional<MissionAnomaly> anomaly;
    std::span<const glm::dvec2> other_ships; // drawn this frame, the pilot's excluded
};

struct MapMarker {
    net::PoiTarget target;
    net::PoiKind kind = net::PoiKind::Station;
    std::string name;
    glm::dvec2 pos { 0, 0 };
    double radius = 0;
    double arrive_radius = 0;
};

// The zone's points of interest with the zone's player stations merged in:
// a station replaces the point of interest of the same station id in place,
// else it is appended.
std::vector<MapMarker> build_map_markers(const net::ZoneInfo& zone, std::span<const net::PlayerStationInfo> stations);

struct MapSquare {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    float width() const { return max_x - min_x; }
    float height() const { return max_y - min_y; }
    glm::vec2 center() const { return { (min_x + max_x) * 0.5f, (min_y + max_y) * 0.5f }; }
};

struct MapView {
    MapSquare square;
    glm::dvec2 center { 0, 0 }; // the world point at the square's centre
    double scale = 1;           // points per metre
    glm::vec2 project(glm::dvec2 world) const;
};

struct MapCircle {
    glm::dvec2 center { 0, 0 };
    double radius = 0;
};

// The system bound that the zone data keeps planets within, metres.
inline constexpr double system_bound_m = 30000;

// The view that shows every marker and landing site with its radius, the
// pilot and the anomaly circle (and the origin square when asked): centred on
// the bounds, 1.2 times their larger side across the square. Entries whose
// extent is not finite on one of the four bounds are left out.
MapView fit_system_view(std::span<const MapMarker> markers, std::span<const net::PlanetInfo> planets,
    std::optional<glm::dvec2> pilot, std::optional<MapCircle> anomaly, bool include_origin, double origin_half_size,
    const MapSquare& square);

// The landing site under the pointer (planet index, site index): the nearest
// within max(its projected approach radius, 10) points; ties to the lower
// planet id, then the lower region.
std::optional<std::pair<size_t, size_t>> pick_landing_site(
    const MapView& view, std::span<const net::PlanetInfo> planets, glm::vec2 pointer);
// The marker under the pointer: the nearest within max(projected radius, 10)
// points; a tie keeps the earlier marker.
std::optional<size_t> pick_map_marker(const MapView& view, std::span<const MapMarker> markers, glm::vec2 pointer);

// n + 1 points round the circle, the last equal to the first.
std::vector<glm::vec2> collect_circle_points(glm::vec2 center, float radius, int n);
// 48 points of an ellipse 0.35 times as tall as wide.
std::vector<glm::vec2> collect_ring_ellipse_points(glm::vec2 center, float radius);

// Whether the pilot is inside the site's approach circle (non-finite values never are).
bool landing_site_in_range(const net::LandingSiteInfo& site, const std::optional<PilotShip>& pilot);

// The view fields kept in the navigation state are valid for this zone, else
// reset to the fit centre at zoom 1. Returns the view to draw with.
MapView settle_system_view(NavigationMapState& state, net::ZoneId zone, const MapView& fit);
// One wheel step of `scroll` points about `anchor` (screen points): zoom
// within 0.5..8 of the fit scale, the world point under the anchor staying put.
void zoom_system_view(NavigationMapState& state, const MapView& view, float scroll, glm::vec2 anchor);

// A label's box on the map, in points (y down).
struct MapLabelBox {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// Where a marker's name goes: its top-left corner 7 points past the
// marker's edge (its radius r taken within 4..12 points) and centred on the
// marker's row, held inside the square. It moves only with its marker, so at
// every zoom and pan the name stays beside what it names.
MapLabelBox marker_label_box(const MapSquare& square, glm::vec2 p, float r, glm::vec2 size);

// A marker's name as drawn, beside the marker's projected point.
struct DrawnMarkerLabel {
    std::string text;
    glm::vec2 marker { 0, 0 };
    MapLabelBox box;
};

// A text as drawn on the map, with the box it covers.
struct DrawnMapText {
    std::string text;
    MapLabelBox box;
};

// What the last frame drew, for tests and scripted input.
struct SystemMapDrawn {
    std::vector<std::string> texts;
    std::vector<DrawnMapText> text_boxes;        // every text, as `texts`
    std::vector<DrawnMarkerLabel> marker_labels; // in marker order
    std::optional<MapView> view;
    std::optional<std::string> tooltip;
};

// One frame of the map at the UI's cursor, side x side points.
NavigationAction show_system_map(
    const SystemMapInputs& inputs, NavigationMapState& state, float side, SystemMapDrawn* drawn = nullptr);

} // namespace tervanix::client::hud
