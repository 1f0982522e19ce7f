#pragma once
// Zones: the records of one zone file (a star system) in "data/zones".
// Positions are (x, y) metres in the zone's flight plane; fields ending in
// "_deg" are degrees, in "_s" seconds.
//
// The reader checks form only; the zone checks (spawn spread, station, gate,
// navigation site and planet rules) run on the record after reading.
// Zone, station, gate, planet and surface region ids are plain numbers in
// the file.

#include "common/error.h"
#include "common/record.h"
#include "net/entity_records.h"
#include "net/zone_records.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::sim {

struct StarDef {
    std::array<double, 3> direction {}; // need not be of unit length
    std::array<float, 3> color {};
    float intensity = 0;
    bool operator==(const StarDef&) const = default;
};
TERVANIX_RECORD(StarDef, field("direction", &StarDef::direction), field("color", &StarDef::color),
    field("intensity", &StarDef::intensity));

// The kinds of scenery and the planet body records are those the server
// sends in its zone descriptions and spawns.
using net::SceneryKind;

struct StationSpec {
    uint64_t id = 0; // StationId
    std::string display;
    double dock_radius = 0;
    bool alien_occupied = false;
    bool operator==(const StationSpec&) const = default;
};
TERVANIX_RECORD(StationSpec, field("id", &StationSpec::id), field("display", &StationSpec::display),
    field("dock_radius", &StationSpec::dock_radius), defaulted("alien_occupied", &StationSpec::alien_occupied));

struct GateSpec {
    uint64_t id = 0; // GateId
    std::string display;
    uint64_t to = 0; // the gate at the far end, in another zone
    double jump_radius = 0;
    bool operator==(const GateSpec&) const = default;
};
TERVANIX_RECORD(GateSpec, field("id", &GateSpec::id), field("display", &GateSpec::display),
    field("to", &GateSpec::to), field("jump_radius", &GateSpec::jump_radius));

using net::PlanetBodySpec;
using net::PlanetClass;
using net::RingSpec;

struct SurfacePoseSpec {
    std::array<double, 3> pos {}; // metres in the landing site's scene
    double yaw_deg = 0;
    bool operator==(const SurfacePoseSpec&) const = default;
};
TERVANIX_RECORD(SurfacePoseSpec, field("pos", &SurfacePoseSpec::pos), field("yaw_deg", &SurfacePoseSpec::yaw_deg));

struct LandingSiteSpec {
    uint64_t region = 0; // SurfaceRegionId, unique across the zone
    std::string display;
    std::string scene;     // asset id of the surface scene
    std::string collision; // asset id of its collision scene
    SurfacePoseSpec spawn;
    SurfacePoseSpec parked_ship;
    // From the planet's centre in the planet's frame (turned by its heading).
    std::array<double, 2> approach_offset {};
    std::array<double, 2> takeoff_offset {};
    bool operator==(const LandingSiteSpec&) const = default;
};
TERVANIX_RECORD(LandingSiteSpec, field("region", &LandingSiteSpec::region),
    field("display", &LandingSiteSpec::display), field("scene", &LandingSiteSpec::scene),
    field("collision", &LandingSiteSpec::collision), field("spawn", &LandingSiteSpec::spawn),
    field("parked_ship", &LandingSiteSpec::parked_ship), field("approach_offset", &LandingSiteSpec::approach_offset),
    field("takeoff_offset", &LandingSiteSpec::takeoff_offset));

struct PlanetSpec {
    uint64_t id = 0; // PlanetId
    std::string display;
    std::vector<LandingSiteSpec> landing_sites;
    std::optional<PlanetBodySpec> body;
    bool operator==(const PlanetSpec&) const = default;
};
TERVANIX_RECORD(PlanetSpec, field("id", &PlanetSpec::id), field("display", &PlanetSpec::display),
    defaulted("landing_sites", &PlanetSpec::landing_sites), field("body", &PlanetSpec::body));

struct SceneryDef {
    std::optional<std::string> resource_key;
    SceneryKind kind = SceneryKind::Asteroid;
    std::string prefab;
    std::array<double, 2> pos {};
    double heading_deg = 0;
    double radius = 0; // collider radius; a planet's radius
    double scale = 0;
    double safe_radius = 0; // 0: no safe circle
    std::optional<StationSpec> station;
    std::optional<GateSpec> gate;
    std::optional<PlanetSpec> planet;
    bool operator==(const SceneryDef&) const = default;
};
TERVANIX_RECORD(SceneryDef, field("resource_key", &SceneryDef::resource_key), field("kind", &SceneryDef::kind),
    field("prefab", &SceneryDef::prefab), field("pos", &SceneryDef::pos),
    field("heading_deg", &SceneryDef::heading_deg), field("radius", &SceneryDef::radius),
    field("scale", &SceneryDef::scale), defaulted("safe_radius", &SceneryDef::safe_radius),
    field("station", &SceneryDef::station), field("gate", &SceneryDef::gate), field("planet", &SceneryDef::planet));

struct NavSiteSpec {
    std::string key; // unique in the zone, compared exactly
    std::string display;
    std::array<double, 2> pos {};
    double radius = 0;
    double arrive_radius = 0;
    bool operator==(const NavSiteSpec&) const = default;
};
TERVANIX_RECORD(NavSiteSpec, field("key", &NavSiteSpec::key), field("display", &NavSiteSpec::display),
    field("pos", &NavSiteSpec::pos), field("radius", &NavSiteSpec::radius),
    field("arrive_radius", &NavSiteSpec::arrive_radius));

// Asteroid fields and gas clouds are carried as read; no zone rule checks them.
struct AsteroidFieldDef {
    std::optional<std::string> key;
    std::optional<std::string> name;
    std::array<double, 2> center {};
    double radius = 0;
    uint32_t count = 0;
    uint64_t seed = 0;
    std::vector<std::string> prefabs;
    std::array<double, 2> radius_range {}; // (lower, upper) asteroid radius, metres
    double respawn_s = 300;
    bool operator==(const AsteroidFieldDef&) const = default;
};
TERVANIX_RECORD(AsteroidFieldDef, field("key", &AsteroidFieldDef::key), field("name", &AsteroidFieldDef::name),
    field("center", &AsteroidFieldDef::center), field("radius", &AsteroidFieldDef::radius),
    field("count", &AsteroidFieldDef::count), field("seed", &AsteroidFieldDef::seed),
    field("prefabs", &AsteroidFieldDef::prefabs), field("radius_range", &AsteroidFieldDef::radius_range),
    defaulted("respawn_s", &AsteroidFieldDef::respawn_s));

struct GasCloudDef {
    std::optional<std::string> key;
    std::optional<std::string> name;
    std::array<double, 2> pos {};
    double radius = 0;
    std::string kind; // what the cloud holds, by name
    double capacity = 0;
    double regrow_per_s = 0;
    bool operator==(const GasCloudDef&) const = default;
};
TERVANIX_RECORD(GasCloudDef, field("key", &GasCloudDef::key), field("name", &GasCloudDef::name),
    field("pos", &GasCloudDef::pos), field("radius", &GasCloudDef::radius), field("kind", &GasCloudDef::kind),
    field("capacity", &GasCloudDef::capacity), field("regrow_per_s", &GasCloudDef::regrow_per_s));

struct ZoneDef {
    uint32_t id = 0; // ZoneId
    std::string name;
    std::string skybox; // asset id of the zone's environment
    StarDef star;
    std::array<double, 2> spawn_point {};
    double spawn_radius = 0;
    std::vector<SceneryDef> scenery;
    std::vector<NavSiteSpec> nav_sites;
    std::vector<AsteroidFieldDef> asteroid_fields;
    std::vector<GasCloudDef> gas_clouds;
    bool operator==(const ZoneDef&) const = default;
};
TERVANIX_RECORD(ZoneDef, field("id", &ZoneDef::id), field("name", &ZoneDef::name), field("skybox", &ZoneDef::skybox),
    field("star", &ZoneDef::star), field("spawn_point", &ZoneDef::spawn_point),
    field("spawn_radius", &ZoneDef::spawn_radius), field("scenery", &ZoneDef::scenery),
    defaulted("nav_sites", &ZoneDef::nav_sites), field("asteroid_fields", &ZoneDef::asteroid_fields),
    defaulted("gas_clouds", &ZoneDef::gas_clouds));

// The whole text of one zone file to its zone; a reading error under
// "parsing zone definition".
Result<ZoneDef> read_zone_def_text(std::string_view text);

} // namespace tervanix::sim
