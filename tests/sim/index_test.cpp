// Filling the id maps: definitions are shared under their ids, a repeated id
// keeps the later definition, and a definition outlives the map.

#include "sim/drone_defs.h"
#include "sim/hull_defs.h"
#include "sim/resources_defs.h"
#include "sim/weapon_defs.h"

#include "game_data_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace tervanix::sim {
namespace {

// Reads `text` (three definitions: "a", "b" and "a" again, told apart by
// `prefab`), indexes it and checks the map and that the list was taken over.
template<typename Def, typename Map>
void expect_later_definition_wins(Result<std::vector<Def>> (*read)(std::string_view),
    Map (*index)(std::vector<Def>&&), std::string_view text)
{
    // read_ok records a failure and returns an empty vector when the text does not parse, so bad
    // text stops at the size check below instead of reaching the map checks.
    std::vector<Def> defs = read_ok(read(text));
    // A fatal check returns from this helper only. The calling test then goes on with its next
    // kind of definition.
    ASSERT_EQ(defs.size(), 3u);
    // std::move by itself takes nothing out of the list. The function gets an rvalue reference, so
    // the empty list checked next shows that it really cleared its input.
    Map const map = index(std::move(defs));
    EXPECT_TRUE(defs.empty());
    ASSERT_EQ(map.size(), 2u);
    // Three definitions give two keys: both "a" entries share one, and "second" has replaced
    // "first" there.
    EXPECT_EQ(map.at("a")->prefab, "second");
    EXPECT_EQ(map.at("b")->prefab, "only");
    // Lookup is case sensitive, so "A" does not find "a".
    EXPECT_FALSE(map.contains("A"));
    // The map is the sole owner. A count of 2 would mean that some other copy of the pointer was
    // still held.
    EXPECT_EQ(map.at("a").use_count(), 1);

    // An empty list is valid input and gives an empty map.
    std::vector<Def> none;
    EXPECT_TRUE(index(std::move(none)).empty());
}

TEST(IndexDefs, LaterDefinitionWins)
{
    // Hull and drone texts both embed this block, so their lambdas capture it by reference.
    std::string const stats = "stats: (max_speed: 1, accel: 1, drag: 1, turn_rate: 1, boost_mult: 1, "
                              "collision_radius: 1, hull_hp: 1, hull_regen: 1, cargo_capacity: 1, mining_range: 1, "
                              "mining_rate: 1)";
    auto const hull = [&](std::string_view id, std::string_view prefab) {
        return "(id: \"" + std::string(id) + "\", prefab: \"" + std::string(prefab) + "\", display_name: \"H\", "
            + stats + ", hardpoints: [], colors: [\"red\"])";
    };
    // The joined string is a temporary that lives until the whole call ends, which keeps the
    // helper's string_view valid.
    expect_later_definition_wins(read_hulls_file, index_hull_defs,
        "[" + hull("a", "first") + ", " + hull("b", "only") + ", " + hull("a", "second") + "]");

    auto const weapon = [](std::string_view id, std::string_view prefab) {
        return "(id: \"" + std::string(id) + "\", prefab: \"" + std::string(prefab)
            + "\", kind: Laser(range: 1, dps: 1), slew_rate_deg: 1)";
    };
    expect_later_definition_wins(read_weapons_file, index_weapon_defs,
        "[" + weapon("a", "first") + ", " + weapon("b", "only") + ", " + weapon("a", "second") + "]");

    auto const missile = [](std::string_view id, std::string_view prefab) {
        return "(id: \"" + std::string(id) + "\", prefab: \"" + std::string(prefab)
            + "\", speed: 1, turn_rate: 1, lifetime_s: 1, damage: 1, collision_radius: 1)";
    };
    expect_later_definition_wins(read_missiles_file, index_missile_defs,
        "[" + missile("a", "first") + ", " + missile("b", "only") + ", " + missile("a", "second") + "]");

    auto const drone = [&](std::string_view id, std::string_view prefab) {
        return "(id: \"" + std::string(id) + "\", display_name: \"D\", prefab: \"" + std::string(prefab) + "\", "
            + stats
            + ", hardpoint: (name: \"z\", local_pos: (0, 0), local_yaw_deg: 0, yaw_limits_deg: (-1, 1), "
              "default_weapon: \"w\"), orbit_radius: 1, standoff_range: 1, engage_range: 1, leash_range: 1)";
    };
    expect_later_definition_wins(read_drones_file, index_drone_defs,
        "[" + drone("a", "first") + ", " + drone("b", "only") + ", " + drone("a", "second") + "]");
}

TEST(IndexDefs, DefinitionOutlivesTheMap)
{
    std::vector<MissileDef> missiles(1);
    missiles[0].id = "seeker";
    // A value other than the default, so the last check can tell that the content survived and not
    // just the pointer.
    missiles[0].speed = 320;
    std::shared_ptr<const MissileDef> kept;
    {
        MissileDefMap const map = index_missile_defs(std::move(missiles));
        kept = map.at("seeker");
        // One reference is held by the map and one by `kept`.
        EXPECT_EQ(kept.use_count(), 2);
    }
    // The map is gone after the inner block, which leaves `kept` as the last owner.
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_EQ(kept->speed, 320);
}

TEST(IndexDefs, ResourceKindsKeepFileOrder)
{
    // A repeated kind id is kept: lookups find the first, by position.
    ResourcesDef resources = read_ok(read_resources_file(R"((kinds: [
        (id: "ice", display: "Ice", price: 9, color: (0.7, 0.9, 1)),
        (id: "ore", display: "Ore", price: 12, color: (0.5, 0.4, 0.3)),
        (id: "ice", display: "Dirty Ice", price: 4, color: (0.5, 0.5, 0.5)),
    ], deposits: []))"));
    // The result is a sequence with three entries, where an id map would have merged the two "ice"
    // kinds into one.
    auto const kinds = collect_resource_kinds(std::move(resources.kinds));
    EXPECT_TRUE(resources.kinds.empty());
    ASSERT_EQ(kinds.size(), 3u);
    EXPECT_EQ(kinds[0]->display, "Ice");
    EXPECT_EQ(kinds[1]->display, "Ore");
    EXPECT_EQ(kinds[2]->display, "Dirty Ice");
}

} // namespace
} // namespace tervanix::sim
