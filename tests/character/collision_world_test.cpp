// The collision world refuses bad colliders with their reason, hands out ids
// in order, and its queries see what was added once it is refreshed.

#include "character/collision_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace tervanix::character {
namespace {

// Builds collision worlds with new_physics_world and drives them through the free functions that
// add, remove, refresh and query static colliders. The refusal table stores each add call as a
// function, so a row runs against a world of its own and is judged on the result, the dirty flag
// and the collider count. The other two tests keep one world through a series of calls, where ids,
// dirty flag and overlaps depend on what came before.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using Addition = std::function<std::expected<StaticColliderId, ColliderError>(CharacterCollisionWorld&)>;

// Gives the origin corner plus one point along each axis: four points that span a volume, the
// fewest a convex hull accepts.
std::vector<Point3> tetrahedron(double size)
{
    return { { 0, 0, 0 }, { size, 0, 0 }, { 0, size, 0 }, { 0, 0, size } };
}

TEST(CollisionWorld, RefusedCollidersSayWhy)
{
    struct Case {
        const char* what;
        // Deferred until the loop hands it a world, so building the table adds nothing anywhere.
        Addition add;
        std::string text; // empty: accepted
    };
    std::vector<TriangleIndices> const one_triangle { { 0, 1, 2 } };
    // The returned function holds copies of both lists, because the braced lists written in the
    // table no longer exist when the loop calls it.
    auto mesh = [&](std::vector<Point3> vertices, std::vector<TriangleIndices> triangles) {
        return [=](CharacterCollisionWorld& w) { return add_triangle_mesh_collider(w, vertices, triangles); };
    };
    auto hull = [](std::vector<Point3> points) {
        return [=](CharacterCollisionWorld& w) { return add_convex_hull_collider(w, points); };
    };
    auto cuboid = [](Point3 center, Point3 half, Point3 rotation) {
        return [=](CharacterCollisionWorld& w) { return add_cuboid_collider(w, center, half, rotation); };
    };
    // Shared tail of the bounds messages; the name in front of it tells which input was refused.
    std::string const outside = " lies outside the local collision-world bounds";
    // The bounds include their edge: 100000 passes and 100000.01 does not. Rows with two faults
    // pin the order of the checks. A vertex at 2e5 ahead of an infinite one reports the bounds,
    // and a cuboid reports its centre before its half extents and those before its rotation. Hull
    // rows need four points with volume, so coplanar, collinear and repeated points share one
    // message. The hull with 0.5 edges near 90000 must pass, which a flatness tolerance growing
    // with the distance from the origin could prevent.
    std::vector<Case> const cases {
        { "a vertex exactly on the bounds", mesh({ { 100000, 0, -100000 }, { 0, 1, 0 }, { 1, 0, 0 } }, one_triangle),
            "" },
        { "a vertex past the bounds", mesh({ { 0, 0, 0 }, { 100000.01, 0, 0 }, { 0, 1, 0 } }, one_triangle),
            "vertex" + outside },
        { "a NaN vertex", mesh({ { 0, 0, 0 }, { 0, nan, 0 }, { 0, 1, 0 } }, one_triangle), "vertex is not finite" },
        { "the first bad vertex decides", mesh({ { 0, 0, 0 }, { 2e5, 0, 0 }, { 0, inf, 0 } }, one_triangle),
            "vertex" + outside },
        { "vertices without triangles", mesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }, {}),
            "triangle mesh must contain vertices and triangles" },
        { "triangles without vertices", mesh({}, one_triangle), "triangle mesh must contain vertices and triangles" },
        { "an index past the vertices", mesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }, { { 0, 1, 3 } }),
            "triangle index 3 is outside 3 vertices" },
        { "only flat triangles", mesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 } }, one_triangle),
            "invalid triangle mesh: every triangle has zero area" },
        { "a tetrahedron hull", hull(tetrahedron(1)), "" },
        { "three hull points", hull({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }),
            "convex hull must contain at least four usable points" },
        { "four coplanar hull points", hull({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } }),
            "convex hull must contain at least four usable points" },
        { "collinear hull points", hull({ { 0, 0, 0 }, { 1, 1, 1 }, { 2, 2, 2 }, { 3, 3, 3 }, { 4, 4, 4 } }),
            "convex hull must contain at least four usable points" },
        { "one point four times", hull({ { 5, 5, 5 }, { 5, 5, 5 }, { 5, 5, 5 }, { 5, 5, 5 } }),
            "convex hull must contain at least four usable points" },
        { "a tiny hull far out", hull({ { 9e4, 9e4, 0 }, { 9e4 + 0.5, 9e4, 0 }, { 9e4, 9e4 + 0.5, 0 },
                                      { 9e4, 9e4, 0.5 } }),
            "" },
        { "an infinite hull point", hull({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, -inf } }),
            "convex point is not finite" },
        { "a hull point past the bounds", hull({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, -1e6 } }),
            "convex point" + outside },
        { "a turned box", cuboid({ 1, 2, 3 }, { 1, 1, 1 }, { 0, 0, 0.5 }), "" },
        { "a flat box", cuboid({ 0, 0, 0 }, { 1, 0, 1 }, { 0, 0, 0 }), "cuboid half extents must all be positive" },
        { "a box inside out", cuboid({ 0, 0, 0 }, { 1, -2, 1 }, { 0, 0, 0 }),
            "cuboid half extents must all be positive" },
        { "the centre before the half extents", cuboid({ 0, 0, 2e5 }, { 1, 0, 1 }, { 0, 0, 0 }), "center" + outside },
        { "a NaN centre", cuboid({ nan, 0, 0 }, { 1, 1, 1 }, { 0, 0, 0 }), "center is not finite" },
        { "half extents past the bounds", cuboid({ 0, 0, 0 }, { 1, 1, 1e6 }, { 0, 0, 0 }), "half_extents" + outside },
        { "the half extents before the rotation", cuboid({ 0, 0, 0 }, { inf, 1, 1 }, { nan, 0, 0 }),
            "half_extents is not finite" },
        { "a NaN rotation", cuboid({ 0, 0, 0 }, { 1, 1, 1 }, { 0, nan, 0 }), "rotation is not finite" },
        { "a rotation past the bounds", cuboid({ 0, 0, 0 }, { 1, 1, 1 }, { 0, 2e5, 0 }), "rotation" + outside },
        { "a compound of a box and a hull",
            [](CharacterCollisionWorld& w) {
                std::vector<CompoundPart> const parts { OrientedBox { { 0, 0, 0 }, { 1, 1, 1 }, {} },
                    ConvexHullPoints { tetrahedron(2) } };
                // Two parts still make one collider: the loop expects id 1 and a count of 1 for
                // this row too.
                return add_compound_collider(w, parts);
            },
            "" },
        { "an empty compound", [](CharacterCollisionWorld& w) { return add_compound_collider(w, {}); },
            "compound collider must contain a part" },
        { "a compound with a flat hull",
            [](CharacterCollisionWorld& w) {
                // The box alone would be valid, but the hull's four points all have z = 0. The
                // count of 0 expected below means the box is not kept either.
                std::vector<CompoundPart> const parts { OrientedBox { { 0, 0, 0 }, { 1, 1, 1 }, {} },
                    ConvexHullPoints { { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } } } };
                return add_compound_collider(w, parts);
            },
            "convex hull must contain at least four usable points" },
    };
    for (Case const& c : cases) {
        // A new world for each row keeps the expected id 1 and the counts independent of the row
        // order.
        CharacterCollisionWorld world = new_physics_world();
        auto const result = c.add(world);
        if (c.text.empty()) {
            // The assertion guards the dereference below, and error() in the message is evaluated
            // only when there is no value. A failure here ends the whole test, so later rows do
            // not run.
            ASSERT_TRUE(result.has_value()) << c.what << ": " << collider_error_text(result.error());
            EXPECT_EQ(*result, 1u) << c.what;
            EXPECT_TRUE(collision_world_dirty(world)) << c.what;
            EXPECT_EQ(static_collider_count(world), 1u) << c.what;
        } else {
            ASSERT_FALSE(result.has_value()) << c.what;
            EXPECT_EQ(collider_error_text(result.error()), c.text) << c.what;
            EXPECT_FALSE(collision_world_dirty(world)) << c.what << ": a refusal changes nothing";
            EXPECT_EQ(static_collider_count(world), 0u) << c.what;
        }
    }
}

// The ids go 1, a refusal, 2, and then 3 even though id 1 has been freed by then.
TEST(CollisionWorld, IdsCountUpAndAreNeverReused)
{
    CharacterCollisionWorld world = new_physics_world();
    // An expected compares equal to a plain value only when it holds one, so this line checks
    // success and id together.
    EXPECT_EQ(add_box_collider(world, { 0, 0, 0 }, { 1, 1, 1 }), 1u);
    EXPECT_FALSE(add_box_collider(world, { 0, 0, 0 }, { 0, 1, 1 }).has_value()) << "a refusal takes no id";
    EXPECT_EQ(add_box_collider(world, { 5, 0, 0 }, { 1, 1, 1 }), 2u);
    // Clears the flag left by the additions; otherwise the removal below could not be seen to set
    // it.
    refresh_collision_world(world);
    EXPECT_FALSE(collision_world_dirty(world));

    EXPECT_TRUE(remove_static_collider(world, 1));
    EXPECT_TRUE(collision_world_dirty(world));
    EXPECT_EQ(add_convex_hull_collider(world, tetrahedron(1)), 3u);
    // Refreshed again so that the two failing removals start from a clean world.
    refresh_collision_world(world);
    EXPECT_FALSE(remove_static_collider(world, 1)) << "already removed";
    EXPECT_FALSE(remove_static_collider(world, 99));
    EXPECT_FALSE(collision_world_dirty(world)) << "a removal of nothing leaves the world clean";
    // Three colliders were added and one removed, which leaves ids 2 and 3.
    EXPECT_EQ(static_collider_count(world), 2u);
}

TEST(CollisionWorld, OverlapQueriesSeeAdditionsAndRemovals)
{
    CharacterCollisionWorld world = new_physics_world();
    // The point is the bottom of the capsule, with z up: a height of 1.8 from z = 0.1 reaches 1.9.
    Point3 const feet { 0, 0, 0.1 };
    EXPECT_FALSE(capsule_overlaps_world(world, feet, 0.3, 1.8));

    // The pillar spans x from 0.25 to 0.75 and z from 0 to 2. A capsule of radius 0.3 at x = 0
    // reaches 0.3 and so cuts 0.05 into it.
    auto const pillar = add_box_collider(world, { 0.5, 0, 1 }, { 0.25, 0.25, 1 });
    ASSERT_TRUE(pillar.has_value());
    refresh_collision_world(world);
    EXPECT_TRUE(capsule_overlaps_world(world, feet, 0.3, 1.8));
    EXPECT_FALSE(capsule_overlaps_world(world, { -0.1, 0, 0.1 }, 0.3, 1.8)) << "5 cm clear of the pillar";

    // A turned mesh floor and a compound roof.
    std::vector<Point3> const floor { { -5, -5, 0 }, { 5, -5, 0 }, { 5, 5, 0 }, { -5, 5, 0 } };
    // The two triangles share the diagonal from corner 0 to corner 2 and together cover the
    // square.
    std::vector<TriangleIndices> const quads { { 0, 1, 2 }, { 0, 2, 3 } };
    ASSERT_TRUE(add_triangle_mesh_collider(world, floor, quads).has_value());
    // No refresh precedes this query on purpose. At x = -2 the pillar is out of reach, so only the
    // new floor at z = 0 can be hit.
    EXPECT_TRUE(capsule_overlaps_world(world, { -2, 0, -0.05 }, 0.3, 1.8)) << "the query refreshes a dirty world";
    EXPECT_FALSE(capsule_overlaps_world(world, { -2, 0, 0.05 }, 0.3, 1.8));

    // The first box has its underside at 2.5 - 0.1 = 2.4, above the spot queried next.
    std::vector<CompoundPart> const roof { OrientedBox { { -2, 0, 2.5 }, { 1, 1, 0.1 }, {} },
        OrientedBox { { 2, 0, 2.5 }, { 1, 1, 0.1 }, { 0, 0, 0.3 } } };
    auto const roof_id = add_compound_collider(world, roof);
    ASSERT_TRUE(roof_id.has_value());
    // A height of 2.5 from z = 0.05 reaches 2.55, past the underside at 2.4, while the feet stay
    // clear of the floor.
    EXPECT_TRUE(capsule_overlaps_world(world, { -2, 0, 0.05 }, 0.3, 2.5));
    // One id covers the compound, so a single removal takes both boxes away.
    EXPECT_TRUE(remove_static_collider(world, *roof_id));
    EXPECT_FALSE(capsule_overlaps_world(world, { -2, 0, 0.05 }, 0.3, 2.5));

    EXPECT_TRUE(remove_static_collider(world, *pillar));
    // The floor is still there, but these feet are 0.1 above it.
    EXPECT_FALSE(capsule_overlaps_world(world, feet, 0.3, 1.8));
    EXPECT_TRUE(capsule_overlaps_world(world, { nan, 0, 0 }, 0.3, 1.8)) << "a bad query never fits";
}

} // namespace
} // namespace tervanix::character
