#pragma once
// A planet's draw record filled as the flight view fills it: the colours and
// feature scale of the seeded appearance of its class.

#include "engine/draw_list.h"
#include "sim/planet_appearance.h"

namespace tervanix::engine::test {

inline PlanetInstance planet_of(sim::PlanetClass planet_class, uint32_t seed)
{
    auto const look = sim::planet_appearance(planet_class, seed);
    PlanetInstance p;
    p.seed = seed;
    p.liquid_color = look.liquid;
    for (int i = 0; i < 4; ++i)
        p.land_colors[i] = look.land[i];
    p.cloud_color = look.cloud;
    p.atmosphere_color = look.atmosphere;
    p.ring_color = look.ring;
    p.glow_color = look.glow;
    p.feature_scale = look.feature_scale;
    p.planet_class = uint8_t(planet_class);
    return p;
}

} // namespace tervanix::engine::test
