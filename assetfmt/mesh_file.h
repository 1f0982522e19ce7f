#pragma once
// Rigid triangle meshes: the ".mesh" file ("SMSH", version 1) and MeshData,
// which the station exterior geometry also builds in memory.
//
// Layout after the 8-byte header: u32 vertex count V, index count I, submesh
// count S and slot name count N; bounds_min, bounds_max (3 f32 each); radius
// (f32); then V 48-byte vertices, I u32 indices, S submeshes (3 u32 each) and
// N slot names (u32 length + UTF-8 bytes).

#include "assetfmt/binary_file.h"
#include "common/record.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tervanix {

struct Vertex {
    Vec3 pos {};
    Vec3 normal {};
    std::array<float, 4> tangent {}; // unit tangent x, y, z and the bitangent sign in w
    std::array<float, 2> uv {};
    bool operator==(Vertex const&) const = default;
};
TERVANIX_RECORD(Vertex,
    field("pos", &Vertex::pos),
    field("normal", &Vertex::normal),
    field("tangent", &Vertex::tangent),
    field("uv", &Vertex::uv));
static_assert(sizeof(Vertex) == 48 && std::is_trivially_copyable_v<Vertex>, "Vertex is the file's 48-byte record");

// A range of the index list drawn with one material slot.
struct Submesh {
    uint32_t first_index = 0;
    uint32_t index_count = 0;
    uint32_t material_slot = 0;
    bool operator==(Submesh const&) const = default;
};
TERVANIX_RECORD(Submesh,
    field("first_index", &Submesh::first_index),
    field("index_count", &Submesh::index_count),
    field("material_slot", &Submesh::material_slot));
static_assert(sizeof(Submesh) == 12 && std::is_trivially_copyable_v<Submesh>, "Submesh is the file's 12-byte record");

struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices; // a triangle list: three indices a triangle
    std::vector<Submesh> submeshes;
    std::vector<std::string> slot_names; // indexed by Submesh::material_slot
    Vec3 bounds_min {};
    Vec3 bounds_max {};
    float radius = 0; // bounding sphere around the mesh origin

    // Decodes a mesh file from a reader over any byte source, without
    // validating it.
    static Result<MeshData> read_from(BinaryReader& reader);

    // Recomputes the bounds and radius from the vertex positions: per-axis
    // minimum and maximum, and the largest distance from the origin. A NaN
    // coordinate never replaces a number; with no vertices all are 0.
    void compute_bounds();

    bool operator==(MeshData const&) const = default;
};
TERVANIX_RECORD(MeshData,
    field("vertices", &MeshData::vertices),
    field("indices", &MeshData::indices),
    field("submeshes", &MeshData::submeshes),
    field("slot_names", &MeshData::slot_names),
    field("bounds_min", &MeshData::bounds_min),
    field("bounds_max", &MeshData::bounds_max),
    field("radius", &MeshData::radius));

// The first broken rule of a mesh from any source: triangle list, finite
// vertices, indices in range, submesh ranges, finite bounds and radius.
Result<void> validate_mesh_data(MeshData const& mesh);

// Reads and validates a ".mesh" file ("opening {path}" / "reading {path}").
Result<MeshData> load_mesh_file(std::filesystem::path const& path);

} // namespace tervanix
