// Animation sampling, pose blending and skinning palettes on small skeletons.

#include "engine/animation.h"
#include "tests/support/non_finite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tervanix::engine {
namespace {


// Sets the x translation and leaves the rest at its defaults, so the tests can follow a bone by
// one number.
BoneTransform moved(float x)
{
    BoneTransform t;
    t.translation = { x, 0, 0 };
    return t;
}

// The hand is a child of bone 0, so its x of 2 is relative to the root and its global x is 3. The
// root rests at x = 1 while ramp() starts at 0, which lets a test tell the rest transform from a
// held first sample.
SkeletonData two_bones()
{
    SkeletonData skeleton;
    skeleton.bones.push_back({ "root", std::nullopt, moved(1), identity_mat4 });
    skeleton.bones.push_back({ "hand", uint16_t(0), moved(2), identity_mat4 });
    return skeleton;
}

// Duration 2 s at 30 samples a second: sample k moves the root to x = k.
AnimationData ramp(bool looping, uint32_t samples = 61)
{
    AnimationData clip;
    clip.duration = 2.0f;
    clip.sample_rate = 30.0f;
    // The default of 61 is 2 s times 30 plus one, so samples 0 to 60 include both ends. The
    // duration stays 2 s whatever count is passed.
    clip.sample_count = samples;
    clip.looping = looping;
    AnimationTrack track;
    track.bone = 0;
    for (uint32_t k = 0; k < samples; ++k)
        track.samples.push_back(moved(float(k)));
    clip.tracks.push_back(track);
    return clip;
}

float root_x(Pose const& pose) { return pose[0].translation[0]; }

TEST(Animation, LoopAndClamp)
{
    auto skeleton = two_bones();
    struct Case {
        char const* name;
        bool looping;
        float time;
        float x;
    };
    // At 30 samples a second, looping turns 2.5 s into 0.5 s, sample 15, and -0.5 s into 1.5 s,
    // sample 45. 0.05 s falls at 1.5, halfway between samples 1 and 2. Clamping 9 s to the end
    // gives sample 60.
    Case const cases[] = {
        { "loop past the end", true, 2.5f, 15.0f },
        { "loop before the start", true, -0.5f, 45.0f },
        { "between samples", true, 0.05f, 1.5f },
        { "clamp past the end", false, 9.0f, 60.0f },
        { "clamp before the start", false, -3.0f, 0.0f },
        { "NaN time holds the first sample", false, tervanix::test::nan_f, 0.0f },
    };
    for (auto const& c : cases) {
        auto pose = sample_animation(ramp(c.looping), skeleton, c.time);
        EXPECT_NEAR(root_x(pose), c.x, 1e-3) << c.name;
        EXPECT_EQ(pose[1].translation[0], 2.0f) << c.name; // no track: rest transform
    }
}

TEST(Animation, DegenerateClips)
{
    auto skeleton = two_bones();
    // The only sample has x = 0, so getting 0 at each time means the sample is held and the rest
    // value of 1 is not used.
    auto single = ramp(false, 1);
    for (float time : { -1.0f, 0.0f, 0.7f, 100.0f })
        EXPECT_EQ(root_x(sample_animation(single, skeleton, time)), 0.0f);

    auto empty = ramp(true);
    // The track still has its 61 samples; a count of 0 alone is enough to send the bone back to
    // its rest x of 1.
    empty.sample_count = 0;
    EXPECT_EQ(root_x(sample_animation(empty, skeleton, 1.0f)), 1.0f);
    auto no_rate = ramp(true);
    no_rate.sample_rate = 0;
    EXPECT_EQ(root_x(sample_animation(no_rate, skeleton, 1.0f)), 1.0f);

    // A track shorter than the clip leaves its bone at rest past its end.
    auto short_track = ramp(false);
    // Samples 0 to 9 remain. Time 1 s asks for sample 30 and gets the rest value 1, while 9.5 / 30
    // s lies between sample 9 and the missing sample 10 and stays at 9.
    short_track.tracks[0].samples.resize(10);
    EXPECT_EQ(root_x(sample_animation(short_track, skeleton, 1.0f)), 1.0f);
    // Its last sample blends toward itself.
    EXPECT_NEAR(root_x(sample_animation(short_track, skeleton, 9.5f / 30.0f)), 9.0f, 1e-4);
    // A track for a bone the skeleton lacks is skipped.
    auto stray = ramp(false);
    stray.tracks[0].bone = 7;
    EXPECT_EQ(root_x(sample_animation(stray, skeleton, 1.0f)), 1.0f);
}

TEST(Animation, BlendWeightsAndMasks)
{
    Pose a = { moved(0), moved(0) };
    Pose b = { moved(10), moved(10) };
    struct Case {
        float weight;
        std::vector<float> mask;
        float root, hand;
    };
    // With a at 0 and b at 10, the result is ten times the effective weight. Blend weights and
    // mask weights are each limited to 0 to 1, so -3 and 7 act as 0 and 1, and a NaN weight leaves
    // pose a.
    Case const cases[] = {
        { -1, {}, 0, 0 },
        { 2, {}, 10, 10 },
        { 0.5f, {}, 5, 5 },
        { 1, { 0, 1 }, 0, 10 },
        { 1, { 0.5f }, 5, 10 }, // a mask shorter than the pose counts 1 for the rest
        { 1, { -3, 7 }, 0, 10 },
        { tervanix::test::nan_f, {}, 0, 0 },
    };
    for (auto const& c : cases) {
        BoneMaskData mask;
        mask.weights = c.mask;
        // An empty list in the table stands for no mask at all and is passed as a null pointer.
        auto pose = blend_poses(a, b, c.weight, c.mask.empty() ? nullptr : &mask);
        EXPECT_NEAR(pose[0].translation[0], c.root, 1e-5) << c.weight;
        EXPECT_NEAR(pose[1].translation[0], c.hand, 1e-5) << c.weight;
    }
    // Rotations take the shorter arc and stay unit length.
    BoneTransform turned;
    // A quaternion holds half the angle, so this is a turn of 1 radian about z, with w stored
    // last.
    turned.rotation = { 0, 0, std::sin(0.5f), std::cos(0.5f) };
    // Negating all four parts describes the same rotation but points the other way for
    // interpolation. Halfway from identity must still be 0.5 radian, hence the sine and cosine of
    // 0.25 below.
    BoneTransform negated = turned;
    for (float& q : negated.rotation)
        q = -q;
    auto half = blend_bone_transform(BoneTransform {}, negated, 0.5f);
    EXPECT_NEAR(half.rotation[2], std::sin(0.25f), 1e-5);
    EXPECT_NEAR(half.rotation[3], std::cos(0.25f), 1e-5);
}

TEST(Animation, RotateBone)
{
    auto skeleton = two_bones();
    glm::quat quarter = glm::angleAxis(1.5707964f, glm::vec3(0, 0, 1));
    struct Case {
        char const* name;
        char const* bone;
        glm::quat rotation;
        float weight;
        bool applied;
    };
    Case const cases[] = {
        { "unknown bone", "tail", quarter, 1, false },
        { "NaN rotation", "hand", glm::quat(tervanix::test::nan_f, 0, 0, 1), 1, false },
        { "infinite weight", "hand", quarter, std::numeric_limits<float>::infinity(), false },
        { "weight 0", "hand", quarter, 0, true },
        { "full turn", "hand", quarter, 1, true },
    };
    for (auto const& c : cases) {
        Pose pose = rest_pose(skeleton);
        Pose before = pose;
        EXPECT_EQ(rotate_pose_bone(pose, skeleton, c.bone, c.rotation, c.weight), c.applied) << c.name;
        // A refused call must leave the pose untouched. Weight 0 is accepted and returns true, yet
        // it changes nothing either.
        if (!c.applied || c.weight == 0) {
            EXPECT_EQ(pose, before) << c.name;
        }
    }
    Pose pose = rest_pose(skeleton);
    ASSERT_TRUE(rotate_pose_bone(pose, skeleton, "hand", quarter, 1));
    // A quarter turn has a half angle of 45 degrees, whose sine is the square root of 0.5.
    EXPECT_NEAR(pose[1].rotation[2], std::sqrt(0.5f), 1e-5);
}

TEST(Animation, GlobalsAndPalette)
{
    auto skeleton = two_bones();
    // Matrices are stored by column, so the -3 is the x translation. It cancels the hand's global
    // x of 1 + 2 = 3, which is what makes its palette entry the identity.
    skeleton.bones[1].inverse_bind = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 0, 0, 1 };
    Pose pose = rest_pose(skeleton);
    auto globals = compute_joint_globals(pose, skeleton);
    EXPECT_EQ(globals[0], bone_matrix(pose[0]));
    // A joint's global matrix is its parent's global times its own local one, so a parent has to
    // be worked out before its children.
    EXPECT_EQ(globals[1], globals[0] * bone_matrix(pose[1]));
    EXPECT_EQ(glm::vec3(globals[1][3]), glm::vec3(3, 0, 0));

    auto hand = bone_matrix_by_name(pose, skeleton, "hand");
    ASSERT_TRUE(hand);
    EXPECT_EQ(*hand, globals[1]);
    EXPECT_FALSE(bone_matrix_by_name(pose, skeleton, "tail"));

    // The rest pose's palette is identity where the inverse bind matches.
    auto palette = build_skinning_palette(pose, skeleton);
    ASSERT_EQ(palette.size(), 2u);
    EXPECT_EQ(palette[1], glm::mat4(1.0f));
}

} // namespace
} // namespace tervanix::engine
