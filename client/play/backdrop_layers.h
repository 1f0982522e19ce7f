#pragma once
// The flight backdrop: faint glowing specks on three horizontal planes far
// below the flight plane (4800, 1400 and 220 m), so the view shows depth and
// motion as the camera follows the ship. Every cell of a fixed world grid is
// decided by a hash of its indices and the zone, so the specks stay put while
// the camera moves and the same view gives the same specks on every machine;
// above 12 m/s the ship's velocity draws them out into short trails.
//
//   build_backdrop_field(draw, orbit, width, height, zone.id.value, velocity, cruise, zone.star_color);

#include "engine/camera.h"
#include "engine/draw_list.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>

namespace tervanix::client::play {

// Heights of the layers' planes, metres, farthest first.
inline constexpr double backdrop_layer_heights[3] { -4800, -1400, -220 };
// The trail length factor while the boost flag is set (cruise).
inline constexpr double backdrop_boost_factor = 1.45;
// Cells visited per layer and axis at most, centred on the visible area.
inline constexpr int64_t backdrop_max_cells_per_axis = 129;

// The 64-bit finaliser the cells are decided by.
uint64_t backdrop_mix(uint64_t z);

// Appends one backdrop instance per speck of the part of each layer that the
// viewport shows. A width or height of 0 counts as 1. A layer whose plane a
// corner ray does not meet in front of the camera is left out.
void build_backdrop_field(engine::DrawList& draw, const engine::OrbitCamera& orbit, uint32_t width, uint32_t height,
    uint32_t seed, glm::dvec2 velocity, bool trail_boost, glm::vec3 star_color);

// Drops the specks whose line of sight from the eye meets the body of one of
// the draw list's planets. The specks stand for the space behind the scene;
// their planes run above the planets' tops, so the depth test alone would
// draw them over a body's disc like stars seen through it.
void hide_backdrop_behind_planets(engine::DrawList& draw);

} // namespace tervanix::client::play
