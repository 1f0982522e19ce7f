/*
 * Checks that cooked scene assets become the expected static collision worlds, first by calling
 * character::build_collision_world_from_scene directly, then by sending requests to
 * answer_collision_request and to the loader thread. Small builders at the top make the doors,
 * parked ships and world visits, and the tests share one manifest that is loaded once. Worlds are
 * often judged by their collider count: 43 for interiors/concourse, 74 or 72 for
 * interiors/hangar_bay. Those numbers belong to the cooked scenes, so a change to a room's
 * colliders has to be carried over here.
 */
#include "client/ground/collision_loader.h"

#include "assetfmt/asset_root.h"
#include "character/scene_collision.h"
#include "sim/player_station.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>

namespace tervanix::client {
namespace {

const std::filesystem::path& assets()
{
    static const std::filesystem::path root = assetfmt::default_asset_root();
    return root;
}

const assetfmt::Manifest& cooked_manifest()
{
    // The initializer runs once, on the first call. If the manifest can't be loaded, the message
    // is recorded against the test that happened to call first, and later callers get the same
    // empty manifest without it.
    static const assetfmt::Manifest manifest = [] {
        auto loaded = assetfmt::load_manifest(assets() / "manifest.ron");
        EXPECT_TRUE(loaded) << "the cooked assets are missing (build the cooked_assets target)";
        return loaded.value_or(assetfmt::Manifest {});
    }();
    return manifest;
}

net::DoorGroupInfo door(uint64_t id, std::string actor, std::string component = "StaticMeshComponent0")
{
    net::DoorGroupInfo group;
    group.id = id;
    group.parts = { { std::move(actor), std::move(component) } };
    return group;
}

// The collider is a cube at y = 0 and height 2, so ships differ by x. A NaN for x goes straight
// into collider_center, which SceneBuildFailures relies on.
net::ParkedShipInfo parked(uint64_t ship, double x, float half = 3)
{
    net::ParkedShipInfo info;
    info.ship = net::ShipId { ship };
    info.collider_center = { x, 0, 2 };
    info.collider_half_extents = { half, half, half };
    info.transform.yaw = 0.5;
    return info;
}

net::WorldVisit hangar_visit(uint64_t epoch)
{
    net::WorldVisit visit;
    visit.key = net::character_world_key::Hangar {};
    visit.epoch = epoch;
    return visit;
}

net::WorldVisit station_visit(uint64_t epoch)
{
    net::WorldVisit visit;
    visit.epoch = epoch;
    return visit;
}

// A collider that belongs to a door group also keeps its vertices and triangles beside it. Group 9
// repeats the leaf of group 7, so three groups go in but only 7 and 8 get an entry.
TEST(CollisionLoader, ConcourseDoorsKeepTheirTriangles)
{
    auto built = character::build_collision_world_from_scene(assets(), cooked_manifest(), "interiors/concourse",
        { door(7, "Door_WallFront"), door(8, "Door_WallBack"), door(9, "Door_WallFront") }, {}, false);
    ASSERT_TRUE(built) << built.error().one_line();
    ASSERT_EQ(built->door_colliders.size(), 2u); // a piece belongs to the first group naming it
    ASSERT_EQ(built->door_colliders.at(7).size(), 1u);
    const character::DoorPartCollider& front = built->door_colliders.at(7)[0];
    EXPECT_TRUE(front.collider);
    EXPECT_FALSE(front.triangles->empty());
    // The piece is placed in world space: the front door leaf is centred on x = 2 in the wall y = 0.
    double low = 1e9, high = -1e9;
    for (const auto& vertex : *front.vertices) {
        low = std::min(low, vertex[0]);
        high = std::max(high, vertex[0]);
        EXPECT_NEAR(vertex[1], 0, 0.5);
    }
    EXPECT_NEAR((low + high) / 2, 2, 1e-5);
    // Every scene collider is in the world; nothing is physics only in the cooked rooms.
    EXPECT_EQ(character::static_collider_count(built->world), 43u);
    EXPECT_EQ(built->content_hash.to_hex().size(), 64u);
}

// The last argument selects the hangar treatment, in which door actors are left out of the world:
// 74 colliders drop to 72. The door group passed along gets no entry either, so door_colliders
// stays empty.
TEST(CollisionLoader, HangarLeavesOutDoorActors)
{
    auto as_station = character::build_collision_world_from_scene(assets(), cooked_manifest(), "interiors/hangar_bay", {}, {}, false);
    auto as_hangar = character::build_collision_world_from_scene(assets(), cooked_manifest(), "interiors/hangar_bay",
        { door(1, "HangarDoor_WallFront") }, {}, true);
    ASSERT_TRUE(as_station && as_hangar);
    // The hangar bay's colliders include the relay deck's four cover crates.
    EXPECT_EQ(character::static_collider_count(as_station->world), 74u);
    EXPECT_EQ(character::static_collider_count(as_hangar->world), 72u); // the hangar door and the back door
    EXPECT_TRUE(as_hangar->door_colliders.empty());
}

TEST(CollisionLoader, SceneBuildFailures)
{
    struct Case {
        const char* name;
        std::string scene;
        std::vector<assetfmt::AssetKind> removed_kinds; // entries taken out of the manifest
        std::vector<net::DoorGroupInfo> doors;
        std::vector<net::ParkedShipInfo> ships;
        std::string expected;
    };
    using assetfmt::AssetKind;
    const Case cases[] = {
        { "no such scene", "interiors/nowhere", {}, {}, {}, "scene interiors/nowhere is absent from the manifest" },
        { "no collision scene", "interiors/concourse", { AssetKind::CollisionScene }, {}, {},
            "collision scene interiors/concourse is absent from the manifest" },
        { "no collision mesh", "interiors/concourse", { AssetKind::Mesh }, {}, {},
            "collision mesh interiors/meshes/door_leaf is absent from the manifest" },
        { "a door piece that is a box", "interiors/concourse", {}, { door(3, "Floor_0_0", "Part0") }, {},
            "movable door collider 0 must retain triangle geometry" },
        { "a parked ship that is not finite", "interiors/concourse", {}, {}, { parked(4, std::nan("")) },
            character::collider_error_text(character::collider_error::NonFinite { "center" }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, since entries are erased per case and the shared manifest must stay whole for
        // the other cases and tests.
        assetfmt::Manifest manifest = cooked_manifest();
        // An entry goes only if its kind is listed and its key contains interiors/. With an empty
        // list nothing is erased, so the first case fails through its scene name alone. Taking out
        // CollisionScene leaves the scene's own entry in place, which moves the failure one lookup
        // further.
        std::erase_if(manifest.entries, [&](const auto& entry) {
            return std::ranges::find(c.removed_kinds, entry.second.kind) != c.removed_kinds.end()
                && entry.first.find("interiors/") != std::string::npos;
        });
        auto built = character::build_collision_world_from_scene(assets(), manifest, c.scene, c.doors, c.ships, false);
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().one_line(), c.expected);
    }
}

// Ship boxes are added after the scene's colliders in the order given: 43 from the concourse plus
// 3 makes 46. Ship 1 appears twice and the map keeps its later box, id 46, beside ship 2 with id
// 45. The earlier box of ship 1 still counts in the world but has no entry.
TEST(CollisionLoader, ParkedShipsLastAndTheLaterOfOneShip)
{
    auto built = character::build_collision_world_from_scene(assets(), cooked_manifest(), "interiors/concourse", {},
        { parked(1, 3), parked(2, 9), parked(1, 15) }, false);
    ASSERT_TRUE(built) << built.error().one_line();
    EXPECT_EQ(character::static_collider_count(built->world), 46u);
    EXPECT_EQ(built->parked_ship_colliders, (std::map<uint64_t, character::StaticColliderId> { { 1, 46 }, { 2, 45 } }));
}

// Scale ends up in the half extents, as 2 times 1 gives 2. They stay positive under a mirror,
// where a box looks the same and the rotation remains zero. A quarter turn leaves them at 1, 2, 3,
// because they are measured along the box's own axes.
TEST(CollisionLoader, OrientedBoxPlacement)
{
    struct Case {
        const char* name;
        std::array<float, 16> collider;
        std::array<float, 3> half;
        character::Point3 center, half_extents, rotation;
    };
    // The matrices are stored column by column, so the translation sits in elements 12 to 14: the
    // plain case has 1, 2, 3 there and expects that centre. In the last case the first column is
    // (0, 1, 0), which sends x to y and so reads as +1.5707963 about z.
    const Case cases[] = {
        { "plain", { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1 }, { 1, 2, 3 }, { 1, 2, 3 }, { 1, 2, 3 }, { 0, 0, 0 } },
        { "mirrored in x", { -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }, { 1, 2, 3 }, { 0, 0, 0 }, { 1, 2, 3 },
            { 0, 0, 0 } },
        { "scaled twice", { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1 }, { 1, 1, 1 }, { 0, 0, 0 }, { 2, 2, 2 },
            { 0, 0, 0 } },
        { "quarter turn about z", { 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }, { 1, 2, 3 }, { 0, 0, 0 },
            { 1, 2, 3 }, { 0, 0, 1.5707963 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        assetfmt::SceneTransform transform;
        transform.matrix = c.collider;
        assetfmt::OrientedBox box;
        box.half_extents = c.half;
        const character::BoxPlacement placed = character::place_oriented_box(transform.to_mat4(), box);
        for (size_t axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(placed.center[axis], c.center[axis], 1e-6);
            EXPECT_NEAR(placed.half_extents[axis], c.half_extents[axis], 1e-6);
            EXPECT_NEAR(placed.rotation[axis], c.rotation[axis], 1e-6);
        }
    }
}

// With a station layout in the request, the world is made from the layout's solid pieces. The
// concourse, a door group and a parked ship are still named in the request, so the count and the
// two empty maps show that none of them came through.
TEST(CollisionLoader, PlayerStationBoxesReplaceTheScene)
{
    net::StationLayout layout; // the starter block of four floors
    for (const net::StationCell cell : { net::StationCell { 7, 0 }, net::StationCell { 8, 0 }, net::StationCell { 7, 1 },
             net::StationCell { 8, 1 } })
        layout.floors.push_back(cell);
    auto interior = sim::compute_station_layout_digest(layout);
    ASSERT_TRUE(interior);
    const auto solid = std::ranges::count_if(interior->pieces, [](const auto& piece) { return piece.solid; });
    CollisionLoadRequest request { station_visit(1), "interiors/concourse", { door(7, "Door_WallFront") },
        { parked(1, 3) }, layout };
    auto answer = answer_collision_request(assets(), cooked_manifest(), request);
    ASSERT_TRUE(std::holds_alternative<LoadedCollisionWorld>(answer.outcome)) << std::get<std::string>(answer.outcome);
    const auto& loaded = std::get<LoadedCollisionWorld>(answer.outcome);
    EXPECT_EQ(character::static_collider_count(loaded.world), static_cast<size_t>(solid));
    EXPECT_TRUE(loaded.door_colliders.empty());
    EXPECT_TRUE(loaded.parked_ship_colliders.empty());

    // A layout with no floors added is refused with a text. The scene named in the request does
    // not serve as a fallback.
    request.station_layout = net::StationLayout {};
    auto refused = answer_collision_request(assets(), cooked_manifest(), request);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused.outcome));
    EXPECT_TRUE(std::get<std::string>(refused.outcome).starts_with("invalid player-station layout: "))
        << std::get<std::string>(refused.outcome);
}

// The middle request fails on purpose: it has to be answered in its turn with a text, and the
// thread has to go on to the third. The hangar answer counts 72 rather than 74 although no flag is
// passed, so the visit's key is what turns on the hangar treatment.
TEST(CollisionLoader, ThreadAnswersInOrder)
{
    CollisionLoader loader = spawn_collision_loader(assets());
    request_collision_world(loader, station_visit(1), "interiors/concourse", {}, {});
    request_collision_world(loader, station_visit(2), "interiors/nowhere", {}, {});
    request_collision_world(loader, hangar_visit(3), "interiors/hangar_bay", {}, {});
    std::vector<CollisionLoadResult> results;
    // Polling gives nothing while no answer is ready, hence the short sleep. The deadline turns a
    // stuck thread into a failed size check.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (results.size() < 3 && std::chrono::steady_clock::now() < give_up) {
        if (auto result = poll_collision_loader(loader))
            results.push_back(std::move(*result));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].visit.epoch, 1u);
    EXPECT_TRUE(std::holds_alternative<LoadedCollisionWorld>(results[0].outcome));
    EXPECT_EQ(std::get<std::string>(results[1].outcome), "scene interiors/nowhere is absent from the manifest");
    EXPECT_EQ(results[2].collision, "interiors/hangar_bay");
    ASSERT_TRUE(std::holds_alternative<LoadedCollisionWorld>(results[2].outcome));
    EXPECT_EQ(character::static_collider_count(std::get<LoadedCollisionWorld>(results[2].outcome).world), 72u);
}

// A manifest that can't be loaded must not silence the thread: both requests come back with the
// reason, so a caller waiting for an answer still gets one.
TEST(CollisionLoader, MissingManifestAnswersEveryRequest)
{
    CollisionLoader loader = spawn_collision_loader(std::filesystem::path(TERVANIX_BUILD_DIR) / "no-such-assets");
    request_collision_world(loader, station_visit(1), "interiors/concourse", {}, {});
    request_collision_world(loader, station_visit(2), "interiors/concourse", {}, {});
    std::vector<CollisionLoadResult> results;
    while (results.size() < 2)
        if (auto result = poll_collision_loader(loader))
            results.push_back(std::move(*result));
    for (const auto& result : results)
        EXPECT_TRUE(std::get<std::string>(result.outcome).starts_with("loading collision manifest: "))
            << std::get<std::string>(result.outcome);
}

TEST(CollisionLoader, DropJoinsTheThread)
{
    std::optional<CollisionLoader> loader = spawn_collision_loader(assets());
    request_collision_world(*loader, station_visit(1), "interiors/hangar_bay", {}, {});
    // The queue is held here on its own, so it can still be examined after the loader that shared
    // it is gone.
    auto results = loader->results;
    loader.reset(); // waits for the build in progress
    EXPECT_TRUE(results->closed());
    // This loader was never spawned. A request to it is discarded and polling gives nothing, so
    // callers need no check of their own.
    CollisionLoader stopped;
    request_collision_world(stopped, station_visit(1), "interiors/concourse", {}, {}); // dropped quietly
    EXPECT_FALSE(poll_collision_loader(stopped));
}

TEST(CollisionLoader, EachMeshIsReadOnceABuild)
{
    // Both door leaves of the concourse share one mesh.
    std::map<std::filesystem::path, int> reads;
    // Wraps the normal mesh reader and counts by path, so the build works as usual while a second
    // read of one file would show up as 2.
    character::MeshFileReader const counting = [&](const std::filesystem::path& path) {
        ++reads[path];
        return load_mesh_file(path);
    };
    auto built = character::build_collision_world_from_scene(assets(), cooked_manifest(), "interiors/concourse", {}, {}, false,
        counting);
    ASSERT_TRUE(built) << built.error().one_line();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads.begin()->second, 1);
    EXPECT_EQ(reads.begin()->first.filename().string().find("door_leaf"), 0u) << reads.begin()->first;
}

} // namespace
} // namespace tervanix::client
