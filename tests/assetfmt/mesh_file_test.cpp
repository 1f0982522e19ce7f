/*
 * Exercises the binary .mesh format from both ends: meshes are written to bytes, damaged and
 * loaded again, and mesh structures are handed straight to the validator. Damage is done either to
 * the structure before writing or to the bytes afterwards, where fields are found by name, and the
 * expected text tells which check refused it. Further tests fix the order of the validation rules
 * and how bounds and radius treat NaN. The last one measures allocations, so that a count in a
 * small file cannot make the reader reserve memory for data that is not there.
 */
#include "assetfmt/mesh_file.h"
#include "tests/assetfmt/allocation_probe.h"
#include "tests/assetfmt/asset_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tervanix {
namespace {

TEST(MeshFile, ValidFileReadsBackEqual)
{
    expect_round_trip(sample_mesh(), write_mesh, load_mesh_file);
    expect_round_trip(MeshData {}, write_mesh, load_mesh_file); // empty lists, zero bounds and radius
}

TEST(MeshFile, EveryTruncationIsAShortRead)
{
    expect_every_truncation_fails(sample_mesh(), write_mesh, load_mesh_file);
}

TEST(MeshFile, MutationsGiveTheirMessages)
{
    using M = Mutation<MeshData>;
    // The inner lambda captures by copy because field and value are parameters that are gone once
    // count_over returns. The field pointer stays good since the names passed in are string
    // literals.
    auto const count_over = [](char const* field, uint32_t value) {
        return [=](WrittenAsset& w) { w.patch_u32(field, value); };
    };
    // A row holds its name, an edit of the mesh before writing, an edit of the written bytes, and
    // the expected error lines from the outermost inwards. An empty {} means no edit at that
    // stage. A count of 16,777,216 passes the limit check and fails only when the data runs out,
    // while one more is refused by the limit itself. In the row with the bad UTF-8 byte, offset 5
    // is the 4-byte length plus one, which is why the message speaks of index 1.
    std::vector<M> const mutations = {
        { "bad magic", {}, [](WrittenAsset& w) { w.patch_byte("magic", 3, 'X'); }, { "not a .mesh file" } },
        { "skeletal magic", {}, [](WrittenAsset& w) { w.patch_u32("magic", 0x4C454B53); }, { "not a .mesh file" } },
        { "version 2", {}, count_over("version", 2), { "unsupported .mesh version 2" } },
        { "version 0", {}, count_over("version", 0), { "unsupported .mesh version 0" } },
        { "vertex count over the limit", {}, count_over("vertex_count", 16'777'217),
            { "collection length 16777217 exceeds limit" } },
        { "vertex count 0xFFFFFFFF", {}, count_over("vertex_count", 0xFFFF'FFFF),
            { "collection length 4294967295 exceeds limit" } },
        { "index count over the limit", {}, count_over("index_count", 16'777'217),
            { "collection length 16777217 exceeds limit" } },
        { "submesh count over the limit", {}, count_over("submesh_count", 0x8000'0000),
            { "collection length 2147483648 exceeds limit" } },
        { "slot name count over the limit", {}, count_over("slot_name_count", 16'777'217),
            { "collection length 16777217 exceeds limit" } },
        { "vertex count at the limit, past the end", {}, count_over("vertex_count", 16'777'216),
            { "failed to fill whole buffer" } },
        { "slot name count past the end", {}, count_over("slot_name_count", 3), { "failed to fill whole buffer" } },
        { "slot name length past the end", {}, count_over("slot_name[1]", 0xFFFF'FFFF),
            { "failed to fill whole buffer" } },
        { "slot name not utf8", {}, [](WrittenAsset& w) { w.patch_byte("slot_name[0]", 5, 0xFF); },
            { "slot name utf8", "invalid utf-8 sequence of 1 bytes from index 1" } },
        { "slot name cut inside a character", {},
            [](WrittenAsset& w) {
                // "glass \xC3\xBC" shortened by one byte leaves a lone lead byte.
                w.patch_u32("slot_name[1]", 7);
                // The last byte of the file is the second byte of that character, so dropping it
                // keeps the file as long as the shortened name says. The lone lead byte then sits
                // at index 6, after "glass" and the space.
                w.bytes.pop_back();
            },
            { "slot name utf8", "incomplete utf-8 byte sequence from index 6" } },
        { "index count not a triangle list", [](MeshData& m) { m.indices = { 0, 1, 2, 3 }; }, {},
            { "mesh index count is not a triangle list" } },
        { "NaN normal", [](MeshData& m) { m.vertices[2].normal[1] = nan_value; }, {},
            { "mesh vertex 2 contains a non-finite value" } },
        { "infinite uv", [](MeshData& m) { m.vertices[0].uv[1] = -infinity; }, {},
            { "mesh vertex 0 contains a non-finite value" } },
        { "NaN tangent sign", [](MeshData& m) { m.vertices[3].tangent[3] = nan_value; }, {},
            { "mesh vertex 3 contains a non-finite value" } },
        { "index past the vertices", [](MeshData& m) { m.indices[5] = 4; }, {},
            { "mesh index 5 references vertex 4, but only 4 vertices exist" } },
        { "submesh range overflows", [](MeshData& m) { m.submeshes[1] = { 0xFFFF'FFFF, 3, 0 }; }, {},
            { "submesh index range overflows" } },
        { "submesh past the indices", [](MeshData& m) { m.submeshes[1] = { 3, 6, 1 }; }, {},
            { "submesh 1 index range ends at 9, past 6 indices" } },
        { "submesh not on triangles",
            [](MeshData& m) {
                // Nine indices are needed here: the range below ends at 3 + 4 = 7, which would be
                // past the sample's six indices and be refused by the end rule before alignment is
                // looked at.
                m.indices = { 0, 1, 2, 0, 2, 3, 1, 2, 3 };
                // A submesh is its first index, its index count and its material slot. The start 3
                // is a multiple of three, so the count of 4 alone breaks the rule.
                m.submeshes = { { 3, 4, 0 } };
            },
            {}, { "submesh 0 is not aligned to complete triangles" } },
        { "NaN bounds", [](MeshData& m) { m.bounds_max[2] = nan_value; }, {}, { "mesh bounds are invalid" } },
        { "infinite bounds", [](MeshData& m) { m.bounds_min[0] = -infinity; }, {}, { "mesh bounds are invalid" } },
        { "negative radius", [](MeshData& m) { m.radius = -1; }, {}, { "mesh bounds are invalid" } },
        { "infinite radius", [](MeshData& m) { m.radius = infinity; }, {}, { "mesh bounds are invalid" } },
    };
    // In the overflow row 0xFFFFFFFF + 3 would wrap to 2 in 32 bits, which is within the six
    // indices; the sum therefore needs its own check before it is compared.
    expect_mutations(sample_mesh(), write_mesh, load_mesh_file, mutations);
}

TEST(MeshFile, ValidationAcceptsWhatOnlyUsersRefuse)
{
    // Validation compares neither the two bounds with each other nor the vertices with them, and
    // does not match slots against names. Negative zero is not below zero, so that radius passes.
    // The empty submesh starts at 6, equal to the index count, and ends there too, which is still
    // in range.
    std::vector<std::pair<char const*, std::function<void(MeshData&)>>> const accepted = {
        { "radius -0.0", [](MeshData& m) { m.radius = -0.0f; } },
        { "inverted bounds", [](MeshData& m) { std::swap(m.bounds_min, m.bounds_max); } },
        { "vertices outside bounds and radius", [](MeshData& m) { m.radius = 0; } },
        { "material slot without a name", [](MeshData& m) { m.submeshes[0].material_slot = 7; } },
        { "empty submesh at the end", [](MeshData& m) { m.submeshes.push_back({ 6, 0, 0 }); } },
    };
    for (auto const& [name, edit] : accepted)
        EXPECT_EQ(first_broken_rule(sample_mesh(), validate_mesh_data, edit), "") << name;
}

TEST(MeshFile, RuleOrderFollowsTheList)
{
    // The triangle rule comes before any vertex is examined.
    EXPECT_EQ(first_broken_rule(sample_mesh(), validate_mesh_data,
                  [](MeshData& m) {
                      // A seventh index breaks the triangle rule and the NaN breaks the vertex
                      // rule, so the message shows which one runs first.
                      m.indices.push_back(0);
                      m.vertices[0].pos[0] = nan_value;
                  }),
        "mesh index count is not a triangle list");
    // The submesh end rule comes before the alignment rule.
    EXPECT_EQ(first_broken_rule(sample_mesh(), validate_mesh_data,
                  [](MeshData& m) { m.submeshes = { { 4, 4, 0 } }; }),
        "submesh 0 index range ends at 8, past 6 indices");
}

TEST(MeshFile, ComputeBoundsMeasuresFromTheOrigin)
{
    MeshData mesh;
    // Leftover values are planted first, so that a compute_bounds which returned early on an empty
    // mesh without resetting them would be noticed.
    mesh.bounds_min = { 5, 5, 5 };
    mesh.radius = 9;
    mesh.compute_bounds();
    EXPECT_EQ(mesh.bounds_min, (Vec3 { 0, 0, 0 }));
    EXPECT_EQ(mesh.bounds_max, (Vec3 { 0, 0, 0 }));
    EXPECT_EQ(mesh.radius, 0.0f);

    auto const at = [](Vec3 pos) { return Vertex { pos, {}, {}, {} }; };
    // Each component is measured by itself: the second vertex still gives z = -3 and x = 12
    // although its y is NaN, and the third gives y = 4. The radius needs the whole position, so
    // only the first vertex counts, with the root of 105.
    mesh.vertices = { at({ 10, 2, -1 }), at({ 12, nan_value, -3 }), at({ nan_value, 4, 0 }) };
    mesh.compute_bounds();
    EXPECT_EQ(mesh.bounds_min, (Vec3 { 10, 2, -3 }));
    EXPECT_EQ(mesh.bounds_max, (Vec3 { 12, 4, 0 }));
    // The farthest point from the origin, not from the box centre; the NaN
    // positions never replace it.
    EXPECT_FLOAT_EQ(mesh.radius, std::sqrt(10.0f * 10 + 2 * 2 + 1));

    // A NaN in the first vertex does not stick either.
    mesh.vertices = { at({ nan_value, 1, 1 }), at({ -2, 1, 1 }) };
    mesh.compute_bounds();
    EXPECT_EQ(mesh.bounds_min[0], -2.0f);
    EXPECT_EQ(mesh.bounds_max[0], -2.0f);
    EXPECT_FLOAT_EQ(mesh.radius, std::sqrt(6.0f));
}

// 52 bytes of header, counts and bounds announcing 0xFFFFFFFF vertices, then 8
// bytes that are all the file has.
std::vector<uint8_t> huge_vertex_count_mesh()
{
    MeshData mesh;
    WrittenAsset written = write_mesh(mesh);
    written.patch_u32("vertex_count", 0xFFFF'FFFF);
    // An empty mesh is written as 52 bytes, and resizing to 60 appends eight filler bytes.
    written.bytes.resize(60, 0x3F);
    return written.bytes;
}

TEST(MeshFile, HugeAnnouncedCountAllocatesByTheFile)
{
    std::vector<uint8_t> const bytes = huge_vertex_count_mesh();
    ASSERT_EQ(bytes.size(), 60u);
    {
        MemorySource source(bytes);
        BinaryReader reader(source);
        // The probe starts after the source and reader exist, so that it sees the read alone. Its
        // figure is taken before the assertions, whose messages allocate strings of their own.
        AllocationProbe probe;
        auto const result = MeshData::read_from(reader);
        size_t const largest = probe.largest_allocation();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().one_line(), "collection length 4294967295 exceeds limit");
        EXPECT_LE(largest, bytes.size());
    }
    // A count under the limit but past the end of the file is refused before
    // anything is reserved for it.
    std::vector<uint8_t> under_limit = bytes;
    // Bytes 8 to 11 hold the vertex count, lowest byte first, so this makes 0x00FFFFFF =
    // 16,777,215, one below the limit.
    under_limit[8] = 0xFF, under_limit[9] = 0xFF, under_limit[10] = 0xFF, under_limit[11] = 0x00;
    {
        MemorySource source(under_limit);
        BinaryReader reader(source);
        AllocationProbe probe;
        auto const result = MeshData::read_from(reader);
        size_t const largest = probe.largest_allocation();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().one_line(), "failed to fill whole buffer");
        EXPECT_LE(largest, bytes.size());
    }
    // Through the file, only the error's own text is allocated.
    TempDir dir;
    auto const path = dir.write("huge.mesh", bytes);
    AllocationProbe probe;
    auto const loaded = load_mesh_file(path);
    // Read before the expected strings are built, as those would add to the total.
    size_t const total = probe.total_allocated();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().chain(),
        (std::vector<std::string> { "reading " + path.string(), "collection length 4294967295 exceeds limit" }));
    EXPECT_LE(total, 1024u);
}

} // namespace
} // namespace tervanix
