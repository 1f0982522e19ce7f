// The shipped data folder: every catalogue file and every zone file reads
// through its entry point, and the references between the files resolve.

#include "sim/drone_defs.h"
#include "sim/game_data_files.h"
#include "sim/hull_defs.h"
#include "sim/resources_defs.h"
#include "sim/tech_defs.h"
#include "sim/weapon_defs.h"
#include "sim/zone_defs.h"

#include "game_data_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace tervanix::sim {
namespace {

// Reads the real data files from the source tree and checks that they agree with one another. The
// first test loads all the catalogues into one set, collects the ids of each and looks up the
// names that other records use, then counts how often each hull is unlocked. The second walks the
// zone folder, gathers ids, scenery kinds and planet details over all zone files, and judges the
// totals after the loop. The path comes from a build-time macro, so the tests do not depend on the
// working directory.
std::filesystem::path const data_folder = std::filesystem::path(TERVANIX_SOURCE_DIR) / "data";

// A file that cannot be opened is recorded as a failure and gives empty text, which then goes to
// the reader. EXPECT is used because ASSERT needs a function that returns void. Binary mode keeps
// line endings as they are on disk.
std::string file_text(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << "cannot open " << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Constructing one object reads all six files, in the order of the members.
struct DataSet {
    TechCatalog tech = read_ok(read_tech_catalog_text(file_text(data_folder / tech_tree_file)));
    std::vector<HullDef> hulls = read_ok(read_hulls_file(file_text(data_folder / hulls_file)));
    std::vector<WeaponDef> weapons = read_ok(read_weapons_file(file_text(data_folder / weapons_file)));
    std::vector<MissileDef> missiles = read_ok(read_missiles_file(file_text(data_folder / missiles_file)));
    std::vector<DroneDef> drones = read_ok(read_drones_file(file_text(data_folder / drones_file)));
    ResourcesDef resources = read_ok(read_resources_file(file_text(data_folder / resources_file)));
};

// Works for any definition with a string `id`. Equal ids collapse into one entry.
template<typename Def>
std::set<std::string> ids_of(const std::vector<Def>& defs)
{
    std::set<std::string> ids;
    for (auto const& def : defs)
        ids.insert(def.id);
    return ids;
}

TEST(DataSet, CatalogueFilesLoadAndReferToEachOther)
{
    DataSet const data;
    // These stop the test at once, since the loops below would pass without checking anything if a
    // list were empty.
    ASSERT_FALSE(data.hulls.empty());
    ASSERT_FALSE(data.weapons.empty());
    ASSERT_FALSE(data.missiles.empty());
    ASSERT_FALSE(data.drones.empty());
    ASSERT_FALSE(data.resources.kinds.empty());
    ASSERT_EQ(data.tech.trees.size(), 3u);

    auto const weapons = ids_of(data.weapons);
    auto const missiles = ids_of(data.missiles);
    auto const drones = ids_of(data.drones);
    auto const kinds = ids_of(data.resources.kinds);
    auto const hulls = ids_of(data.hulls);

    // An empty recipe passes. Each named resource must be a known kind, with an amount of at least
    // 1.
    auto const expect_recipe_known = [&](const BuildCost& build, const std::string& owner) {
        for (auto const& [kind, amount] : build.resources) {
            EXPECT_TRUE(kinds.contains(kind)) << owner << " names " << kind;
            EXPECT_GT(amount, 0) << owner;
        }
    };
    for (auto const& hull : data.hulls) {
        EXPECT_FALSE(hull.colors.empty()) << hull.id;
        EXPECT_LE(hull.hardpoints.size(), 8u) << hull.id;
        // Warp must beat boosted flight, not just plain flight: with a top speed of 100 and a
        // boost of 2, a warp speed of 200 still fails.
        EXPECT_GT(hull.stats.warp_speed, hull.stats.max_speed * hull.stats.boost_mult) << hull.id;
        for (auto const& mount : hull.hardpoints)
            EXPECT_TRUE(weapons.contains(mount.default_weapon)) << hull.id << " " << mount.name;
        // The bay is optional and must be tested before use. The two bounds together keep
        // `max_active` between 1 and `capacity`, so a bay with no capacity fails too.
        if (hull.drone_bay) {
            EXPECT_TRUE(drones.contains(hull.drone_bay->drone)) << hull.id;
            EXPECT_GT(hull.drone_bay->max_active, 0) << hull.id;
            EXPECT_LE(hull.drone_bay->max_active, hull.drone_bay->capacity) << hull.id;
        }
        expect_recipe_known(hull.build, hull.id);
    }
    for (auto const& weapon : data.weapons) {
        // get_if gives null for a laser, which names no missile and has no magazine to check.
        if (auto const* launcher = std::get_if<Launcher>(&weapon.kind)) {
            EXPECT_TRUE(missiles.contains(launcher->missile)) << weapon.id;
            EXPECT_GT(launcher->magazine, 0) << weapon.id;
        }
    }
    for (auto const& drone : data.drones) {
        EXPECT_TRUE(weapons.contains(drone.hardpoint.default_weapon)) << drone.id;
        expect_recipe_known(drone.build, drone.id);
    }
    for (auto const& deposit : data.resources.deposits)
        EXPECT_TRUE(kinds.contains(deposit.kind)) << deposit.prefab;

    // Every hull is unlocked exactly one way: always, or by one UnlockHull node.
    std::multiset<std::string> unlocks(data.tech.always_unlocked_hulls.begin(), data.tech.always_unlocked_hulls.end());
    // Adds the hulls unlocked by nodes to those that are always unlocked. The multiset keeps
    // repeats, which a plain set would hide.
    for (auto const& tree : data.tech.trees) {
        for (auto const& node : tree.nodes) {
            for (auto const& effect : node.effects) {
                if (auto const* unlock = std::get_if<UnlockHull>(&effect))
                    unlocks.insert(unlock->hull);
            }
        }
    }
    // Planned hulls are held to the same rule even when they have no definition in the hull file.
    // A count of 0 means nothing unlocks the hull; 2 can mean two nodes, or one node and the
    // always-unlocked list.
    std::set<std::string> unlockable = hulls;
    unlockable.insert(data.tech.planned_hulls.begin(), data.tech.planned_hulls.end());
    for (auto const& hull : unlockable)
        EXPECT_EQ(unlocks.count(hull), 1u) << hull;
}

TEST(DataSet, EveryZoneFileLoads)
{
    std::filesystem::path const folder = data_folder / zones_folder;
    // Kept across all files, because directory order is unspecified and an id may repeat in any
    // later file.
    std::set<uint32_t> zone_ids;
    std::set<SceneryKind> kinds;
    size_t bodies = 0, rings = 0, moons = 0, landing_sites = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != zone_file_extension)
            continue;
        // Adds the file name to each failure in this pass, which the messages below do not give
        // themselves.
        SCOPED_TRACE(entry.path().filename().string());
        ZoneDef const zone = read_ok(read_zone_def_text(file_text(entry.path())));
        EXPECT_FALSE(zone.name.empty());
        EXPECT_TRUE(zone_ids.insert(zone.id).second) << "zone id " << zone.id << " is used twice";
        for (auto const& scenery : zone.scenery) {
            kinds.insert(scenery.kind);
            // Only planets have landing sites and bodies; other scenery counts for its kind alone.
            if (!scenery.planet)
                continue;
            landing_sites += scenery.planet->landing_sites.size();
            if (auto const& body = scenery.planet->body) {
                ++bodies;
                // has_value adds 0 or 1, so these count the bodies with rings and the bodies with
                // a parent.
                rings += body->rings.has_value();
                moons += body->parent.has_value();
            }
        }
    }
    // Two zones that between them show every kind of scenery and of planet.
    EXPECT_EQ(zone_ids.size(), 2u);
    // Five is the number of `SceneryKind` names the reader knows. A new kind needs an example in a
    // zone file and a new number here.
    EXPECT_EQ(kinds.size(), 5u);
    EXPECT_GT(bodies, 0u);
    EXPECT_GT(rings, 0u);
    EXPECT_GT(moons, 0u);
    EXPECT_GT(landing_sites, 0u);
}

} // namespace
} // namespace tervanix::sim
