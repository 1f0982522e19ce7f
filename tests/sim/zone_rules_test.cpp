// Zone checks (one row per rule, on mutated copies of a small valid zone),
// the station exteriors a zone gives its stations, and planet normalisation.

#include "sim/zone_rules.h"
#include "tests/support/non_finite.h"

#include "station_exterior/recipe.h"
#include "station_exterior/zone_exteriors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tervanix::sim {
namespace {

// The station exterior ids that every validate, resolve, parse and load call in these tests
// receives.
StationExteriorIds const& kit = station_exterior::zone_station_exterior_ids();

// Builds a planet entry whose prefab contains its id, as in planets/p100, which is the name some
// messages print. Parent, rings and landing sites are left to the caller.
SceneryDef planet_entry(uint64_t id, std::array<double, 2> pos, double radius, PlanetBodySpec body)
{
    return { .kind = SceneryKind::Planet, .prefab = "planets/p" + std::to_string(id), .pos = pos, .radius = radius,
        .scale = 1, .planet = PlanetSpec { .id = id, .display = "Planet", .body = body } };
}

PlanetBodySpec terran_body()
{
    return { .planet_class = PlanetClass::Terran, .seed = 7, .depth = 2000, .axial_tilt_deg = 10,
        .spin_period_s = 600, .atmosphere = 0.8f, .sea_level = 0.5f };
}

// The base that the cases mutate. The order of the scenery is relied on by index: station 0, gate
// 1, planet 100 at 2 and its moon 101 at 3. Adding an entry ahead of these would redirect the
// mutations.
ZoneDef small_zone()
{
    ZoneDef zone { .id = 3, .name = "Test Reach", .spawn_point = { 0, 0 }, .spawn_radius = 100 };
    // Meets the rule collider 100 < dock radius 300 <= safe radius 1000. The safe circle also
    // holds the whole spawn disc of radius 100 at the origin.
    zone.scenery.push_back({ .kind = SceneryKind::Station, .prefab = "structures/hub", .pos = { 0, 0 }, .radius = 100,
        .scale = 1, .safe_radius = 1000, .station = StationSpec { .id = 1, .display = "Hub", .dock_radius = 300 } });
    // The target gate 20 is not in this zone. A gate may not link to itself or to another gate of
    // its own zone.
    zone.scenery.push_back({ .kind = SceneryKind::Gate, .prefab = "gates/ring", .pos = { 3000, 0 }, .radius = 50,
        .scale = 1, .gate = GateSpec { .id = 10, .display = "Gate", .to = 20, .jump_radius = 200 } });
    // Starts from the Terran body and changes what a barren moon needs: no air, no sea, and a
    // depth of 600, which is 0.3 of its radius of 2000.
    PlanetBodySpec moon = terran_body();
    moon.planet_class = PlanetClass::Barren;
    moon.atmosphere = 0;
    moon.sea_level = 0;
    moon.depth = 600;
    moon.parent = 100;
    zone.scenery.push_back(planet_entry(100, { 15000, 0 }, 6000, terran_body()));
    // The moon's centre is 10000 from its parent's, which leaves 2000 between the two surfaces.
    zone.scenery.push_back(planet_entry(101, { 15000, 10000 }, 2000, moon));
    zone.scenery[2].planet->landing_sites.push_back({ .region = 500, .display = "Base", .scene = "s/base",
        .collision = "s/base_collision", .approach_offset = { 100, 0 }, .takeoff_offset = { 0, 100 } });
    // The radius has to stay below the arrive radius. Setting both to 20 is one of the failing
    // cases.
    zone.nav_sites.push_back({ .key = "belt", .display = "Belt", .pos = { 1, 1 }, .radius = 10, .arrive_radius = 20 });
    return zone;
}

struct ZoneCase {
    const char* name;
    std::function<void(ZoneDef&)> mutate;
    // The full one-line error, zone name included.
    std::string message;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.name; }

// The parameterised tests are registered with the prefix Zone/, so they form a suite apart from
// the plain TEST cases that use the same name.
class ZoneRules : public testing::TestWithParam<ZoneCase> { };

// The cases below mean something only while this passes: the unmutated zone must be valid, or
// their errors could come from the base.
TEST(ZoneRules, SmallZoneIsValid)
{
    auto const result = validate_zone_def(small_zone(), kit);
    // The streamed text is evaluated only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(result) << result.error().one_line();
}

// Compares the whole message, so the intended rule must also be the first one to fail. A mutation
// that breaks an earlier rule as well would show that rule's text instead.
TEST_P(ZoneRules, MessageOfTheRule)
{
    ZoneDef zone = small_zone();
    GetParam().mutate(zone);
    auto const result = validate_zone_def(zone, kit);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().one_line(), GetParam().message);
}

// Index 0 is planet 100 and index 1 is its moon. The reference points into the scenery list, so do
// not hold it across a push_back.
SceneryDef& planet(ZoneDef& zone, size_t i = 0) { return zone.scenery[2 + i]; }
// Dereferences both the planet block and its body, so it may be used only on entries that have
// them.
PlanetBodySpec& body(ZoneDef& zone, size_t i = 0) { return *planet(zone, i).planet->body; }

// Many values sit just past a limit. A spawn at 950 with radius 100 reaches 1050, beyond the safe
// radius of 1000. A depth of 1199 is below 0.2 * 6000 = 1200. A planet at 24001 with radius 6000
// reaches 30001, beyond 30 km. The last argument turns each case name into part of the test name,
// so names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Zone, ZoneRules,
    testing::Values(
        ZoneCase { "SpawnOutsideSafeCircles", [](ZoneDef& z) { z.spawn_point = { 950, 0 }; },
            "zone Test Reach: spawn spread is not inside any safe circle" },
        ZoneCase { "BadProceduralExterior", [](ZoneDef& z) { z.scenery[0].prefab = "stations/procedural/v2/civilian/0000000000000000"; },
            "zone Test Reach: invalid station exterior: unsupported procedural station version v2" },
        ZoneCase { "StationBlockOnGate", [](ZoneDef& z) { z.scenery[1].station = z.scenery[0].station; },
            "zone Test Reach: only stations carry a station block (gates/ring)" },
        ZoneCase { "StationBlankName", [](ZoneDef& z) { z.scenery[0].station->display = "  "; },
            "zone Test Reach: station 1 has no display name" },
        ZoneCase { "DockRadiusEqualsCollider", [](ZoneDef& z) { z.scenery[0].station->dock_radius = 100; },
            "zone Test Reach: station 1: need collider 100 < dock_radius 100 <= safe_radius 1000" },
        ZoneCase { "DockRadiusNaN", [](ZoneDef& z) { z.scenery[0].station->dock_radius = tervanix::test::nan_d; },
            "zone Test Reach: station 1: need collider 100 < dock_radius NaN <= safe_radius 1000" },
        ZoneCase { "StationIdTwice", [](ZoneDef& z) { z.scenery.push_back(z.scenery[0]); },
            "zone Test Reach: station id 1 is used twice" },
        ZoneCase { "GateBlockOnStation", [](ZoneDef& z) { z.scenery[0].gate = z.scenery[1].gate; },
            "zone Test Reach: only gates carry a gate block (structures/hub)" },
        ZoneCase { "GateBlankName", [](ZoneDef& z) { z.scenery[1].gate->display = ""; },
            "zone Test Reach: gate 10 has no display name" },
        ZoneCase { "GateJumpInsideCollider", [](ZoneDef& z) { z.scenery[1].gate->jump_radius = 50; },
            "zone Test Reach: gate 10: need 0 < collider 50 < jump_radius 50" },
        ZoneCase { "GateToItself", [](ZoneDef& z) { z.scenery[1].gate->to = 10; },
            "zone Test Reach: gate 10 links to itself" },
        ZoneCase { "GateIdTwice", [](ZoneDef& z) { z.scenery.push_back(z.scenery[1]); },
            "zone Test Reach: gate id 10 is used twice" },
        ZoneCase { "NavSiteKeyTwice", [](ZoneDef& z) { z.nav_sites.push_back(z.nav_sites[0]); },
            "zone Test Reach: invalid or duplicate navigation site belt" },
        ZoneCase { "NavSiteRadiusNotBelowArrive", [](ZoneDef& z) { z.nav_sites[0].radius = 20; },
            "zone Test Reach: invalid or duplicate navigation site belt" },
        ZoneCase { "GatesLinkingEachOther", [](ZoneDef& z) {
                // A copy, so that the original gate 10 stays as it is and still links to 20.
                SceneryDef other = z.scenery[1];
                other.gate->id = 20;
                // Now both gates point at each other inside one zone. The error names gate 10,
                // which comes first in the list.
                other.gate->to = 10;
                z.scenery.push_back(other);
            },
            "zone Test Reach: gate 10 links inside its own zone" },
        ZoneCase { "PlanetBlockOnStation", [](ZoneDef& z) { z.scenery[0].planet = planet(z).planet; },
            "zone Test Reach: only planets carry a planet block (structures/hub)" },
        ZoneCase { "PlanetZeroScale", [](ZoneDef& z) { planet(z).scale = 0; },
            "zone Test Reach: planet scenery planets/p100 has invalid placement, radius, or scale" },
        ZoneCase { "PlanetBlankName", [](ZoneDef& z) { planet(z).planet->display = "\t"; },
            "zone Test Reach: planet 100 has no display name" },
        ZoneCase { "PlanetIdTwice", [](ZoneDef& z) { planet(z, 1).planet->id = 100; },
            "zone Test Reach: planet id 100 is used twice" },
        ZoneCase { "LandingSiteBlankScene", [](ZoneDef& z) { planet(z).planet->landing_sites[0].scene = ""; },
            "zone Test Reach: planet 100 landing site 500 has an empty display or asset id" },
        ZoneCase { "LandingSiteNaNYaw", [](ZoneDef& z) { planet(z).planet->landing_sites[0].parked_ship.yaw_deg = tervanix::test::nan_d; },
            "zone Test Reach: planet 100 landing site 500 has a non-finite pose or offset" },
        ZoneCase { "RegionTwice", [](ZoneDef& z) { planet(z, 1).planet->landing_sites = planet(z).planet->landing_sites; },
            "zone Test Reach: surface region id 500 is used twice" },
        ZoneCase { "MoonTooLarge", [](ZoneDef& z) { planet(z, 1).radius = 2600; },
            "zone Test Reach: planet 101 radius 2600 is outside the Barren range 1000..2500" },
        ZoneCase { "DepthTooShallow", [](ZoneDef& z) { body(z).depth = 1199; },
            "zone Test Reach: planet 100 depth 1199 must be 0.2 to 0.6 radii" },
        ZoneCase { "TiltWithRings", [](ZoneDef& z) { body(z).rings = RingSpec { 1.4, 2 }; body(z).axial_tilt_deg = 30; },
            "zone Test Reach: planet 100 tilt 30 must be 5 to 25 degrees" },
        ZoneCase { "SpinTooShort", [](ZoneDef& z) { body(z).spin_period_s = 299.9; },
            "zone Test Reach: planet 100 spin period 299.9 must be 0 or 300 to 7200 s" },
        ZoneCase { "SeaLevelAboveOne", [](ZoneDef& z) { body(z).sea_level = 1.5f; },
            "zone Test Reach: planet 100 atmosphere and sea level must be 0 to 1" },
        ZoneCase { "BarrenWithAir", [](ZoneDef& z) { body(z, 1).atmosphere = 0.1f; },
            "zone Test Reach: barren planet 101 must be airless" },
        ZoneCase { "GasGiantWithSea", [](ZoneDef& z) {
                // A larger radius for the new class, with a depth of 3000 at a third of it. The
                // sea level of 0.2 is then the fault that gets reported.
                planet(z).radius = 9000;
                body(z) = { .planet_class = PlanetClass::GasGiant, .depth = 3000, .atmosphere = 1, .sea_level = 0.2f };
                // At the old distance of 10000 the moon, with radius 2000, would overlap the
                // giant's radius of 9000. At 12000 it stays clear, so the moon rule does not
                // interfere.
                planet(z, 1).pos = { 15000, 12000 };
            },
            "zone Test Reach: gas giant 100 needs atmosphere 1 and sea level 0" },
        ZoneCase { "RingsInnerTooSmall", [](ZoneDef& z) { body(z).rings = RingSpec { 1.2, 2 }; },
            "zone Test Reach: planet 100 rings need 1.3 <= inner < outer <= 2.5" },
        ZoneCase { "FootprintPastSystemBound", [](ZoneDef& z) { planet(z).pos = { 24001, 0 }; planet(z, 1).pos = { 24001, 10000 }; },
            "zone Test Reach: planet 100 footprint leaves the 30 km system bound" },
        ZoneCase { "MoonUnknownParent", [](ZoneDef& z) { body(z, 1).parent = 7; },
            "zone Test Reach: moon 101 names unknown parent 7" },
        ZoneCase { "MoonOfMoon", [](ZoneDef& z) { body(z).parent = 101; planet(z).radius = 2000; body(z).depth = 600; },
            "zone Test Reach: moon 100 orbits another moon" },
        ZoneCase { "MoonInsideParent", [](ZoneDef& z) { planet(z, 1).pos = { 15000, 6000 }; },
            "zone Test Reach: moon 101 must sit beside its parent's limb" },
        ZoneCase { "ApproachOutsideFootprint", [](ZoneDef& z) { planet(z).planet->landing_sites[0].approach_offset = { 6001, 0 }; },
            "zone Test Reach: planet 100 landing site 500 approach lies outside the footprint" },
        ZoneCase { "PlanetsTooClose", [](ZoneDef& z) {
                PlanetBodySpec b = terran_body();
                z.scenery.push_back(planet_entry(102, { -15000, 0 }, 6000, b));
                // This is the position that counts. The centres are 13999 apart and the radii take
                // 12000, leaving 1999, one short of the 2 km needed.
                z.scenery.back().pos = { 15000, -13999 };
            },
            "zone Test Reach: planets 100 and 102 footprints are closer than 2 km" }),
    [](const testing::TestParamInfo<ZoneCase>& info) { return std::string(info.param.name); });

// The counterpart to the failing cases: values exactly on a limit must be accepted, so a change
// from <= to < in a rule is noticed here.
TEST(ZoneRules, BoundaryValuesPass)
{
    // The spawn disc at 900 with radius 100 touches the safe circle at 1000. The moon sits at 2.2
    // * 6000 = 13200. Centres 14000 apart leave exactly 2000 between two footprints of 6000. A
    // spin of -300 passes, so the limit applies to the size and not the sign. With no safe circle
    // in the zone, the spawn point may lie anywhere, even at 1e6.
    std::vector<std::pair<const char*, std::function<void(ZoneDef&)>>> const cases {
        { "no safe circle", [](ZoneDef& z) { z.scenery[0].safe_radius = 0; z.scenery[0].station.reset(); z.spawn_point = { 1e6, 0 }; } },
        { "spawn disc touching", [](ZoneDef& z) { z.spawn_point = { 900, 0 }; } },
        { "dock radius equals safe radius", [](ZoneDef& z) { z.scenery[0].station->dock_radius = 1000; } },
        { "moon of radius 2500", [](ZoneDef& z) { planet(z, 1).radius = 2500; body(z, 1).depth = 700; } },
        { "spin -300 and 0", [](ZoneDef& z) { body(z).spin_period_s = -300; body(z, 1).spin_period_s = 0; } },
        { "tilt 25 with rings", [](ZoneDef& z) { body(z).rings = RingSpec { 1.3, 2 }; body(z).axial_tilt_deg = 25; } },
        { "tilt 30 without rings", [](ZoneDef& z) { body(z).axial_tilt_deg = 30; } },
        { "moon at 2.2 parent radii", [](ZoneDef& z) { planet(z, 1).pos = { 15000, 13200 }; } },
        { "footprints exactly 2 km apart", [](ZoneDef& z) { z.scenery.push_back(planet_entry(102, { 15000, -14000 }, 6000, terran_body())); } },
        { "nav keys differing by trailing space", [](ZoneDef& z) { z.nav_sites.push_back(z.nav_sites[0]); z.nav_sites[1].key += " "; } },
    };
    for (auto const& [name, mutate] : cases) {
        // A fresh zone for each case, so that mutations do not add up.
        ZoneDef zone = small_zone();
        mutate(zone);
        auto const result = validate_zone_def(zone, kit);
        EXPECT_TRUE(result) << name << ": " << result.error().one_line();
    }
}

TEST(ZoneExteriors, StationsGetProceduralIds)
{
    ZoneDef zone = small_zone();
    auto const civilian = resolve_zone_station_exteriors(zone.id, zone.scenery[0], kit);
    ASSERT_TRUE(civilian);
    // The seed is derived from the zone id 3 and the station id 1, so the same station gets the
    // same exterior on each load.
    station_exterior::Recipe const expected { station_exterior::derive_seed(0, 3, 1), station_exterior::Profile::Civilian };
    EXPECT_EQ(*civilian, expected.asset_id());

    // The flag changes the profile part of the id to occupied. Just the prefix is compared here,
    // not the seed.
    zone.scenery[0].station->alien_occupied = true;
    EXPECT_TRUE(resolve_zone_station_exteriors(zone.id, zone.scenery[0], kit)->starts_with("stations/procedural/v1/occupied/"));

    SceneryDef outpost = zone.scenery[0];
    // Removing the station block also removes the flag set above, so this entry resolves as an
    // outpost.
    outpost.station.reset();
    outpost.pos = { 7000, 9000 };
    // Without a station id, the identity comes from the bit patterns of the two coordinates.
    // Moving an outpost therefore changes its exterior.
    uint64_t const identity = station_exterior::derive_seed(std::bit_cast<uint64_t>(7000.0), std::bit_cast<uint64_t>(9000.0),
        0x6E6176706F737400);
    EXPECT_EQ(*resolve_zone_station_exteriors(zone.id, outpost, kit),
        (station_exterior::Recipe { station_exterior::derive_seed(0, 3, identity), station_exterior::Profile::Outpost }.asset_id()));

    SceneryDef kept = zone.scenery[0];
    // An entry that already names a procedural exterior keeps it, even though this copy is still
    // marked as occupied, which would otherwise select another profile.
    kept.prefab = "stations/procedural/v1/industrial/3f9a2c71d04e8b65";
    EXPECT_EQ(*resolve_zone_station_exteriors(zone.id, kept, kit), kept.prefab);
    // Scenery that is not a station keeps its prefab.
    EXPECT_EQ(*resolve_zone_station_exteriors(zone.id, zone.scenery[1], kit), "gates/ring");
}

TEST(ZoneExteriors, ShippedZonesLoad)
{
    // Reads the real zone files from the source tree, so a broken data file fails this test.
    auto const zones = load_zone_folder(std::filesystem::path(TERVANIX_SOURCE_DIR) / "data" / "zones", kit);
    ASSERT_TRUE(zones) << zones.error().multi_line();
    // Adding or removing a zone file means changing this number.
    EXPECT_EQ(zones->size(), 2u);
    for (ZoneDef const& zone : *zones) {
        for (SceneryDef const& entry : zone.scenery) {
            // The exterior is resolved during loading, so a station must already carry a
            // procedural id here, whatever its file says.
            if (entry.kind == SceneryKind::Station) {
                EXPECT_TRUE(entry.prefab.starts_with("stations/procedural/v1/")) << entry.prefab;
            }
        }
    }
}

TEST(ZoneExteriors, ReadingErrors)
{
    auto const missing = load_zone_file("/nonexistent/zone.ron", kit);
    ASSERT_FALSE(missing);
    // Errors from reading name the path, while text parsed from memory has no path to name.
    EXPECT_EQ(missing.error().message(), "reading /nonexistent/zone.ron");
    EXPECT_EQ(parse_zone_def("ZoneDef(", kit).error().message(), "parsing zone definition");
    EXPECT_EQ(load_zone_folder("/nonexistent", kit).error().message(), "reading /nonexistent");
}

TEST(PlanetNormalisation, Cases)
{
    PlanetBodySpec body { .planet_class = PlanetClass::Desert, .depth = tervanix::test::nan_d, .axial_tilt_deg = tervanix::test::nan_d,
        .spin_period_s = -10000, .atmosphere = std::numeric_limits<float>::quiet_NaN(), .sea_level = 0.7f,
        .rings = RingSpec { 1.2, 2 } };
    // Neither radius is usable, so both must give the same result.
    for (double const radius : { 0.0, tervanix::test::nan_d }) {
        PlanetBodySpec const n = normalize_planet_body(body, radius);
        EXPECT_EQ(n.depth, 350); // 0.35 of the 1000 m stand-in
        // The atmosphere was NaN and gets a fixed value for this class.
        EXPECT_EQ(n.atmosphere, 0.2f);
        // The size is limited to 7200 and the negative direction is kept.
        EXPECT_EQ(n.spin_period_s, -7200);
        // A Desert body loses its sea, although 0.7 lies within 0 to 1.
        EXPECT_EQ(n.sea_level, 0.0f);
        // The inner ring radius of 1.2 is under the minimum of 1.3, so the rings are dropped and
        // not widened.
        EXPECT_FALSE(n.rings);
        // A NaN tilt becomes 0. The lower limit of 5 degrees does not apply once the rings are
        // gone.
        EXPECT_EQ(n.axial_tilt_deg, 0);
    }
    body.spin_period_s = 100;
    body.planet_class = PlanetClass::Volcanic;
    body.sea_level = 0.9f;
    // A spin that is too short is raised to the minimum of 300, unlike in zone validation, which
    // rejects such a value.
    EXPECT_EQ(normalize_planet_body(body, 4000).spin_period_s, 300);
    EXPECT_EQ(normalize_planet_body(body, 4000).sea_level, 0.0f);

    // Kept rings clamp the tilt to 5..25. (Within these ranges sin(25 deg) x 2.5
    // stays below depth / R + 0.9 >= 1.1, so rings never rise above the plane.)
    PlanetBodySpec ringed { .planet_class = PlanetClass::Terran, .depth = 1200, .axial_tilt_deg = 40,
        .atmosphere = 0.8f, .sea_level = 0.5f, .rings = RingSpec { 1.3, 2.5 } };
    PlanetBodySpec const n = normalize_planet_body(ringed, 6000);
    // Rings of 1.3 to 2.5 lie exactly on both limits and are kept, which is what brings the tilt
    // of 40 down to 25.
    ASSERT_TRUE(n.rings);
    EXPECT_EQ(n.axial_tilt_deg, 25);
}

} // namespace
} // namespace tervanix::sim
