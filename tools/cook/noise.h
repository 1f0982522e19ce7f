#pragma once
// Deterministic noise for the cook: integer hashing and smooth value noise,
// the same numbers on every run, since nothing here depends on the library's
// random engines or on addresses.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <string_view>

namespace tervanix::cook {

// A well-mixed 64-bit value of `x`.
uint64_t mix64(uint64_t x);
// A seed from a text (an asset id), so each asset has its own shapes.
uint64_t seed_of(std::string_view text);
// A uniform number in [0, 1) from a seed and a counter.
float unit_random(uint64_t seed, uint64_t counter);

// Smooth value noise in [-1, 1] at a point, per seed.
float value_noise(glm::vec3 p, uint64_t seed);
// Sums `octaves` of value noise, each twice the frequency and half the
// amplitude of the one before; roughly within [-1, 1].
float fractal_noise(glm::vec3 p, uint64_t seed, int octaves);
// Fractal value noise in the plane that repeats every `period` units along
// both axes (each octave's lattice wraps at its own multiple of the period),
// for textures that must tile without a seam.
float tiling_noise(glm::vec2 p, int period, uint64_t seed, int octaves);

} // namespace tervanix::cook
