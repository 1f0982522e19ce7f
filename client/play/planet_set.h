#pragma once
// The planets of the current zone as render records: built once per zone
// from the zone's planet list (planets without a body are left out) and
// appended to every flight frame's draw list as large turning spheres whose
// tops lie below the flight plane.

#include "engine/camera.h"
#include "engine/draw_list.h"
#include "net/zone_records.h"
#include "sim/planet_appearance.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace tervanix::client::play {

struct PlanetRecord {
    std::optional<engine::PlanetRings> rings; // in planet radii
    uint32_t seed_hash = 0;                   // 14 bits
    sim::PlanetAppearance appearance;
    float atmosphere = 0;
    float sea_level = 0;
    uint32_t map_size = 1024;
    uint8_t planet_class = 0;
    uint64_t planet_id = 0;
    glm::dvec2 position { 0, 0 };
    double radius = 0; // metres, as the zone gives it
    double depth = 0;  // metres from the flight plane down to the sphere's top
    glm::dvec3 spin_axis { 0, 0, 1 };
    double spin_period = 0; // seconds; 0: no spin
};

struct PlanetSet {
    bool built = false;
    net::ZoneId zone;
    std::vector<PlanetRecord> planets;
};

std::optional<PlanetRecord> build_planet_record(const net::PlanetInfo& planet);
void refresh_planet_set(PlanetSet& set, const std::optional<net::ZoneInfo>& zone);
// `time`: seconds of server time (render tick / 30).
void submit_planets(const PlanetSet& set, engine::DrawList& draw, const engine::OrbitCamera& camera, double time);

} // namespace tervanix::client::play
