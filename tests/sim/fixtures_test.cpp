// One realistic text per game data file, read through its entry point and
// compared with the record it must give, every value spelled out: the ones
// written, the defaults of fields left out and the absent optional values.

#include "sim/drone_defs.h"
#include "sim/hull_defs.h"
#include "sim/resources_defs.h"
#include "sim/tech_defs.h"
#include "sim/weapon_defs.h"
#include "sim/zone_defs.h"

#include "game_data_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tervanix::sim {
namespace {

// The hull stats written in full, as the first hull of the fixture gives them.
HullStats const escort_stats { .max_speed = 150, .accel = 70, .drag = 1.2, .turn_rate = 2.6, .boost_mult = 1.8,
    .collision_radius = 16, .hull_hp = 900, .hull_regen = 2.5, .shield_hp = 600, .shield_regen = 12,
    .cargo_capacity = 80, .mining_range = 0, .mining_rate = 0, .repair_cost = 400, .warp_speed = 2400 };

// The first hull names its records and writes every field at its top level; the second uses bare
// parentheses, another field order and a field the expected record has no place for. Both styles
// stand in one list, so one call has to take either. Equality is exact, so a changed default shows
// up in the second hull or in the first one's second hardpoint.
TEST(Fixtures, Hulls)
{
    // The C++ raw string ends at the first closing parenthesis followed straight by a double
    // quote. A display name ending in "(II)" would therefore cut the text short and need a raw
    // string with its own delimiter. Whole numbers may stand for floating-point fields (accel:
    // 70), underscores split digits (64_000 is 64000), and trailing commas and both comment styles
    // occur.
    auto const hulls = read_ok(read_hulls_file(R"(
// Two hulls: one written in full with every record name, one that leaves
// out whatever may be left out and carries a field this reader does not know.
[
    HullDef(
        id: "corvette",
        prefab: "ships/corvette",
        display_name: "Corvette",
        stats: HullStats(max_speed: 150.0, accel: 70, drag: 1.2, turn_rate: 2.6, boost_mult: 1.8,
            collision_radius: 16.0, hull_hp: 900.0, hull_regen: 2.5, shield_hp: 600.0, shield_regen: 12.0,
            cargo_capacity: 80.0, mining_range: 0.0, mining_rate: 0.0, repair_cost: 400.0, warp_speed: 2400.0),
        hardpoints: [
            HardpointDef(name: "spine", local_pos: (0.0, 0.0), local_yaw_deg: 0.0, yaw_limits_deg: (-180.0, 180.0),
                default_weapon: "seeker_rack", mount_height: 2.6, mount_scale: 1.2),
            HardpointDef(name: "port_bow", local_pos: (9.0, 3.0), local_yaw_deg: 10.0, yaw_limits_deg: (-60, 100),
                default_weapon: "pulse_laser",),
        ],
        drone_bay: Some(DroneBayDef(drone: "guard_drone", capacity: 4, max_active: 2, launch_offset: (-6.0, 0.5),
            launch_spacing: 5.0)),
        colors: ["graphite", "crimson"],
        build: BuildCost(credits: 64_000, resources: [("alloy_plate", 40.0), ("electronics", 18)]),
    ),
    /* the minimal hull */
    (
        colors: [],
        hardpoints: [],
        stats: (max_speed: 90, accel: 30, drag: 1, turn_rate: 1.5, boost_mult: 1.5, collision_radius: 12,
            hull_hp: 500, hull_regen: 1, cargo_capacity: 100, mining_range: 350, mining_rate: 6),
        paint_scheme: Livery(base: "ochre", trims: [(1, 2), (3, 4)]),
        display_name: r#"Scout "Mk II""#,
        drone_bay: None,
        prefab: "ships/scout",
        id: "scout",
    ),
]
)"));
    // The spine writes its mount_height and mount_scale while port_bow leaves both out, so the
    // second hardpoint shows the defaults 0 and 1. The stats come from escort_stats, whose values
    // have to stay in step with the text of this hull.
    HullDef const corvette {
        .id = "corvette",
        .prefab = "ships/corvette",
        .display_name = "Corvette",
        .stats = escort_stats,
        .hardpoints = {
            { .name = "spine", .local_pos = { 0, 0 }, .local_yaw_deg = 0, .yaw_limits_deg = { -180, 180 },
                .default_weapon = "seeker_rack", .mount_height = 2.6, .mount_scale = 1.2 },
            { .name = "port_bow", .local_pos = { 9, 3 }, .local_yaw_deg = 10, .yaw_limits_deg = { -60, 100 },
                .default_weapon = "pulse_laser", .mount_height = 0, .mount_scale = 1 },
        },
        .drone_bay = DroneBayDef { .drone = "guard_drone", .capacity = 4, .max_active = 2,
            .launch_offset = { -6, 0.5 }, .launch_spacing = 5 },
        .colors = { "graphite", "crimson" },
        .build = { .credits = 64000, .resources = { { "alloy_plate", 40 }, { "electronics", 18 } } },
    };
    // Designated initialisers must follow the order in which the struct declares its members, so
    // the shuffled order of the text cannot be copied here. Left out there, shield_hp,
    // shield_regen and repair_cost come out 0, warp_speed 2000 and build empty. The r#"..."# form
    // takes no escapes, so the quotes round Mk II arrive as they are. paint_scheme has to be
    // passed over whole, its nested record and pairs included, before display_name can be read.
    HullDef const scout {
        .id = "scout",
        .prefab = "ships/scout",
        .display_name = "Scout \"Mk II\"",
        .stats = { .max_speed = 90, .accel = 30, .drag = 1, .turn_rate = 1.5, .boost_mult = 1.5,
            .collision_radius = 12, .hull_hp = 500, .hull_regen = 1, .shield_hp = 0, .shield_regen = 0,
            .cargo_capacity = 100, .mining_range = 350, .mining_rate = 6, .repair_cost = 0, .warp_speed = 2000 },
        .hardpoints = {},
        .drone_bay = std::nullopt,
        .colors = {},
        .build = { .credits = 0, .resources = {} },
    };
    // ASSERT ends the test on a wrong count; EXPECT would go on and index past the end of the
    // vector below, which is undefined behaviour.
    ASSERT_EQ(hulls.size(), 2u);
    EXPECT_EQ(hulls[0], corvette);
    EXPECT_EQ(hulls[1], scout);
}

// The kind field is a choice between records: the name before the parenthesis, Laser or Launcher,
// decides which fields may follow. One weapon of each is read, so both choices are covered.
TEST(Fixtures, Weapons)
{
    // The launcher writes missile, reload_s and magazine in another order than the C++ record and
    // adds tracer, which the expected Launcher does not hold. An unfamiliar field is thus passed
    // over inside a chosen kind too, not just at the top of a definition.
    auto const weapons = read_ok(read_weapons_file(R"(
[
    WeaponDef(id: "mining_laser", prefab: "weapons/mining_laser", kind: Laser(range: 450.0, dps: 12.0),
        slew_rate_deg: 90.0),
    WeaponDef(
        id: "seeker_rack",
        prefab: "weapons/seeker_rack",
        kind: Launcher(missile: "seeker", reload_s: 6.5, magazine: 4, tracer: "blue"),
        slew_rate_deg: 60.0,
        barrel_pivot: (0.0, -0.25, 0.3),
        barrel_pitch_deg: -4.5,
    ),
]
)"));
    ASSERT_EQ(weapons.size(), 2u);
    // The outer parentheses are for the macro: the preprocessor splits arguments at commas that
    // only braces enclose, so without them EXPECT_EQ would see many arguments. The laser leaves
    // out barrel_pivot and barrel_pitch_deg and gets zeros for both.
    EXPECT_EQ(weapons[0],
        (WeaponDef { .id = "mining_laser", .prefab = "weapons/mining_laser", .kind = Laser { .range = 450, .dps = 12 },
            .slew_rate_deg = 90, .barrel_pivot = { 0, 0, 0 }, .barrel_pitch_deg = 0 }));
    // Comparing kind checks the choice as well as its values, so a Laser in this place would fail.
    // The negative pivot and pitch show that signs are kept.
    EXPECT_EQ(weapons[1],
        (WeaponDef { .id = "seeker_rack", .prefab = "weapons/seeker_rack",
            .kind = Launcher { .magazine = 4, .reload_s = 6.5, .missile = "seeker" }, .slew_rate_deg = 60,
            .barrel_pivot = { 0, -0.25, 0.3 }, .barrel_pitch_deg = -4.5 }));
}

// The list is wrapped in things that are not data: an attribute line before the opening bracket
// and a comment after the closing one. The reader has to step over both without taking either for
// a record or for stray text.
TEST(Fixtures, Missiles)
{
    auto const missiles = read_ok(read_missiles_file(R"(
#![type = "Vec<MissileDef>"]
[
    MissileDef(id: "seeker", prefab: "missiles/seeker", speed: 320, turn_rate: 2.4, lifetime_s: 8, damage: 60,
        collision_radius: 3.5),
    MissileDef(id: "torpedo", prefab: "missiles/torpedo", speed: 1.8e2, turn_rate: 0.9, lifetime_s: 20.0,
        damage: 260.0, collision_radius: 6.0, visual_scale: 1.6,),
] // end of the list
)"));
    ASSERT_EQ(missiles.size(), 2u);
    // visual_scale is not written for this missile and comes out 1, so a missile keeps its size
    // unless the text says otherwise.
    EXPECT_EQ(missiles[0],
        (MissileDef { .id = "seeker", .prefab = "missiles/seeker", .speed = 320, .turn_rate = 2.4, .lifetime_s = 8,
            .damage = 60, .collision_radius = 3.5, .visual_scale = 1 }));
    // The exponent form 1.8e2 reads as 180. visual_scale is written here, so 1.6 replaces the
    // default seen in the first missile.
    EXPECT_EQ(missiles[1],
        (MissileDef { .id = "torpedo", .prefab = "missiles/torpedo", .speed = 180, .turn_rate = 0.9, .lifetime_s = 20,
            .damage = 260, .collision_radius = 6, .visual_scale = 1.6 }));
}

// A drone embeds the HullStats and HardpointDef records that hulls use, the hardpoint as a single
// value and not in a list, so their defaults must hold in this place as well. The four distances
// from orbit_radius to leash_range open the first record and close the second, which shows that
// order does not matter.
TEST(Fixtures, Drones)
{
    auto const drones = read_ok(read_drones_file(R"(
[
    DroneDef(
        leash_range: 1500.0,
        engage_range: 600.0,
        standoff_range: 250.0,
        orbit_radius: 60.0,
        id: "guard_drone",
        display_name: "Guard Drone",
        prefab: "drones/guard",
        stats: HullStats(max_speed: 140.0, accel: 90.0, drag: 1.5, turn_rate: 3.2, boost_mult: 1.3,
            collision_radius: 2.5, hull_hp: 80.0, hull_regen: 0.5, shield_hp: 30.0, cargo_capacity: 0.0,
            mining_range: 0.0, mining_rate: 0.0),
        hardpoint: HardpointDef(name: "zapper", local_pos: (0.8, 0.0), local_yaw_deg: 0.0,
            yaw_limits_deg: (-180.0, 180.0), default_weapon: "drone_zapper", mount_scale: 0.5),
    ),
    DroneDef(
        id: "mining_drone", display_name: "Mining Drone", prefab: "drones/miner", visual_scale: 1.2,
        build: BuildCost(credits: -5, resources: [("iron_ore", 20.0)]),
        stats: HullStats(max_speed: 90.0, accel: 40.0, drag: 1.0, turn_rate: 2.0, boost_mult: 1.2,
            collision_radius: 3.0, hull_hp: 120.0, hull_regen: 0.5, cargo_capacity: 20.0, mining_range: 300.0,
            mining_rate: 4.0, warp_speed: 1500.0),
        hardpoint: HardpointDef(name: "drill", local_pos: (1.2, 0.0), local_yaw_deg: 0.0,
            yaw_limits_deg: (-45.0, 45.0), default_weapon: "mining_laser"),
        orbit_radius: 40.0, standoff_range: 120.0, engage_range: 350.0, leash_range: 2000.0,
    ),
]
)"));
    // Not written for the guard: visual_scale gives 1, build gives 0 credits and no resources, and
    // within the stats shield_regen and repair_cost give 0 and warp_speed 2000. mount_scale is
    // written as 0.5 while mount_height is left out and gives 0, so each hardpoint default stands
    // on its own.
    DroneDef const guard {
        .id = "guard_drone",
        .display_name = "Guard Drone",
        .prefab = "drones/guard",
        .visual_scale = 1,
        .stats = { .max_speed = 140, .accel = 90, .drag = 1.5, .turn_rate = 3.2, .boost_mult = 1.3,
            .collision_radius = 2.5, .hull_hp = 80, .hull_regen = 0.5, .shield_hp = 30, .shield_regen = 0,
            .cargo_capacity = 0, .mining_range = 0, .mining_rate = 0, .repair_cost = 0, .warp_speed = 2000 },
        .hardpoint = { .name = "zapper", .local_pos = { 0.8, 0 }, .local_yaw_deg = 0, .yaw_limits_deg = { -180, 180 },
            .default_weapon = "drone_zapper", .mount_height = 0, .mount_scale = 0.5 },
        .build = { .credits = 0, .resources = {} },
        .orbit_radius = 60,
        .standoff_range = 250,
        .engage_range = 600,
        .leash_range = 1500,
    };
    // Negative credits read; refusing them is the catalogue's rule.
    DroneDef const miner {
        .id = "mining_drone",
        .display_name = "Mining Drone",
        .prefab = "drones/miner",
        .visual_scale = 1.2,
        .stats = { .max_speed = 90, .accel = 40, .drag = 1, .turn_rate = 2, .boost_mult = 1.2, .collision_radius = 3,
            .hull_hp = 120, .hull_regen = 0.5, .shield_hp = 0, .shield_regen = 0, .cargo_capacity = 20,
            .mining_range = 300, .mining_rate = 4, .repair_cost = 0, .warp_speed = 1500 },
        .hardpoint = { .name = "drill", .local_pos = { 1.2, 0 }, .local_yaw_deg = 0, .yaw_limits_deg = { -45, 45 },
            .default_weapon = "mining_laser", .mount_height = 0, .mount_scale = 1 },
        .build = { .credits = -5, .resources = { { "iron_ore", 20 } } },
        .orbit_radius = 40,
        .standoff_range = 120,
        .engage_range = 350,
        .leash_range = 2000,
    };
    // The records keep the order of the text, so the guard has to be at index 0 and the miner at
    // 1.
    ASSERT_EQ(drones.size(), 2u);
    EXPECT_EQ(drones[0], guard);
    // The miner writes warp_speed, so 1500 stands in place of the 2000 the guard gets, while its
    // unwritten shield values and repair cost stay 0.
    EXPECT_EQ(drones[1], miner);
}

// The text is one record holding two lists, not a list of records like the hull, weapon, missile
// and drone texts. Its second deposit drops the record name and shuffles the fields, while the
// first is written in full.
TEST(Fixtures, Resources)
{
    // Deposits before kinds; kinds keep their order, which numbers them.
    auto const resources = read_ok(read_resources_file(R"(
ResourcesDef(
    deposits: [
        DepositDef(prefab: "asteroids/iron_rock_a", kind: "iron_ore", units_per_m: 0.8),
        (kind: "Iron_Ore", units_per_m: 0, prefab: "asteroids/odd_rock"),
    ],
    kinds: [
        ResourceKindDef(id: "iron_ore", display: "Iron Ore", price: 12, buy_price: Some(15), color: (0.55, 0.42, 0.36)),
        ResourceKindDef(id: "silicate", display: "Silicate", price: 6, buy_price: None, color: (1, 0, 0)),
        ResourceKindDef(id: "xenon", display: "Xenon", price: -9_223_372_036_854_775_808, color: (0.5, 0.25, 1.0),
            rarity: 3),
    ],
)
)"));
    // buy_price comes in three forms: Some(15) gives 15, while None and leaving it out both give
    // nullopt. The xenon price is the lowest int64_t, -2^63; reading its digits as a positive
    // int64_t and negating afterwards would overflow, since the highest is 2^63 - 1. The colours
    // are floats compared without tolerance, so 0.55 must arrive as the float nearest to it.
    ResourcesDef const expected {
        .kinds = {
            { .id = "iron_ore", .display = "Iron Ore", .price = 12, .buy_price = 15, .color = { 0.55f, 0.42f, 0.36f } },
            { .id = "silicate", .display = "Silicate", .price = 6, .buy_price = std::nullopt, .color = { 1, 0, 0 } },
            { .id = "xenon", .display = "Xenon", .price = std::numeric_limits<int64_t>::min(),
                .buy_price = std::nullopt, .color = { 0.5f, 0.25f, 1 } },
        },
        .deposits = {
            { .prefab = "asteroids/iron_rock_a", .kind = "iron_ore", .units_per_m = 0.8 },
            { .prefab = "asteroids/odd_rock", .kind = "Iron_Ore", .units_per_m = 0 },
        },
    };
    // The deposit kind "Iron_Ore" matches no kind id letter for letter, and one units_per_m is 0.
    // The reader carries both as written, with no change of case and no check against the kinds.
    // The rarity of xenon leaves no trace.
    EXPECT_EQ(resources, expected);
}

// A catalogue nests trees, nodes, prerequisites and effects, and each effect is a choice between
// records like the kind of a weapon. Tree ids, stats and the discount's kind are bare names in the
// text that must become the matching enum values.
TEST(Fixtures, TechTree)
{
    // Several numbers sit near the edge of an integer type: 4_000_000_000 is above the int32_t
    // maximum of 2147483647 but fits 32 unsigned bits, 65535 is the highest 16-bit and 255 the
    // highest 8-bit unsigned value. An empty rank_costs list and a prerequisite on the node
    // "other", which no tree here defines, are read without complaint.
    auto const catalog = read_ok(read_tech_catalog_text(R"(
TechCatalog(
    version: 3,
    always_unlocked_hulls: ["skiff"],
    trees: [
        TechTreeDef(id: Exploration, display_name: "Exploration", nodes: [
            TechNodeDef(
                id: "thruster_tuning",
                display_name: "Thruster Tuning",
                description: "Retuned injectors.",
                rank_costs: [1, 2, 3],
                effects: [HullPercent(stat: MaxSpeed, basis_points: 300)],
            ),
            TechNodeDef(
                effects: [HullPercent(basis_points: -150, stat: Drag), HullPercent(stat: WarpSpeed, basis_points: 750)],
                prerequisites: [TechPrerequisite(node: "thruster_tuning", rank: 2), (rank: 1, node: "other")],
                min_tree_points: 4_000_000_000,
                rank_costs: [3, 4],
                description: "Denser coil.",
                display_name: "Warp Coil",
                id: "warp_coil",
            ),
        ]),
        TechTreeDef(id: Crafting, display_name: "Crafting", nodes: [
            TechNodeDef(id: "corvette_blueprints", display_name: "Corvette Blueprints", description: "Plans.",
                rank_costs: [4],
                effects: [UnlockHull(hull: "corvette"), BuildDiscount(kind: Resources, basis_points: 65535)]),
        ]),
        TechTreeDef(id: Combat, display_name: "Combat", nodes: [
            TechNodeDef(id: "guidance", display_name: "Guidance", description: "Seekers.", rank_costs: [],
                effects: [WeaponPercent(stat: MissileDamage, basis_points: 400, note: "x"),
                    LauncherMagazine(rounds: 255)]),
        ]),
    ],
)
)"));
    // planned_hulls and stacking are not in the text, so the list is empty and the caps take their
    // defaults. Those caps are not applied while reading: the discount of 65535 is far above
    // max_build_discount_basis_points at 2500, and 255 rounds are above
    // max_launcher_magazine_bonus at 2, yet both come out as written. Trees, nodes and effects
    // keep the order of the text.
    TechCatalog const expected {
        .always_unlocked_hulls = { "skiff" },
        .planned_hulls = {},
        .stacking = { .min_percent_basis_points = -2500, .max_percent_basis_points = 2500,
            .max_build_discount_basis_points = 2500, .max_launcher_magazine_bonus = 2 },
        .trees = {
            { .id = TechTreeId::Exploration, .display_name = "Exploration", .nodes = {
                { .id = "thruster_tuning", .display_name = "Thruster Tuning", .description = "Retuned injectors.",
                    .rank_costs = { 1, 2, 3 }, .min_tree_points = 0, .prerequisites = {},
                    .effects = { HullPercent { .stat = HullTechStat::MaxSpeed, .basis_points = 300 } } },
                { .id = "warp_coil", .display_name = "Warp Coil", .description = "Denser coil.", .rank_costs = { 3, 4 },
                    .min_tree_points = 4'000'000'000u,
                    .prerequisites = { { .node = "thruster_tuning", .rank = 2 }, { .node = "other", .rank = 1 } },
                    .effects = { HullPercent { .stat = HullTechStat::Drag, .basis_points = -150 },
                        HullPercent { .stat = HullTechStat::WarpSpeed, .basis_points = 750 } } },
            } },
            { .id = TechTreeId::Crafting, .display_name = "Crafting", .nodes = {
                { .id = "corvette_blueprints", .display_name = "Corvette Blueprints", .description = "Plans.",
                    .rank_costs = { 4 }, .min_tree_points = 0, .prerequisites = {},
                    .effects = { UnlockHull { .hull = "corvette" },
                        BuildDiscount { .kind = BuildCostKind::Resources, .basis_points = 65535 } } },
            } },
            { .id = TechTreeId::Combat, .display_name = "Combat", .nodes = {
                { .id = "guidance", .display_name = "Guidance", .description = "Seekers.", .rank_costs = {},
                    .min_tree_points = 0, .prerequisites = {},
                    .effects = { WeaponPercent { .stat = WeaponTechStat::MissileDamage, .basis_points = 400 },
                        LauncherMagazine { .rounds = 255 } } },
            } },
        },
    };
    // The note inside WeaponPercent is passed over, and the version of the text appears among none
    // of the expected values.
    EXPECT_EQ(catalog, expected);

    // An empty record is a whole catalogue: no hulls listed, no trees, the
    // default caps. Written caps replace them.
    EXPECT_EQ(read_ok(read_tech_catalog_text("TechCatalog()")), TechCatalog {});
    // Even the outermost record may drop its name. The positional values are the minimum percent,
    // the maximum percent, the build discount and the magazine bonus, in the order spelled out in
    // the expected catalogue above.
    EXPECT_EQ(read_ok(read_tech_catalog_text("()")).stacking, (TechStackingRules { -2500, 2500, 2500, 2 }));
    // Caps written in another order still land in their own members: max_launcher_magazine_bonus:
    // 1 comes first in the text and last in the expected values. The minimum is the lowest
    // int32_t, and it is read as it stands.
    EXPECT_EQ(read_ok(read_tech_catalog_text("(stacking: (max_launcher_magazine_bonus: 1, min_percent_basis_points: "
                                             "-2147483648, max_percent_basis_points: 0, "
                                             "max_build_discount_basis_points: 9999))"))
                  .stacking,
        (TechStackingRules { std::numeric_limits<int32_t>::min(), 0, 9999, 1 }));
}

// The zone is checked piece by piece and not against one expected ZoneDef, because a gas cloud
// holds a NaN capacity and NaN equals nothing, itself included. Comparing the whole record would
// fail even on a perfect reading. A field added to this text therefore needs its own check below.
TEST(Fixtures, Zone)
{
    // The scenery entries carry the optional part that goes with their kind: station, gate, planet
    // or resource_key. Some(...) wraps optional values and may nest, as in planet, body and rings.
    // Numbers also come as inf, NaN, hexadecimal and integers at the top of their type.
    auto const zone = read_ok(read_zone_def_text(R"(
// A small system with one of everything.
ZoneDef(
    id: 4294967295,
    name: "Kharon Drift",
    skybox: "skybox/kharon_drift",
    star: StarDef(direction: (0.62, -0.2, 0.76), color: (1, 0.78, 0.6), intensity: inf),
    spawn_point: (-1200.0, 600.0),
    spawn_radius: 250.0,
    scenery: [
        SceneryDef(kind: Station, prefab: "structures/drift_harbor", pos: (-1500.0, 800.0), heading_deg: 200.0,
            radius: 160.0, scale: 1.0, safe_radius: 2200.0,
            station: Some(StationSpec(id: 18446744073709551615, display: "Drift Harbor", dock_radius: 400.0))),
        SceneryDef(kind: Gate, prefab: "gates/jump_gate", pos: (-11000.0, 2500.0), heading_deg: 270.0, radius: 120.0,
            scale: 1.0, gate: Some(GateSpec(id: 201, display: "Gate to Vesta Reach", to: 101, jump_radius: 400.0))),
        SceneryDef(kind: Planet, prefab: "planets/body", pos: (4000.0, 15000.0), heading_deg: 110.0,
            radius: 5500.0, scale: 1.0,
            planet: Some(PlanetSpec(
                id: 603,
                display: "Kharon",
                landing_sites: [LandingSiteSpec(
                    region: 6031,
                    display: "Dune Sea Outpost",
                    scene: "surface/kharon_dunes",
                    collision: "surface/kharon_dunes_collision",
                    spawn: SurfacePoseSpec(pos: (5.0, 0.0, 5.0), yaw_deg: 30.0),
                    parked_ship: (yaw_deg: 120.0, pos: (-20.0, 0.0, 35.0)),
                    approach_offset: (4500.0, 0.0),
                    takeoff_offset: (4000.0, 2500.0),
                )],
                body: Some(PlanetBodySpec(class: Desert, seed: 0xdead_5a4d, depth: 1650.0, axial_tilt_deg: 24.0,
                    spin_period_s: -5400.0, atmosphere: 0.3, sea_level: 0.0,
                    rings: Some(RingSpec(inner: 1.4, outer: 2.0)))),
            ))),
        SceneryDef(kind: Planet, prefab: "planets/body", pos: (12000.0, 15000.0), heading_deg: 0.0, radius: 1200.0,
            scale: 1.0, planet: Some(PlanetSpec(id: 604, display: "Nix", body: Some(PlanetBodySpec(class: Ice,
                seed: 604, depth: 480.0, axial_tilt_deg: 2.0, spin_period_s: 0, atmosphere: 1.5, sea_level: 0.0,
                rings: None, parent: Some(603)))))),
        SceneryDef(resource_key: Some("titanium"), kind: Asteroid, prefab: "asteroids/titanium_rock",
            pos: (3000.0, -2500.0), heading_deg: 33.0, radius: 80.0, scale: 1.6, legacy_id: 77),
        SceneryDef(kind: GasCloud, prefab: "clouds/xenon_bloom", pos: (-4000.0, -5000.0), heading_deg: 0.0,
            radius: 1800.0, scale: 1.0, planet: None),
    ],
    nav_sites: [
        NavSiteSpec(arrive_radius: 450.0, radius: 180.0, pos: (-1000.0, 400.0), display: "Harbor Approach",
            key: "harbor_approach"),
    ],
    asteroid_fields: [
        AsteroidFieldDef(center: (3500.0, -3000.0), radius: 1800.0, count: 90, seed: 2002,
            prefabs: ["asteroids/titanium_rock", "asteroids/iron_rock_b"], radius_range: (25, 110)),
        AsteroidFieldDef(key: Some("reef"), name: Some("Reef"), center: (0, 0), radius: 10, count: 0, seed: 1,
            prefabs: [], radius_range: (1, 2), respawn_s: 0),
    ],
    gas_clouds: [
        GasCloudDef(key: Some("xenon_bloom"), name: None, pos: (-4000.0, -5000.0), radius: 1800.0, kind: "",
            capacity: NaN, regrow_per_s: 2.0),
    ],
)
)"));
    // 4294967295 is 2^32 - 1, the highest 32-bit unsigned value; a signed 32-bit step on the way
    // would lose it.
    EXPECT_EQ(zone.id, 4294967295u);
    EXPECT_EQ(zone.name, "Kharon Drift");
    EXPECT_EQ(zone.skybox, "skybox/kharon_drift");
    EXPECT_EQ(zone.star.direction, (std::array<double, 3> { 0.62, -0.2, 0.76 }));
    // The direction is held in doubles but the colour in floats, hence the two array types; 0.78f
    // is the float that 0.78 in the text has to round to.
    EXPECT_EQ(zone.star.color, (std::array<float, 3> { 1, 0.78f, 0.6f }));
    // The word inf counts as a number and gives infinity; the reader does not insist on finite
    // values.
    EXPECT_EQ(zone.star.intensity, std::numeric_limits<float>::infinity());
    EXPECT_EQ(zone.spawn_point, (std::array<double, 2> { -1200, 600 }));
    EXPECT_EQ(zone.spawn_radius, 250);
    ASSERT_EQ(zone.nav_sites.size(), 1u);
    // The text writes the five fields of this site in exactly the reverse order.
    EXPECT_EQ(zone.nav_sites[0],
        (NavSiteSpec { .key = "harbor_approach", .display = "Harbor Approach", .pos = { -1000, 400 }, .radius = 180,
            .arrive_radius = 450 }));

    // The checks below index up to 5, so a shorter list has to end the test here.
    ASSERT_EQ(zone.scenery.size(), 6u);
    // The station id is 2^64 - 1. A double has 53 significant bits and would round it to 2^64, so
    // the id has to stay an integer all the way. alien_occupied is not written and comes out
    // false.
    EXPECT_EQ(zone.scenery[0],
        (SceneryDef { .resource_key = std::nullopt, .kind = SceneryKind::Station, .prefab = "structures/drift_harbor",
            .pos = { -1500, 800 }, .heading_deg = 200, .radius = 160, .scale = 1, .safe_radius = 2200,
            .station = StationSpec { .id = 18446744073709551615u, .display = "Drift Harbor", .dock_radius = 400,
                .alien_occupied = false },
            .gate = std::nullopt, .planet = std::nullopt }));
    // No safe_radius is written for the gate, which gives 0. Its destination 101 belongs to no
    // gate in this text and is carried as a plain number.
    EXPECT_EQ(zone.scenery[1],
        (SceneryDef { .resource_key = std::nullopt, .kind = SceneryKind::Gate, .prefab = "gates/jump_gate",
            .pos = { -11000, 2500 }, .heading_deg = 270, .radius = 120, .scale = 1, .safe_radius = 0,
            .station = std::nullopt,
            .gate = GateSpec { .id = 201, .display = "Gate to Vesta Reach", .to = 101, .jump_radius = 400 },
            .planet = std::nullopt }));
    // The text's class becomes planet_class, since class is a reserved word in C++. The seed
    // 0xdead_5a4d is hexadecimal with a digit separator, 3735902797 in decimal and so above the
    // int32_t maximum. parked_ship is written with bare parentheses and the yaw first, and the
    // negative spin_period_s keeps its sign. The doubled braces of landing_sites are the list and
    // its one site.
    PlanetSpec const kharon {
        .id = 603,
        .display = "Kharon",
        .landing_sites = { {
            .region = 6031,
            .display = "Dune Sea Outpost",
            .scene = "surface/kharon_dunes",
            .collision = "surface/kharon_dunes_collision",
            .spawn = { .pos = { 5, 0, 5 }, .yaw_deg = 30 },
            .parked_ship = { .pos = { -20, 0, 35 }, .yaw_deg = 120 },
            .approach_offset = { 4500, 0 },
            .takeoff_offset = { 4000, 2500 },
        } },
        .body = PlanetBodySpec { .planet_class = PlanetClass::Desert, .seed = 0xdead5a4d, .depth = 1650,
            .axial_tilt_deg = 24, .spin_period_s = -5400, .atmosphere = 0.3f, .sea_level = 0,
            .rings = RingSpec { .inner = 1.4, .outer = 2.0 }, .parent = std::nullopt },
    };
    EXPECT_EQ(zone.scenery[2].kind, SceneryKind::Planet);
    // An optional equals a plain value only when it holds one, so this fails on a missing planet
    // too.
    EXPECT_EQ(zone.scenery[2].planet, kharon);
    // Values outside the zone rules' ranges read as written.
    EXPECT_EQ(zone.scenery[3].planet,
        (PlanetSpec { .id = 604, .display = "Nix", .landing_sites = {},
            .body = PlanetBodySpec { .planet_class = PlanetClass::Ice, .seed = 604, .depth = 480,
                .axial_tilt_deg = 2, .spin_period_s = 0, .atmosphere = 1.5f, .sea_level = 0,
                .rings = std::nullopt, .parent = 603 } }));
    // station, gate and planet are not named here: members left out of a designated initialiser
    // take their defaults, which must match the empty values the reader gives. legacy_id is passed
    // over.
    EXPECT_EQ(zone.scenery[4],
        (SceneryDef { .resource_key = "titanium", .kind = SceneryKind::Asteroid, .prefab = "asteroids/titanium_rock",
            .pos = { 3000, -2500 }, .heading_deg = 33, .radius = 80, .scale = 1.6, .safe_radius = 0 }));
    // planet is written as None while station, gate and resource_key are simply left out; both
    // ways must give the same empty value.
    EXPECT_EQ(zone.scenery[5],
        (SceneryDef { .kind = SceneryKind::GasCloud, .prefab = "clouds/xenon_bloom", .pos = { -4000, -5000 },
            .heading_deg = 0, .radius = 1800, .scale = 1 }));

    ASSERT_EQ(zone.asteroid_fields.size(), 2u);
    // respawn_s is not written for this field and comes out 300; key and name are left out as well
    // and stay empty.
    EXPECT_EQ(zone.asteroid_fields[0],
        (AsteroidFieldDef { .key = std::nullopt, .name = std::nullopt, .center = { 3500, -3000 }, .radius = 1800,
            .count = 90, .seed = 2002, .prefabs = { "asteroids/titanium_rock", "asteroids/iron_rock_b" },
            .radius_range = { 25, 110 }, .respawn_s = 300 }));
    // A written 0 is a value and not a missing field: respawn_s stays 0 here and does not turn
    // into 300. A count of 0 with an empty prefabs list is read as it stands.
    EXPECT_EQ(zone.asteroid_fields[1],
        (AsteroidFieldDef { .key = "reef", .name = "Reef", .center = { 0, 0 }, .radius = 10, .count = 0, .seed = 1,
            .prefabs = {}, .radius_range = { 1, 2 }, .respawn_s = 0 }));

    // Gas clouds are carried as read, a NaN capacity and an empty kind included.
    ASSERT_EQ(zone.gas_clouds.size(), 1u);
    // The cloud is compared member by member so that its NaN can be tested apart from the rest.
    GasCloudDef const& cloud = zone.gas_clouds[0];
    EXPECT_EQ(cloud.key, "xenon_bloom");
    // key is written as Some and name as None, so the two optional strings of one record must not
    // be mixed up.
    EXPECT_EQ(cloud.name, std::nullopt);
    EXPECT_EQ(cloud.pos, (std::array<double, 2> { -4000, -5000 }));
    EXPECT_EQ(cloud.radius, 1800);
    EXPECT_EQ(cloud.kind, "");
    // EXPECT_EQ could not pass here, as NaN == NaN is false.
    EXPECT_TRUE(std::isnan(cloud.capacity));
    EXPECT_EQ(cloud.regrow_per_s, 2);
}

TEST(Fixtures, SmallestZone)
{
    // The lists that may be left out read empty; the required ones may be empty.
    auto const zone = read_ok(read_zone_def_text("(id: 0, name: \"Void\", skybox: \"\", star: (direction: (0, 0, 1), "
                                                 "color: (1, 1, 1), intensity: 1), spawn_point: (0, 0), "
                                                 "spawn_radius: 0, scenery: [], asteroid_fields: [])"));
    // With no NaN in the text one comparison covers the whole record, unlike in the test above.
    // nav_sites and gas_clouds are left out while scenery and asteroid_fields are written empty,
    // and all four must come out alike. An id and a spawn radius of 0 are accepted.
    EXPECT_EQ(zone,
        (ZoneDef { .id = 0, .name = "Void", .skybox = "", .star = { .direction = { 0, 0, 1 }, .color = { 1, 1, 1 },
            .intensity = 1 }, .spawn_point = { 0, 0 }, .spawn_radius = 0, .scenery = {}, .nav_sites = {},
            .asteroid_fields = {}, .gas_clouds = {} }));
}

} // namespace
} // namespace tervanix::sim
