#pragma once
// The description of one zone (star system) as the server sends it in the
// welcome, a jump and a space preparation: its sky and star, safe areas and
// mining fields, stations, gates, points of interest and planets.
//
// Positions are points of the zone's plane in metres, radii and distances are
// metres. Reading checks only the wire rules: floats may be any bit pattern,
// lists may be empty, ids are not checked against each other.

#include "net/ids.h"
#include "net/wire_shapes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::net {

// A circle of the zone's plane: centre x, y and radius.
struct Circle {
    double x = 0;
    double y = 0;
    double radius = 0;
    bool operator==(const Circle&) const = default;
};
TERVANIX_BARE_TUPLE(Circle, field("x", &Circle::x), field("y", &Circle::y), field("radius", &Circle::radius));

// The colour of a light: red, green, blue.
struct LightColor {
    float r = 0;
    float g = 0;
    float b = 0;
    bool operator==(const LightColor&) const = default;
};
TERVANIX_BARE_TUPLE(LightColor, field("r", &LightColor::r), field("g", &LightColor::g), field("b", &LightColor::b));

struct StationInfo {
    StationId id;
    std::string display;
    Vec2 pos;
    double dock_radius = 0; // a ship within it may dock
    bool operator==(const StationInfo&) const = default;
};
TERVANIX_RECORD(StationInfo,
    field("id", &StationInfo::id),
    field("display", &StationInfo::display),
    field("pos", &StationInfo::pos),
    field("dock_radius", &StationInfo::dock_radius));

struct GateInfo {
    GateId id;
    std::string display;
    std::string to_zone; // the zone the gate leads to, by name
    Vec2 pos;
    double jump_radius = 0; // a ship within it may jump
    bool operator==(const GateInfo&) const = default;
};
TERVANIX_RECORD(GateInfo,
    field("id", &GateInfo::id),
    field("display", &GateInfo::display),
    field("to_zone", &GateInfo::to_zone),
    field("pos", &GateInfo::pos),
    field("jump_radius", &GateInfo::jump_radius));

// An object without an id of its own, named by its zone and its ordinal among
// that zone's objects of the kind.
struct ZoneOrdinal {
    ZoneId zone;
    uint16_t ordinal = 0;
    bool operator==(const ZoneOrdinal&) const = default;
};
TERVANIX_RECORD(ZoneOrdinal, field("zone", &ZoneOrdinal::zone), field("ordinal", &ZoneOrdinal::ordinal));

// The object a point of interest stands for. The client names a warp target in
// the same form.
namespace poi_target {

using Station = Single<"Station", StationId>;
using Gate = Single<"Gate", GateId>;
using Planet = Single<"Planet", PlanetId>;
using Site = Named<"Site", ZoneOrdinal>;
using Field = Named<"Field", ZoneOrdinal>;
using Cloud = Named<"Cloud", ZoneOrdinal>;
using PlanetScenery = Named<"PlanetScenery", ZoneOrdinal>;

using PoiTarget = std::variant<Station, Gate, Site, Field, Cloud, Planet, PlanetScenery>;

} // namespace poi_target

// Declared where argument-dependent lookup finds it: every alternative is a
// template of this namespace.
using poi_target::PoiTarget;
TERVANIX_VARIANT(PoiTarget);

TERVANIX_ENUM(PoiKind, uint8_t, Station, Gate, Site, Field, Cloud, Planet);

struct PoiInfo {
    PoiTarget target;
    PoiKind kind = PoiKind::Station;
    std::string name;
    Vec2 pos;
    double radius = 0;
    double arrive_radius = 0; // a ship this close counts as arrived
    bool operator==(const PoiInfo&) const = default;
};
TERVANIX_RECORD(PoiInfo,
    field("target", &PoiInfo::target),
    field("kind", &PoiInfo::kind),
    field("name", &PoiInfo::name),
    field("pos", &PoiInfo::pos),
    field("radius", &PoiInfo::radius),
    field("arrive_radius", &PoiInfo::arrive_radius));

TERVANIX_ENUM(PlanetClass, uint8_t, Terran, Desert, Ice, Barren, Volcanic, GasGiant);

// Ring radii in planet radii.
struct RingSpec {
    double inner = 0;
    double outer = 0;
    bool operator==(const RingSpec&) const = default;
};
TERVANIX_RECORD(RingSpec, field("inner", &RingSpec::inner), field("outer", &RingSpec::outer));

// How a planet's body is drawn. The play session clamps these values with the
// game data rules for planet bodies before it uses them.
struct PlanetBodySpec {
    PlanetClass planet_class = PlanetClass::Terran;
    uint64_t seed = 0;
    double depth = 0; // metres below the flight plane
    double axial_tilt_deg = 0;
    double spin_period_s = 0; // 0: no spin; the sign gives the direction
    float atmosphere = 0;
    float sea_level = 0;
    std::optional<RingSpec> rings;
    std::optional<uint64_t> parent; // the PlanetId a moon orbits
    bool operator==(const PlanetBodySpec&) const = default;
};
TERVANIX_RECORD(PlanetBodySpec,
    field("class", &PlanetBodySpec::planet_class),
    field("seed", &PlanetBodySpec::seed),
    field("depth", &PlanetBodySpec::depth),
    field("axial_tilt_deg", &PlanetBodySpec::axial_tilt_deg),
    field("spin_period_s", &PlanetBodySpec::spin_period_s),
    field("atmosphere", &PlanetBodySpec::atmosphere),
    field("sea_level", &PlanetBodySpec::sea_level),
    field("rings", &PlanetBodySpec::rings),
    field("parent", &PlanetBodySpec::parent));

struct LandingSiteInfo {
    SurfaceRegionId region; // where a landing here leads
    std::string display;
    Vec2 approach_pos;
    double approach_radius = 0; // a ship inside it is in range of the site
    bool operator==(const LandingSiteInfo&) const = default;
};
TERVANIX_RECORD(LandingSiteInfo,
    field("region", &LandingSiteInfo::region),
    field("display", &LandingSiteInfo::display),
    field("approach_pos", &LandingSiteInfo::approach_pos),
    field("approach_radius", &LandingSiteInfo::approach_radius));

struct PlanetInfo {
    PlanetId id;
    std::string display;
    Vec2 pos;
    double radius = 0;
    std::vector<LandingSiteInfo> landing_sites;
    std::optional<PlanetBodySpec> body;
    bool operator==(const PlanetInfo&) const = default;
};
TERVANIX_RECORD(PlanetInfo,
    field("id", &PlanetInfo::id),
    field("display", &PlanetInfo::display),
    field("pos", &PlanetInfo::pos),
    field("radius", &PlanetInfo::radius),
    field("landing_sites", &PlanetInfo::landing_sites),
    field("body", &PlanetInfo::body));

struct ZoneInfo {
    ZoneId id;
    std::string name;
    std::string skybox; // asset id
    Vec3 star_direction;
    LightColor star_color;
    float star_intensity = 0;
    std::vector<Circle> safe_circles;
    std::vector<Circle> mining_fields;
    std::vector<StationInfo> stations;
    std::vector<GateInfo> gates;
    std::vector<PoiInfo> pois;
    std::vector<PlanetInfo> planets;
    bool operator==(const ZoneInfo&) const = default;
};
TERVANIX_RECORD(ZoneInfo,
    field("id", &ZoneInfo::id),
    field("name", &ZoneInfo::name),
    field("skybox", &ZoneInfo::skybox),
    field("star_direction", &ZoneInfo::star_direction),
    field("star_color", &ZoneInfo::star_color),
    field("star_intensity", &ZoneInfo::star_intensity),
    field("safe_circles", &ZoneInfo::safe_circles),
    field("mining_fields", &ZoneInfo::mining_fields),
    field("stations", &ZoneInfo::stations),
    field("gates", &ZoneInfo::gates),
    field("pois", &ZoneInfo::pois),
    field("planets", &ZoneInfo::planets));

TERVANIX_WIRE_EXTERN(Circle);
TERVANIX_WIRE_EXTERN(LightColor);
TERVANIX_WIRE_EXTERN(StationInfo);
TERVANIX_WIRE_EXTERN(GateInfo);
TERVANIX_WIRE_EXTERN(poi_target::Site);
TERVANIX_WIRE_EXTERN(poi_target::Field);
TERVANIX_WIRE_EXTERN(poi_target::Cloud);
TERVANIX_WIRE_EXTERN(poi_target::PlanetScenery);
TERVANIX_WIRE_EXTERN(PoiTarget);
TERVANIX_WIRE_EXTERN(PoiKind);
TERVANIX_WIRE_EXTERN(PoiInfo);
TERVANIX_WIRE_EXTERN(PlanetClass);
TERVANIX_WIRE_EXTERN(RingSpec);
TERVANIX_WIRE_EXTERN(PlanetBodySpec);
TERVANIX_WIRE_EXTERN(LandingSiteInfo);
TERVANIX_WIRE_EXTERN(PlanetInfo);
TERVANIX_WIRE_EXTERN(ZoneInfo);

} // namespace tervanix::net
