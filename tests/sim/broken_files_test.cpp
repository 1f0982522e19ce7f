// Broken files, family by family: each row is a text and the exact error
// chain that reading it gives, the file's context line over the RON
// reader's message with its position.

#include "sim/drone_defs.h"
#include "sim/hull_defs.h"
#include "sim/resources_defs.h"
#include "sim/tech_defs.h"
#include "sim/weapon_defs.h"
#include "sim/zone_defs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tervanix::sim {
namespace {

// Feeds malformed RON texts to the data readers and pins the exact wording and column of what
// comes back. For each family a test passes its reader and a table of rows to one shared helper,
// which reads row after row and carries on past a failure. Texts that are too deep are built by
// small functions, and the same builders serve both the rows at 129 levels and the separate limit
// test. The last test also covers accepted input: the spellings of an optional block and the
// extension each one needs.
struct Broken {
    std::string text;
    // Positions are line:column, counted from 1. A range ends one column past its last character:
    // in `[(speed: 320f32)]` the number fills columns 10 to 15 and is written 1:10-1:16. An error
    // at a single point has no second half.
    std::string error; // the positioned RON message under the context line
};

// A count of 0 gives an empty string, which nested_lists relies on: zero levels come out as a bare
// `0` with no brackets around it.
std::string repeat(std::string_view part, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += part;
    return out;
}

// A value that takes `levels` levels below the field that holds it: nested
// lists, each taking one level for its body and one for its element; the
// innermost holds a number only when `levels` is even.
std::string nested_lists(size_t levels)
{
    // Rounds up, because an odd count ends in an empty list, which has a body but no element. 124
    // levels make 62 lists around a `0`, two levels each; 125 make 63 lists with nothing inside,
    // the last adding just one level.
    size_t const lists = (levels + 1) / 2;
    return repeat("[", lists) + (levels % 2 == 0 ? "0" : "") + repeat("]", lists);
}

// Texts that reach exactly `levels` levels through an undeclared field. The
// field takes level 2 in a root record (the record's body is level 1) and
// level 4 in an element of a root list (list body, element, record body).
std::string deep_root_record(size_t levels) { return "(deep: " + nested_lists(levels - 2) + ")"; }
// The subtraction is unsigned, so `levels` must be at least 4 here and at least 2 in the function
// above. At 129 this text is 8 characters and then 63 opening brackets, the root record's is 7
// characters and then 64, so in both the last bracket stands in column 71.
std::string deep_list_element(size_t levels) { return "[(deep: " + nested_lists(levels - 4) + ")]"; }

// "ok", or the positioned RON message under the context line.
template<typename T>
std::string outcome(const Result<T>& result)
{
    // The context line is dropped and a value that was read is discarded, so results of different
    // types can be compared as plain strings.
    return result ? std::string("ok") : result.error().root_cause();
}

// What a text 129 levels deep gives; the helpers above put the 129th level
// at the same place in every family.
std::string const too_deep
    = "1:71-1:72: Exceeded the nesting limit of 128; raise `ReadSettings::nesting_limit` to read deeper documents";

// T is deduced from the reader's return type, so a call just names the reader. That works because
// `read` is a plain function pointer with exactly this signature.
template<typename T>
void expect_broken(Result<T> (*read)(std::string_view), std::string_view context, const std::vector<Broken>& cases)
{
    for (auto const& c : cases) {
        Result<T> const result = read(c.text);
        // A row that reads has no error to ask for, so it must leave the loop body before
        // `error()` is used. ADD_FAILURE records the failure without returning, and the remaining
        // rows still run.
        if (result) {
            ADD_FAILURE() << "read without error: " << c.text;
            continue;
        }
        // The chain must hold exactly two entries, the context first and the RON message second. A
        // reader that wraps its error in one more context line fails here on each row, even if the
        // RON message is unchanged.
        EXPECT_EQ(result.error().chain(), (std::vector<std::string> { std::string(context), c.error }))
            << "text: " << c.text;
    }
}

// The reader stops at the first error, and an inner record is finished before the record around
// it, so a row need only be right up to the point it tests. `[(build: (credits: 5))]` lacks `id`
// too, but the closing parenthesis of `BuildCost` at column 21 comes first, and `resources` is
// what gets named.
TEST(BrokenFiles, Hulls)
{
    // Ends without `mining_rate` on purpose. A missing field is reported at the record's closing
    // parenthesis: two characters in the row plus the 153 of this string give column 155, so any
    // edit to this text moves the expected position.
    std::string const stats = "stats: (max_speed: 1, accel: 1, drag: 1, turn_rate: 1, boost_mult: 1, "
                              "collision_radius: 1, hull_hp: 1, hull_regen: 1, cargo_capacity: 1, mining_range: 1)";
    // A tuple that is too short and one that is too long fail differently. Too short is a size
    // message at the closing parenthesis. Too long is a missing `)`: in `(1.0, 2.0, 3.0)` the
    // second comma still passes as a trailing one, so the error falls on the third value, at
    // column 39. The nesting row works through a field named `deep` that no record declares; its
    // value is still walked, and so still counts against the limit.
    expect_broken(read_hulls_file, "parsing hulls.ron",
        {
            // missing fields: the first in declared order, named with its own record
            { "[()]", "1:3: Unexpected missing field named `id` in `HullDef`" },
            { "[(id: \"a\", prefab: \"p\", display_name: \"A\", hardpoints: [], colors: [])]",
                "1:70: Unexpected missing field named `stats` in `HullDef`" },
            { "[(" + stats + ")]", "1:155: Unexpected missing field named `mining_rate` in `HullStats`" },
            { "[(hardpoints: [(name: \"a\", local_pos: (0, 0), local_yaw_deg: 0, yaw_limits_deg: (-1, 1))])]",
                "1:88: Unexpected missing field named `default_weapon` in `HardpointDef`" },
            { "[(build: (credits: 5))]", "1:21: Unexpected missing field named `resources` in `BuildCost`" },
            { "[(drone_bay: Some((drone: \"d\", max_active: 1)))]",
                "1:45: Unexpected missing field named `capacity` in `DroneBayDef`" },
            // duplicate fields, refused at the second name
            { "[HullDef(id: \"a\", prefab: \"p\", id: \"a\")]",
                "1:32-1:34: Unexpected duplicate field named `id` in `HullDef`" },
            { "[(drone_bay: None, drone_bay: None)]",
                "1:20-1:29: Unexpected duplicate field named `drone_bay` in `HullDef`" },
            // integer suffixes and bounds
            { "[(drone_bay: Some((drone: \"d\", capacity: 3u16, max_active: 1)))]",
                "1:42-1:46: Expected u8 but found 3u16 instead" },
            { "[(drone_bay: Some((drone: \"d\", capacity: 256, max_active: 1)))]",
                "1:42-1:45: Integer is out of bounds" },
            { "[(drone_bay: Some((drone: \"d\", capacity: 2, max_active: -1)))]",
                "1:57-1:59: Integer is out of bounds" },
            { "[(build: (credits: 5u64, resources: []))]",
                "1:20-1:24: Expected i64 but found 5u64 instead" },
            // tuples of the wrong size, range notation, brackets
            { "[(hardpoints: [(local_pos: (1.0))])]",
                "1:32: Expected a tuple of size 2 but found one element instead" },
            { "[(hardpoints: [(local_pos: (1.0, 2.0, 3.0))])]", "1:39: Expected closing `)`" },
            { "[(hardpoints: [(yaw_limits_deg: -30.0..30.0)])]", "1:33: Expected opening `(`" },
            { "[(hardpoints: [(yaw_limits_deg: [-30.0, 30.0])])]", "1:33: Expected opening `(`" },
            { "[(build: (credits: 1, resources: [(\"iron_ore\")]))]",
                "1:46: Expected a tuple of size 2 but found one element instead" },
            // other forms
            { "[(drone_bay: (drone: \"d\", capacity: 2, max_active: 1))]", "1:14: Expected option" },
            { "[(stats: HullDef())]", "1:10-1:17: Expected struct `HullStats` but found `HullDef`" },
            { "[(colors: [red])]", "1:12-1:13: Expected string" },
            { "HullDef(id: \"a\")", "1:1: Expected opening `[`" },
            { "[] extra", "1:4: Non-whitespace trailing characters" },
            { "[(id: \"a\"", "1:10: Expected comma" },
            { deep_list_element(129), too_deep },
        });
}

// The variants of `kind` carry named fields of their own, so a missing or repeated field inside
// one is reported against `Laser` or `Launcher` and not against `WeaponDef`.
TEST(BrokenFiles, Weapons)
{
    // Variant names must match in case and stand without the enum's name. In
    // `WeaponKind::Laser(...)` the identifier ends before the `::`, so the range 1:9-1:19 covers
    // just the ten letters of `WeaponKind`, and that is the name refused. A variant with fields
    // needs its parentheses as well: bare `Laser` fails at column 14, straight after the name.
    expect_broken(read_weapons_file, "parsing weapons.ron",
        {
            { "[(id: \"w\", prefab: \"p\", kind: Laser(range: 1, dps: 1))]",
                "1:54: Unexpected missing field named `slew_rate_deg` in `WeaponDef`" },
            { "[(id: \"w\", slew_rate_deg: 1)]", "1:28: Unexpected missing field named `prefab` in `WeaponDef`" },
            { "[(kind: Laser(range: 1))]", "1:23: Unexpected missing field named `dps` in `Laser`" },
            { "[(kind: Launcher(reload_s: 1))]", "1:29: Unexpected missing field named `magazine` in `Launcher`" },
            { "[(kind: Laser(range: 1, range: 2))]", "1:25-1:30: Unexpected duplicate field named `range` in `Laser`" },
            { "[(id: \"w\", id: \"w\")]", "1:12-1:14: Unexpected duplicate field named `id` in `WeaponDef`" },
            { "[(kind: Launcher(magazine: 4i32))]",
                "1:28-1:32: Expected u8 but found 4i32 instead" },
            { "[(kind: Launcher(magazine: 256))]", "1:28-1:31: Integer is out of bounds" },
            { "[(slew_rate_deg: 90f32)]",
                "1:18-1:23: Expected f64 but found 90f32 instead" },
            { "[(barrel_pivot: (0, 0))]", "1:22: Expected a tuple of size 3 but found 2 elements instead" },
            { "[(barrel_pivot: (0, 0, 0, 0))]", "1:27: Expected closing `)`" },
            { "[(barrel_pivot: 0..3)]", "1:17: Expected opening `(`" },
            { "[(kind: Railgun(range: 1))]",
                "1:9-1:16: Unexpected variant named `Railgun` in enum `WeaponKind`, "
                "expected either `Laser` or `Launcher` instead" },
            { "[(kind: laser(range: 1, dps: 1))]",
                "1:9-1:14: Unexpected variant named `laser` in enum `WeaponKind`, "
                "expected either `Laser` or `Launcher` instead" },
            { "[(kind: Laser)]", "1:14: Expected opening `(`" },
            { "[(kind: WeaponKind::Laser(range: 1, dps: 1))]",
                "1:9-1:19: Unexpected variant named `WeaponKind` in enum `WeaponKind`, "
                "expected either `Laser` or `Launcher` instead" },
            { "[MissileDef(id: \"m\")]", "1:2-1:12: Expected struct `WeaponDef` but found `MissileDef`" },
            { deep_list_element(129), too_deep },
        });
}

// A struct name before the parenthesis may be left out, as in the rows that open with `[(`, but
// one that is written has to be the right one. A weapon's name on a missile is therefore refused
// before any field is read.
TEST(BrokenFiles, Missiles)
{
    expect_broken(read_missiles_file, "parsing missiles.ron",
        {
            { "[(id: \"m\", prefab: \"p\", turn_rate: 1, lifetime_s: 1, collision_radius: 1)]",
                "1:73: Unexpected missing field named `speed` in `MissileDef`" },
            { "[(speed: 1, speed: 1)]", "1:13-1:18: Unexpected duplicate field named `speed` in `MissileDef`" },
            { "[(speed: 320f32)]", "1:10-1:16: Expected f64 but found 320f32 instead" },
            { "[(speed: \"fast\")]", "1:10: Expected float" },
            { "[WeaponDef(id: \"w\")]", "1:2-1:11: Expected struct `MissileDef` but found `WeaponDef`" },
            { "[(speed: 1,,)]", "1:12: Expected identifier" },
            { "[] /* open", "1:4-1:11: Unclosed block comment" },
            { deep_list_element(129), too_deep },
        });
}

// Drones nest the same `HullStats` and `BuildCost` records as hulls do, so an error inside one
// carries that record's name and not `DroneDef`.
TEST(BrokenFiles, Drones)
{
    // Must satisfy `HullStats` completely, or the rows that use it would stop inside it.
    // `warp_speed` is left out and the reader accepts that. The length counts as well: 43
    // characters before it, 169 here and 17 for `, orbit_radius: 1` put the closing parenthesis at
    // column 230.
    std::string const stats = "stats: (max_speed: 1, accel: 1, drag: 1, turn_rate: 1, boost_mult: 1, "
                              "collision_radius: 1, hull_hp: 1, hull_regen: 1, cargo_capacity: 1, mining_range: 1, "
                              "mining_rate: 1)";
    // Needed by the `engage_range` row. The first missing field in declared order is the one
    // named, so without a complete mount that row would report `hardpoint` again, like the row
    // before it. This string's 105 characters are part of the expected column 372.
    std::string const mount = "hardpoint: (name: \"z\", local_pos: (0, 0), local_yaw_deg: 0, yaw_limits_deg: (-1, 1), "
                              "default_weapon: \"w\")";
    // A number suffix is accepted when it names the field's own type. `400i64` passes for
    // `credits`, so that row gets as far as the repeated `credits` at column 43, while `400u32` is
    // refused on the spot although the value would fit.
    expect_broken(read_drones_file, "parsing drones.ron",
        {
            { "[(id: \"d\", display_name: \"D\", prefab: \"p\")]",
                "1:42: Unexpected missing field named `stats` in `DroneDef`" },
            { "[(id: \"d\", display_name: \"D\", prefab: \"p\", " + stats + ", orbit_radius: 1)]",
                "1:230: Unexpected missing field named `hardpoint` in `DroneDef`" },
            { "[(id: \"d\", display_name: \"D\", prefab: \"p\", " + stats + ", " + mount
                    + ", orbit_radius: 1, standoff_range: 1, leash_range: 1)]",
                "1:372: Unexpected missing field named `engage_range` in `DroneDef`" },
            { "[(stats: (accel: 1))]", "1:19: Unexpected missing field named `max_speed` in `HullStats`" },
            { "[(orbit_radius: 1, orbit_radius: 1)]",
                "1:20-1:32: Unexpected duplicate field named `orbit_radius` in `DroneDef`" },
            { "[(build: (credits: 400i64, resources: [], credits: 1))]",
                "1:43-1:50: Unexpected duplicate field named `credits` in `BuildCost`" },
            { "[(build: (credits: 400u32, resources: []))]",
                "1:20-1:26: Expected i64 but found 400u32 instead" },
            { "[(hardpoint: (local_pos: (1, 2, 3)))]", "1:33: Expected closing `)`" },
            { "[(hardpoint: (yaw_limits_deg: ..45))]", "1:31: Expected opening `(`" },
            { "[(visual_scale: None)]", "1:17: Expected float" },
            { deep_list_element(129), too_deep },
        });
}

// The root is a record here and not a list, so both `kinds` and `deposits` are required, and the
// nesting text has to be the one built for a root record.
TEST(BrokenFiles, Resources)
{
    // 9223372036854775808 is 2^63, one more than an i64 can hold, so it marks the upper edge of
    // `price`. `buy_price` is optional and its value has to be wrapped: a bare 15 is refused at
    // the number itself. The row with two `ResourcesDef` values needs the first one complete,
    // since text after the value is looked at only once the value has been read.
    expect_broken(read_resources_file, "parsing resources.ron",
        {
            { "(deposits: [])", "1:14: Unexpected missing field named `kinds` in `ResourcesDef`" },
            { "(kinds: [])", "1:11: Unexpected missing field named `deposits` in `ResourcesDef`" },
            { "(kinds: [(id: \"iron_ore\", display: \"Iron\", price: 12)])",
                "1:53: Unexpected missing field named `color` in `ResourceKindDef`" },
            { "(deposits: [(prefab: \"rock\", units_per_m: 1)])",
                "1:44: Unexpected missing field named `kind` in `DepositDef`" },
            { "(kinds: [], kinds: [])", "1:13-1:18: Unexpected duplicate field named `kinds` in `ResourcesDef`" },
            { "(kinds: [(price: 1, price: 1)])",
                "1:21-1:26: Unexpected duplicate field named `price` in `ResourceKindDef`" },
            { "(kinds: [(price: 12u32)])", "1:18-1:23: Expected i64 but found 12u32 instead" },
            { "(kinds: [(price: 9223372036854775808)])", "1:18-1:37: Integer is out of bounds" },
            { "(kinds: [(buy_price: 15)])", "1:22: Expected option" },
            { "(kinds: [(buy_price: Some(15])", "1:29: Expected closing `)`" },
            { "(kinds: [(color: (1, 0))])", "1:23: Expected a tuple of size 3 but found 2 elements instead" },
            { "(kinds: [(color: (1, 0, 0, 1))])", "1:28: Expected closing `)`" },
            { "(kinds: [(color: 0..1)])", "1:18: Expected opening `(`" },
            { "(deposits: [Deposit(prefab: \"rock\")])",
                "1:13-1:20: Expected struct `DepositDef` but found `Deposit`" },
            { "ResourcesDef(kinds: [], deposits: []) ResourcesDef()", "1:39: Non-whitespace trailing characters" },
            { deep_root_record(129), too_deep },
        });
}

// Effects are enum variants with fields, like weapon kinds, and each kind of stat has an enum of
// its own. `MaxSpeed` is valid for a hull effect and refused for a weapon effect, and `LaserRange`
// the other way round.
TEST(BrokenFiles, TechTree)
{
    // Wraps one node in the smallest catalogue that reaches it. The tree has its three required
    // fields, so what a row reports comes from the node and not from the wrapper.
    auto const node = [](std::string const& text) {
        return "(trees: [(id: Combat, display_name: \"Combat\", nodes: [\n" + text + "\n])])";
    };
    // The bounds rows sit one step outside the range of the integer type: 256 for `rank` and
    // `rounds`, -1 and 65536 for a discount's basis points, 2147483648 (2^31) for
    // `max_percent_basis_points`. Signs differ between fields: the first row has -2500 as a lower
    // percent limit and gets past it, while a rank cost of -2 is out of bounds. Lists of expected
    // names read `either A or B` for two names and `one of` for more.
    expect_broken(read_tech_catalog_text, "parsing tech_tree.ron",
        {
            { "(stacking: (min_percent_basis_points: -2500, max_percent_basis_points: 2500, "
              "max_build_discount_basis_points: 2500))",
                "1:115: Unexpected missing field named `max_launcher_magazine_bonus` in `TechStackingRules`" },
            { "(trees: [(id: Combat, display_name: \"Combat\")])",
                "1:45: Unexpected missing field named `nodes` in `TechTreeDef`" },
            { node("(id: \"a\", display_name: \"A\", description: \"d\", rank_costs: [1])"),
                "2:63: Unexpected missing field named `effects` in `TechNodeDef`" },
            { node("(effects: [], rank_costs: [1])"), "2:30: Unexpected missing field named `id` in `TechNodeDef`" },
            { node("(effects: [HullPercent(stat: HullHp)])"),
                "2:36: Unexpected missing field named `basis_points` in `HullPercent`" },
            { node("(effects: [BuildDiscount(basis_points: 5)])"),
                "2:41: Unexpected missing field named `kind` in `BuildDiscount`" },
            { node("(prerequisites: [(rank: 1)])"),
                "2:26: Unexpected missing field named `node` in `TechPrerequisite`" },
            { "(trees: [], trees: [])", "1:13-1:18: Unexpected duplicate field named `trees` in `TechCatalog`" },
            { node("(effects: [LauncherMagazine(rounds: 1, rounds: 1)])"),
                "2:40-2:46: Unexpected duplicate field named `rounds` in `LauncherMagazine`" },
            { node("(prerequisites: [(node: \"a\", rank: 2u16)])"),
                "2:36-2:40: Expected u8 but found 2u16 instead" },
            { node("(prerequisites: [(node: \"a\", rank: 256)])"), "2:36-2:39: Integer is out of bounds" },
            { node("(effects: [LauncherMagazine(rounds: 256)])"), "2:37-2:40: Integer is out of bounds" },
            { node("(effects: [BuildDiscount(kind: Credits, basis_points: -1)])"),
                "2:55-2:57: Integer is out of bounds" },
            { node("(effects: [BuildDiscount(kind: Credits, basis_points: 65536)])"),
                "2:55-2:60: Integer is out of bounds" },
            { node("(rank_costs: [1, -2])"), "2:18-2:20: Integer is out of bounds" },
            { node("(rank_costs: 1..3)"), "2:14: Expected opening `[`" },
            { "(stacking: (max_percent_basis_points: 2147483648))", "1:39-1:49: Integer is out of bounds" },
            { "(trees: [(id: exploration)])",
                "1:15-1:26: Unexpected variant named `exploration` in enum `TechTreeId`, "
                "expected one of `Exploration`, `Crafting`, or `Combat` instead" },
            { "(trees: [(id: \"Combat\")])", "1:15: Expected identifier" },
            { node("(effects: [WeaponPercent(stat: MaxSpeed, basis_points: 100)])"),
                "2:32-2:40: Unexpected variant named `MaxSpeed` in enum `WeaponTechStat`, "
                "expected one of `LaserRange`, `LaserDps`, `TurretSlewRate`, `LauncherReloadTime`, "
                "`MissileSpeed`, `MissileTurnRate`, or `MissileDamage` instead" },
            { node("(effects: [HullPercent(stat: LaserRange, basis_points: 100)])"),
                "2:30-2:40: Unexpected variant named `LaserRange` in enum `HullTechStat`, "
                "expected one of `MaxSpeed`, `Accel`, `Drag`, `TurnRate`, `BoostMultiplier`, `HullHp`, "
                "`HullRegen`, `ShieldHp`, `ShieldRegen`, `CargoCapacity`, `MiningRange`, "
                "`MiningRate`, or `WarpSpeed` instead" },
            { node("(effects: [BuildDiscount(kind: Materials, basis_points: 100)])"),
                "2:32-2:41: Unexpected variant named `Materials` in enum `BuildCostKind`, "
                "expected either `Credits` or `Resources` instead" },
            { node("(effects: [SpeedBoost(amount: 1)])"),
                "2:12-2:22: Unexpected variant named `SpeedBoost` in enum `TechEffect`, "
                "expected one of `HullPercent`, `WeaponPercent`, `LauncherMagazine`, "
                "`BuildDiscount`, or `UnlockHull` instead" },
            { node("(effects: [UnlockHull])"), "2:22: Expected opening `(`" },
            { "(always_unlocked_hulls: [skiff])", "1:26: Expected string" },
            { "(stacking: 2500)", "1:12: Expected opening `(` for struct `TechStackingRules`" },
            { deep_root_record(129), too_deep },
        });
}

// Zones nest deepest, down to the pose inside a landing site inside a planet, so most rows are
// built from the helpers below and differ in just the part under test.
TEST(BrokenFiles, Zone)
{
    // A valid zone up to its scenery list, which opens the second line.
    auto const scenery = [](std::string const& entries) {
        return "ZoneDef(id: 1, name: \"Z\", skybox: \"s\", star: (direction: (0, 0, 1), color: (1, 1, 1), intensity: "
               "1), spawn_point: (0, 0), spawn_radius: 100, asteroid_fields: [],\nscenery: ["
            + entries + "])";
    };
    // The required scenery fields without parentheses, so that a row can append `station`, `gate`
    // or `planet` before closing the record. Its 78 characters are counted in the expected
    // columns.
    std::string const entry = "kind: Planet, prefab: \"p\", pos: (0, 0), heading_deg: 0, radius: 5000, scale: 1";
    auto const planet_body = [&](std::string const& body) {
        // The body starts at column 139: ten columns for `scenery: [`, one for the parenthesis, 78
        // for the entry and 49 for the planet fields in front of it. `class: terran` therefore has
        // its bad value at column 146.
        return "(" + entry + ", planet: Some((id: 1, display: \"P\", body: Some((" + body + ")))))";
    };
    // Lacks `sea_level`, which one row needs in order to see it reported. The row about `parent`
    // adds it back, since it wants no other fault in the body before its own.
    std::string const full_body = "class: Terran, seed: 1, depth: 2000, axial_tilt_deg: 10, spin_period_s: 0, "
                                  "atmosphere: 0.8";
    expect_broken(read_zone_def_text, "parsing zone definition",
        {
            // missing fields
            { "(id: 1, skybox: \"s\")", "1:20: Unexpected missing field named `name` in `ZoneDef`" },
            { "(id: 1, name: \"Z\", skybox: \"s\", star: (direction: (0, 0, 1), color: (1, 1, 1), intensity: 1), "
              "spawn_point: (0, 0), spawn_radius: 1, scenery: [])",
                "1:144: Unexpected missing field named `asteroid_fields` in `ZoneDef`" },
            { scenery("(kind: Station, prefab: \"p\", pos: (0, 0), radius: 1, scale: 1)"),
                "2:72: Unexpected missing field named `heading_deg` in `SceneryDef`" },
            { scenery("(" + entry + ", station: Some((id: 1, display: \"S\")))"),
                "2:126: Unexpected missing field named `dock_radius` in `StationSpec`" },
            { scenery("(" + entry + ", gate: Some((id: 1, display: \"G\", jump_radius: 1)))"),
                "2:139: Unexpected missing field named `to` in `GateSpec`" },
            { scenery(planet_body(full_body)),
                "2:229: Unexpected missing field named `sea_level` in `PlanetBodySpec`" },
            { scenery(planet_body("seed: 1")), "2:146: Unexpected missing field named `class` in `PlanetBodySpec`" },
            { scenery("(" + entry
                  + ", planet: Some((id: 1, display: \"P\", landing_sites: [(region: 1, display: \"L\", scene: \"s\", "
                    "collision: \"c\", spawn: (pos: (0, 0, 0)))])))"),
                "2:219: Unexpected missing field named `yaw_deg` in `SurfacePoseSpec`" },
            { "(asteroid_fields: [(center: (0, 0), radius: 1, count: 1, prefabs: [], radius_range: (1, 2))])",
                "1:91: Unexpected missing field named `seed` in `AsteroidFieldDef`" },
            { "(nav_sites: [(key: \"k\", display: \"K\", pos: (0, 0), radius: 1)])",
                "1:61: Unexpected missing field named `arrive_radius` in `NavSiteSpec`" },
            { "(gas_clouds: [(pos: (0, 0), radius: 1, capacity: 1)])",
                "1:51: Unexpected missing field named `kind` in `GasCloudDef`" },
            // duplicate fields
            { "(name: \"a\", name: \"a\")", "1:13-1:17: Unexpected duplicate field named `name` in `ZoneDef`" },
            { "(asteroid_fields: [(key: None, key: Some(\"k\"))])",
                "1:32-1:35: Unexpected duplicate field named `key` in `AsteroidFieldDef`" },
            { scenery("(station: None, kind: Station, station: None)"),
                "2:42-2:49: Unexpected duplicate field named `station` in `SceneryDef`" },
            // integer suffixes and bounds
            { "(id: 1u64)", "1:6-1:10: Expected u32 but found 1u64 instead" },
            { "(id: 4294967296)", "1:6-1:16: Integer is out of bounds" },
            { scenery("(station: Some((id: 1u32)))"),
                "2:31-2:35: Expected u64 but found 1u32 instead" },
            { "(asteroid_fields: [(seed: -1)])", "1:27-1:29: Integer is out of bounds" },
            { "(asteroid_fields: [(count: 1.5)])", "1:29: Expected comma" },
            // tuples of the wrong size, range notation
            { "(spawn_point: (1))", "1:17: Expected a tuple of size 2 but found one element instead" },
            { "(spawn_point: (1, 2, 3))", "1:22: Expected closing `)`" },
            { "(star: (direction: (0, 1)))", "1:25: Expected a tuple of size 3 but found 2 elements instead" },
            { "(star: (color: [1, 1, 1]))", "1:16: Expected opening `(`" },
            { "(asteroid_fields: [(radius_range: 40..120)])", "1:35: Expected opening `(`" },
            { "(asteroid_fields: [(radius_range: (40))])",
                "1:38: Expected a tuple of size 2 but found one element instead" },
            { scenery("(planet: Some((landing_sites: [(spawn: (pos: (1, 2)))])))"),
                "2:61: Expected a tuple of size 3 but found 2 elements instead" },
            // unknown enum variants
            { scenery("(kind: station)"),
                "2:18-2:25: Unexpected variant named `station` in enum `SceneryKind`, "
                "expected one of `Asteroid`, `Station`, `Gate`, `Planet`, or `GasCloud` instead" },
            { scenery(planet_body("class: terran")),
                "2:146-2:152: Unexpected variant named `terran` in enum `PlanetClass`, "
                "expected one of `Terran`, `Desert`, `Ice`, `Barren`, `Volcanic`, or `GasGiant` instead" },
            { scenery("(kind: 3)"), "2:18: Found invalid std identifier \"3\", try the raw identifier `r#3` instead" },
            // optional values
            { scenery("(resource_key: \"iron_ore\")"), "2:26: Expected option" },
            { scenery("(planet: Some((id: 1, display: \"P\", body: Some((" + full_body
                  + ", sea_level: 0, parent: 7))))"),
                "2:173: Expected option" },
            { "#![enable(unwrap_variant_newtypes)]\n" + scenery("(station: Some(StationSpec(id: 1)))"),
                "3:37: Expected colon" },
            { scenery("(station: Some(id: 1))"), "2:26-2:28: Expected struct `StationSpec` but found `id`" },
            { scenery("(station: Some((id: 1, display: \"S\", dock_radius: 1) None))"), "2:64: Expected closing `)`" },
            // other forms
            { scenery("") + "\n// the zone ends here\n)", "4:1: Non-whitespace trailing characters" },
            { "#![enable(implicit_sum)]\n()", "1:11-1:23: No RON extension named `implicit_sum`" },
            { deep_root_record(129), too_deep },
        });
}

// Each entry reads 128 levels and refuses the 129th. At 128 the reader gets
// past the deep value and stops, if at all, at a missing field.
TEST(BrokenFiles, NestingLimitOf128)
{
    // Function pointers can hold the rows because the lambdas below capture nothing. The readers
    // return different result types, so each lambda turns its result into a string first.
    struct Entry {
        std::string_view name;
        std::string (*deep)(size_t levels);
        std::string (*read)(std::string_view text);
    };
    // The builder has to match the root of the file: a list for hulls, weapons, missiles and
    // drones, a record for the other three. With the wrong one the reader would stop at the
    // opening bracket and never reach the depth being tested.
    Entry const entries[] = {
        { "hulls", deep_list_element, [](std::string_view t) { return outcome(read_hulls_file(t)); } },
        { "weapons", deep_list_element, [](std::string_view t) { return outcome(read_weapons_file(t)); } },
        { "missiles", deep_list_element, [](std::string_view t) { return outcome(read_missiles_file(t)); } },
        { "drones", deep_list_element, [](std::string_view t) { return outcome(read_drones_file(t)); } },
        { "resources", deep_root_record, [](std::string_view t) { return outcome(read_resources_file(t)); } },
        { "tech", deep_root_record, [](std::string_view t) { return outcome(read_tech_catalog_text(t)); } },
        { "zone", deep_root_record, [](std::string_view t) { return outcome(read_zone_def_text(t)); } },
    };
    for (auto const& entry : entries) {
        std::string const at_limit = entry.read(entry.deep(128));
        // The texts carry nothing but the undeclared `deep` field, so a reader whose record has
        // required fields ends at the first of them. That still proves the deep value was
        // accepted, because missing fields are reported at the closing parenthesis, after it.
        EXPECT_TRUE(at_limit == "ok" || at_limit.find("Unexpected missing field") != std::string::npos)
            << entry.name << ": " << at_limit;
        // Only part of the message is looked for here; the tables above compare it in full, with
        // its position.
        EXPECT_NE(entry.read(entry.deep(129)).find("Exceeded the nesting limit of 128"), std::string::npos)
            << entry.name;
    }
}

// An optional block is None, Some around the record, or, with implicit_some,
// the bare record; unwrap_variant_newtypes makes Some hold the bare fields.
TEST(BrokenFiles, OptionalBlockForms)
{
    // Gives the station's display name, "none" for an absent block, or the RON message, so one
    // string comparison covers all three outcomes. The stated return type turns both returns into
    // a std::string that outlives the local zone.
    auto const station_of = [](std::string const& attributes, std::string const& block) -> std::string {
        auto const zone = read_zone_def_text(attributes
            + "(id: 1, name: \"Z\", skybox: \"s\", star: (direction: (0, 0, 1), color: (1, 1, 1), intensity: 1), "
              "spawn_point: (0, 0), spawn_radius: 1, asteroid_fields: [], scenery: [(kind: Station, prefab: \"p\", "
              "pos: (0, 0), heading_deg: 0, radius: 1, scale: 1, station:\n"
            + block + ")])");
        if (!zone)
            return zone.error().root_cause();
        auto const& station = zone->scenery.at(0).station;
        return station ? station->display : "none";
    };
    std::string const fields = "id: 7, display: \"Harbor\", dock_radius: 2";
    std::string const record = "StationSpec(" + fields + ")";
    EXPECT_EQ(station_of("", "None"), "none");
    EXPECT_EQ(station_of("", "Some(" + record + ")"), "Harbor");
    EXPECT_EQ(station_of("", "Some((" + fields + "))"), "Harbor");
    // Without an extension a bare record is not taken for an option, and the error points at its
    // first character.
    EXPECT_EQ(station_of("", record), "2:1: Expected option");
    EXPECT_EQ(station_of("#![enable(implicit_some)] ", record), "Harbor");
    // implicit_some adds a form and takes none away: an explicit `Some` still reads.
    EXPECT_EQ(station_of("#![enable(implicit_some)] ", "Some(" + record + ")"), "Harbor");
    EXPECT_EQ(station_of("#![enable(unwrap_variant_newtypes)] ", "Some(" + fields + ")"), "Harbor");
    // With this extension the text inside `Some(` is already the field list. `StationSpec` is
    // taken as a field name, and the parenthesis at column 17 stands where its colon should be:
    // five characters for `Some(` and eleven for the name come before it.
    EXPECT_EQ(station_of("#![enable(unwrap_variant_newtypes)] ", "Some(" + record + ")"),
        "2:17: Expected colon");
    // The same rule with an unnamed record: the second parenthesis, at column 6, stands where the
    // first field name should be.
    EXPECT_EQ(station_of("#![enable(unwrap_variant_newtypes)] ", "Some((" + fields + "))"),
        "2:6: Expected identifier");
    // Without the extension a record is expected inside `Some(`, so `id` is read as the struct's
    // name and compared with `StationSpec`.
    EXPECT_EQ(station_of("", "Some(" + fields + ")"), "2:6-2:8: Expected struct `StationSpec` but found `id`");
}

} // namespace
} // namespace tervanix::sim
