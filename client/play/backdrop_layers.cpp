#include "client/play/backdrop_layers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tervanix::client::play {

namespace {

struct Layer {
    double depth;      // below the flight plane, metres
    double cell;       // one point per cell, metres
    float min_size;    // pixels
    float max_size;
    float intensity;
    double streak;     // seconds of velocity a streak shows
    float tint;        // how much of the star colour the points take
};

std::array<Layer, 3> const layers { {
    { backdrop_layer_depths[0], 420, 0.9f, 1.6f, 0.55f, 0.02, 0.15f },
    { backdrop_layer_depths[1], 160, 1.1f, 2.0f, 0.8f, 0.05, 0.3f },
    { backdrop_layer_depths[2], 48, 1.4f, 2.6f, 1.0f, 0.12, 0.5f },
} };

// More cells than this on one layer (a far zoom) coarsen its grid.
constexpr double max_cells_per_layer = 1600;

uint64_t mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

double unit(uint64_t& state)
{
    state = mix(state);
    return double(state >> 11) * (1.0 / double(1ull << 53));
}

struct Bounds {
    glm::dvec2 low { std::numeric_limits<double>::max() };
    glm::dvec2 high { std::numeric_limits<double>::lowest() };
    bool any = false;
};

// The part of the plane z = -depth that the screen's corners and edge
// midpoints see.
Bounds visible_bounds(const engine::Camera& camera, double width, double height, double depth)
{
    Bounds bounds;
    for (double u : { 0.0, 0.5, 1.0 })
        for (double v : { 0.0, 0.5, 1.0 })
            if (auto const hit = engine::ray_plane_hit(camera, u * width, v * height, width, height, -depth)) {
                bounds.low = glm::min(bounds.low, glm::dvec2(*hit));
                bounds.high = glm::max(bounds.high, glm::dvec2(*hit));
                bounds.any = true;
            }
    return bounds;
}

void submit_layer(engine::DrawList& draw, const engine::OrbitCamera& orbit, const engine::Camera& camera,
    const Layer& layer, size_t index, double width, double height, uint32_t seed, glm::dvec2 velocity, double factor,
    glm::vec3 star_color)
{
    Bounds const bounds = visible_bounds(camera, width, height, layer.depth);
    if (!bounds.any)
        return;
    double cell = layer.cell;
    glm::dvec2 const extent = bounds.high - bounds.low;
    while ((extent.x / cell + 1) * (extent.y / cell + 1) > max_cells_per_layer)
        cell *= 2;
    auto const first = glm::floor(bounds.low / cell);
    auto const last = glm::floor(bounds.high / cell);
    glm::vec3 const tint = glm::mix(glm::vec3(1.0f), star_color, layer.tint);
    glm::dvec2 const streak = -velocity * layer.streak * factor;
    for (double cy = first.y; cy <= last.y; ++cy)
        for (double cx = first.x; cx <= last.x; ++cx) {
            uint64_t state = mix(uint64_t(int64_t(cx)) * 0x100000001b3ull ^ mix(uint64_t(int64_t(cy)))
                ^ (uint64_t(seed) << 8) ^ uint64_t(index) ^ uint64_t(cell));
            glm::dvec2 const at = (glm::dvec2(cx, cy) + glm::dvec2(unit(state), unit(state))) * cell;
            double const size = layer.min_size + (layer.max_size - layer.min_size) * unit(state) * unit(state);
            double const warmth = unit(state);
            glm::vec3 const color = tint * glm::vec3(1.0f, float(0.9 + 0.1 * warmth), float(0.8 + 0.2 * warmth));
            draw.backdrop.push_back(engine::BackdropInstance {
                .position = engine::orbit_relative_position(orbit, { at.x, at.y, -layer.depth }),
                .trail = glm::vec3(float(streak.x), float(streak.y), 0.0f),
                .size = float(size),
                .color = color,
                .intensity = layer.intensity * float(0.5 + 0.5 * unit(state)),
                .seed = float(unit(state) * 1000.0),
            });
        }
}

} // namespace

void submit_backdrop_layers(engine::DrawList& draw, const engine::OrbitCamera& orbit, uint32_t width, uint32_t height,
    uint32_t seed, glm::dvec2 velocity, bool cruise, glm::vec3 star_color)
{
    double const w = std::max(width, 1u), h = std::max(height, 1u);
    if (!std::isfinite(velocity.x) || !std::isfinite(velocity.y))
        velocity = { 0, 0 };
    engine::Camera const camera = engine::orbit_camera(orbit);
    double const factor = cruise ? backdrop_cruise_factor : 1.0;
    for (size_t i = 0; i < layers.size(); ++i)
        submit_layer(draw, orbit, camera, layers[i], i, w, h, seed, velocity, factor, star_color);
}

} // namespace tervanix::client::play
