/*
 * Builds the five unit meshes, each fitting within -0.5 to 0.5 on every axis. A shape function
 * walks its surface and hands each flat face to a Builder with a rough outward direction; the
 * Builder settles the winding, derives normal, tangent and texture coordinates, and splits the
 * face into triangles. Faces share no vertices, so edges stay sharp. Once all faces are in, finish
 * adds the single submesh and the bounds and moves the mesh out.
 */
#include "station_exterior/geometry.h"

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace tervanix::station_exterior::geometry {

namespace {

using glm::vec3;

constexpr float tau = 6.2831855f;

// Collects faces; each face is a convex planar polygon of three or four points
// with its own vertices.
class Builder {
public:
    // `outward` points out of the solid; the points are reversed when their
    // winding disagrees with it, so triangles are counter-clockwise seen from
    // outside.
    void face(std::initializer_list<vec3> corners, vec3 outward)
    {
        std::vector<vec3> points(corners);
        // The first three points must not lie in line: their cross product decides the winding and
        // then the normal, and a zero vector cannot be normalized. The outward vector needs no
        // unit length, as only the sign counts.
        if (glm::dot(glm::cross(points[1] - points[0], points[2] - points[0]), outward) < 0)
            std::reverse(points.begin(), points.end());
        vec3 const n = glm::normalize(glm::cross(points[1] - points[0], points[2] - points[0]));
        vec3 const t = glm::normalize(points[1] - points[0]);
        vec3 const b = glm::cross(n, t);
        auto const base = static_cast<uint32_t>(m_mesh.vertices.size());
        for (vec3 const p : points) {
            // Texture coordinates are distances along t and b, one unit per model unit, so a full
            // box face spanning -0.5 to 0.5 gets 0 to 1.
            m_mesh.vertices.push_back(Vertex {
                .pos = { p.x, p.y, p.z },
                .normal = { n.x, n.y, n.z },
                .tangent = { t.x, t.y, t.z, 1.0f },
                .uv = { glm::dot(p, t) + 0.5f, glm::dot(p, b) + 0.5f },
            });
        }
        // A fan from the first point, which is why faces must be convex: a quad gives 0, 1, 2 and
        // 0, 2, 3, each offset by base.
        for (uint32_t k = 1; k + 1 < points.size(); ++k) {
            m_mesh.indices.push_back(base);
            m_mesh.indices.push_back(base + k);
            m_mesh.indices.push_back(base + k + 1);
        }
    }

    // Callable only on an rvalue, because it moves the mesh out and leaves the builder spent.
    MeshData finish() &&
    {
        auto const index_count = static_cast<uint32_t>(m_mesh.indices.size());
        m_mesh.submeshes = { Submesh { .first_index = 0, .index_count = index_count, .material_slot = 0 } };
        m_mesh.slot_names = { "surface" };
        m_mesh.compute_bounds();
        return std::move(m_mesh);
    }

private:
    MeshData m_mesh;
};

// Also used for directions, where a negative r points towards the axis.
vec3 radial(float r, float angle, float z) { return vec3 { r * std::cos(angle), r * std::sin(angle), z }; }

struct SegmentAngles {
    float start, end, middle;
};

// The last segment ends at exactly 0, so its faces close onto the first ones.
SegmentAngles angles(int segment, int count)
{
    // The middle is not the average of start and end, which fails once the end wraps to 0: the
    // last of 12 segments starts at 330 degrees, and averaging would give 165 instead of 345.
    return SegmentAngles {
        .start = float(segment) * tau / float(count),
        .end = float((segment + 1) % count) * tau / float(count),
        .middle = (float(segment) + 0.5f) * tau / float(count),
    };
}

// A point from coordinates along `axis`, the axis after it and the one after
// that (x, y, z cyclically).
vec3 on_axes(int axis, float along, float u, float v)
{
    vec3 p {};
    p[axis] = along;
    p[(axis + 1) % 3] = u;
    p[(axis + 2) % 3] = v;
    return p;
}

// The planes stay at 0.5 whatever the inset, which only shrinks the rectangles. Both signs list
// their corners in the same order, so the builder reverses those on the negative side.
void box_faces(Builder& builder, float inset)
{
    for (int axis = 0; axis < 3; ++axis) {
        for (float const sign : { -1.0f, 1.0f }) {
            vec3 outward {};
            outward[axis] = sign;
            float const along = 0.5f * sign;
            builder.face({ on_axes(axis, along, -inset, -inset), on_axes(axis, along, inset, -inset),
                             on_axes(axis, along, inset, inset), on_axes(axis, along, -inset, inset) },
                outward);
        }
    }
}

void box(Builder& builder) { box_faces(builder, 0.5f); }

// A box with a 0.1 bevel on every edge and corner.
void chamfer(Builder& builder)
{
    constexpr float inset = 0.4f;
    box_faces(builder, inset);
    // e is the axis the edge runs along, and the four sign pairs give its four edges, 12 strips in
    // all. Each strip joins the borders of two neighbouring box faces, so it must use the same
    // inset as box_faces.
    for (int e = 0; e < 3; ++e) {
        int const a = (e + 1) % 3;
        int const c = (e + 2) % 3;
        for (float const sa : { -1.0f, 1.0f }) {
            for (float const sc : { -1.0f, 1.0f }) {
                auto point = [&](float pa, float pc, float pe) {
                    vec3 p {};
                    p[a] = pa;
                    p[c] = pc;
                    p[e] = pe;
                    return p;
                };
                vec3 outward {};
                outward[a] = sa;
                outward[c] = sc;
                builder.face({ point(0.5f * sa, inset * sc, -inset), point(inset * sa, 0.5f * sc, -inset),
                                 point(inset * sa, 0.5f * sc, inset), point(0.5f * sa, inset * sc, inset) },
                    outward);
            }
        }
    }
    // Each corner triangle takes one vertex from each of the three faces meeting there, filling
    // the hole the strips leave.
    for (float const sx : { -1.0f, 1.0f })
        for (float const sy : { -1.0f, 1.0f })
            for (float const sz : { -1.0f, 1.0f })
                builder.face({ vec3 { 0.5f * sx, inset * sy, inset * sz }, vec3 { inset * sx, 0.5f * sy, inset * sz },
                                 vec3 { inset * sx, inset * sy, 0.5f * sz } },
                    vec3 { sx, sy, sz });
}

// A turned profile: one bevel at the bottom, a long wall widening upwards and
// two bevels at the top, with flat caps.
void drum(Builder& builder)
{
    constexpr int segments = 12;
    constexpr std::array<std::array<float, 2>, 5> profile { { { 0.38f, -0.5f }, { 0.48f, -0.42f }, { 0.5f, 0.30f },
        { 0.48f, 0.42f }, { 0.38f, 0.5f } } };
    for (int s = 0; s < segments; ++s) {
        auto const [a, b, m] = angles(s, segments);
        for (size_t k = 0; k + 1 < profile.size(); ++k) {
            // The outward direction is the profile step turned by a right angle, (dz, -dr), which
            // needs z to rise along the profile. The first step, 0.10 out and 0.08 up, gives
            // (0.08, -0.10): outwards and down.
            auto const [r0, z0] = profile[k];
            auto const [r1, z1] = profile[k + 1];
            builder.face({ radial(r0, a, z0), radial(r0, b, z0), radial(r1, b, z1), radial(r1, a, z1) },
                radial(z1 - z0, m, -(r1 - r0)));
        }
        // The caps repeat the profile's end radius of 0.38 and must change with it, or the drum no
        // longer closes.
        for (float const sign : { -1.0f, 1.0f })
            builder.face({ vec3 { 0, 0, 0.5f * sign }, radial(0.38f, a, 0.5f * sign), radial(0.38f, b, 0.5f * sign) },
                vec3 { 0, 0, sign });
    }
}

// An annulus of outer radius 0.5, inner radius 0.38 and height 1.
void ring(Builder& builder)
{
    constexpr int segments = 64;
    for (int s = 0; s < segments; ++s) {
        auto const [a, b, m] = angles(s, segments);
        // The inner wall has sign -1, so it faces the axis.
        for (auto const [radius, sign] : { std::array { 0.5f, 1.0f }, std::array { 0.38f, -1.0f } })
            builder.face({ radial(radius, a, -0.5f), radial(radius, b, -0.5f), radial(radius, b, 0.5f),
                             radial(radius, a, 0.5f) },
                radial(sign, m, 0));
        for (float const sign : { -1.0f, 1.0f })
            builder.face({ radial(0.38f, a, 0.5f * sign), radial(0.5f, a, 0.5f * sign), radial(0.5f, b, 0.5f * sign),
                             radial(0.38f, b, 0.5f * sign) },
                vec3 { 0, 0, sign });
    }
}

// Rises from -0.36 at the centre to 0.28 at r = 0.5, with slope 5.12 r.
float bowl_z(float r) { return -0.36f + 2.56f * r * r; }

// A shallow parabolic bowl 0.08 thick with a rim band.
void dish(Builder& builder)
{
    constexpr int segments = 64;
    constexpr int radial_steps = 10;
    constexpr float thickness = 0.08f;
    for (int s = 0; s < segments; ++s) {
        auto const [a, b, m] = angles(s, segments);
        // The underside is the same curve lowered along z and facing the other way.
        for (auto const [offset, sign] : { std::array { 0.0f, 1.0f }, std::array { -thickness, -1.0f } }) {
            for (int step = 0; step < radial_steps; ++step) {
                float const r0 = float(step) * 0.5f / float(radial_steps);
                float const r1 = float(step + 1) * 0.5f / float(radial_steps);
                float const z0 = bowl_z(r0) + offset;
                float const z1 = bowl_z(r1) + offset;
                // An upward normal of the curve is (-slope, 1). The slope at the middle radius
                // equals that of the straight strip from r0 to r1: between 0.45 and 0.5 it is 5.12
                // * 0.475 = 2.432.
                vec3 const outward = sign * radial(-5.12f * (r0 + r1) / 2.0f, m, 1);
                // At the centre r0 is 0, so a quad would have two coincident corners and an empty
                // triangle.
                if (step == 0)
                    builder.face({ vec3 { 0, 0, z0 }, radial(r1, a, z1), radial(r1, b, z1) }, outward);
                else
                    builder.face({ radial(r0, a, z0), radial(r1, a, z1), radial(r1, b, z1), radial(r0, b, z0) }, outward);
            }
        }
        // This band from z = 0.20 to 0.28 joins the outer edges of both surfaces and closes the
        // solid.
        float const rim = bowl_z(0.5f);
        builder.face({ radial(0.5f, a, rim - thickness), radial(0.5f, b, rim - thickness), radial(0.5f, b, rim),
                         radial(0.5f, a, rim) },
            radial(1, m, 0));
    }
}

} // namespace

MeshData mesh(Shape shape)
{
    Builder builder;
    switch (shape) {
    case Shape::Box: box(builder); break;
    case Shape::Chamfer: chamfer(builder); break;
    case Shape::Drum: drum(builder); break;
    case Shape::Ring: ring(builder); break;
    case Shape::Dish: dish(builder); break;
    }
    return std::move(builder).finish();
}

// Builds all five meshes anew on each call.
std::array<std::pair<Shape, MeshData>, 5> unit_meshes()
{
    return { std::pair { Shape::Box, mesh(Shape::Box) }, std::pair { Shape::Chamfer, mesh(Shape::Chamfer) },
        std::pair { Shape::Drum, mesh(Shape::Drum) }, std::pair { Shape::Ring, mesh(Shape::Ring) },
        std::pair { Shape::Dish, mesh(Shape::Dish) } };
}

} // namespace tervanix::station_exterior::geometry
