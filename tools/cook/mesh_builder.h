#pragma once
// Low-poly geometry for the cook: flat-shaded triangles gathered per
// material slot, with primitives (boxes, lofts, cylinders, rocks) that the
// ship, scenery and character makers put together.
//
//     MeshBuilder mesh;
//     mesh.slot("hull");
//     mesh.box({ 0, 0, 0 }, { 2, 1, 0.5f });
//     MeshData data = std::move(mesh).finish();
//
// Units are metres; models stand with z up and, for ships, x forward.

#include "assetfmt/mesh_file.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/mat4x4.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tervanix::cook {

// A cross-section of a loft: a polygon in the y-z plane at position x.
struct LoftRing {
    float x = 0;
    std::vector<glm::vec2> outline; // (y, z), counter-clockwise seen from +x
};

class MeshBuilder {
public:
    // Starts (or returns to) the material slot named `name`; later triangles
    // are drawn with it.
    void slot(std::string const& name);
    // Every later primitive is placed by `placement` (identity by default).
    void place(glm::mat4 const& placement) { m_placement = placement; }

    void triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c);
    void quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d); // counter-clockwise from outside
    void box(glm::vec3 center, glm::vec3 half_extents);
    // A closed loft through the rings, in order of x; the first and last
    // rings are capped.
    void loft(std::vector<LoftRing> const& rings);
    // A frustum from `from` (radius r0) to `to` (radius r1), capped at both ends.
    void cylinder(glm::vec3 from, glm::vec3 to, float r0, float r1, int sides);
    // A ring around the z axis: `sides` segments, tube of `thickness` square.
    void torus(float radius, float thickness, int sides);
    // An icosphere of `subdivisions` whose points are moved by
    // `radius_at(direction)`.
    void sphere(int subdivisions, std::function<float(glm::vec3)> const& radius_at);

    // The mesh with one submesh per used slot, in first-use order, and its
    // bounds computed.
    MeshData finish() &&;

    // Triangles written so far.
    size_t triangle_count() const;

private:
    struct Slot {
        std::string name;
        std::vector<Vertex> vertices;
    };
    std::vector<Slot> m_slots;
    size_t m_current = 0;
    glm::mat4 m_placement { 1.0f };
};

// A rotation of `radians` about the z axis, then moved to `at`.
glm::mat4 yaw_placement(glm::vec3 at, float radians);
// A unit-length tangent at right angles to `normal`.
glm::vec3 tangent_for(glm::vec3 normal);

} // namespace tervanix::cook
