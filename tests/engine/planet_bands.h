#pragma once
// Whether a picture's planet disc shows its baked surface all over: the lit
// part of the disc is cut into square tiles, the luminance of each is fitted
// by a plane (the light's slow fall across the body), and what the plane
// leaves over is the surface's own detail, bands on a gas giant. A part drawn
// without its baked maps is smooth, so the plane fits it to the last grey
// level.
//
//     auto tiles = disc_tiles(pixels, width, height, [&](int x, int y) { return in_disc(x, y); });
//     if (!banded_all_over(tiles)) ...; // not drawn, or part of the disc unbaked

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

namespace tervanix::engine::test {

struct DiscTiles {
    size_t lit = 0;    // tiles wholly inside the disc and lit
    size_t flat = 0;   // of them, smooth: the plane leaves under flat_below
    size_t banded = 0; // of them, with detail: the plane leaves over banded_above
    double least_detail = 0; // the smallest and largest root-mean-square left by the plane
    double most_detail = 0;
};

struct DiscTileLimits {
    int tile = 24;              // pixels a side
    double lit_above = 25;      // mean luminance of a lit tile
    double flat_below = 0.6;    // grey levels
    double banded_above = 1.5;  // grey levels
};

inline double pixel_luminance(uint8_t const* rgba, uint32_t width, int x, int y)
{
    uint8_t const* p = rgba + (size_t(y) * width + size_t(x)) * 4;
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
}

// The root mean square of what a least-squares plane leaves of the tile's
// luminance, with the tile's mean luminance.
inline std::pair<double, double> tile_detail(uint8_t const* rgba, uint32_t width, int x0, int y0, int size)
{
    // Centred coordinates: the plane's three terms are then independent.
    double const half = (size - 1) / 2.0;
    double sum = 0, sum_x = 0, sum_y = 0, xx = 0;
    double const n = double(size) * size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double const l = pixel_luminance(rgba, width, x0 + x, y0 + y);
            sum += l;
            sum_x += l * (x - half);
            sum_y += l * (y - half);
        }
    for (int x = 0; x < size; ++x)
        xx += (x - half) * (x - half);
    xx *= size;
    double const mean = sum / n, bx = sum_x / xx, by = sum_y / xx;
    double square = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double const left = pixel_luminance(rgba, width, x0 + x, y0 + y) - (mean + bx * (x - half) + by * (y - half));
            square += left * left;
        }
    return { std::sqrt(square / n), mean };
}

// `inside` (x, y): the pixel lies well inside the disc, clear of anything
// drawn over it.
inline DiscTiles disc_tiles(uint8_t const* rgba, uint32_t width, uint32_t height, std::function<bool(int, int)> const& inside,
    DiscTileLimits limits = {})
{
    DiscTiles out;
    int const size = limits.tile;
    for (int y0 = 0; y0 + size <= int(height); y0 += size)
        for (int x0 = 0; x0 + size <= int(width); x0 += size) {
            if (!inside(x0, y0) || !inside(x0 + size - 1, y0) || !inside(x0, y0 + size - 1)
                || !inside(x0 + size - 1, y0 + size - 1) || !inside(x0 + size / 2, y0 + size / 2))
                continue;
            auto const [detail, mean] = tile_detail(rgba, width, x0, y0, size);
            if (mean < limits.lit_above)
                continue;
            out.least_detail = out.lit == 0 ? detail : std::min(out.least_detail, detail);
            out.most_detail = std::max(out.most_detail, detail);
            ++out.lit;
            out.flat += detail < limits.flat_below ? 1 : 0;
            out.banded += detail > limits.banded_above ? 1 : 0;
        }
    return out;
}

// Enough of the disc is lit to tell, none of it is smooth, and three
// quarters of it at least show detail clearly (a broad band's middle may
// fall between the two limits).
inline bool banded_all_over(DiscTiles const& tiles)
{
    return tiles.lit >= 4 && tiles.flat == 0 && tiles.banded * 4 >= tiles.lit * 3;
}

} // namespace tervanix::engine::test
