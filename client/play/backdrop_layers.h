#pragma once
// The flight backdrop: three layers of faint stars and dust on planes far
// below the flight plane (4800, 1400 and 220 m), so the view shows depth and
// motion as the camera follows the ship. Each layer's points sit on a fixed
// world grid seeded by the zone, so they stay put while the camera moves;
// the ship's velocity draws them out into short streaks, longer in cruise.
//
//   submit_backdrop_layers(draw, orbit, width, height, zone.id.value, velocity, cruise, zone.star_color);

#include "engine/camera.h"
#include "engine/draw_list.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>

namespace tervanix::client::play {

// Depths of the layers below the flight plane, metres, farthest first.
inline constexpr double backdrop_layer_depths[3] { 4800, 1400, 220 };
// The streak length factor while cruising.
inline constexpr double backdrop_cruise_factor = 1.45;

// Appends the backdrop instances of the part of each layer the screen shows.
// A width or height of 0 counts as 1.
void submit_backdrop_layers(engine::DrawList& draw, const engine::OrbitCamera& orbit, uint32_t width, uint32_t height,
    uint32_t seed, glm::dvec2 velocity, bool cruise, glm::vec3 star_color);

} // namespace tervanix::client::play
