/*
 * Exercises the .skeleton format from both ends: skeletons built in memory are written out and
 * loaded back equal, and damaged ones must be refused with a given message. The round-trip,
 * truncation and mutation tests pass write_skeleton and load_skeleton_file as arguments to shared
 * helpers. The remaining tests mostly call validation, the bone name lookup and the matrix builder
 * directly, without a file. Each test builds its own skeleton, so no state passes from one to the
 * next.
 */
#include "assetfmt/skeletal.h"
#include "tests/assetfmt/asset_test_util.h"

#include <gtest/gtest.h>

namespace tervanix {
namespace {

SkeletonData single_root()
{
    // Smallest skeleton that validates: an id and one named bone without a parent. The empty
    // braces leave the bind transform at rest, which is why the identity matrix is its correct
    // inverse bind.
    SkeletonData skeleton;
    skeleton.id = "rig";
    skeleton.bones.push_back({ "root", std::nullopt, {}, identity_mat4 });
    return skeleton;
}

TEST(SkeletonFile, ValidFileReadsBackEqual)
{
    // The sample brings parents and sockets; the single root covers an absent parent and a socket
    // count of zero.
    expect_round_trip(sample_skeleton(), write_skeleton, load_skeleton_file);
    expect_round_trip(single_root(), write_skeleton, load_skeleton_file);
}

TEST(SkeletonFile, EveryTruncationIsAShortRead)
{
    expect_every_truncation_fails(sample_skeleton(), write_skeleton, load_skeleton_file);
}

TEST(SkeletonFile, MutationsGiveTheirMessages)
{
    using M = Mutation<SkeletonData>;
    // The inner lambda captures by copy because field and value are parameters that are gone by
    // the time the helper runs the edit.
    auto const patch = [](std::string field, uint32_t value) {
        return [=](WrittenAsset& w) { w.patch_u32(field, value); };
    };
    // In each row the second entry edits the skeleton before it is written and the third edits the
    // written bytes; the unused one stays empty. Rows with two messages expect a context and its
    // cause. Limits are probed on both sides: an id length of 1048577 is refused outright, while
    // 1048576 passes the limit and then runs out of bytes. Byte offsets into a string skip its
    // four-byte length, so offset 6 in bone[3] hits character 2, the index the error reports.
    std::vector<M> const mutations = {
        { "bad magic", {}, patch("magic", 0x4C454B54), { "not a .skeleton file" } },
        { "version 2", {}, patch("version", 2), { "unsupported .skeleton version 2" } },
        { "id longer than the limit", {}, patch("id", 1'048'577), { "string length 1048577 exceeds limit" } },
        { "id past the end", {}, patch("id", 1'048'576), { "failed to fill whole buffer" } },
        { "id not utf8", {}, [](WrittenAsset& w) { w.patch_byte("id", 4, 0xFF); },
            { "invalid utf8 string", "invalid utf-8 sequence of 1 bytes from index 0" } },
        { "bone count over the limit", {}, patch("bone_count", 16'777'217),
            { "collection length 16777217 exceeds limit" } },
        { "socket count over the limit", {}, patch("socket_count", 16'777'217),
            { "collection length 16777217 exceeds limit" } },
        { "bone count past u16, before any bone is read", {},
            [](WrittenAsset& w) {
                // 65537 is far below the general collection limit but one more than u16 indices
                // can address. Cutting the file where the bones begin proves the count is checked
                // first: a loader that tried to read a bone would report a short buffer instead.
                w.patch_u32("bone_count", 65'537);
                w.bytes.resize(w.offset("bones"));
            },
            { "skeleton has too many bones for u16 indices" } },
        { "bone count 65536 past the end", {}, patch("bone_count", 65'536), { "failed to fill whole buffer" } },
        { "parent 65536", {}, patch("bone[1].parent", 65'536), { "invalid parent bone index 65536" } },
        { "parent 0xFFFFFFFE", {}, patch("bone[2].parent", 0xFFFF'FFFE), { "invalid parent bone index 4294967294" } },
        { "socket bone past u16", {}, patch("socket[1].bone", 65'536), { "socket bone index exceeds u16" } },
        { "bone name not utf8", {}, [](WrittenAsset& w) { w.patch_byte("bone[3]", 6, 0xC0); },
            { "invalid utf8 string", "invalid utf-8 sequence of 1 bytes from index 2" } },
        { "empty id", [](SkeletonData& s) { s.id.clear(); }, {}, { "skeleton has no id" } },
        { "no bones",
            [](SkeletonData& s) {
                // The sockets go too, because a socket left behind would refer to a missing bone
                // and break a second rule.
                s.bones.clear();
                s.sockets.clear();
            },
            {}, { "skeleton has no bones" } },
        { "bone without a name", [](SkeletonData& s) { s.bones[2].name.clear(); }, {}, { "bone 2 has no name" } },
        { "duplicate bone name", [](SkeletonData& s) { s.bones[3].name = "spine"; }, {},
            { "duplicate bone name spine" } },
        { "own parent", [](SkeletonData& s) { s.bones[3].parent = 3; }, {},
            { "bone 3 parent 3 must precede the child" } },
        { "later parent", [](SkeletonData& s) { s.bones[1].parent = 2; }, {},
            { "bone 1 parent 2 must precede the child" } },
        { "first bone with a parent", [](SkeletonData& s) { s.bones[0].parent = 0; }, {},
            { "bone 0 parent 0 must precede the child" } },
        { "NaN translation", [](SkeletonData& s) { s.bones[1].local_bind.translation[2] = nan_value; }, {},
            { "bone 1 (spine) local bind", "translation is not finite" } },
        { "infinite rotation", [](SkeletonData& s) { s.bones[0].local_bind.rotation[0] = infinity; }, {},
            { "bone 0 (pelvis) local bind", "rotation is not finite" } },
        { "NaN scale", [](SkeletonData& s) { s.bones[2].local_bind.scale[1] = nan_value; }, {},
            { "bone 2 (head) local bind", "scale is not finite" } },
        { "rotation not normalized", [](SkeletonData& s) { s.bones[0].local_bind.rotation = { 0, 0, 0, 1.0006f }; }, {},
            { "bone 0 (pelvis) local bind", "rotation quaternion is not normalized (length squared 1.0012003)" } },
        { "NaN inverse bind", [](SkeletonData& s) { s.bones[2].inverse_bind[5] = nan_value; }, {},
            { "bone 2 inverse bind is not finite" } },
        { "inverse bind off", [](SkeletonData& s) { s.bones[3].inverse_bind[12] += 0.01f; }, {},
            { "bone 3 (arm.L) inverse bind does not invert its global bind pose" } },
        { "parent's bind moved", [](SkeletonData& s) { s.bones[1].local_bind.translation[0] += 0.1f; }, {},
            { "bone 1 (spine) inverse bind does not invert its global bind pose" } },
        { "socket without a name", [](SkeletonData& s) { s.sockets[1].name.clear(); }, {}, { "socket 1 has no name" } },
        { "duplicate socket name", [](SkeletonData& s) { s.sockets[1].name = "hand.L"; }, {},
            { "duplicate socket name hand.L" } },
        { "socket on a missing bone", [](SkeletonData& s) { s.sockets[0].bone = 4; }, {},
            { "socket hand.L references missing bone 4" } },
        { "socket transform NaN", [](SkeletonData& s) { s.sockets[1].transform.scale[0] = nan_value; }, {},
            { "socket hat transform", "scale is not finite" } },
        { "socket rotation not normalized", [](SkeletonData& s) { s.sockets[1].transform.rotation = { 0, 0, 0, 0 }; },
            {}, { "socket hat transform", "rotation quaternion is not normalized (length squared 0)" } },
    };
    expect_mutations(sample_skeleton(), write_skeleton, load_skeleton_file, mutations);
}

TEST(SkeletonFile, ValidationEdges)
{
    struct Case {
        char const* name;
        std::function<void(SkeletonData&)> edit;
        std::string error; // empty: valid
    };
    // Element 12 is the x translation, since matrices are stored column by column.
    auto const inverse_x = [](float x) {
        return [x](SkeletonData& s) { s.bones[0].inverse_bind[12] = x; };
    };
    // These cases bracket the tolerances. A rotation w of 1.0004 has length squared of about
    // 1.0008 and passes, while 1.0006 in the mutation table gives 1.0012 and fails. Several roots
    // are allowed, and names must be unique among bones and among sockets but not across the two.
    std::vector<Case> const cases = {
        { "one root at rest", [](SkeletonData&) { }, "" },
        { "rotation w 1.0004", [](SkeletonData& s) { s.bones[0].local_bind.rotation = { 0, 0, 0, 1.0004f }; }, "" },
        { "inverse translation 0.002", inverse_x(0.002f), "" },
        { "inverse translation 0.003", inverse_x(0.003f),
            "bone 0 (root) inverse bind does not invert its global bind pose" },
        { "two roots",
            [](SkeletonData& s) { s.bones.push_back({ "second", std::nullopt, {}, identity_mat4 }); }, "" },
        { "socket and bone share a name", [](SkeletonData& s) { s.sockets.push_back({ "root", 0, {} }); }, "" },
    };
    for (auto const& c : cases) {
        // A fresh skeleton for each case keeps one edit from leaking into the next.
        SkeletonData skeleton = single_root();
        c.edit(skeleton);
        auto const result = validate_skeleton(skeleton);
        // A valid result maps to the empty string, so one comparison covers both outcomes and
        // error() is read only on failure.
        EXPECT_EQ(result ? std::string() : result.error().one_line(), c.error) << c.name;
    }
}

TEST(SkeletonFile, ZeroAndNegativeScalePassTheTransformCheck)
{
    // Calls the transform check alone: a bone scaled by 0 on x has a singular matrix, so no
    // inverse bind could satisfy validate_skeleton.
    EXPECT_TRUE(validate_bone_transform({ { 0, 0, 0 }, { 0, 0, 0, 1 }, { 0, -1, 2 } }));
}

TEST(SkeletonFile, SixtyFiveThousandFiveHundredThirtySixBonesAreAccepted)
{
    SkeletonData skeleton;
    skeleton.id = "crowd";
    // The counter is wider than the u16 parent: a u16 would wrap to 0 after 65535 and never reach
    // the limit of 65536. The bones form one chain, and since each is at rest, the identity
    // inverse bind stays right at any depth.
    for (uint32_t i = 0; i < max_skeleton_bones; ++i) {
        std::optional<uint16_t> parent;
        if (i != 0)
            parent = static_cast<uint16_t>(i - 1);
        skeleton.bones.push_back({ "b" + std::to_string(i), parent, {}, identity_mat4 });
    }
    // 65535 is both the last bone and the largest u16, so the top index must survive the file.
    skeleton.sockets.push_back({ "tip", 65'535, {} });
    expect_round_trip(skeleton, write_skeleton, load_skeleton_file);
    EXPECT_EQ(skeleton_bone_index(skeleton, "b65535"), 65'535);

    // Parent 0 is valid here, which leaves the count of 65537 as the broken rule.
    skeleton.bones.push_back({ "one too many", 0, {}, identity_mat4 });
    EXPECT_EQ(validate_skeleton(skeleton).error().one_line(), "skeleton has too many bones for u16 indices");
}

TEST(SkeletonFile, BoneIndexByExactName)
{
    SkeletonData skeleton = sample_skeleton();
    EXPECT_EQ(skeleton_bone_index(skeleton, "pelvis"), 0);
    EXPECT_EQ(skeleton_bone_index(skeleton, "arm.L"), 3);
    EXPECT_EQ(skeleton_bone_index(skeleton, "Arm.L"), std::nullopt);
    EXPECT_EQ(skeleton_bone_index(skeleton, "arm"), std::nullopt);
    EXPECT_EQ(skeleton_bone_index(skeleton, "hand.L"), std::nullopt); // a socket, not a bone
    // Validation would refuse this duplicate, but the lookup still answers, with bone 1 rather
    // than bone 3.
    skeleton.bones[3].name = "spine";
    EXPECT_EQ(skeleton_bone_index(skeleton, "spine"), 1); // the first in bone order
}

TEST(SkeletonFile, BoneTransformMatrixIsTranslationRotationScale)
{
    // The uneven scale exposes the order of the factors. Scaling after the rotation would make
    // column 0 (0, 3, 0) instead of (0, 2, 0).
    BoneTransform transform;
    transform.translation = { 1, 2, 3 };
    transform.rotation = axis_rotation({ 0, 0, 1 }, 1.5707963267948966); // +90 degrees about z
    transform.scale = { 2, 3, 4 };
    Mat4 const m = bone_transform_matrix(transform);
    // Column 0 is the rotated x axis (0, 1, 0) times 2; column 1 the rotated y
    // axis (-1, 0, 0) times 3; column 2 the z axis times 4; column 3 the translation.
    Mat4 const expected = { 0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1 };
    // Compared with a tolerance because the angle is a rounded quarter turn, whose cosine need not
    // come out as exactly 0.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-6) << "element " << i;
}

} // namespace
} // namespace tervanix
