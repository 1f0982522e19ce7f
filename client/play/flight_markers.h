#pragma once
// World markers of the flight view, drawn into the draw list on the flight
// plane: the box marker (a station without its built exterior, the
// player-station placement box) and the ring of sparks around the tracked
// location.
//
//   draw_box_marker(orbit, draw, x, y, heading, 200, placement_box_color(preview));
//   submit_location_marker(orbit, draw, marker_position, marker_radius, draw.time);

#include "engine/camera.h"
#include "engine/draw_list.h"
#include "net/station_requests.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <optional>

namespace tervanix::client::play {

inline constexpr glm::vec3 station_box_color { 0.55f, 0.7f, 0.62f };
inline constexpr glm::vec3 placement_valid_color { 0.3f, 0.85f, 0.48f };
inline constexpr glm::vec3 placement_invalid_color { 0.95f, 0.3f, 0.22f };
inline constexpr double placement_box_half_size = 200; // metres

// Eight beams: each edge of the square (2 m above the plane) followed by the
// post at its first corner (2 to 14 m). `half_size` in metres, heading in radians.
void draw_box_marker(const engine::OrbitCamera& orbit, engine::DrawList& draw, double x, double y, double heading,
    double half_size, glm::vec3 color);

// Sixteen sparks circling the marker at its radius (held to 24..120 m) and a
// pulsing centre; `time` in seconds turns them.
void submit_location_marker(const engine::OrbitCamera& orbit, engine::DrawList& draw, glm::dvec2 position,
    double radius, float time);

// A placement preview as the box shows it.
struct PlacementPreviewView {
    net::StationPlacement current;
    std::optional<net::StationPlacement> validated; // what the server's last check was for
    bool blocked = false;
    size_t issues = 0; // reported by that check
};

// Green only for a validated, unblocked preview whose check was for exactly
// this placement and found nothing; red otherwise.
glm::vec3 placement_box_color(const PlacementPreviewView& preview);

void submit_placement_box(const engine::OrbitCamera& orbit, engine::DrawList& draw, const PlacementPreviewView& preview);

} // namespace tervanix::client::play
