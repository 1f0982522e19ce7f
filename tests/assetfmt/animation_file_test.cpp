/*
 * Checks the animation file format and its rules: clips are written and read back, damaged in
 * memory or in their written bytes, validated directly, and checked against a skeleton. The tables
 * pair one broken input with the message it must give, so they also fix the order in which the
 * rules are applied. Changing a message, a limit or the order of checks in the reader or validator
 * means changing the rows here.
 */
#include "assetfmt/skeletal.h"
#include "tests/assetfmt/asset_test_util.h"

#include <gtest/gtest.h>

namespace tervanix {
namespace {

// A clip of `samples` samples at 30 a second in tracks for bones 0 and 1.
AnimationData clip(float duration, uint32_t samples)
{
    // The tracks hold default transforms and there are no events, so a test can break one rule at
    // a time. The two arguments are not reconciled here: clip(1, 31) is consistent because 31
    // samples at 30 a second span 30 intervals, exactly one second.
    AnimationData animation;
    animation.skeleton = "humanoid";
    animation.duration = duration;
    animation.sample_rate = 30;
    animation.sample_count = samples;
    for (uint16_t bone : { 0, 1 })
        animation.tracks.push_back({ bone, std::vector<BoneTransform>(samples) });
    return animation;
}

// Keeps the header's sample and track numbers but cuts the file before the tracks.
auto counts_then_cut(uint32_t tracks, uint32_t samples)
{
    // With no track bytes left, a count error can come from the header alone, before any sample is
    // read. A pair of counts within the limits gets past those checks and then runs out of bytes,
    // which gives a different message.
    return [=](WrittenAsset& w) {
        w.patch_u32("track_count", tracks);
        w.patch_u32("sample_count", samples);
        w.bytes.resize(w.offset("tracks"));
    };
}

TEST(AnimationFile, ValidFileReadsBackEqual)
{
    expect_round_trip(sample_animation(), write_animation, load_animation_file);
    // The smallest clip: zero duration needs exactly one sample, and having no tracks and no
    // events is valid.
    AnimationData still = clip(0, 1);
    still.looping = false;
    still.tracks.clear();
    expect_round_trip(still, write_animation, load_animation_file);
}

TEST(AnimationFile, EveryTruncationIsAShortRead)
{
    expect_every_truncation_fails(sample_animation(), write_animation, load_animation_file);
}

TEST(AnimationFile, MutationsGiveTheirMessages)
{
    using M = Mutation<AnimationData>;
    // Overwrites a field after writing, which reaches values the structure cannot hold, such as a
    // looping flag of 2 or bone 65,536 in a 16-bit index.
    auto const patch = [](std::string field, uint32_t value) {
        return [=](WrittenAsset& w) { w.patch_u32(field, value); };
    };
    auto const patch_f32 = [](std::string field, float value) {
        return [=](WrittenAsset& w) { w.patch_f32(field, value); };
    };
    // The tracks go too, because their sample lists would no longer match the new count and could
    // fail under another rule.
    auto const only = [](uint32_t samples) {
        return [=](AnimationData& a) {
            a.sample_count = samples;
            a.tracks.clear();
        };
    };
    // Each row gives a name, an edit of the data before writing, an edit of the written bytes, and
    // the expected messages; an empty edit leaves that stage alone. The limits are probed just
    // past the edge: 4097 tracks of 4096 samples make 16,781,312 and are refused, while 4096 by
    // 4096 makes 16,777,216 and fails only for want of bytes. Thirty samples end at 29/30 of a
    // second, hence the 0.96666664 in the message. Byte 7 of the event name is text index 3, since
    // a four-byte length comes first.
    std::vector<M> const mutations = {
        { "bad magic", {}, patch("magic", 0x4D494E42), { "not a .anim file" } },
        { "version 2", {}, patch("version", 2), { "unsupported .anim version 2" } },
        { "skeleton id over the limit", {}, patch("skeleton", 1'048'577), { "string length 1048577 exceeds limit" } },
        { "looping flag 2", {}, patch("looping", 2), { "invalid animation looping flag 2" } },
        { "track count over the limit", {}, patch("track_count", 16'777'217),
            { "collection length 16777217 exceeds limit" } },
        { "event count over the limit", {}, patch("event_count", 0xFFFF'FFFF),
            { "collection length 4294967295 exceeds limit" } },
        { "too many samples", {}, counts_then_cut(0, 16'777'217), { "animation has too many samples" } },
        { "sample count 0xFFFFFFFF", {}, counts_then_cut(1, 0xFFFF'FFFF), { "animation has too many samples" } },
        { "4097 tracks of 4096 samples", {}, counts_then_cut(4097, 4096),
            { "animation has too many total track samples" } },
        { "4096 tracks of 4096 samples pass the limit", {}, counts_then_cut(4096, 4096),
            { "failed to fill whole buffer" } },
        { "track bone past u16", {}, patch("track[1]", 65'536), { "track bone index exceeds u16" } },
        { "event name not utf8", {}, [](WrittenAsset& w) { w.patch_byte("event[1].name", 7, 0xF8); },
            { "invalid utf8 string", "invalid utf-8 sequence of 1 bytes from index 3" } },
        { "event payload over the limit", {}, patch("event[0].payload", 2'000'000),
            { "string length 2000000 exceeds limit" } },
        { "no skeleton id", [](AnimationData& a) { a.skeleton.clear(); }, {}, { "animation has no skeleton id" } },
        { "duration NaN", {}, patch_f32("duration", nan_value), { "invalid duration" } },
        { "duration infinite", {}, patch_f32("duration", infinity), { "invalid duration" } },
        { "duration negative", [](AnimationData& a) { a.duration = -1; }, {}, { "invalid duration" } },
        { "sample rate 0", [](AnimationData& a) { a.sample_rate = 0; }, {}, { "invalid sample rate" } },
        { "sample rate -0.0", [](AnimationData& a) { a.sample_rate = -0.0f; }, {}, { "invalid sample rate" } },
        { "sample rate negative", [](AnimationData& a) { a.sample_rate = -30; }, {}, { "invalid sample rate" } },
        { "sample rate NaN", {}, patch_f32("sample_rate", nan_value), { "invalid sample rate" } },
        { "no samples", only(0), {}, { "animation has no samples" } },
        { "zero duration, two samples",
            [](AnimationData& a) {
                a = clip(0, 2);
                a.events.clear();
            },
            {}, { "zero-duration animation must have one sample" } },
        { "one sample for a second", only(1), {}, { "nonzero animation needs endpoint samples" } },
        { "one sample short of the end", only(30), {}, { "samples cover 0.96666664s but duration is 1s" } },
        { "duplicate track", [](AnimationData& a) { a.tracks[1].bone = 0; }, {},
            { "duplicate animation track for bone 0" } },
        { "sample NaN", [](AnimationData& a) { a.tracks[1].samples[7].translation[0] = nan_value; }, {},
            { "bone 2 sample 7", "translation is not finite" } },
        { "sample rotation not normalized",
            [](AnimationData& a) { a.tracks[0].samples[30].rotation = { 0, 0, 0, 2 }; }, {},
            { "bone 0 sample 30", "rotation quaternion is not normalized (length squared 4)" } },
        { "event without a name", [](AnimationData& a) { a.events[1].name.clear(); }, {}, { "event 1 has no name" } },
        { "event time NaN", [](AnimationData& a) { a.events[0].time = nan_value; }, {},
            { "event 0 time is not finite" } },
        { "event past the end", [](AnimationData& a) { a.events[1].time = 1.5f; }, {},
            { "event step is outside the clip duration" } },
        { "event before the start", [](AnimationData& a) { a.events[0].time = -0.1f; }, {},
            { "event step is outside the clip duration" } },
        { "events out of order",
            [](AnimationData& a) {
                // The equal times at 0.5 are allowed; the step back to 0.4 is what breaks the
                // order. All three lie inside the clip, so the range rule cannot answer first.
                a.events = { { 0.5f, "a", "" }, { 0.5f, "b", "" }, { 0.4f, "c", "" } };
            },
            {}, { "animation events are not sorted" } },
    };
    expect_mutations(sample_animation(), write_animation, load_animation_file, mutations);
}

TEST(AnimationFile, ValidationEdges)
{
    struct Case {
        char const* name;
        AnimationData animation;
        std::string error; // empty: valid
    };
    // Takes the clip by value and returns the edited copy, so a table row can build its own
    // variant in place.
    auto with = [](AnimationData a, std::function<void(AnimationData&)> edit) {
        edit(a);
        return a;
    };
    // The valid rows sit on the edges of the rules. At 1.00005 seconds the 31 samples end 0.00005
    // short, which the tolerance accepts, and 40 samples may run past the end. Negative zero
    // counts as zero both for a duration and for an event time. The last row has two faults, no
    // samples and a repeated bone, and expects the sample message, so that rule must be applied
    // first.
    std::vector<Case> const cases = {
        { "still pose", clip(0, 1), "" },
        { "still pose of -0.0 seconds", clip(-0.0f, 1), "" },
        { "one second, 31 samples", clip(1, 31), "" },
        { "within 0.0001 of the end", clip(1.00005f, 31), "" },
        { "samples past the end", clip(1, 40), "" },
        { "event at the end", with(clip(1, 31), [](auto& a) { a.events = { { 1, "end", "" } }; }), "" },
        { "event at -0.0", with(clip(1, 31), [](auto& a) { a.events = { { -0.0f, "start", "" } }; }), "" },
        { "equal event times", with(clip(1, 31), [](auto& a) { a.events = { { 0.5f, "a", "" }, { 0.5f, "b", "x" } }; }),
            "" },
        { "empty payload and a duplicate event name",
            with(clip(1, 31), [](auto& a) { a.events = { { 0.1f, "a", "" }, { 0.2f, "a", "" } }; }), "" },
        { "track short of samples", with(clip(1, 31), [](auto& a) { a.tracks[1].samples.pop_back(); }),
            "bone 1 has 30 samples, expected 31" },
        { "tracks after the no-sample rule", with(clip(1, 0), [](auto& a) { a.tracks[1].bone = 0; }),
            "animation has no samples" },
    };
    for (auto const& c : cases) {
        auto const result = validate_animation(c.animation);
        // Success is turned into an empty string, so one comparison catches a wrong message, an
        // unexpected failure and an unexpected pass.
        EXPECT_EQ(result ? std::string() : result.error().one_line(), c.error) << c.name;
    }
}

TEST(AnimationFile, CrossCheckWithTheSkeleton)
{
    SkeletonData const skeleton = sample_skeleton();
    AnimationData missing_bone = sample_animation();
    // Bones are indexed from zero, so in a skeleton of four bones index 4 is the first one
    // missing.
    missing_bone.tracks[1].bone = 4;
    AnimationData other = sample_animation();
    other.skeleton = "quadruped";
    AnimationData invalid = sample_animation();
    // This clip breaks its own rules and also names another skeleton, so the message shows which
    // check runs first.
    invalid.sample_rate = 0;
    invalid.skeleton = "quadruped";
    SkeletonData invalid_skeleton = skeleton;
    invalid_skeleton.id.clear();

    struct Case {
        char const* name;
        AnimationData animation;
        SkeletonData skeleton;
        std::string error;
    };
    // The last two rows fix the order of the checks. With a bad clip, a bad skeleton and differing
    // names, the clip's error is reported; with a valid clip, the skeleton's missing id is
    // reported ahead of the mismatch between the names.
    std::vector<Case> const cases = {
        { "sample pair", sample_animation(), skeleton, "" },
        { "track for bone 4 of 4", missing_bone, skeleton, "animation has a track for a missing bone" },
        { "different skeleton", other, skeleton, "animation skeleton quadruped does not match humanoid" },
        { "invalid clip first", invalid, invalid_skeleton, "invalid sample rate" },
        { "then the skeleton", other, invalid_skeleton, "skeleton has no id" },
    };
    for (auto const& c : cases) {
        // The whole one-line message is compared, so wording added around the error would fail
        // these rows too.
        auto const result = check_animation_skeleton(c.animation, c.skeleton);
        EXPECT_EQ(result ? std::string() : result.error().one_line(), c.error) << c.name;
    }
}

} // namespace
} // namespace tervanix
