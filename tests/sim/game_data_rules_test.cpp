// The catalogue checks, one row per rule: a minimal valid catalogue, one
// mutation of it, and the exact message that mutation must give. The rows
// follow the order in which the checks run.

#include "sim/game_data.h"
#include "tests/support/non_finite.h"
#include "sim/game_data_validation.h"
#include "sim/tech_catalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace tervanix::sim {
namespace {

// Runs validate_game_data on a small catalogue that is changed in one chosen way at a time.
// minimal_catalogue builds plain vectors of definitions, a test changes them, and
// Catalogue::assemble turns them into the indexed GameData that the validator takes. Rows of
// RuleCase feed MessageOfTheRule, which wants a failure with exactly one message, while
// BoundaryValuesPass holds changes that must still be accepted. As one message comes back, a row
// must not trip a rule that runs earlier than its own. Every test builds its own catalogue, so
// nothing carries over between them.
double const inf = std::numeric_limits<double>::infinity();

// The definitions of a small catalogue that passes every check, before indexing.
struct Catalogue {
    std::vector<HullDef> hulls;
    std::vector<WeaponDef> weapons;
    std::vector<MissileDef> missiles;
    std::vector<DroneDef> drones;
    std::vector<ResourceKindDef> kinds;
    std::vector<DepositDef> deposits;
    TechCatalog tech;

    HullDef& hull() { return hulls[0]; }
    DroneDef& drone() { return drones[0]; }
    // Returns a reference into the vector, which a later push_back on the same vector can leave
    // dangling, so mutations call this again after adding a node. The indices are not checked: the
    // node has to exist first.
    TechNodeDef& node(size_t tree, size_t index = 0) { return tech.trees[tree].nodes[index]; }

    GameData assemble() const
    {
        GameData data;
        // The indexing functions consume their argument, so each one gets a copy. The Catalogue
        // stays as it was and can be assembled again.
        std::vector<ResourceKindDef> kinds_copy = kinds;
        // Kinds have to go in before the deposits, because find_resource_kind below searches data.
        data.resource_kinds = collect_resource_kinds(std::move(kinds_copy));
        // The lookup result is dereferenced without a test, so each deposit must name a kind that
        // is in kinds. A row can change a yield but not the kind of a deposit; an unknown kind is
        // an error of parse_game_data and is tested there with texts.
        for (DepositDef const& deposit : deposits)
            insert_deposit_def(data.deposits, deposit.prefab, deposit.units_per_m, *find_resource_kind(data, deposit.kind));
        std::vector<HullDef> hulls_copy = hulls;
        std::vector<WeaponDef> weapons_copy = weapons;
        std::vector<MissileDef> missiles_copy = missiles;
        std::vector<DroneDef> drones_copy = drones;
        data.hulls = index_hull_defs(std::move(hulls_copy));
        data.weapons = index_weapon_defs(std::move(weapons_copy));
        data.missiles = index_missile_defs(std::move(missiles_copy));
        data.drones = index_drone_defs(std::move(drones_copy));
        // The technology is held through a pointer to const, so this is a separate copy that later
        // changes to tech do not reach.
        data.tech_catalog = std::make_shared<const TechCatalog>(tech);
        return data;
    }
};

// Used for the hull and for the drone, so the values have to satisfy the checks of both. The
// boosted top speed is 100 * 1.5 = 150, far below the warp speed of 2000; the warp rows bring the
// two together.
HullStats ship_stats()
{
    return { .max_speed = 100, .accel = 40, .drag = 1, .turn_rate = 2, .boost_mult = 1.5, .collision_radius = 10,
        .hull_hp = 500, .hull_regen = 1, .shield_hp = 200, .shield_regen = 5, .cargo_capacity = 50,
        .mining_range = 300, .mining_rate = 4, .repair_cost = 100, .warp_speed = 2000 };
}

// The costs 1 and 2 make two ranks and 3 points in all. Several cases rest on these numbers: rank
// 2 can be required and rank 3 cannot, and another node's gate of 3 points can be met while 4
// cannot. Changing the costs means going through those cases.
TechNodeDef tech_node(std::string id, TechEffect effect)
{
    return { .id = std::move(id), .display_name = "Node", .description = "Does a thing.", .rank_costs = { 1, 2 },
        .effects = { std::move(effect) } };
}

// The definitions refer to each other by id: the deposit and both recipes to ore, the rack to
// seeker, the guard and the skiff's nose to laser, and the skiff's bay to guard. Renaming one of
// them without its references would make unrelated rows fail with a message about the missing
// name.
Catalogue minimal_catalogue()
{
    Catalogue c;
    // The buy price may equal the price but not fall below it, so with a price of 10 a row passes
    // at 10 and fails at 9.
    c.kinds = { { .id = "ore", .display = "Ore", .price = 10, .buy_price = 12 } };
    c.deposits = { { .prefab = "rock", .kind = "ore", .units_per_m = 1.5 } };
    c.missiles = { { .id = "seeker", .prefab = "m/seeker", .speed = 300, .lifetime_s = 8, .collision_radius = 2 } };
    // The positions matter. Rows reach the launcher as weapons[1] through std::get, which throws
    // if the variant holds another kind, and the laser is replaced as weapons[0].
    c.weapons = {
        { .id = "laser", .prefab = "w/laser", .kind = Laser { 800, 20 }, .slew_rate_deg = 90 },
        { .id = "rack", .prefab = "w/rack", .kind = Launcher { 4, 6, "seeker" }, .slew_rate_deg = 60 },
    };
    // The leash range of 900 lies well beyond the engage range of 300. The row that breaks this
    // uses 299, one below the engage range.
    DroneDef drone { .id = "guard", .display_name = "Guard", .prefab = "d/guard", .visual_scale = 1,
        .stats = ship_stats(), .hardpoint = { .name = "gun", .default_weapon = "laser" },
        .build = { .credits = 100, .resources = { { "ore", 2 } } }, .orbit_radius = 40, .standoff_range = 100,
        .engage_range = 300, .leash_range = 900 };
    c.drones = { drone };
    // Two of the three drones may be active. That leaves room on both sides: 3 is still accepted,
    // while 0 and 4 are refused.
    HullDef skiff { .id = "skiff", .prefab = "s/skiff", .display_name = "Skiff", .stats = ship_stats(),
        .hardpoints = { { .name = "nose", .yaw_limits_deg = { -90, 90 }, .default_weapon = "laser" } },
        .drone_bay = DroneBayDef { .drone = "guard", .capacity = 3, .max_active = 2 },
        .colors = { "grey" }, .build = { .credits = 1000, .resources = { { "ore", 5 } } } };
    c.hulls = { skiff };
    // Without this entry skiff would be a nonstarter hull and would need an UnlockHull node, as
    // the hulls from add_hull do.
    c.tech.always_unlocked_hulls = { "skiff" };
    // Mutations address the trees by position: 0 is Exploration, 1 is Crafting and 2 is Combat.
    // Combat has to stay last, because the missing-tree row removes it with pop_back. Each tree
    // starts with one node, whose effect belongs to that tree.
    c.tech.trees = {
        { TechTreeId::Exploration, "Exploration", { tech_node("speed", HullPercent { HullTechStat::MaxSpeed, 100 }) } },
        { TechTreeId::Crafting, "Crafting", { tech_node("thrift", BuildDiscount { BuildCostKind::Credits, 100 }) } },
        { TechTreeId::Combat, "Combat", { tech_node("focus", WeaponPercent { WeaponTechStat::LaserDps, 100 }) } },
    };
    return c;
}

// The name becomes part of the test name, so it must be unique in the table and made of letters,
// digits or underscores. The mutation changes a fresh minimal catalogue in place, and the message
// is the complete expected error.
struct RuleCase {
    const char* name;
    std::function<void(Catalogue&)> mutate;
    std::string message;
};

// GoogleTest finds this function by argument-dependent lookup when it describes a parameter.
// Without it the struct would be printed as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// The rows run under the suite name Catalogue/GameDataRules, and the plain TEST cases under
// GameDataRules alone. A test filter has to allow for both.
class GameDataRules : public testing::TestWithParam<RuleCase> { };

TEST(GameDataRules, MinimalCatalogueIsValid)
{
    auto const result = validate_game_data(minimal_catalogue().assemble());
    // The streamed text is evaluated only when the expectation fails, so error() is not called on
    // a valid result.
    EXPECT_TRUE(result) << result.error().one_line();
}

TEST_P(GameDataRules, MessageOfTheRule)
{
    Catalogue c = minimal_catalogue();
    GetParam().mutate(c);
    auto const result = validate_game_data(c.assemble());
    // Ends the test if the catalogue was accepted, since there is no error to read in that case.
    ASSERT_FALSE(result) << "the mutation passed";
    // Compares the whole chain, so an extra line of context around the message fails the row just
    // as a wrong text does.
    EXPECT_EQ(result.error().chain(), std::vector<std::string> { GetParam().message });
}

// A second Exploration node that unlocks a hull (Crafting owns UnlockHull,
// so unlock nodes go into the Crafting tree).
void add_unlock(Catalogue& c, std::string node, std::string hull)
{
    TechNodeDef unlock = tech_node(std::move(node), UnlockHull { std::move(hull) });
    // An unlock node must have exactly one rank, and tech_node gives two. With both left in, the
    // rank rule would answer before the rule a row is after.
    unlock.rank_costs = { 1 };
    c.tech.trees[1].nodes.push_back(std::move(unlock));
}

// The new hull is skiff under another id, so it passes the hull checks. While there are technology
// trees it also needs an unlock node; callers add one, clear the technology, or want the error
// that follows.
void add_hull(Catalogue& c, std::string id)
{
    // Taken as a copy and not as a reference, because push_back may reallocate the vector and move
    // its elements.
    HullDef hull = c.hulls[0];
    hull.id = std::move(id);
    c.hulls.push_back(std::move(hull));
}

TechPrerequisite prerequisite(std::string node, uint8_t rank) { return { std::move(node), rank }; }

// Many rows sit right at a limit. Warp speed 150 equals 100 * 1.5 and is refused, and with a boost
// of 2.5 the top speed is 250, so 249.5 falls short. The resize to 9 fills up with copies of the
// first hardpoint, one more than the eight allowed. Rank costs of 4294967295 and 1 add up to one
// more than an unsigned 32-bit number can hold.
INSTANTIATE_TEST_SUITE_P(Catalogue, GameDataRules,
    testing::Values(
        // Hulls.
        RuleCase { "NoColors", [](Catalogue& c) { c.hull().colors.clear(); }, "hull skiff has no colors" },
        RuleCase { "ZeroCargo", [](Catalogue& c) { c.hull().stats.cargo_capacity = 0; },
            "hull skiff: cargo_capacity must be > 0, mining_range/rate >= 0" },
        RuleCase { "NegativeMiningRate", [](Catalogue& c) { c.hull().stats.mining_rate = -1; },
            "hull skiff: cargo_capacity must be > 0, mining_range/rate >= 0" },
        RuleCase { "InfiniteShield", [](Catalogue& c) { c.hull().stats.shield_hp = inf; },
            "hull skiff: shield_hp and shield_regen must be finite and >= 0" },
        RuleCase { "NaNShieldRegen", [](Catalogue& c) { c.hull().stats.shield_regen = tervanix::test::nan_d; },
            "hull skiff: shield_hp and shield_regen must be finite and >= 0" },
        RuleCase { "NegativeRepairCost", [](Catalogue& c) { c.hull().stats.repair_cost = -0.5; },
            "hull skiff: repair_cost must be >= 0" },
        RuleCase { "WarpEqualsBoostedSpeed", [](Catalogue& c) { c.hull().stats.warp_speed = 150; },
            "hull skiff: warp_speed 150 must exceed the boosted top speed 150" },
        RuleCase { "WarpBelowBoostedSpeed", [](Catalogue& c) { c.hull().stats.boost_mult = 2.5; c.hull().stats.warp_speed = 249.5; },
            "hull skiff: warp_speed 249.5 must exceed the boosted top speed 250" },
        RuleCase { "NegativeBuildCredits", [](Catalogue& c) { c.hull().build.credits = -1; },
            "hull skiff: build credits must be >= 0" },
        RuleCase { "RecipeUnknownResource", [](Catalogue& c) { c.hull().build.resources = { { "gold", 1 } }; },
            "hull skiff recipe names unknown resource gold" },
        RuleCase { "RecipeZeroAmount", [](Catalogue& c) { c.hull().build.resources = { { "ore", 0 } }; },
            "hull skiff recipe has a non-positive amount of ore" },
        RuleCase { "NineHardpoints", [](Catalogue& c) { c.hull().hardpoints.resize(9, c.hull().hardpoints[0]); },
            "hull skiff has 9 hardpoints; at most 8 replicate" },
        RuleCase { "UnknownHardpointWeapon", [](Catalogue& c) { c.hull().hardpoints[0].default_weapon = "ray"; },
            "hull skiff hardpoint nose references unknown weapon ray" },
        RuleCase { "DroneBayMaxActiveZero", [](Catalogue& c) { c.hull().drone_bay->max_active = 0; },
            "hull skiff: drone bay capacity/max_active must satisfy 0 < max_active <= capacity" },
        RuleCase { "DroneBayMaxActiveAboveCapacity", [](Catalogue& c) { c.hull().drone_bay->max_active = 4; },
            "hull skiff: drone bay capacity/max_active must satisfy 0 < max_active <= capacity" },
        RuleCase { "DroneBayUnknownDrone", [](Catalogue& c) { c.hull().drone_bay->drone = "wasp"; },
            "hull skiff references unknown drone wasp" },
        RuleCase { "DroneBayNaNOffset", [](Catalogue& c) { c.hull().drone_bay->launch_offset[1] = tervanix::test::nan_d; },
            "hull skiff has invalid drone bay launch geometry" },
        RuleCase { "DroneBayNegativeSpacing", [](Catalogue& c) { c.hull().drone_bay->launch_spacing = -1; },
            "hull skiff has invalid drone bay launch geometry" },
        // Weapons and missiles.
        RuleCase { "LauncherUnknownMissile", [](Catalogue& c) { std::get<Launcher>(c.weapons[1].kind).missile = "dart"; },
            "weapon rack references unknown missile dart" },
        RuleCase { "LauncherEmptyMagazine", [](Catalogue& c) { std::get<Launcher>(c.weapons[1].kind).magazine = 0; },
            "weapon rack has an empty magazine" },
        RuleCase { "MissileZeroLifetime", [](Catalogue& c) { c.missiles[0].lifetime_s = 0; },
            "missile seeker has a non-positive speed, lifetime, or radius" },
        // Drones.
        RuleCase { "DroneEmptyPrefab", [](Catalogue& c) { c.drone().prefab.clear(); },
            "drone guard has invalid identity, flight, or durability values" },
        RuleCase { "DroneZeroHullHp", [](Catalogue& c) { c.drone().stats.hull_hp = 0; },
            "drone guard has invalid identity, flight, or durability values" },
        RuleCase { "DroneInfiniteDrag", [](Catalogue& c) { c.drone().stats.drag = inf; },
            "drone guard has invalid identity, flight, or durability values" },
        RuleCase { "DroneUnknownWeapon", [](Catalogue& c) { c.drone().hardpoint.default_weapon = "ray"; },
            "drone guard references unknown weapon ray" },
        RuleCase { "DroneNegativeCredits", [](Catalogue& c) { c.drone().build.credits = -5; },
            "drone guard has negative rebuild credits" },
        RuleCase { "DroneNaNRebuildAmount", [](Catalogue& c) { c.drone().build.resources = { { "ore", tervanix::test::nan_d } }; },
            "drone guard has an invalid rebuild amount of ore" },
        RuleCase { "DroneUnknownRebuildResource", [](Catalogue& c) { c.drone().build.resources = { { "gold", 1 } }; },
            "drone guard has an invalid rebuild amount of gold" },
        RuleCase { "DroneLeashBelowEngage", [](Catalogue& c) { c.drone().leash_range = 299; },
            "drone guard has invalid tactical ranges" },
        RuleCase { "DroneZeroOrbit", [](Catalogue& c) { c.drone().orbit_radius = 0; },
            "drone guard has invalid tactical ranges" },
        // Resources and deposits.
        RuleCase { "NegativePrice", [](Catalogue& c) { c.kinds[0].price = -1; c.kinds[0].buy_price.reset(); },
            "resource ore has a negative price" },
        RuleCase { "BuyPriceBelowPrice", [](Catalogue& c) { c.kinds[0].buy_price = 9; },
            "resource ore: buy_price 9 is below price 10" },
        RuleCase { "ZeroYield", [](Catalogue& c) { c.deposits[0].units_per_m = 0; },
            "deposit rock has a non-positive yield" },
        // Technology: stacking caps and hull lists.
        RuleCase { "PercentBoundsReversed", [](Catalogue& c) { c.tech.stacking.min_percent_basis_points = 0; c.tech.stacking.max_percent_basis_points = 0; },
            "tech stacking: percentage bounds must straddle zero" },
        RuleCase { "PercentMinimumAboveZero", [](Catalogue& c) { c.tech.stacking.min_percent_basis_points = 1; },
            "tech stacking: percentage bounds must straddle zero" },
        RuleCase { "DiscountCap10000", [](Catalogue& c) { c.tech.stacking.max_build_discount_basis_points = 10000; },
            "tech stacking: build discount cap must be in 1..10000 basis points" },
        RuleCase { "MagazineCapZero", [](Catalogue& c) { c.tech.stacking.max_launcher_magazine_bonus = 0; },
            "tech stacking: launcher magazine cap must be positive" },
        RuleCase { "AlwaysUnlockedNotSlug", [](Catalogue& c) { c.tech.always_unlocked_hulls = { "Skiff\t" }; },
            "always-unlocked hull \"Skiff\\t\" is not a lowercase slug" },
        RuleCase { "PlannedListedTwice", [](Catalogue& c) { c.tech.planned_hulls = { "barge", "barge" }; },
            "planned hull barge is listed twice" },
        RuleCase { "AlwaysUnlockedUnknownNamesSmallest", [](Catalogue& c) { c.tech.always_unlocked_hulls = { "skiff", "b", "a" }; },
            "always-unlocked hull a is not in hulls.ron" },
        RuleCase { "AlwaysUnlockedAndPlanned", [](Catalogue& c) { c.tech.planned_hulls = { "skiff" }; },
            "hull skiff is both always unlocked and planned" },
        // Technology: trees.
        RuleCase { "TreeListedTwice", [](Catalogue& c) { c.tech.trees.push_back(c.tech.trees[0]); },
            "tech tree Exploration is listed twice" },
        RuleCase { "TreeBlankName", [](Catalogue& c) { c.tech.trees[1].display_name = " \u00a0"; },
            "tech tree Crafting has no display name" },
        RuleCase { "NodeIdSharedAcrossTrees", [](Catalogue& c) { c.node(2).id = "speed"; },
            "tech node id speed is shared by Exploration and Combat" },
        RuleCase { "NodeIdRepeatedInTree", [](Catalogue& c) { c.tech.trees[2].nodes.push_back(c.node(2)); },
            "tech node id focus is shared by Combat and Combat" },
        // Technology: stage 1, the nodes.
        RuleCase { "NodeInvalidId", [](Catalogue& c) { c.node(0).id = "Speed"; },
            "tech node Exploration:Speed has an invalid id" },
        RuleCase { "NodeBlankDescription", [](Catalogue& c) { c.node(0).description = "\n"; },
            "tech node Exploration:speed needs a name and description" },
        RuleCase { "NodeNoRanks", [](Catalogue& c) { c.node(0).rank_costs.clear(); },
            "tech node Exploration:speed needs 1..=255 ranks" },
        RuleCase { "Node256Ranks", [](Catalogue& c) { c.node(0).rank_costs.assign(256, 1); },
            "tech node Exploration:speed needs 1..=255 ranks" },
        RuleCase { "NodeZeroCost", [](Catalogue& c) { c.node(0).rank_costs = { 1, 0 }; },
            "tech node Exploration:speed has an invalid rank cost" },
        RuleCase { "NodeCostsOverflowU32", [](Catalogue& c) { c.node(0).rank_costs = { 4'294'967'295u, 1 }; },
            "tech node Exploration:speed has an invalid rank cost" },
        RuleCase { "NodeNoEffects", [](Catalogue& c) { c.node(0).effects.clear(); },
            "tech node Exploration:speed has no effects" },
        RuleCase { "CombatOwnsNoMaxSpeed", [](Catalogue& c) { c.node(2).effects = { HullPercent { HullTechStat::MaxSpeed, 100 } }; },
            "tech node Combat:focus has an effect owned by another tree" },
        RuleCase { "ExplorationOwnsNoHullRegen", [](Catalogue& c) { c.node(0).effects = { HullPercent { HullTechStat::HullRegen, 100 } }; },
            "tech node Exploration:speed has an effect owned by another tree" },
        RuleCase { "PercentZero", [](Catalogue& c) { c.node(2).effects = { WeaponPercent { WeaponTechStat::LaserDps, 0 } }; },
            "tech node Combat:focus has an out-of-range percentage effect" },
        RuleCase { "PercentAboveCap", [](Catalogue& c) { c.node(0).effects = { HullPercent { HullTechStat::Accel, 2501 } }; },
            "tech node Exploration:speed has an out-of-range percentage effect" },
        RuleCase { "MagazineAboveCap", [](Catalogue& c) { c.node(2).effects = { LauncherMagazine { 3 } }; },
            "tech node Combat:focus has an out-of-range magazine effect" },
        RuleCase { "DiscountZero", [](Catalogue& c) { c.node(1).effects = { BuildDiscount { BuildCostKind::Resources, 0 } }; },
            "tech node Crafting:thrift has an out-of-range build discount" },
        RuleCase { "UnlockWithTwoRanks", [](Catalogue& c) { c.node(1).effects = { UnlockHull { "no such" } }; },
            "UnlockHull node Crafting:thrift must have one rank" },
        RuleCase { "UnlockInvalidHullId", [](Catalogue& c) { add_unlock(c, "yard", "Barge"); },
            "tech node Crafting:yard has invalid hull id Barge" },
        RuleCase { "UnlockAlwaysUnlockedHull", [](Catalogue& c) { add_unlock(c, "yard", "skiff"); },
            "always-unlocked hull skiff also has an UnlockHull node" },
        RuleCase { "UnlockUnknownHull", [](Catalogue& c) { add_unlock(c, "yard", "barge"); },
            "tech node Crafting:yard unlocks unknown hull barge" },
        RuleCase { "UnlockedTwice", [](Catalogue& c) { add_hull(c, "barge"); add_unlock(c, "yard", "barge"); add_unlock(c, "dock", "barge"); },
            "hull barge is unlocked by both Crafting:yard and Crafting:dock" },
        // Technology: stage 2, prerequisites.
        RuleCase { "PrerequisiteInOtherTree", [](Catalogue& c) { c.node(0).prerequisites = { prerequisite("thrift", 1) }; },
            "tech node Exploration:speed requires unknown node thrift" },
        RuleCase { "PrerequisiteItself", [](Catalogue& c) { c.node(0).prerequisites = { prerequisite("speed", 1) }; },
            "tech node Exploration:speed requires itself" },
        RuleCase { "PrerequisiteRankTooHigh", [](Catalogue& c) {
                // The added node takes index 1 in Exploration, so node(0, 1) can be used only
                // after this push. It is valid by itself, which leaves the prerequisite set next
                // as the one fault.
                c.tech.trees[0].nodes.push_back(tech_node("agility", HullPercent { HullTechStat::TurnRate, 50 }));
                // speed has two rank costs, so its highest rank is 2.
                c.node(0, 1).prerequisites = { prerequisite("speed", 3) };
            },
            "tech node Exploration:agility requires invalid rank 3 of speed" },
        RuleCase { "PrerequisiteRepeated", [](Catalogue& c) {
                c.tech.trees[0].nodes.push_back(tech_node("agility", HullPercent { HullTechStat::TurnRate, 50 }));
                // The ranks differ and both exist, so a repeat is judged by the node id and not by
                // the pair of id and rank.
                c.node(0, 1).prerequisites = { prerequisite("speed", 1), prerequisite("speed", 2) };
            },
            "tech node Exploration:agility repeats prerequisite speed" },
        // Technology: stage 3 and 4.
        RuleCase { "PrerequisiteCycle", [](Catalogue& c) {
                c.tech.trees[0].nodes.push_back(tech_node("agility", HullPercent { HullTechStat::TurnRate, 50 }));
                // The two nodes now require rank 1 of each other. Either prerequisite is valid
                // when taken alone, so the row gets past stage 2 and reaches the search for
                // cycles.
                c.node(0, 0).prerequisites = { prerequisite("agility", 1) };
                c.node(0, 1).prerequisites = { prerequisite("speed", 1) };
            },
            "tech tree Exploration has a prerequisite cycle through speed" },
        RuleCase { "TreePointsOverflow", [](Catalogue& c) {
                // This fits in 32 unsigned bits, whose maximum is 4,294,967,295, so the node
                // passes the check of its own rank costs.
                c.node(0).rank_costs = { 4'000'000'000u };
                c.tech.trees[0].nodes.push_back(tech_node("agility", HullPercent { HullTechStat::TurnRate, 50 }));
                // Together the two nodes cost 4,300,000,000, which is past the maximum although
                // neither node is. The row therefore tests the sum over nodes, not the sum over
                // the ranks of one.
                c.node(0, 1).rank_costs = { 300'000'000u };
            },
            "tech tree point costs overflow u32" },
        RuleCase { "GateAboveOtherNodesCosts", [](Catalogue& c) {
                c.tech.trees[0].nodes.push_back(tech_node("agility", HullPercent { HullTechStat::TurnRate, 50 }));
                // agility has 3 points of ranks itself, which would bring the tree to 6, but its
                // own points do not count towards its own gate.
                c.node(0, 1).min_tree_points = 4; // "speed" costs 3 in all
            },
            "tech node Exploration:agility is unreachable with its prerequisites and tree-point gate" },
        // Technology: the catalogue as a whole.
        RuleCase { "MissingCombatTree", [](Catalogue& c) { c.tech.trees.pop_back(); },
            "tech_tree.ron is missing the Combat tree" },
        RuleCase { "NonstarterHull", [](Catalogue& c) { add_hull(c, "barge"); },
            "nonstarter hull barge has no UnlockHull node" },
        RuleCase { "PlannedHullWithoutUnlock", [](Catalogue& c) { c.tech.planned_hulls = { "dreadnought" }; },
            "nonstarter hull dreadnought has no UnlockHull node" },
        // Technology maximums: +25 % top speed at full ranks (100 bp x 2 ranks
        // gives only 200, so the node gets a larger amount).
        RuleCase { "MaximumsReachWarp", [](Catalogue& c) {
                // 1250 basis points over two ranks make 2500, or 25 %. The top speed becomes 100 *
                // 1.25 = 125, and boosted 125 * 1.5 = 187.5.
                c.node(0).effects = { HullPercent { HullTechStat::MaxSpeed, 1250 } };
                // 180 lies between the plain boosted speed of 150 and the upgraded 187.5, so the
                // hull rule passes and the check with full technology is the one that fails.
                c.hull().stats.warp_speed = 180;
            },
            "tech maximums make hull skiff warp_speed 180 no greater than boosted speed 187.5" }),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// Values at the edges of the rules that must pass.
TEST(GameDataRules, BoundaryValuesPass)
{
    // NaN passes here as a warp speed, hull recipe amount, deposit yield and laser value, while
    // the table refuses it for shield regeneration, the bay offset and a drone's rebuild amount.
    // Comparisons with NaN are false, so rewriting x <= 0 as !(x > 0) in a check would change
    // these results. Negative zero passes because -0.0 >= 0 holds. A catalogue with no trees at
    // all is accepted even with a hull that nothing unlocks; a missing tree is an error when
    // others are present.
    std::vector<std::pair<const char*, std::function<void(Catalogue&)>>> const cases {
        { "eight hardpoints", [](Catalogue& c) { c.hull().hardpoints.resize(8, c.hull().hardpoints[0]); } },
        { "NaN warp speed", [](Catalogue& c) { c.hull().stats.warp_speed = tervanix::test::nan_d; c.tech.trees.clear(); } },
        { "negative zero shield", [](Catalogue& c) { c.hull().stats.shield_hp = -0.0; } },
        { "NaN hull recipe amount", [](Catalogue& c) { c.hull().build.resources = { { "ore", tervanix::test::nan_d } }; } },
        { "drone bay 3 of 3", [](Catalogue& c) { c.hull().drone_bay->max_active = 3; } },
        { "NaN deposit yield", [](Catalogue& c) { c.deposits[0].units_per_m = tervanix::test::nan_d; } },
        { "buy price equals price", [](Catalogue& c) { c.kinds[0].buy_price = 10; } },
        { "laser with any values", [](Catalogue& c) { c.weapons[0].kind = Laser { -1, tervanix::test::nan_d }; } },
        { "no trees, extra hull", [](Catalogue& c) { c.tech = {}; add_hull(c, "barge"); } },
        { "discount cap 9999", [](Catalogue& c) { c.tech.stacking.max_build_discount_basis_points = 9999; } },
        { "percent bounds 0 and 1", [](Catalogue& c) {
              // A minimum of zero is accepted as long as the maximum is positive; with both at
              // zero the table expects an error.
              c.tech.stacking.min_percent_basis_points = 0;
              c.tech.stacking.max_percent_basis_points = 1;
              // The 100 basis points from minimal_catalogue would exceed the new maximum of 1, so
              // both percentage nodes are lowered. Over two ranks the total is 2 and still passes,
              // so the range applies to the amount per rank. The Crafting discount has a cap of
              // its own and can stay.
              c.node(0).effects = { HullPercent { HullTechStat::MaxSpeed, 1 } };
              c.node(2).effects = { WeaponPercent { WeaponTechStat::LaserDps, 1 } };
          } },
        { "planned hull with unlock", [](Catalogue& c) { c.tech.planned_hulls = { "barge" }; add_unlock(c, "yard", "barge"); } },
        { "prerequisite at full rank", [](Catalogue& c) {
              c.tech.trees[0].nodes.push_back(tech_node("agility", HullPercent { HullTechStat::TurnRate, 50 }));
              // Rank 2 is the last rank of speed, one below the rank that the table refuses.
              c.node(0, 1).prerequisites = { prerequisite("speed", 2) };
          } },
        { "gate equal to other nodes' costs", [](Catalogue& c) {
              c.tech.trees[0].nodes.push_back(tech_node("agility", HullPercent { HullTechStat::TurnRate, 50 }));
              // speed costs 1 + 2 = 3 points, just enough to open this gate.
              c.node(0, 1).min_tree_points = 3;
          } },
        { "tree without nodes", [](Catalogue& c) { c.tech.trees[0].nodes.clear(); } },
    };
    for (auto const& [name, mutate] : cases) {
        // Built anew for each case, so that one mutation does not add to the next.
        Catalogue c = minimal_catalogue();
        mutate(c);
        auto const result = validate_game_data(c.assemble());
        // A failure here does not end the loop, so the remaining cases still run and the name
        // tells which one was refused.
        EXPECT_TRUE(result) << name << ": " << result.error().one_line();
    }
}

TEST(GameDataRules, LaterBrokenHullIsReportedByIdOrder)
{
    Catalogue c = minimal_catalogue();
    // With no trees the added hulls need no unlock nodes, which leaves the missing colors as the
    // only fault.
    c.tech = {};
    // The vector order becomes skiff, zeta, alpha. The hull that must be reported is the last one
    // added, so a check that followed insertion order would name skiff and fail the test.
    add_hull(c, "zeta");
    add_hull(c, "alpha");
    // Clears the colors after the copies are made, so that all three hulls break the same rule and
    // the choice between them is what is tested.
    for (HullDef& hull : c.hulls)
        hull.colors.clear();
    // Each round assembles new maps, and the answer has to stay the same however a map happens to
    // order its entries.
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(validate_game_data(c.assemble()).error().message(), "hull alpha has no colors");
}

} // namespace
} // namespace tervanix::sim
