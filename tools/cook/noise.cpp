/*
 * Turns integers, text and points into repeatable pseudo-random numbers. mix64 is the root of it
 * all: unit_random hashes a seed with a counter, lattice packs grid coordinates into that counter,
 * and the noise functions blend the lattice values around a point and sum octaves of them. No
 * state is kept between calls, so a result depends on its arguments alone.
 */
#include "tools/cook/noise.h"

#include <algorithm>
#include <cmath>

namespace tervanix::cook {

uint64_t mix64(uint64_t x)
{
    // splitmix64's finaliser.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t seed_of(std::string_view text)
{
    uint64_t hash = 0xCBF29CE484222325ull; // FNV-1a
    for (char c : text)
        hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    return mix64(hash);
}

float unit_random(uint64_t seed, uint64_t counter)
{
    // The top 24 bits fit a float exactly, so the largest result is (2^24 - 1) / 2^24 and rounding
    // cannot reach 1.
    return float(mix64(seed ^ mix64(counter)) >> 40) / float(1ull << 24);
}

namespace {

float lattice(int x, int y, int z, uint64_t seed)
{
    // The cast to 32 bits gives negative coordinates a defined value of their own: -1 becomes
    // 4294967295.
    uint64_t const key = uint64_t(uint32_t(x)) * 0x8DA6B343ull ^ uint64_t(uint32_t(y)) * 0xD8163841ull
        ^ uint64_t(uint32_t(z)) * 0xCB1AB31Full;
    return unit_random(seed, key) * 2.0f - 1.0f;
}

float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Sums `octaves` layers of noise, `layer(i, scale)` each, every one twice
// the frequency and half the amplitude of the one before.
template <typename Layer>
float sum_octaves(int octaves, Layer const& layer)
{
    float sum = 0, amplitude = 0.5f, scale = 1.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += layer(i, scale) * amplitude;
        amplitude *= 0.5f;
        scale *= 2.0f;
    }
    // One octave comes back at full weight; three weigh 1, 0.5 and 0.25, which bounds the sum at
    // 1.75.
    return sum * 2.0f;
}

// Value noise in the plane whose lattice repeats every `wrap` cells.
float wrapped_value_noise(glm::vec2 p, int wrap, uint64_t seed)
{
    float const fx = std::floor(p.x), fy = std::floor(p.y);
    // A remainder keeps the sign of its dividend, hence the second one: with wrap 4, cell -1
    // becomes 3, and the neighbour of cell 3 becomes 0.
    auto const cell = [wrap](float f, int step) { return ((int(f) + step) % wrap + wrap) % wrap; };
    int const x0 = cell(fx, 0), x1 = cell(fx, 1), y0 = cell(fy, 0), y1 = cell(fy, 1);
    float const tx = smooth(p.x - fx), ty = smooth(p.y - fy);
    return lerp(lerp(lattice(x0, y0, 0, seed), lattice(x1, y0, 0, seed), tx),
        lerp(lattice(x0, y1, 0, seed), lattice(x1, y1, 0, seed), tx), ty);
}

} // namespace

float value_noise(glm::vec3 p, uint64_t seed)
{
    float const fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
    int const x = int(fx), y = int(fy), z = int(fz);
    float const tx = smooth(p.x - fx), ty = smooth(p.y - fy), tz = smooth(p.z - fz);
    float const x00 = lerp(lattice(x, y, z, seed), lattice(x + 1, y, z, seed), tx);
    float const x10 = lerp(lattice(x, y + 1, z, seed), lattice(x + 1, y + 1, z, seed), tx);
    float const x01 = lerp(lattice(x, y, z + 1, seed), lattice(x + 1, y, z + 1, seed), tx);
    float const x11 = lerp(lattice(x, y + 1, z + 1, seed), lattice(x + 1, y + 1, z + 1, seed), tx);
    return lerp(lerp(x00, x10, ty), lerp(x01, x11, ty), tz);
}

float fractal_noise(glm::vec3 p, uint64_t seed, int octaves)
{
    return sum_octaves(octaves, [&](int i, float scale) { return value_noise(p * scale, seed + uint64_t(i)); });
}

float tiling_noise(glm::vec2 p, int period, uint64_t seed, int octaves)
{
    int const wrap = std::max(period, 1);
    // The wrap doubles along with the frequency, so period 8 at scale 4 wraps after 32 cells,
    // still 8 units.
    return sum_octaves(octaves,
        [&](int i, float scale) { return wrapped_value_noise(p * scale, wrap << i, seed + uint64_t(i)); });
}

} // namespace tervanix::cook
