/*
 * Decodes rigid meshes, recomputes their bounds and checks them against the rules that drawing
 * code can then rely on. Decoding follows the file layout field by field and judges nothing, so a
 * mesh from MeshData::read_from may still hold bad indices or NaN until validate_mesh_data has
 * passed it. load_mesh_file joins the two steps, while a mesh built in memory has to be given to
 * validate_mesh_data by its builder. compute_bounds stands apart: neither decoding nor validation
 * calls it, and the stored bounds are kept as read.
 */
#include "assetfmt/mesh_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace tervanix {

Result<MeshData> MeshData::read_from(BinaryReader& reader)
{
    TRY(reader.read_binary_header("SMSH", ".mesh"));
    uint32_t const vertex_count = TRY(reader.read_count());
    uint32_t const index_count = TRY(reader.read_count());
    uint32_t const submesh_count = TRY(reader.read_count());
    uint32_t const slot_name_count = TRY(reader.read_count());

    MeshData mesh;
    mesh.bounds_min = TRY(reader.read_vec3());
    mesh.bounds_max = TRY(reader.read_vec3());
    mesh.radius = TRY(reader.read_f32());
    mesh.vertices = TRY(reader.read_records<Vertex>(vertex_count));
    mesh.indices = TRY(reader.read_u32_array(index_count));
    mesh.submeshes = TRY(reader.read_records<Submesh>(submesh_count));

    constexpr uint64_t smallest_name = 4; // the length of an empty name
    // The count comes from the file, so the reservation is capped by how many four-byte lengths
    // could still follow; the loop below still reads the full count.
    mesh.slot_names.reserve(reader.plausible_count(slot_name_count, smallest_name));
    for (uint32_t i = 0; i < slot_name_count; ++i)
        mesh.slot_names.push_back(TRY(reader.read_unlimited_string("slot name utf8")));
    return mesh;
}

void MeshData::compute_bounds()
{
    bounds_min = {};
    bounds_max = {};
    radius = 0;
    if (vertices.empty())
        return;
    // Starting from a vertex and not from zero keeps the origin out of the box: x positions 2 and
    // 5 give 2 to 5, not 0 to 5.
    bounds_min = vertices.front().pos;
    bounds_max = vertices.front().pos;
    for (Vertex const& vertex : vertices) {
        auto const& p = vertex.pos;
        for (size_t axis = 0; axis < 3; ++axis) {
            // fmin and fmax return the number when one side is NaN.
            bounds_min[axis] = std::fmin(bounds_min[axis], p[axis]);
            bounds_max[axis] = std::fmax(bounds_max[axis], p[axis]);
        }
        // Distance is taken from the origin, not from the box centre: a single vertex at (3, 4, 0)
        // gives radius 5 although its box is a point.
        radius = std::fmax(radius, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
    }
}

// The four fields cover all twelve floats of a vertex, so whatever fails the bulk test below is
// found again here.
static bool vertex_is_finite(Vertex const& v)
{
    return all_finite(v.pos) && all_finite(v.normal) && all_finite(v.tangent) && all_finite(v.uv);
}

Result<void> validate_mesh_data(MeshData const& mesh)
{
    constexpr uint64_t u32_max = std::numeric_limits<uint32_t>::max();
    if (mesh.vertices.size() > u32_max)
        return make_error("mesh has too many vertices");
    if (mesh.indices.size() > u32_max)
        return make_error("mesh has too many indices");
    if (mesh.indices.size() % 3 != 0)
        return make_error("mesh index count is not a triangle list");

    // Every vertex and index is checked in one pass without an early exit,
    // which keeps the check cheap on large meshes; only a mesh that fails is
    // searched again for the first offender to name.
    static_assert(sizeof(Vertex) == 12 * sizeof(float), "a vertex is twelve packed floats");
    std::span<float const> const components(reinterpret_cast<float const*>(mesh.vertices.data()),
        mesh.vertices.size() * 12);
    if (!all_finite(components)) {
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            if (!vertex_is_finite(mesh.vertices[i]))
                return make_error(fmt::format("mesh vertex {} contains a non-finite value", i));
        }
    }
    uint32_t largest_index = 0;
    for (uint32_t index : mesh.indices)
        largest_index = std::max(largest_index, index);
    // Without the test for empty, a mesh with no vertices and no indices would enter the search,
    // since 0 >= 0 holds.
    if (!mesh.indices.empty() && largest_index >= mesh.vertices.size()) {
        for (size_t i = 0; i < mesh.indices.size(); ++i) {
            if (mesh.indices[i] >= mesh.vertices.size())
                return make_error(fmt::format("mesh index {} references vertex {}, but only {} vertices exist", i,
                    mesh.indices[i], mesh.vertices.size()));
        }
    }
    for (size_t i = 0; i < mesh.submeshes.size(); ++i) {
        Submesh const& submesh = mesh.submeshes[i];
        // Added in 64 bits because a 32-bit sum could wrap: first 4294967295 plus count 3 would
        // become 2 and pass as in range.
        uint64_t const end = uint64_t(submesh.first_index) + submesh.index_count;
        if (end > u32_max)
            return make_error("submesh index range overflows");
        if (end > mesh.indices.size())
            return make_error(
                fmt::format("submesh {} index range ends at {}, past {} indices", i, end, mesh.indices.size()));
        // A range of 3 indices from index 1 would take corners from two neighbouring triangles.
        if (submesh.first_index % 3 != 0 || submesh.index_count % 3 != 0)
            return make_error(fmt::format("submesh {} is not aligned to complete triangles", i));
    }
    // A radius of -0.0 is not below zero and passes.
    if (!all_finite(mesh.bounds_min) || !all_finite(mesh.bounds_max) || !std::isfinite(mesh.radius) || mesh.radius < 0)
        return make_error("mesh bounds are invalid");
    return {};
}

Result<MeshData> load_mesh_file(std::filesystem::path const& path)
{
    return load_binary_record<MeshData>(path, validate_mesh_data);
}

} // namespace tervanix
