/*
 * Builds vertices and a complete cube mesh in memory, so tests can upload geometry without an
 * asset file. Each cube face gets its own four vertices, 24 in all with 36 indices, because
 * corners shared between faces couldn't keep flat normals.
 */
#pragma once
// Small procedural meshes the renderer tests draw.

#include "engine/assets.h"

#include <glm/glm.hpp>

#include <cmath>

namespace tervanix::engine::test {

inline Vertex vertex(float x, float y, float z, glm::vec3 n)
{
    Vertex v;
    v.pos = { x, y, z };
    v.normal = { n.x, n.y, n.z };
    v.tangent = { 1, 0, 0, 1 };
    v.uv = { 0, 0 };
    return v;
}

// A unit cube (side 2) with outward faces, counter-clockwise seen from outside.
inline MeshData cube_mesh()
{
    MeshData mesh;
    glm::vec3 const normals[] = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
    for (auto n : normals) {
        // Picks a helper axis that isn't parallel to the normal, or the cross product would be
        // zero. For n = +x it gives u = +y and v = +z, and u × v = n keeps the winding outward.
        glm::vec3 a = std::abs(n.z) < 0.5f ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0);
        glm::vec3 u = glm::cross(a, n);
        glm::vec3 v = glm::cross(n, u);
        uint32_t base = uint32_t(mesh.vertices.size());
        for (glm::vec2 c : { glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1) }) {
            glm::vec3 p = n + u * c.x + v * c.y;
            mesh.vertices.push_back(vertex(p.x, p.y, p.z, n));
        }
        for (uint32_t i : { 0u, 1u, 2u, 0u, 2u, 3u })
            mesh.indices.push_back(base + i);
    }
    mesh.submeshes = { { 0, uint32_t(mesh.indices.size()), 0 } };
    mesh.slot_names = { "main" };
    mesh.bounds_min = { -1, -1, -1 };
    mesh.bounds_max = { 1, 1, 1 };
    mesh.radius = std::sqrt(3.0f);
    return mesh;
}

} // namespace tervanix::engine::test
