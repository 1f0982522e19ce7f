// The generated unit meshes: counts, bounds, closed and outward-wound
// surfaces with consistent normals, and the shapes' own landmarks.

#include "station_exterior/geometry.h"

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

namespace tervanix::station_exterior {
namespace {

// Generates each unit mesh and checks it from the outside: table values for size and bounds, then
// per-vertex, per-triangle and per-edge properties, then points peculiar to single shapes. The
// tests share no state, since each one asks the geometry code for its meshes again. The general
// checks loop over all_shapes, so a shape added there is held to them without further edits, while
// the count table and the landmark tests name their shapes by hand.
glm::vec3 vec(Vec3 const& v) { return { v[0], v[1], v[2] }; }

struct ShapeCounts {
    Shape shape;
    size_t vertices;
    size_t triangles;
    Vec3 bounds_min;
    Vec3 bounds_max;
    float radius;
};

TEST(UnitMeshes, CountsBoundsAndRadius)
{
    for (ShapeCounts const c : {
             // Faces do not share vertices, so a box needs 6 x 4 = 24 of them, and its radius is
             // half the space diagonal, the square root of 0.75. The chamfer row adds up as 6
             // faces, 12 edge strips and 8 corner triangles: 24 + 48 + 24 = 96 vertices and 12 +
             // 24 + 8 = 44 triangles.
             ShapeCounts { Shape::Box, 24, 12, { -0.5f, -0.5f, -0.5f }, { 0.5f, 0.5f, 0.5f }, 0.866025f },
             ShapeCounts { Shape::Chamfer, 96, 44, { -0.5f, -0.5f, -0.5f }, { 0.5f, 0.5f, 0.5f }, 0.754983f },
             ShapeCounts { Shape::Drum, 264, 120, { -0.5f, -0.5f, -0.5f }, { 0.5f, 0.5f, 0.5f }, 0.637809f },
             ShapeCounts { Shape::Ring, 1024, 512, { -0.5f, -0.5f, -0.5f }, { 0.5f, 0.5f, 0.5f }, 0.707107f },
             ShapeCounts { Shape::Dish, 5248, 2560, { -0.5f, -0.5f, -0.44f }, { 0.5f, 0.5f, 0.28f }, 0.573062f },
         }) {
        MeshData const mesh = geometry::mesh(c.shape);
        std::string const name { shape_id(c.shape) };
        EXPECT_EQ(mesh.vertices.size(), c.vertices) << name;
        EXPECT_EQ(mesh.indices.size(), 3 * c.triangles) << name;
        // Has to stop the test on failure, because the next check indexes submeshes[0].
        ASSERT_EQ(mesh.submeshes.size(), 1u) << name;
        EXPECT_EQ(mesh.submeshes[0], (Submesh { 0, uint32_t(mesh.indices.size()), 0 })) << name;
        EXPECT_EQ(mesh.slot_names, std::vector<std::string> { "surface" }) << name;
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(mesh.bounds_min[axis], c.bounds_min[axis], 1e-6f) << name;
            EXPECT_NEAR(mesh.bounds_max[axis], c.bounds_max[axis], 1e-6f) << name;
        }
        EXPECT_NEAR(mesh.radius, c.radius, 1e-5f) << name;
        EXPECT_TRUE(validate_mesh_data(mesh)) << name;
    }
}

TEST(UnitMeshes, GenerationIsRepeatable)
{
    auto const meshes = geometry::unit_meshes();
    for (auto const& [shape, mesh] : meshes)
        EXPECT_EQ(mesh, geometry::mesh(shape)) << shape_id(shape);
    // Pins the position of a shape in the returned sequence as well as its content, so reordering
    // the list fails here.
    EXPECT_EQ(meshes[3].first, Shape::Ring);
}

TEST(UnitMeshes, VerticesLieInTheUnitBoxWithUnitPerpendicularFrames)
{
    for (Shape const shape : all_shapes) {
        MeshData const mesh = geometry::mesh(shape);
        std::string const name { shape_id(shape) };
        for (Vertex const& v : mesh.vertices) {
            for (int axis = 0; axis < 3; ++axis) {
                ASSERT_LE(std::abs(v.pos[axis]), 0.50001f) << name;
                // The bounds are compared without tolerance, so they must enclose the stored
                // floats exactly and not a rounded version of them.
                ASSERT_GE(v.pos[axis], mesh.bounds_min[axis]) << name;
                ASSERT_LE(v.pos[axis], mesh.bounds_max[axis]) << name;
            }
            ASSERT_LE(glm::length(vec(v.pos)), mesh.radius + 0.00001f) << name;
            glm::vec3 const n = vec(v.normal);
            glm::vec3 const t { v.tangent[0], v.tangent[1], v.tangent[2] };
            ASSERT_NEAR(glm::length(n), 1.0f, 1e-4f) << name;
            ASSERT_NEAR(glm::length(t), 1.0f, 1e-4f) << name;
            ASSERT_NEAR(glm::dot(n, t), 0.0f, 1e-4f) << name;
            // Exact on purpose: the fourth tangent component is a handedness sign, not a measured
            // length.
            ASSERT_EQ(v.tangent[3], 1.0f) << name;
        }
    }
}

TEST(UnitMeshes, TrianglesAgreeWithNormalsAndEncloseVolume)
{
    for (Shape const shape : all_shapes) {
        MeshData const mesh = geometry::mesh(shape);
        std::string const name { shape_id(shape) };
        // Summed in double because many small signed terms are added up.
        double volume = 0;
        for (size_t i = 0; i < mesh.indices.size(); i += 3) {
            Vertex const& a = mesh.vertices[mesh.indices[i]];
            Vertex const& b = mesh.vertices[mesh.indices[i + 1]];
            Vertex const& c = mesh.vertices[mesh.indices[i + 2]];
            glm::vec3 const cross = glm::cross(vec(b.pos) - vec(a.pos), vec(c.pos) - vec(a.pos));
            // Rejects zero-area triangles before the cross product is normalized, which would
            // otherwise divide by zero and give NaN.
            ASSERT_GT(glm::length(cross), 0.000001f) << name << " triangle " << i / 3;
            glm::vec3 const n = glm::normalize(cross);
            // A dot product above 0.999 leaves about 2.5 degrees between the winding normal and
            // each corner's stored normal, so a flipped triangle gives a negative value and fails.
            for (Vertex const* v : { &a, &b, &c })
                ASSERT_GT(glm::dot(n, vec(v->normal)), 0.999f) << name << " triangle " << i / 3;
            // Signed volume of the tetrahedron from the origin to this triangle. Over a closed
            // surface the terms add up to the enclosed volume, positive when the winding faces
            // outward; the unit box comes to 1.
            volume += glm::dot(vec(a.pos), glm::cross(vec(b.pos), vec(c.pos))) / 6.0;
        }
        EXPECT_GT(volume, 0.001) << name;
        EXPECT_LT(mesh.indices.size() / 3, 10'000u) << name;
    }
}

// Closed and consistently wound: every directed edge (positions snapped to a
// micrometre grid) appears exactly once, and so does its reverse.
TEST(UnitMeshes, EveryEdgeIsUsedTwiceOnceEachWay)
{
    using Point = std::tuple<long, long, long>;
    // Neighbouring faces keep separate vertices for their own normals, so edges have to be matched
    // by position and not by index. Rounding to integers, 0.5 becoming 500000, also gives the map
    // keys an exact order.
    auto snap = [](Vec3 const& p) {
        return Point { std::lround(p[0] * 1e6), std::lround(p[1] * 1e6), std::lround(p[2] * 1e6) };
    };
    for (Shape const shape : all_shapes) {
        MeshData const mesh = geometry::mesh(shape);
        std::map<std::pair<Point, Point>, int> directed;
        for (size_t i = 0; i < mesh.indices.size(); i += 3) {
            for (int k = 0; k < 3; ++k) {
                Point const from = snap(mesh.vertices[mesh.indices[i + k]].pos);
                // The modulo closes the triangle: corners 0 to 1, 1 to 2, then 2 back to 0.
                Point const to = snap(mesh.vertices[mesh.indices[i + (k + 1) % 3]].pos);
                ++directed[{ from, to }];
            }
        }
        for (auto const& [edge, count] : directed) {
            ASSERT_EQ(count, 1) << shape_id(shape) << " repeats a directed edge";
            auto const reverse = directed.find({ edge.second, edge.first });
            ASSERT_NE(reverse, directed.end()) << shape_id(shape) << " has an open edge";
        }
    }
}

TEST(UnitMeshes, ShapeLandmarks)
{
    MeshData const chamfer = geometry::mesh(Shape::Chamfer);
    size_t corner_vertices = 0;
    // A corner facet's normal has three components near 0.577 and an edge strip's has one near
    // zero, so the 0.5 threshold picks out the corners alone: 8 corners x 3 vertices = 24.
    for (Vertex const& v : chamfer.vertices)
        corner_vertices += std::abs(v.normal[0]) > 0.5f && std::abs(v.normal[1]) > 0.5f && std::abs(v.normal[2]) > 0.5f;
    EXPECT_EQ(corner_vertices, 24u);

    for (Vertex const& v : geometry::mesh(Shape::Ring).vertices) {
        // Distance from the z axis, which keeps the wall between an inner radius of 0.38 and an
        // outer one of 0.5 and so leaves the hole open.
        float const horizontal = std::hypot(v.pos[0], v.pos[1]);
        ASSERT_GE(horizontal, 0.37999f);
        ASSERT_LE(horizontal, 0.50001f);
    }

    MeshData const dish = geometry::mesh(Shape::Dish);
    float axis_top = -1;
    for (Vertex const& v : dish.vertices) {
        // Picks the vertices on the axis. Their highest point must stay below -0.3 while the upper
        // bound is near 0.28, so the dish is hollow towards +z.
        if (std::hypot(v.pos[0], v.pos[1]) < 0.001f)
            axis_top = std::max(axis_top, v.pos[2]);
    }
    EXPECT_LT(axis_top, -0.3f);
    EXPECT_GT(dish.bounds_max[2], 0.25f);
}

TEST(UnitMeshes, CircularShapesCloseExactlyAtAngleZero)
{
    // The first vertex of the first segment and the matching end vertex of the
    // last segment are bit-identical.
    MeshData const ring = geometry::mesh(Shape::Ring);
    Vec3 const first = ring.vertices[0].pos;       // outer wall, start angle 0, bottom
    // With 16 vertices per segment the 1024 vertices start their last segment at 1008, making this
    // index 1009. An end angle fed to sine as a rounded full turn would leave a tiny non-zero y
    // and fail the exact comparison.
    Vec3 const last_end = ring.vertices[ring.vertices.size() - 16 + 1].pos; // last segment's outer wall, end angle
    EXPECT_EQ(first, last_end);
}

} // namespace
} // namespace tervanix::station_exterior
