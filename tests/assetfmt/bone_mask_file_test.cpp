/*
 * Takes bone mask files through the shared harness: reading back what was written, cutting the
 * file short, and spoiling one thing at a time. Some mutations change the record before it is
 * written, to reach the validation rules, and others change the written bytes, to reach the format
 * checks. The last test compares a mask with a skeleton in memory, without a file.
 */
#include "assetfmt/skeletal.h"
#include "tests/assetfmt/asset_test_util.h"

#include <gtest/gtest.h>

namespace tervanix {
namespace {

TEST(BoneMaskFile, ValidFileReadsBackEqual)
{
    expect_round_trip(sample_bone_mask(), write_bone_mask, load_bone_mask_file);
    // Both ends of the range 0..=1 are allowed, and negative zero counts as 0 rather than as a
    // value below it.
    expect_round_trip(BoneMaskData { "rig", "edges", { 0, 1, -0.0f } }, write_bone_mask, load_bone_mask_file);
}

TEST(BoneMaskFile, EveryTruncationIsAShortRead)
{
    expect_every_truncation_fails(sample_bone_mask(), write_bone_mask, load_bone_mask_file);
}

TEST(BoneMaskFile, MutationsGiveTheirMessages)
{
    using M = Mutation<BoneMaskData>;
    // Captures by copy, because the returned function runs later in the harness, when the
    // parameters here are gone.
    auto const patch = [](std::string field, uint32_t value) {
        return [=](WrittenAsset& w) { w.patch_u32(field, value); };
    };
    auto const weight = [](size_t i, float value) {
        return [=](BoneMaskData& m) { m.weights[i] = value; };
    };
    // A count of 16,777,216 passes the limit and then runs out of data, while one more is refused
    // by the limit itself. 1.0000001f is the next float above 1, so the upper bound has no
    // tolerance. A NaN has to be caught too, although it is neither below 0 nor above 1.
    std::vector<M> const mutations = {
        { "bad magic", {}, patch("magic", 0x4B534D43), { "not a .mask file" } },
        { "version 2", {}, patch("version", 2), { "unsupported .mask version 2" } },
        { "skeleton id over the limit", {}, patch("skeleton", 0xFFFF'FFFF), { "string length 4294967295 exceeds limit" } },
        { "name not utf8", {}, [](WrittenAsset& w) { w.patch_byte("name", 4, 0xFE); },
            { "invalid utf8 string", "invalid utf-8 sequence of 1 bytes from index 0" } },
        { "weight count over the limit", {}, patch("weight_count", 16'777'217),
            { "collection length 16777217 exceeds limit" } },
        { "weight count at the limit, past the end", {}, patch("weight_count", 16'777'216),
            { "failed to fill whole buffer" } },
        { "no skeleton id", [](BoneMaskData& m) { m.skeleton.clear(); }, {}, { "bone mask has no skeleton id" } },
        { "no name", [](BoneMaskData& m) { m.name.clear(); }, {}, { "bone mask has no name" } },
        { "no weights", [](BoneMaskData& m) { m.weights.clear(); }, {}, { "bone mask has no weights" } },
        { "weight NaN", weight(1, nan_value), {}, { "bone mask weight 1 is outside 0..=1" } },
        { "weight infinite", weight(3, infinity), {}, { "bone mask weight 3 is outside 0..=1" } },
        { "weight just above 1", weight(2, 1.0000001f), {}, { "bone mask weight 2 is outside 0..=1" } },
        { "weight below 0", weight(0, -0.001f), {}, { "bone mask weight 0 is outside 0..=1" } },
    };
    expect_mutations(sample_bone_mask(), write_bone_mask, load_bone_mask_file, mutations);
}

TEST(BoneMaskFile, CrossCheckWithTheSkeleton)
{
    SkeletonData const skeleton = sample_skeleton();
    // Broken in a way the skeleton's own rules report, to show which side is checked first.
    SkeletonData invalid_skeleton = skeleton;
    invalid_skeleton.bones[0].name.clear();
    struct Case {
        char const* name;
        BoneMaskData mask;
        SkeletonData skeleton;
        std::string error;
    };
    // The case with the other skeleton id also has 3 weights for 4 bones, so it pins that ids are
    // compared before counts. Likewise the invalid mask has both an empty name and a weight of 2,
    // and the name is reported.
    std::vector<Case> const cases = {
        { "sample pair", sample_bone_mask(), skeleton, "" },
        { "3 weights for 4 bones", { "humanoid", "upper", { 0, 1, 1 } }, skeleton, "mask has 3 weights for 4 bones" },
        { "5 weights for 4 bones", { "humanoid", "upper", { 0, 1, 1, 0, 0 } }, skeleton,
            "mask has 5 weights for 4 bones" },
        { "different skeleton", { "rig", "upper", { 0, 1, 1 } }, skeleton, "mask skeleton rig does not match humanoid" },
        // Each side's own rules come before the comparison.
        { "invalid mask first", { "rig", "", { 2 } }, invalid_skeleton, "bone mask has no name" },
        { "then the skeleton", { "rig", "upper", { 1 } }, invalid_skeleton, "bone 0 has no name" },
    };
    for (auto const& c : cases) {
        auto const result = check_bone_mask_skeleton(c.mask, c.skeleton);
        EXPECT_EQ(result ? std::string() : result.error().one_line(), c.error) << c.name;
    }
}

} // namespace
} // namespace tervanix
