/*
 * Exercises the .skmesh format and the rules that tie a skinned mesh to its skeleton. Meshes built
 * in memory go through write_skinned_mesh and load_skinned_mesh_file by way of shared helpers,
 * which check equality after a round trip, failure on truncated files and the message for each
 * kind of damage. Further tables call validate_skinned_mesh on a one-vertex mesh to find where its
 * tolerances lie, and check_skinned_mesh_skeleton on pairs of mesh and skeleton. Each case works
 * on its own data, so the order of cases does not matter.
 */
#include "assetfmt/skeletal.h"
#include "tests/assetfmt/asset_test_util.h"

#include <gtest/gtest.h>

namespace tervanix {
namespace {

// A skeleton of `count` bones at rest, each the child of the first.
SkeletonData rest_skeleton(std::string id, size_t count)
{
    // Hanging the bones directly on bone 0 keeps each parent ahead of its child for any count.
    // With the transforms at rest, the identity is the right inverse bind throughout.
    SkeletonData skeleton;
    skeleton.id = std::move(id);
    for (size_t i = 0; i < count; ++i) {
        std::optional<uint16_t> parent;
        if (i != 0)
            parent = 0;
        skeleton.bones.push_back({ "bone" + std::to_string(i), parent, {}, identity_mat4 });
    }
    return skeleton;
}

// One vertex at the origin with unit normal and tangent, all weight on joint 0.
SkinnedMeshData single_vertex()
{
    // Bounds, radius, indices, submeshes and slot names keep their defaults. The result is still
    // valid, so a case can add just the part it tests. The skeleton id matches the one the
    // cross-check passes to rest_skeleton for its 50 bones.
    SkinnedMeshData mesh;
    mesh.skeleton = "rig";
    // The braces follow the order position, normal, tangent with its sign, uv, joints, weights.
    mesh.vertices = { { { 0, 0, 0 }, { 0, 1, 0 }, { 1, 0, 0, 1 }, { 0, 0 }, { 0, 0, 0, 0 }, { 1, 0, 0, 0 } } };
    return mesh;
}

TEST(SkinnedMeshFile, ValidFileReadsBackEqual)
{
    // The sample carries indices, submeshes and slot names; the single vertex has none of them, so
    // zero counts are read back as well.
    expect_round_trip(sample_skinned_mesh(), write_skinned_mesh, load_skinned_mesh_file);
    expect_round_trip(single_vertex(), write_skinned_mesh, load_skinned_mesh_file);
}

TEST(SkinnedMeshFile, EveryTruncationIsAShortRead)
{
    expect_every_truncation_fails(sample_skinned_mesh(), write_skinned_mesh, load_skinned_mesh_file);
}

TEST(SkinnedMeshFile, MutationsGiveTheirMessages)
{
    using M = Mutation<SkinnedMeshData>;
    // Captures by copy, since both parameters are gone when the edit finally runs.
    auto const patch = [](std::string field, uint32_t value) {
        return [=](WrittenAsset& w) { w.patch_u32(field, value); };
    };
    // Turns an edit of one vertex into an edit of the whole mesh, which is the form the table
    // takes. The vertex index and the edit are copied into the result, so the temporaries passed
    // in may die.
    auto const vertex = [](size_t i, std::function<void(SkinnedVertex&)> edit) {
        return [=](SkinnedMeshData& m) { edit(m.vertices[i]); };
    };
    // Edits are chosen so that the intended rule is the one that answers. Weights of 1.5 and -0.5
    // still sum to 1, so the sign check alone can refuse them. The submesh numbers 0xFFFFFFFF and
    // 3 would add up to 2 in 32 bits and look in range, hence the separate overflow error. An
    // infinite normal is not of unit length either, yet the finiteness message is expected, so
    // that check must come first.
    std::vector<M> const mutations = {
        { "bad magic", {}, patch("magic", 0x534D4B54), { "not a .skmesh file" } },
        { "version 2", {}, patch("version", 2), { "unsupported .skmesh version 2" } },
        { "skeleton id over the limit", {}, patch("skeleton", 1'048'577), { "string length 1048577 exceeds limit" } },
        { "vertex count over the limit", {}, patch("vertex_count", 16'777'217),
            { "collection length 16777217 exceeds limit" } },
        { "index count over the limit", {}, patch("index_count", 0xFFFF'FFFF),
            { "collection length 4294967295 exceeds limit" } },
        { "submesh count over the limit", {}, patch("submesh_count", 16'777'217),
            { "collection length 16777217 exceeds limit" } },
        { "slot name count over the limit", {}, patch("slot_name_count", 16'777'217),
            { "collection length 16777217 exceeds limit" } },
        { "vertex count past the end", {}, patch("vertex_count", 1000), { "failed to fill whole buffer" } },
        { "slot name over the limit", {}, patch("slot_name[1]", 1'048'577), { "string length 1048577 exceeds limit" } },
        { "slot name not utf8", {}, [](WrittenAsset& w) { w.patch_byte("slot_name[0]", 4, 0x80); },
            { "invalid utf8 string", "invalid utf-8 sequence of 1 bytes from index 0" } },
        { "no skeleton id", [](SkinnedMeshData& m) { m.skeleton.clear(); }, {}, { "skinned mesh has no skeleton id" } },
        { "no vertices",
            [](SkinnedMeshData& m) {
                // The indices go too, because an index into an empty vertex list would be out of
                // range and break a second rule.
                m.vertices.clear();
                m.indices.clear();
            },
            {}, { "skinned mesh has no vertices" } },
        { "bounds_min NaN", [](SkinnedMeshData& m) { m.bounds_min[2] = nan_value; }, {}, { "bounds_min is not finite" } },
        { "bounds_max infinite", [](SkinnedMeshData& m) { m.bounds_max[0] = infinity; }, {},
            { "bounds_max is not finite" } },
        { "radius NaN", [](SkinnedMeshData& m) { m.radius = nan_value; }, {}, { "invalid radius" } },
        { "radius negative", [](SkinnedMeshData& m) { m.radius = -1; }, {}, { "invalid radius" } },
        { "bounds inverted on y", [](SkinnedMeshData& m) { m.bounds_min[1] = 2; }, {},
            { "bounds are inverted on axis 1" } },
        { "position NaN", vertex(1, [](SkinnedVertex& v) { v.pos[0] = nan_value; }), {},
            { "vertex 1 position is not finite" } },
        { "normal infinite", vertex(2, [](SkinnedVertex& v) { v.normal[2] = -infinity; }), {},
            { "vertex 2 normal is not finite" } },
        { "tangent sign infinite", vertex(0, [](SkinnedVertex& v) { v.tangent[3] = infinity; }), {},
            { "vertex 0 tangent is not finite" } },
        { "uv NaN", vertex(1, [](SkinnedVertex& v) { v.uv[1] = nan_value; }), {}, { "vertex 1 uv is not finite" } },
        { "weight NaN", vertex(2, [](SkinnedVertex& v) { v.weights[3] = nan_value; }), {},
            { "vertex 2 weights are not finite" } },
        { "negative weight", vertex(1, [](SkinnedVertex& v) { v.weights = { 1.5f, -0.5f, 0, 0 }; }), {},
            { "vertex 1 has a negative weight" } },
        { "weights short of 1", vertex(1, [](SkinnedVertex& v) { v.weights = { 0.5f, 0.4985f, 0, 0 }; }), {},
            { "vertex 1 weights sum to 0.9985, expected 1" } },
        { "normal too long", vertex(0, [](SkinnedVertex& v) { v.normal = { 0, 0, 1.01f }; }), {},
            { "vertex 0 normal is not normalized" } },
        { "tangent too short", vertex(2, [](SkinnedVertex& v) { v.tangent = { 0.9f, 0, 0, 1 }; }), {},
            { "vertex 2 tangent is not normalized" } },
        { "tangent sign 0", vertex(0, [](SkinnedVertex& v) { v.tangent[3] = 0; }), {},
            { "vertex 0 tangent handedness is not -1 or 1" } },
        { "outside the bounds", vertex(1, [](SkinnedVertex& v) { v.pos[0] = 1.0002f; }), {},
            { "vertex 1 lies outside mesh bounds" } },
        { "outside the radius", [](SkinnedMeshData& m) { m.radius = 1.4f; }, {}, { "vertex 1 lies outside mesh radius" } },
        { "index out of range", [](SkinnedMeshData& m) { m.indices[4] = 3; }, {},
            { "skinned mesh has an out-of-range vertex index" } },
        { "submesh range overflow", [](SkinnedMeshData& m) { m.submeshes[0] = { 0xFFFF'FFFF, 3, 0 }; }, {},
            { "submesh index range overflow" } },
        { "submesh past the indices", [](SkinnedMeshData& m) { m.submeshes[1] = { 3, 4, 1 }; }, {},
            { "submesh 1 index range exceeds the index buffer" } },
        { "material slot without a name", [](SkinnedMeshData& m) { m.submeshes[1].material_slot = 2; }, {},
            { "submesh 1 has invalid material slot 2" } },
    };
    expect_mutations(sample_skinned_mesh(), write_skinned_mesh, load_skinned_mesh_file, mutations);
}

TEST(SkinnedMeshFile, ValidationEdges)
{
    struct Case {
        char const* name;
        std::function<void(SkinnedMeshData&)> edit;
        std::string error; // empty: valid
    };
    // Always edits vertex 0, the only one single_vertex has.
    auto const vertex = [](std::function<void(SkinnedVertex&)> edit) {
        return [=](SkinnedMeshData& m) { edit(m.vertices[0]); };
    };
    // These cases mark the accepted side of limits that the mutation table crosses. Weights
    // summing to 0.9995 pass, while 0.9985 fails there. A position may stray 0.00005 outside the
    // bounds but not 0.0002. A radius of -0.0 passes because it compares equal to zero. Without
    // slot names, slot 0 is still allowed but slot 1 is not. The index count need not be a
    // multiple of three.
    std::vector<Case> const cases = {
        { "single vertex at the origin", [](SkinnedMeshData&) { }, "" },
        { "x just inside the tolerance", vertex([](SkinnedVertex& v) { v.pos[0] = 0.00005f; }), "" },
        { "x past the tolerance", vertex([](SkinnedVertex& v) { v.pos[0] = 0.0002f; }),
            "vertex 0 lies outside mesh bounds" },
        { "weights of a half each", vertex([](SkinnedVertex& v) { v.weights = { 0.5f, 0.5f, 0, 0 }; }), "" },
        { "weights 0.0005 short", vertex([](SkinnedVertex& v) { v.weights = { 0.5f, 0.4995f, 0, 0 }; }), "" },
        { "tangent sign -1", vertex([](SkinnedVertex& v) { v.tangent[3] = -1; }), "" },
        { "radius -0.0", [](SkinnedMeshData& m) { m.radius = -0.0f; }, "" },
        { "slot 0 without slot names", [](SkinnedMeshData& m) { m.submeshes = { { 0, 0, 0 } }; }, "" },
        { "slot 1 without slot names", [](SkinnedMeshData& m) { m.submeshes = { { 0, 0, 1 } }; },
            "submesh 0 has invalid material slot 1" },
        { "four indices", [](SkinnedMeshData& m) { m.indices = { 0, 0, 0, 0 }; }, "" },
        { "submesh of one index", [](SkinnedMeshData& m) {
             // single_vertex has no indices, so the submesh needs some to refer to.
             m.indices = { 0, 0, 0, 0 };
             // The range ends at 1 + 3 = 4, exactly the size of the index buffer, which is still
             // inside.
             m.submeshes = { { 1, 3, 0 } };
         },
            "" },
    };
    for (auto const& c : cases) {
        // Passes a new mesh for each case; an empty string means that no rule was broken.
        EXPECT_EQ(first_broken_rule(single_vertex(), validate_skinned_mesh, c.edit), c.error) << c.name;
    }
}

TEST(SkinnedMeshFile, CrossCheckWithTheSkeleton)
{
    struct Case {
        char const* name;
        SkinnedMeshData mesh;
        SkeletonData skeleton;
        std::string error; // empty: they belong together
    };
    // Joints 1, 2 and 3 exist among the 50 bones it is paired with, so the error must come from
    // the last slot. A joint index therefore has to be valid even where its weight is 0.
    SkinnedMeshData far_joint = single_vertex();
    far_joint.vertices[0].joints = { 1, 2, 3, 300 }; // the last joint carries no weight
    // Invalid by itself, whatever the skeleton: the weights now sum to 0.5.
    SkinnedMeshData invalid_mesh = single_vertex();
    invalid_mesh.vertices[0].weights[0] = 0.5f;
    // Wrong in two ways, with a duplicate bone name and an id that differs from the mesh's rig.
    // The cases below use this to show which error is reported first.
    SkeletonData invalid_skeleton = rest_skeleton("other", 2);
    invalid_skeleton.bones[1].name = "bone0";

    std::vector<Case> const cases = {
        { "sample pair", sample_skinned_mesh(), sample_skeleton(), "" },
        { "joint 300 of 50 bones", far_joint, rest_skeleton("rig", 50), "vertex 0 references missing joint 300" },
        { "joint just past the bones", sample_skinned_mesh(), [] {
             // Dropping the last of the four bones leaves indices 0 to 2, so joint 3 of vertex 2
             // has no bone. The sockets are cleared first because one attached to the dropped bone
             // would make the skeleton itself invalid, and that error would hide the missing
             // joint. No other bone can lose its parent, since parents come before their children.
             SkeletonData s = sample_skeleton();
             s.sockets.clear();
             s.bones.pop_back();
             return s;
         }(),
            "vertex 2 references missing joint 3" },
        { "different skeleton", single_vertex(), rest_skeleton("other", 2), "mesh skeleton rig does not match other" },
        // Each side's own rules come before the comparison.
        { "invalid mesh first", invalid_mesh, invalid_skeleton, "vertex 0 weights sum to 0.5, expected 1" },
        { "then the skeleton", single_vertex(), invalid_skeleton, "duplicate bone name bone0" },
    };
    for (auto const& c : cases) {
        // Success becomes the empty string, so matching and mismatched pairs share one comparison,
        // and error() is read only when the check failed.
        auto const result = check_skinned_mesh_skeleton(c.mesh, c.skeleton);
        EXPECT_EQ(result ? std::string() : result.error().one_line(), c.error) << c.name;
    }
}

} // namespace
} // namespace tervanix
