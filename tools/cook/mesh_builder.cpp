/*
 * Collects flat-shaded triangles in named slots and turns them into one MeshData with a submesh
 * for each slot in use. The shape methods all end in triangle(), which applies the current
 * placement, works out normal, tangent and texture coordinates, and appends to the current slot.
 * Slot and placement are therefore state that must be set before a shape is drawn, and they affect
 * only later calls. Corners run counter-clockwise seen from outside; that order alone decides
 * which way a face looks. finish() comes last and joins the slots.
 */
#include "tools/cook/mesh_builder.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

namespace tervanix::cook {

namespace {

constexpr float uv_metres = 0.25f; // texture repeats every 4 m

// Box projection along the face's dominant axis.
glm::vec2 projected_uv(glm::vec3 p, glm::vec3 n)
{
    // On a tie x wins over y, and y over z. p is the placed position, so the texture runs on
    // unbroken across neighbouring coplanar pieces: p = (2, 1, 3) on a face looking along x gives
    // (0.25, 0.75).
    glm::vec3 const a = glm::abs(n);
    if (a.x >= a.y && a.x >= a.z)
        return glm::vec2(p.y, p.z) * uv_metres;
    if (a.y >= a.z)
        return glm::vec2(p.x, p.z) * uv_metres;
    return glm::vec2(p.x, p.y) * uv_metres;
}

Vec3 to_array(glm::vec3 v) { return { v.x, v.y, v.z }; }

} // namespace

glm::vec3 tangent_for(glm::vec3 normal)
{
    // Expects a unit normal. The helper must not be parallel to it, or the cross product is zero
    // and cannot be normalised; so normals near the z axis use x instead. (0, 0, 1) gives (0, -1,
    // 0).
    glm::vec3 const helper = std::fabs(normal.z) < 0.9f ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0);
    return glm::normalize(glm::cross(helper, normal));
}

glm::mat4 yaw_placement(glm::vec3 at, float radians)
{
    // The rotation applies first, about the piece's own origin, and the move second. With at = (5,
    // 0, 0) and a quarter turn, the point (1, 0, 0) becomes (0, 1, 0) and lands on (5, 1, 0).
    return glm::rotate(glm::translate(glm::mat4(1.0f), at), radians, glm::vec3(0, 0, 1));
}

void MeshBuilder::slot(std::string const& name)
{
    // Naming a known slot goes back to it, so a model may switch between materials freely and
    // still get one submesh for each. The order of first use is the order in the mesh.
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].name == name) {
            m_current = i;
            return;
        }
    }
    m_slots.push_back({ name, {} });
    m_current = m_slots.size() - 1;
}

void MeshBuilder::triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c)
{
    if (m_slots.empty())
        slot("default");
    // Corners are placed before the normal is taken, so it stays perpendicular to the face even
    // under uneven scaling. A mirroring placement would reverse the winding and turn faces inside
    // out.
    a = glm::vec3(m_placement * glm::vec4(a, 1));
    b = glm::vec3(m_placement * glm::vec4(b, 1));
    c = glm::vec3(m_placement * glm::vec4(c, 1));
    glm::vec3 const cross = glm::cross(b - a, c - a);
    float const length = glm::length(cross);
    // The length is twice the triangle's area. Written as a negated comparison, the test also
    // rejects NaN corners. The shapes below rely on this, for instance at the tip of a cone.
    if (!(length > 1e-10f))
        return; // a degenerate triangle draws nothing
    glm::vec3 const normal = cross / length;
    glm::vec3 const tangent = tangent_for(normal);
    auto& vertices = m_slots[m_current].vertices;
    // Corners are never shared between triangles: each needs its own face normal and projection
    // for the flat look.
    for (glm::vec3 p : { a, b, c }) {
        glm::vec2 const uv = projected_uv(p, normal);
        vertices.push_back(Vertex { to_array(p), to_array(normal), { tangent.x, tangent.y, tangent.z, 1.0f },
            { uv.x, uv.y } });
    }
}

// Corners go round the outline, and the cut runs from a to c. If two neighbouring corners
// coincide, one half vanishes and the other still draws.
void MeshBuilder::quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d)
{
    triangle(a, b, c);
    triangle(a, c, d);
}

void MeshBuilder::box(glm::vec3 center, glm::vec3 h)
{
    // x, y and z are signs that pick a corner, and h holds half sizes: centre (0, 0, 1) with h =
    // (2, 1, 1) spans z from 0 to 2.
    auto const p = [&](float x, float y, float z) { return center + glm::vec3(x * h.x, y * h.y, z * h.z); };
    quad(p(1, -1, -1), p(1, 1, -1), p(1, 1, 1), p(1, -1, 1));     // +x
    quad(p(-1, 1, -1), p(-1, -1, -1), p(-1, -1, 1), p(-1, 1, 1)); // -x
    quad(p(1, 1, -1), p(-1, 1, -1), p(-1, 1, 1), p(1, 1, 1));     // +y
    quad(p(-1, -1, -1), p(1, -1, -1), p(1, -1, 1), p(-1, -1, 1)); // -y
    quad(p(-1, -1, 1), p(1, -1, 1), p(1, 1, 1), p(-1, 1, 1));     // +z
    quad(p(-1, 1, -1), p(1, 1, -1), p(1, -1, -1), p(-1, -1, -1)); // -z
}

// Each outline holds (y, z) points at its ring's x. For faces to look outwards, outlines run
// counter-clockwise seen from +x and rings go in order of rising x. Every ring needs the same,
// non-zero number of points, since point i of one ring is joined to point i of the next.
void MeshBuilder::loft(std::vector<LoftRing> const& rings)
{
    if (rings.size() < 2)
        return;
    auto const point = [](LoftRing const& ring, size_t i) {
        glm::vec2 const q = ring.outline[i % ring.outline.size()];
        return glm::vec3(ring.x, q.x, q.y);
    };
    for (size_t r = 0; r + 1 < rings.size(); ++r) {
        size_t const n = rings[r].outline.size();
        for (size_t i = 0; i < n; ++i)
            quad(point(rings[r], i), point(rings[r], i + 1), point(rings[r + 1], i + 1), point(rings[r + 1], i));
    }
    // Caps: fans around each end's centre.
    for (bool const front : { false, true }) {
        // The two ends fan in opposite directions so that both look away from the body. The centre
        // is the mean of the outline's points, so an outline with deep notches could get
        // overlapping caps.
        LoftRing const& ring = front ? rings.back() : rings.front();
        glm::vec3 centre(0);
        for (size_t i = 0; i < ring.outline.size(); ++i)
            centre += point(ring, i);
        centre /= float(ring.outline.size());
        for (size_t i = 0; i < ring.outline.size(); ++i) {
            if (front)
                triangle(centre, point(ring, i), point(ring, i + 1));
            else
                triangle(centre, point(ring, i + 1), point(ring, i));
        }
    }
}

void MeshBuilder::cylinder(glm::vec3 from, glm::vec3 to, float r0, float r1, int sides)
{
    // If both ends coincide, the axis is NaN and triangle() drops every face, so nothing is drawn.
    glm::vec3 const axis = glm::normalize(to - from);
    glm::vec3 const u = tangent_for(axis);
    // u, v and axis form a right-handed frame, so rising angles run counter-clockwise seen from
    // the far end; the winding of sides and caps depends on it.
    glm::vec3 const v = glm::cross(axis, u);
    auto const ring = [&](glm::vec3 centre, float r, int i) {
        float const angle = 6.2831853f * float(i) / float(sides);
        return centre + (u * std::cos(angle) + v * std::sin(angle)) * r;
    };
    for (int i = 0; i < sides; ++i) {
        quad(ring(from, r0, i), ring(from, r0, i + 1), ring(to, r1, i + 1), ring(to, r1, i));
        // A radius of 0 makes a point that needs no cap. With 8 sides, a full cylinder has 8 * (2
        // + 2) = 32 triangles and a cone 8 * (1 + 1) = 16.
        if (r1 > 0)
            triangle(to, ring(to, r1, i), ring(to, r1, i + 1));
        if (r0 > 0)
            triangle(from, ring(from, r0, i + 1), ring(from, r0, i));
    }
}

void MeshBuilder::torus(float radius, float thickness, int sides)
{
    // The ring lies flat round the z axis and has a square section, with radius measured to the
    // middle of the band: radius 10 and thickness 2 give 9 to 11 outwards and -1 to 1 in z. The
    // radius must exceed half the thickness, or the inner wall crosses the centre.
    float const h = thickness / 2;
    for (int i = 0; i < sides; ++i) {
        float const a0 = 6.2831853f * float(i) / float(sides);
        float const a1 = 6.2831853f * float(i + 1) / float(sides);
        glm::vec3 const d0(std::cos(a0), std::sin(a0), 0), d1(std::cos(a1), std::sin(a1), 0);
        auto const p = [&](glm::vec3 d, float r, float z) { return d * r + glm::vec3(0, 0, z); };
        float const inner = radius - h, outer = radius + h;
        quad(p(d0, outer, -h), p(d1, outer, -h), p(d1, outer, h), p(d0, outer, h));
        quad(p(d1, inner, -h), p(d0, inner, -h), p(d0, inner, h), p(d1, inner, h));
        quad(p(d0, inner, h), p(d0, outer, h), p(d1, outer, h), p(d1, inner, h));
        quad(p(d1, inner, -h), p(d1, outer, -h), p(d0, outer, -h), p(d0, inner, -h));
    }
}

void MeshBuilder::sphere(int subdivisions, std::function<float(glm::vec3)> const& radius_at)
{
    // The golden ratio makes these 12 points the corners of a regular icosahedron with 20 equal
    // faces.
    float const t = 1.6180340f;
    std::vector<glm::vec3> points = {
        { -1, t, 0 }, { 1, t, 0 }, { -1, -t, 0 }, { 1, -t, 0 },
        { 0, -1, t }, { 0, 1, t }, { 0, -1, -t }, { 0, 1, -t },
        { t, 0, -1 }, { t, 0, 1 }, { -t, 0, -1 }, { -t, 0, 1 },
    };
    for (glm::vec3& p : points)
        p = glm::normalize(p);
    std::vector<std::array<uint32_t, 3>> faces = {
        { 0, 11, 5 }, { 0, 5, 1 }, { 0, 1, 7 }, { 0, 7, 10 }, { 0, 10, 11 },
        { 1, 5, 9 }, { 5, 11, 4 }, { 11, 10, 2 }, { 10, 7, 6 }, { 7, 1, 8 },
        { 3, 9, 4 }, { 3, 4, 2 }, { 3, 2, 6 }, { 3, 6, 8 }, { 3, 8, 9 },
        { 4, 9, 5 }, { 2, 4, 11 }, { 6, 2, 10 }, { 8, 6, 7 }, { 9, 8, 1 },
    };
    // Each level splits a face into four, so the count is 20 * 4^n: 20, 80, 320, 1280. It grows
    // fast with subdivisions.
    for (int level = 0; level < subdivisions; ++level) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
        auto const middle = [&](uint32_t a, uint32_t b) {
            // The sorted pair gives an edge the same key from both of its faces, which run along
            // it in opposite directions, so they share one midpoint. The key refers to the
            // parameters a and b and is valid only within this call; the map stores copies.
            auto const key = std::minmax(a, b);
            auto const found = midpoints.find(key);
            if (found != midpoints.end())
                return found->second;
            points.push_back(glm::normalize(points[a] + points[b]));
            uint32_t const index = uint32_t(points.size() - 1);
            midpoints.emplace(key, index);
            return index;
        };
        std::vector<std::array<uint32_t, 3>> finer;
        for (auto const& [a, b, c] : faces) {
            uint32_t const ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
            finer.push_back({ a, ab, ca });
            finer.push_back({ b, bc, ab });
            finer.push_back({ c, ca, bc });
            finer.push_back({ ab, bc, ca });
        }
        faces = std::move(finer);
    }
    std::vector<glm::vec3> moved;
    moved.reserve(points.size());
    // The radius is asked for once per shared point, after all splitting and with a unit
    // direction. Faces that meet at a point thus move together, and an uneven radius opens no
    // cracks.
    for (glm::vec3 const& p : points)
        moved.push_back(p * radius_at(p));
    for (auto const& [a, b, c] : faces)
        triangle(moved[a], moved[b], moved[c]);
}

size_t MeshBuilder::triangle_count() const
{
    size_t count = 0;
    // triangle() appends three vertices or none, so the division is exact, and dropped triangles
    // are not counted.
    for (Slot const& slot : m_slots)
        count += slot.vertices.size() / 3;
    return count;
}

MeshData MeshBuilder::finish() &&
{
    MeshData mesh;
    for (Slot& slot : m_slots) {
        // Slots that were named but never drawn into leave neither a submesh nor a name.
        if (slot.vertices.empty())
            continue;
        uint32_t const first_vertex = uint32_t(mesh.vertices.size());
        uint32_t const first_index = uint32_t(mesh.indices.size());
        for (uint32_t i = 0; i < slot.vertices.size(); ++i)
            mesh.indices.push_back(first_vertex + i);
        mesh.vertices.insert(mesh.vertices.end(), slot.vertices.begin(), slot.vertices.end());
        // The submesh takes the number of names so far as its slot index, so this must come before
        // the name is pushed. Slots with 6, 0 and 3 vertices give { 0, 6, 0 } and { 6, 3, 1 }.
        mesh.submeshes.push_back({ first_index, uint32_t(slot.vertices.size()), uint32_t(mesh.slot_names.size()) });
        mesh.slot_names.push_back(slot.name);
    }
    mesh.compute_bounds();
    return mesh;
}

} // namespace tervanix::cook
