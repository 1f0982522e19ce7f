#pragma once
// The tactical map's geometry, apart from drawing: the transform between the
// observed zone's ground (metres, north up) and the map canvas (UI points,
// y down) around the GM camera, the markers of the ships and other entities,
// and the click pick among NPC ships.
//
//     GmMapFrame frame = gm_map_frame(canvas_min, canvas_max, camera_cm, 4000);
//     for (auto& marker : gm_map_markers(zone, frame)) draw(marker);
//     auto npc = gm_map_pick(markers, pointer);

#include "client/gm/gm_console.h"

#include <glm/vec2.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tervanix::client {

struct GmMapFrame {
    glm::dvec2 min { 0.0 }, max { 0.0 }; // the canvas, UI points
    glm::dvec2 centre { 0.0 };           // shows the camera
    glm::dvec2 camera_m { 0.0 };
    double scale = 1.0;                  // points per metre
};

// The range row's bounds: the map's shorter side spans twice the range.
inline constexpr double gm_map_range_min_m = 500.0;
inline constexpr double gm_map_range_max_m = 12000.0;
// The range held within the row's bounds; a value that is not a number (a
// typed entry gone wrong) falls back to the lower bound.
double clamp_gm_map_range(double range_m);

GmMapFrame gm_map_frame(glm::dvec2 min, glm::dvec2 max, net::GmCameraPosition camera_cm, double range_m);
// Ground (metres) to canvas (points).
glm::dvec2 gm_map_point(const GmMapFrame& frame, glm::dvec2 ground_m);
// Canvas (points) to ground, rounded to centimetres and clamped to ±2,000,000,000.
net::GmCameraPosition gm_map_ground_cm(const GmMapFrame& frame, glm::dvec2 point);

struct GmMapMarker {
    uint32_t net_id = 0;
    glm::dvec2 point { 0.0 };
    Rgb color;
    float radius = 2.5f;
    std::optional<net::NpcId> npc; // a pick candidate when set
};

// One marker per entity with a state and a record whose point lies inside the
// canvas, in ascending net id order.
std::vector<GmMapMarker> gm_map_markers(const GmObservedZone& zone, const GmMapFrame& frame);

// The NPC nearest the pointer within 10 points; a later marker replaces the
// kept one only when strictly nearer, so a tie goes to the one drawn first.
std::optional<net::NpcId> gm_map_pick(const std::vector<GmMapMarker>& markers, glm::dvec2 pointer);

// "SYSTEM 1   X 12   Y -40   ENTITIES 9   SNAPSHOTS 120" or "OBSERVER DETACHED".
std::string gm_map_status_text(const GmObservedZone& zone);

} // namespace tervanix::client
