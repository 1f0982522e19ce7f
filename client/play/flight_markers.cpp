/*
 * Draws the flight view's markers by appending beams and particles to the draw list, without
 * keeping state of its own. Points are worked out in world coordinates on the flight plane and
 * then made relative to the orbit camera. The placement box reuses the general box marker and
 * takes its colour from the state of the server's check.
 */
#include "client/play/flight_markers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tervanix::client::play {

namespace {

constexpr float edge_height = 2;
constexpr float post_top = 14;
constexpr int marker_sparks = 16;
glm::vec3 const spark_warm { 1.0f, 0.45f, 0.35f };
glm::vec3 const spark_cool { 0.25f, 0.95f, 0.9f };
glm::vec3 const marker_centre { 0.7f, 1.0f, 0.95f };

// Packs position with size and colour with intensity, four floats each. The world position stays
// in doubles until it is relative to the camera, which preserves precision far from the origin.
engine::ParticleInstance particle(const engine::OrbitCamera& orbit, glm::dvec2 p, double height, float size,
    glm::vec3 color, float intensity)
{
    return { glm::vec4(engine::orbit_relative_position(orbit, { p.x, p.y, height }), size),
        glm::vec4(color, intensity) };
}

} // namespace

void draw_box_marker(const engine::OrbitCamera& orbit, engine::DrawList& draw, double x, double y, double heading,
    double half_size, glm::vec3 color)
{
    double const c = std::cos(heading), s = std::sin(heading);
    // Rotates a corner offset by the heading and adds the centre. At a heading of a quarter turn,
    // the offset (-200, -200) becomes (200, -200).
    auto const corner = [&](double u, double v) { return glm::dvec2(x + c * u - s * v, y + s * u + c * v); };
    // Listed in order around the square, so that neighbours in the array share an edge; another
    // order would draw diagonals.
    std::array<glm::dvec2, 4> const corners { corner(-half_size, -half_size), corner(half_size, -half_size),
        corner(half_size, half_size), corner(-half_size, half_size) };
    auto const at = [&](glm::dvec2 p, double z) { return engine::orbit_relative_position(orbit, { p.x, p.y, z }); };
    for (size_t i = 0; i < corners.size(); ++i) {
        // The modulo closes the square by joining the last corner to the first.
        glm::dvec2 const from = corners[i], to = corners[(i + 1) % corners.size()];
        draw.beams.push_back({ at(from, edge_height), at(to, edge_height), 1.4f, color, 0.8f });
        draw.beams.push_back({ at(from, edge_height), at(from, post_top), 2.0f, color, 1.0f });
    }
}

void submit_location_marker(const engine::OrbitCamera& orbit, engine::DrawList& draw, glm::dvec2 position,
    double radius, float time)
{
    double const r = std::clamp(radius, 24.0, 120.0);
    for (int k = 0; k < marker_sparks; ++k) {
        // The sparks sit 22.5 degrees apart and turn together at 0.35 radians per second, a full
        // circle in about 18 seconds.
        double const theta = k * 2.0 * std::numbers::pi / marker_sparks + double(time) * 0.35;
        glm::dvec2 const at = position + r * glm::dvec2(std::cos(theta), std::sin(theta));
        // The height makes two waves around the ring, between -1 and 9 m, and the size varies
        // between 3.5 and 6.5. Every third spark, starting with the first, is warm.
        draw.particles.push_back(particle(orbit, at, std::sin(2.0 * theta) * 5.0 + 4.0,
            float(std::cos(1.7 * theta) * 1.5 + 5.0), k % 3 == 0 ? spark_warm : spark_cool, 2.4f));
    }
    // The centre stays in place and pulses between sizes 9 and 13, about once every 3.5 seconds.
    draw.particles.push_back(
        particle(orbit, position, 6.0, float(std::sin(double(time) * 1.8) * 2.0 + 11.0), marker_centre, 3.0f));
}

glm::vec3 placement_box_color(const PlacementPreviewView& preview)
{
    // The presence test comes first because the match dereferences the checked placement. A clean
    // result stops counting once the box is moved or turned away from the placement it was for.
    bool const valid = preview.validated && !preview.blocked && preview.issues == 0
        && net::placements_match(*preview.validated, preview.current);
    return valid ? placement_valid_color : placement_invalid_color;
}

void submit_placement_box(const engine::OrbitCamera& orbit, engine::DrawList& draw, const PlacementPreviewView& preview)
{
    draw_box_marker(orbit, draw, preview.current.pos.x, preview.current.pos.y, preview.current.heading,
        placement_box_half_size, placement_box_color(preview));
}

} // namespace tervanix::client::play
