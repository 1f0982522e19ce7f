#pragma once
// A planet's palette from its class and seed: four land tones, the liquid
// (sea or lava), cloud, atmosphere, ring and glow colours, the system map
// colour and the feature scale of the surface noise. Computed in single
// precision in a fixed order, so every client gets the server's values bit
// for bit.

#include "sim/zone_defs.h"

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>

namespace tervanix::sim {

struct PlanetAppearance {
    std::array<glm::vec3, 4> land {};
    glm::vec3 liquid { 0 };
    glm::vec3 cloud { 0 };
    glm::vec3 atmosphere { 0 };
    glm::vec3 ring { 0 };
    glm::vec3 glow { 0 }; // black for every class but Volcanic
    glm::vec3 map_color { 0 };
    float feature_scale = 0;
    bool operator==(const PlanetAppearance&) const = default;
};

// The four draws a palette takes from the seed, each in [0, 1).
struct PlanetDraws {
    float a = 0; // feature scale
    float b = 0; // main hue
    float c = 0; // Terran water hue, Barren saturation
    float t = 0; // Terran choice between the two land-hue rules
};
PlanetDraws planet_draws(uint64_t seed);

// A hexcone colour: hue h in turns, chroma c, lightness offset m; each
// channel clamped to [0, 1].
glm::vec3 hue_colour(float h, float c, float m);

PlanetAppearance planet_appearance(PlanetClass planet_class, uint64_t seed);

} // namespace tervanix::sim
