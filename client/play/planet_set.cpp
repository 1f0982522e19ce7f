/*
 * Turns a zone's planet list into render records once per zone and appends one instance per record
 * to a frame's draw list. refresh_planet_set keeps the records in a PlanetSet, built through
 * build_planet_record; submit_planets works out what changes from frame to frame, the spin angle
 * and the camera-relative centre, and copies the rest. The refresh has to come first in a frame,
 * or the planets of the zone before it are drawn.
 */
#include "client/play/planet_set.h"

#include "sim/zone_rules.h"

#include <cmath>
#include <numbers>

namespace tervanix::client::play {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// The azimuth comes from the top 24 bits of a SplitMix64-style hash of the
// seed; the tilt is the body's axial tilt.
glm::dvec3 spin_axis(uint64_t seed, double tilt_deg)
{
    uint64_t x = seed ^ 0x8FF34785799E5CBDull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    uint64_t const h = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    // The shift leaves 24 bits and 16777216 is 2^24, so the fraction lies in [0, 1): 4194304 gives
    // a quarter turn.
    double const azimuth = (double(h >> 40) / 16777216.0) * two_pi;
    double const tilt = tilt_deg * std::numbers::pi / 180.0;
    return glm::normalize(glm::dvec3(std::sin(tilt) * std::cos(azimuth), std::sin(tilt) * std::sin(azimuth), std::cos(tilt)));
}

} // namespace

std::optional<PlanetRecord> build_planet_record(const net::PlanetInfo& planet)
{
    if (!planet.body)
        return std::nullopt;
    net::PlanetBodySpec const body = sim::normalize_planet_body(*planet.body, planet.radius);
    PlanetRecord record;
    if (body.rings)
        record.rings = engine::PlanetRings { float(body.rings->inner), float(body.rings->outer) };
    // Shifting a 64-bit product right by 50 keeps its top 14 bits, a value from 0 to 16383.
    record.seed_hash = uint32_t((body.seed * 0x9E3779B97F4A7C15ull) >> 50);
    record.appearance = sim::planet_appearance(body.planet_class, body.seed);
    record.atmosphere = body.atmosphere;
    record.sea_level = body.sea_level;
    record.map_size = body.parent ? 512 : 1024;
    record.planet_class = uint8_t(body.planet_class);
    record.planet_id = planet.id.value;
    record.position = { planet.pos.x, planet.pos.y };
    record.radius = planet.radius;
    record.depth = body.depth;
    record.spin_axis = spin_axis(body.seed, body.axial_tilt_deg);
    record.spin_period = body.spin_period_s;
    return record;
}

void refresh_planet_set(PlanetSet& set, const std::optional<net::ZoneInfo>& zone)
{
    if (!zone) {
        if (set.built) {
            set.built = false;
            set.planets.clear();
        }
        return;
    }
    // The zone id alone decides: the records stay as built until the id changes or a call without
    // a zone clears the set.
    if (set.built && set.zone == zone->id)
        return;
    set.built = true;
    set.zone = zone->id;
    set.planets.clear();
    for (net::PlanetInfo const& planet : zone->planets)
        if (auto record = build_planet_record(planet))
            set.planets.push_back(std::move(*record));
}

void submit_planets(const PlanetSet& set, engine::DrawList& draw, const engine::OrbitCamera& camera, double time)
{
    for (PlanetRecord const& record : set.planets) {
        double spin = 0;
        if (record.spin_period != 0) {
            // Reducing to one turn in double keeps the later cast to float precise however large
            // the time grows. With a period of 100 s, time 250 is 2.5 turns and leaves pi.
            spin = std::fmod(time * two_pi / record.spin_period, two_pi);
            // fmod keeps the sign of its dividend, so a negative period gives a negative angle; a
            // quarter turn back becomes three quarters forward.
            if (spin < 0)
                spin += two_pi;
        }
        auto const& look = record.appearance;
        engine::PlanetInstance planet;
        planet.rings = record.rings;
        planet.seed = record.seed_hash;
        planet.liquid_color = look.liquid;
        for (size_t i = 0; i < 4; ++i)
            planet.land_colors[i] = look.land[i];
        planet.cloud_color = look.cloud;
        planet.atmosphere_color = look.atmosphere;
        planet.ring_color = look.ring;
        planet.glow_color = look.glow;
        planet.feature_scale = look.feature_scale;
        planet.atmosphere = record.atmosphere;
        planet.sea_level = record.sea_level;
        planet.map_size = record.map_size;
        planet.planet_class = record.planet_class;
        planet.cache_key = record.planet_id;
        // The centre lies radius plus depth below the flight plane, which puts the top at the
        // depth: radius 1000 and depth 200 give a centre at -1200 and a top at -200.
        planet.center = engine::orbit_relative_position(camera,
            { record.position.x, record.position.y, -(record.radius + record.depth) });
        planet.radius = float(record.radius);
        planet.spin_axis = glm::vec3(record.spin_axis);
        planet.spin = float(spin);
        planet.cloud_spin = float(0.8 * spin);
        draw.planets.push_back(planet);
    }
}

} // namespace tervanix::client::play
