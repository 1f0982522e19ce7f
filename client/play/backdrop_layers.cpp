/*
 * Builds the specks of a layered backdrop anew for a view, keeping nothing between calls. For each
 * layer, corner rays give the visible rectangle of its plane, cell_range turns that into grid
 * cells, and hashes of the cell indices decide whether a cell holds a speck and how it looks.
 * Trails come from the velocity and colours are tinted by the star. hide_backdrop_behind_planets
 * then removes specks, so it has to run after the build and with the planets already in the draw
 * list.
 */
#include "client/play/backdrop_layers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace tervanix::client::play {

namespace {

struct Layer {
    double height;      // of the plane, metres
    double cell;        // metres
    double probability; // of a speck in a cell
    double size_min, size_max;
    double intensity_min, intensity_max;
    double trail_factor; // seconds of velocity a trail shows
    bool near;
};

// The position in this array also enters the cell hash, so reordering the layers changes where
// their specks lie.
std::array<Layer, 3> const layers { {
    { backdrop_layer_heights[0], 220, 0.36, 1.1, 2.5, 0.55, 1.55, 0.04, false },
    { backdrop_layer_heights[1], 140, 0.58, 0.9, 1.8, 0.30, 0.90, 0.032, false },
    { backdrop_layer_heights[2], 68, 0.46, 0.75, 1.35, 0.10, 0.34, 0.02, true },
} };

// Indexed by two hash bits, so it must keep four entries.
std::array<glm::vec3, 4> const far_colors { {
    { 0.5576f, 0.656f, 0.82f },
    { 0.82f, 0.6396f, 0.4756f },
    { 0.82f, 0.7872f, 0.7216f },
    { 0.82f, 0.7872f, 0.7216f },
} };
glm::vec3 const near_color_base { 0.5456f, 0.6336f, 0.6864f };

constexpr double still_speed = 12;      // m/s; at or below it the specks are points
constexpr double far_trail_limit = 140; // metres
constexpr double near_trail_limit = 70;
constexpr double min_tint = 0.12;

// These steps and salts fix the pattern; changing one rearranges or restyles the specks.
constexpr uint64_t layer_step = 0x9e3779b97f4a7c15ull;
constexpr uint64_t column_step = 0xbf58476d1ce4e5b9ull;
constexpr uint64_t row_step = 0x94d049bb133111ebull;
constexpr uint64_t salt_x = 0xa0761d6478bd642full;
constexpr uint64_t salt_y = 0xe7037ed1a0b428dbull;
constexpr uint64_t salt_size = 0x8ebc6af09c88c6e3ull;
constexpr uint64_t salt_intensity = 0x589965cc75374cc3ull;
constexpr uint64_t salt_seed = 0x1d8e4e27c47d124full;

// Keeps the top 53 bits, as many as a double holds exactly, giving a value from 0 up to but not
// including 1. For example, 1 << 63 gives 0.5.
double uniform(uint64_t v)
{
    return double(v >> 11) * 0x1.0p-53;
}

// The star colour at unit length, each component raised to at least 0.12.
glm::vec3 star_tint(glm::vec3 star)
{
    double const length = std::sqrt(double(star.r) * star.r + double(star.g) * star.g + double(star.b) * star.b);
    glm::dvec3 unit { 0.0 };
    // A black or non-finite colour leaves the zero vector, so the tint becomes 0.12 in each
    // channel. A star of (3, 4, 0) gives (0.6, 0.8, 0.12).
    if (length > 0 && std::isfinite(length))
        unit = glm::dvec3(star) / length;
    return glm::vec3(glm::max(unit, glm::dvec3(min_tint)));
}

glm::vec3 layer_trail(const Layer& layer, glm::dvec2 velocity, bool boost)
{
    double const speed = glm::length(velocity);
    // Written as a negation so that a NaN speed also gives no trail.
    if (!(speed > still_speed))
        return glm::vec3(0.0f);
    // In the first layer 1000 m/s gives 40 m, or 58 m boosted.
    glm::dvec2 trail = layer.trail_factor * (boost ? backdrop_boost_factor : 1.0) * velocity;
    double const limit = layer.near ? near_trail_limit : far_trail_limit;
    double const length = glm::length(trail);
    // Scales both components, so the direction stays. At 4000 m/s the first layer's 160 m is cut
    // to 140 m.
    if (length > limit)
        trail *= limit / length;
    return glm::vec3(float(trail.x), float(trail.y), 0.0f);
}

// Both ends are included.
struct CellRange {
    int64_t first, last;
};

CellRange cell_range(double low, double high, double cell)
{
    auto const floor_low = int64_t(std::floor(low / cell));
    auto const floor_high = int64_t(std::floor(high / cell));
    // Adds a cell on either side of the view. From -300 to 500 with cells of 220 the floors are -2
    // and 2, so the range is -3 to 3.
    CellRange range { floor_low - 1, floor_high + 1 };
    // A shallow view can cover a huge stretch of plane. Taking 64 cells on either side of the
    // middle gives 129, so a layer visits at most 129 x 129 = 16641 cells.
    if (range.last - range.first + 1 >= backdrop_max_cells_per_axis) {
        int64_t const mid = (floor_low + floor_high) / 2;
        int64_t const half = backdrop_max_cells_per_axis / 2;
        range = { mid - half, mid + half };
    }
    return range;
}

struct PlaneExtent {
    glm::dvec2 low, high;
};

// Where the four corner rays meet the layer's plane; none when one of them
// does not meet it in front of the camera.
std::optional<PlaneExtent> visible_extent(const engine::Camera& camera, double width, double height, double plane_z)
{
    // Starts inside out, so the first hit sets both corners.
    PlaneExtent extent { glm::dvec2(std::numeric_limits<double>::max()),
        glm::dvec2(std::numeric_limits<double>::lowest()) };
    std::array<glm::dvec2, 4> const corners { { { 0, 0 }, { width, 0 }, { 0, height }, { width, height } } };
    for (glm::dvec2 const corner : corners) {
        auto const ray = engine::camera_screen_ray(camera, corner.x, corner.y, width, height);
        // A ray almost parallel to the plane would divide by nearly zero below.
        if (!ray || std::abs(ray->direction.z) < 1e-9)
            return std::nullopt;
        // Solves origin.z + t * direction.z = plane_z. From height 1000 with direction.z -0.5, the
        // plane at -1400 gives t = 4800.
        double const t = (plane_z - ray->origin.z) / ray->direction.z;
        if (!std::isfinite(t) || !(t > 0))
            return std::nullopt;
        glm::dvec2 const hit = glm::dvec2(ray->origin) + t * glm::dvec2(ray->direction);
        extent.low = glm::min(extent.low, hit);
        extent.high = glm::max(extent.high, hit);
    }
    // An axis-aligned box around the four hits; for a turned or tilted view it also covers ground
    // off screen.
    return extent;
}

void build_layer(engine::DrawList& draw, const engine::OrbitCamera& orbit, const engine::Camera& camera,
    size_t index, double width, double height, uint32_t seed, glm::vec3 trail, glm::vec3 tint)
{
    Layer const& layer = layers[index];
    auto const extent = visible_extent(camera, width, height, layer.height);
    if (!extent)
        return;
    CellRange const columns = cell_range(extent->low.x, extent->high.x, layer.cell);
    CellRange const rows = cell_range(extent->low.y, extent->high.y, layer.cell);
    uint64_t const layer_seed = uint64_t(seed) ^ (uint64_t(index) * layer_step);
    glm::vec3 const near_tint = near_color_base + 0.12f * tint;
    glm::vec3 const far_addition = 0.18f * tint;
    for (int64_t y = rows.first; y <= rows.last; ++y)
        for (int64_t x = columns.first; x <= columns.last; ++x) {
            // Negative indices wrap modulo 2^64 when cast, which is well defined, so cells on both
            // sides of the origin hash the same on every machine.
            uint64_t const key = (uint64_t(x) * column_step) ^ (uint64_t(y) * row_step) ^ layer_seed;
            uint64_t const cell = backdrop_mix(key);
            // At a probability of 0.36 roughly 36 cells in 100 go on to hold a speck.
            if (uniform(cell) > layer.probability)
                continue;
            double const ua = uniform(backdrop_mix(cell ^ salt_x));
            double const ub = uniform(backdrop_mix(cell ^ salt_y));
            // The offsets stay below 1, so a speck does not leave its cell. The sum is done in
            // double before it is made relative to the orbit.
            glm::dvec3 const world { (double(x) + ua) * layer.cell, (double(y) + ub) * layer.cell, layer.height };
            // Uses bits 61 and 62, which the probability test has already narrowed: in the first
            // layer the value is at most 0.36, so the index is 0, 1 or 2, while the second layer
            // reaches all four.
            glm::vec3 const color = layer.near ? near_tint : far_colors[(cell >> 61) & 3] + far_addition;
            // A separate salt for each property keeps size, brightness and position from following
            // one another.
            double const size_u = uniform(backdrop_mix(cell ^ salt_size));
            double const intensity_u = uniform(backdrop_mix(cell ^ salt_intensity));
            draw.backdrop.push_back(engine::BackdropInstance {
                .position = engine::orbit_relative_position(orbit, world),
                .trail = trail,
                .size = float(layer.size_min + size_u * (layer.size_max - layer.size_min)),
                .color = color,
                .intensity = float(layer.intensity_min + intensity_u * (layer.intensity_max - layer.intensity_min)),
                .seed = float(uniform(backdrop_mix(cell ^ salt_seed))),
            });
        }
}

} // namespace

// Each step can be undone, so different keys never give the same result. Zero maps to zero, so
// with seed 0 cell (0, 0) of the first layer always holds a speck.
uint64_t backdrop_mix(uint64_t z)
{
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ull;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebull;
    z ^= z >> 31;
    return z;
}

void build_backdrop_field(engine::DrawList& draw, const engine::OrbitCamera& orbit, uint32_t width, uint32_t height,
    uint32_t seed, glm::dvec2 velocity, bool trail_boost, glm::vec3 star_color)
{
    double const w = std::max(width, 1u), h = std::max(height, 1u);
    // One non-finite component drops the whole velocity, and the specks become points.
    if (!std::isfinite(velocity.x) || !std::isfinite(velocity.y))
        velocity = { 0, 0 };
    engine::Camera const camera = engine::orbit_camera(orbit);
    glm::vec3 const tint = star_tint(star_color);
    for (size_t i = 0; i < layers.size(); ++i)
        build_layer(draw, orbit, camera, i, w, h, seed, layer_trail(layers[i], velocity, trail_boost), tint);
}

void hide_backdrop_behind_planets(engine::DrawList& draw)
{
    // Camera-relative, so every line of sight starts at the origin.
    auto const hides = [](const engine::PlanetInstance& planet, glm::vec3 speck) {
        glm::dvec3 const centre(planet.center);
        double const length = glm::length(glm::dvec3(speck));
        // A speck at the eye has no direction, and dividing by its length would give NaN.
        if (!(length > 0) || !(planet.radius > 0))
            return false;
        glm::dvec3 const direction = glm::dvec3(speck) / length;
        // Distance along the line of sight to the point nearest the planet's centre; across is
        // what remains from there to the centre.
        double const along = glm::dot(direction, centre);
        glm::dvec3 const across = centre - direction * along;
        // A planet behind the eye hides nothing, and a line that just touches the body keeps its
        // speck. With the centre 30 off the line, radius 50 hides it (900 < 2500) and radius 30
        // does not. Whether the planet is nearer than the speck is not asked.
        return along > 0 && glm::dot(across, across) < double(planet.radius) * double(planet.radius);
    };
    if (draw.planets.empty())
        return;
    std::erase_if(draw.backdrop, [&](const engine::BackdropInstance& speck) {
        return std::ranges::any_of(draw.planets, [&](const engine::PlanetInstance& planet) { return hides(planet, speck.position); });
    });
}

} // namespace tervanix::client::play
