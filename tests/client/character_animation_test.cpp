// The pilot rig's and the grey alien's animation: locomotion choice, action
// layer weights, the eased aim layer, spine aim sharing, the dead pose, the
// hit flash, and the alien's fade weights and aim hold.

#include "client/ground/character_animation.h"
#include "client/ground/ground_alien_animation.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <map>
#include <numbers>

namespace tervanix::client {
namespace {

using net::CharacterActionKind;

// Builds a living, unarmed state that faces +x and moves with the given velocity. The helper sets
// only the fields that the tests depend on, and a test that needs a weapon, an aim or an action
// adds it to the returned copy.
character::CharacterState moving(double vx, double vy, uint8_t gait = 1, bool crouched = false)
{
    character::CharacterState s;
    // With yaw 0 the world velocity is also the velocity relative to the body, so vx is the
    // forward speed and a positive vy is a step to the left.
    s.yaw = 0; // facing +x; the right hand side is -y
    s.velocity = { vx, vy, 0 };
    s.gait = gait;
    s.flags[character::CROUCHED_FLAG] = crouched;
    // Counter 0 at zero makes the state count as dead: the death and hit flash tests clear it for
    // that. It has to be positive here, or the dead pose would replace the locomotion under test.
    s.combat.counters[0] = 100;
    return s;
}

// Each state goes through both the unarmed and the relaxed chooser, since the two families have
// different clips. Sprinting backwards shows it: unarmed falls back to a backward jog, while
// relaxed plays its forward run.
TEST(RigLocomotion, ChoiceBySpeedDirectionStanceAndGait)
{
    // Scaling both axes by the root of one half keeps the speed at exactly 2 m/s: 2 * 0.7071 on
    // each axis gives a length of 2. The direction then lies midway between forward and right, so
    // the two clips share the weight at 0.5.
    double const diagonal = std::sqrt(0.5);
    struct Case {
        std::string what;
        character::CharacterState state;
        LocomotionChoice unarmed;
        LocomotionChoice relaxed;
    };
    // The idle limit includes its end: 0.2 m/s still idles and 0.21 m/s walks. A direction that
    // falls exactly on an axis names one clip and leaves the secondary empty; only the 45 degree
    // case blends two.
    std::vector<Case> const cases = {
        { "still", moving(0, 0), { "unarmed_idle" }, { "relaxed_idle" } },
        { "0.2 m/s is idle", moving(0.2, 0), { "unarmed_idle" }, { "relaxed_idle" } },
        { "crouched idle", moving(0.1, 0, 4, true), { "unarmed_crouch_idle" }, { "crouch_idle" } },
        { "0.21 m/s ahead", moving(0.21, 0), { "unarmed_walk_f" }, { "relaxed_walk_f" } },
        { "exactly left", moving(0, 1), { "unarmed_walk_l" }, { "relaxed_walk_l" } },
        { "45 degrees right", moving(2 * diagonal, -2 * diagonal, 2),
            { "unarmed_jog_f", "unarmed_jog_r", 0.5f }, { "relaxed_jog_f", "relaxed_jog_r", 0.5f } },
        { "sprint backwards", moving(-6, 0, 3), { "unarmed_jog_b" }, { "relaxed_run_f" } },
        { "crouched back", moving(-1, 0, 4, true), { "unarmed_crouch_walk_b" }, { "crouch_walk_b" } },
        { "airborne", moving(3, 0, 5), { "unarmed_fall" }, { "jump_air" } },
    };
    for (const Case& c : cases) {
        LocomotionChoice const unarmed = choose_unarmed_locomotion(c.state);
        LocomotionChoice const relaxed = choose_relaxed_locomotion(c.state);
        EXPECT_EQ(unarmed.primary, c.unarmed.primary) << c.what;
        EXPECT_EQ(unarmed.secondary, c.unarmed.secondary) << c.what;
        EXPECT_NEAR(unarmed.secondary_weight, c.unarmed.secondary_weight, 1e-5) << c.what;
        EXPECT_EQ(relaxed.primary, c.relaxed.primary) << c.what;
        EXPECT_EQ(relaxed.secondary, c.relaxed.secondary) << c.what;
    }
    // The aim family has no airborne clip and no run.
    EXPECT_EQ(choose_aim_locomotion(moving(3, 0, 5)).primary, "rifle_aim_walk_f");
    // The same backward sprint that gives the relaxed family its run must end in a jog here.
    EXPECT_EQ(choose_aim_locomotion(moving(-6, 0, 3)).primary, "rifle_aim_jog_b");
    // An unknown family and an unknown direction letter both fall back to a clip name that exists,
    // so a caller gets a usable name and not an empty one.
    EXPECT_EQ(directional_clip_name("unknown", 'f'), "relaxed_idle");
    EXPECT_EQ(directional_clip_name("relaxed_walk", 'x'), "relaxed_idle");
}

TEST(RigAnimation, ActionLayerWeightsOfAReload)
{
    // 2.0 s reload, X = 0.08 s.
    EXPECT_FLOAT_EQ(action_layer_weight(1.0f, 2.0f), 1.0f);
    // Elapsed 59/30 s of 2.0 s leaves 1/30 s, which is 0.4167 of the 0.08 s ease. The smoothstep s
    // * s * (3 - 2 * s) turns that into about 0.376, the value both checks below expect.
    float const s = (1.0f / 30.0f) / 0.08f;
    EXPECT_NEAR(action_layer_weight(59.0f / 30.0f, 2.0f), s * s * (3 - 2 * s), 1e-4);
    EXPECT_NEAR(action_layer_weight(59.0f / 30.0f, 2.0f), 0.38f, 0.01f);
    // The weight is exactly zero at both ends, so the layer comes in and goes out without a jump.
    EXPECT_EQ(action_layer_weight(2.0f, 2.0f), 0.0f);
    EXPECT_EQ(action_layer_weight(0.0f, 2.0f), 0.0f);
    // A duration of zero yields no weight, whatever the elapsed time. The case after it has an
    // ease of 0.35 * 0.2 = 0.07 s, shorter than the usual 0.08 s, so 0.035 s is half way.
    EXPECT_EQ(action_layer_weight(0.1f, 0.0f), 0.0f);
    // A short clip eases over 35 % of its length.
    EXPECT_NEAR(action_layer_weight(0.035f, 0.2f), 0.5f, 1e-5);
}

// A two-bone rig whose clips are recognisable by the pelvis height they
// set: one clip per name, each at its own height.
struct TinyRig {
    SkeletonData skeleton;
    // The transparent comparator lets find take the string_view of a clip request without building
    // a std::string first.
    std::map<std::string, AnimationData, std::less<>> clips;
    BoneMaskData mask;

    TinyRig()
    {
        skeleton.id = "tiny";
        skeleton.bones.push_back({ "root", std::nullopt, {}, identity_mat4 });
        // The rest height of 1 is what a test sees when no clip drives this bone. Clips that must
        // be told apart from the rest pose therefore use 2 or 3.
        skeleton.bones.push_back({ "spine_01", uint16_t(0), { { 0, 0, 1 }, { 0, 0, 0, 1 }, { 1, 1, 1 } }, identity_mat4 });
        // One weight per bone, in the order of the skeleton: the root ignores the upper-body layer
        // and spine_01 takes it in full.
        mask = { "tiny", "upper_body", { 0.0f, 1.0f } };
    }

    // Adds a clip that holds one height for its whole length, so the height read from a pose tells
    // which clips went into it and in what proportion, whatever the sample time. Adding a name
    // again replaces its clip.
    void add(std::string name, float height, float duration = 1.0f, bool looping = true)
    {
        AnimationData clip;
        clip.skeleton = "tiny";
        clip.duration = duration;
        clip.sample_rate = 30;
        // Samples sit on both ends of the clip, hence the extra one: 1.0 s gives 31 samples and
        // 1.5 s gives 46.
        clip.sample_count = static_cast<uint32_t>(std::lround(duration * 30)) + 1;
        clip.looping = looping;
        // The only track drives bone 1, which is why the tests read pose[1].
        AnimationTrack track { 1, {} };
        for (uint32_t k = 0; k < clip.sample_count; ++k)
            track.samples.push_back({ { 0, 0, height }, { 0, 0, 0, 1 }, { 1, 1, 1 } });
        clip.tracks.push_back(track);
        clips[name] = clip;
    }

    // Returns a lookup that gives null for an unknown name. It captures this and hands out
    // pointers into the map, so the rig must outlive both the source and the clips taken from it.
    RigClipSource source() const
    {
        return [this](std::string_view name) -> const AnimationData* {
            auto found = clips.find(name);
            return found == clips.end() ? nullptr : &found->second;
        };
    }
};

character::CharacterState held_weapon_state()
{
    character::CharacterState s = moving(0, 0);
    s.weapon_held = true;
    // The state carries the held weapon both as a member and as a flag; the helper sets the two
    // together so that they agree.
    s.flags[character::WEAPON_HELD_FLAG] = true;
    // A tick well above zero leaves room for actions that began in the past, such as the reload
    // that starts at tick 970.
    s.tick = 1000;
    return s;
}

TEST(RigAnimation, AimWeightSettlesAtTheRelaxedWeightAndEasesOutForAReload)
{
    character::CharacterState state = held_weapon_state();
    float weight = 0;
    // Two seconds of frames are about 18 time constants of 0.11 s, so what is left of the distance
    // to 0.55 is far below the tolerance.
    for (int frame = 0; frame < 120; ++frame)
        weight = eased_aim_weight(weight, state, 1.0f / 60.0f);
    EXPECT_NEAR(weight, 0.55f, 1e-4);
    // A single step as long as the time constant covers 1 - 1/e of the way: 0.55 * 0.632 is about
    // 0.348. This pins the easing to the elapsed time and not to the number of frames.
    float const one_frame = eased_aim_weight(0.0f, state, 0.11f);
    EXPECT_NEAR(one_frame, 0.55f * (1 - std::exp(-1.0f)), 1e-6);
    // Aiming raises the target from 0.55 to 1, so a weight that is already 1 stays there.
    state.flags[character::AIMING_FLAG] = true;
    EXPECT_NEAR(eased_aim_weight(1.0f, state, 0.5f), 1.0f, 1e-6);
    // The reload wins over the aiming flag that is still set and pulls the target to zero. The
    // tick stays at 1000 during the loop, so the reload remains 10 ticks old and does not run out.
    state.action = CharacterActionKind::Reload;
    state.action_start_tick = 990;
    for (int frame = 0; frame < 120; ++frame)
        weight = eased_aim_weight(weight, state, 1.0f / 60.0f);
    EXPECT_NEAR(weight, 0.0f, 1e-4);
    // Without the weapon in hand there is nothing to aim.
    EXPECT_NEAR(eased_aim_weight(1.0f, moving(0, 0), 10.0f), 0.0f, 1e-6);
    // No time passed, no change.
    EXPECT_EQ(eased_aim_weight(0.3f, state, 0.0f), 0.3f);
}

TEST(RigAnimation, ReloadLayerSamplesTheStretchedClipThroughTheMask)
{
    TinyRig rig;
    rig.add("relaxed_idle", 1.0f);
    rig.add("rifle_reload", 3.0f, 1.5f, false); // sampled stretched over 2.0 s
    CharacterAnimator animator;
    character::CharacterState state = held_weapon_state();
    state.action = CharacterActionKind::Reload;
    // Ticks count 30 to the second: 1000 - 970 is 30 ticks, or 1.0 s. That is the middle of the
    // reload, where the layer has its full weight and the pose shows the reload height alone.
    state.action_start_tick = 970; // 30 ticks in
    auto action = active_character_action(state, rig.source());
    // The action is dereferenced below, so the test has to stop here if there is none.
    ASSERT_TRUE(action);
    EXPECT_FLOAT_EQ(action->duration, 2.0f);
    EXPECT_FLOAT_EQ(action->elapsed, 1.0f);
    engine::Pose pose = animate_rig_character(animator, rig.source(), rig.skeleton, &rig.mask, state, 0.5f, 0.016f);
    EXPECT_NEAR(pose[1].translation[2], 3.0f, 1e-5);
    // 60 ticks are exactly 2.0 s, so the end of an action no longer belongs to it.
    state.tick = 1030; // 60 ticks: the layer is gone
    EXPECT_FALSE(active_character_action(state, rig.source()));
    // Without the mask the upper-body action is skipped.
    CharacterAnimator other;
    // Back in the middle of the reload, so the missing mask is the only reason for the idle
    // height. The second animator keeps the first one's pose from fading into the result.
    state.tick = 1000;
    engine::Pose unmasked = animate_rig_character(other, rig.source(), rig.skeleton, nullptr, state, 0.5f, 0.016f);
    EXPECT_NEAR(unmasked[1].translation[2], 1.0f, 1e-5);
}

TEST(RigAnimation, ClipChangesCrossFadeAndDeathResetsTheAnimator)
{
    TinyRig rig;
    rig.add("unarmed_idle", 1.0f);
    rig.add("unarmed_walk_f", 2.0f);
    CharacterAnimator animator;
    character::CharacterState still = moving(0, 0);
    // The result is dropped on purpose: this call leaves a last pose in the animator, and without
    // one the next clip change would have nothing to fade from.
    animate_rig_character(animator, rig.source(), rig.skeleton, nullptr, still, 0.0f, 0.016f);
    // The change to walking starts a 0.14 s fade from the last pose.
    character::CharacterState walking = moving(1, 0);
    // 0.07 s is half of the fade, so the height is midway between 1.0 and 2.0.
    engine::Pose const first = animate_rig_character(animator, rig.source(), rig.skeleton, nullptr, walking, 0.0f, 0.07f);
    EXPECT_NEAR(first[1].translation[2], 1.5f, 1e-5); // s(0.5) = 0.5
    // The second 0.07 s completes the 0.14 s, after which the stored pose must be released.
    engine::Pose const settled = animate_rig_character(animator, rig.source(), rig.skeleton, nullptr, walking, 0.0f, 0.07f);
    EXPECT_NEAR(settled[1].translation[2], 2.0f, 1e-5);
    EXPECT_FALSE(animator.fade_from);

    // The dead state keeps its walking velocity, which shows that death is decided before
    // locomotion. The walk would give a height of 2.0.
    character::CharacterState dead = walking;
    dead.combat.counters[0] = 0;
    engine::Pose const lying = animate_rig_character(animator, rig.source(), rig.skeleton, nullptr, dead, 3.0f, 0.016f);
    EXPECT_NEAR(lying[1].translation[2], 1.0f, 1e-5); // "unarmed_idle" at 0
    // With the animator fresh and no last pose, the next living frame cannot blend out of the
    // corpse pose.
    EXPECT_TRUE(animator.fresh);
    EXPECT_FALSE(animator.last_pose);
    // Revived, it starts without a fade from its old pose.
    engine::Pose const revived = animate_rig_character(animator, rig.source(), rig.skeleton, nullptr, walking, 0.0f, 0.016f);
    EXPECT_NEAR(revived[1].translation[2], 2.0f, 1e-5);
    // A missing primary clip stands in the rest pose.
    CharacterAnimator empty;
    TinyRig bare;
    EXPECT_NEAR(animate_rig_character(empty, bare.source(), bare.skeleton, nullptr, walking, 0, 0.016f)[1].translation[2], 1.0f, 1e-6);
}

TEST(RigAnimation, HitFlashTintsTheSuitColour)
{
    character::CharacterState state = moving(0, 0);
    state.suit_rgb = { 255, 255, 255 };
    state.tick = 100;
    // The damage is three ticks old, recent enough for the flash to show.
    state.combat.damage_tick = 97;
    state.combat.damage_value = 12;
    glm::vec4 tint = rig_actor_tint(state);
    EXPECT_NEAR(tint.r, 1.0f, 1e-6);
    EXPECT_NEAR(tint.g, 0.65f, 1e-6);
    EXPECT_NEAR(tint.b, 0.61f, 1e-6);
    // The two values fall on either side of the sRGB knee: 128 takes the power curve, while 10 /
    // 255 is about 0.039 and takes the straight part, a division by 12.92. Blue at zero stays zero
    // under the flash.
    state.suit_rgb = { 128, 10, 0 };
    tint = rig_actor_tint(state);
    EXPECT_NEAR(tint.r, std::pow((128 / 255.0f + 0.055f) / 1.055f, 2.4f), 1e-6);
    EXPECT_NEAR(tint.g, (10 / 255.0f / 12.92f) * 0.65f, 1e-7);
    EXPECT_EQ(tint.b, 0.0f);
    state.combat.counters[0] = 0; // the dead do not flash
    EXPECT_NEAR(rig_actor_tint(state).g, 10 / 255.0f / 12.92f, 1e-7);
}

TEST(RigAnimation, SpineShareAndWrappedLook)
{
    character::CharacterState state = moving(0, 0);
    state.yaw = 3.0;
    state.look_yaw = -3.0f; // 0.283 rad to the left across the half turn
    // The plain difference is -6 rad; a full turn added makes it 0.283 rad, the short way round.
    EXPECT_NEAR(spine_yaw_offset(state), 6.2831855f - 6.0f, 1e-5);
    state.look_yaw = 1.0f; // far round: limited to 75 degrees
    EXPECT_NEAR(spine_yaw_offset(state), -1.3089969f, 1e-6);
    state.look_pitch = 1.5f;
    // The pitch has its own limit: 1.5 rad is cut to 65 degrees, which is 1.134 rad.
    EXPECT_NEAR(spine_pitch(state), 1.134464f, 1e-6);

    // Two of the three spine bones: their shares 0.22 and 0.33 make up the whole.
    SkeletonData skeleton;
    skeleton.bones.push_back({ "spine_01", std::nullopt, {}, identity_mat4 });
    skeleton.bones.push_back({ "spine_02", uint16_t(0), { { 0, 0, 0.2f }, { 0, 0, 0, 1 }, { 1, 1, 1 } }, identity_mat4 });
    engine::Pose pose = engine::rest_pose(skeleton);
    // The shares are scaled by their sum, so a missing bone loses none of the turn: 0.22 / 0.55 =
    // 0.4 and 0.33 / 0.55 = 0.6 of one radian.
    distribute_spine_rotation(pose, skeleton, glm::angleAxis(1.0f, glm::vec3(0, 0, 1)));
    // Rotations are stored as x, y, z, w, so for a turn about z alone the angle is twice the
    // arctangent of z over w.
    auto const angle = [&](size_t bone) { return 2.0f * std::atan2(pose[bone].rotation[2], pose[bone].rotation[3]); };
    EXPECT_NEAR(angle(0), 0.4f, 1e-5);
    EXPECT_NEAR(angle(1), 0.6f, 1e-5);
}

// The ease lasts 0.06 s on a 1 s clip, so 0.03 s is half way. Times at or outside the ends, a zero
// length and non-finite times all give zero weight and not a NaN that would spread into the pose.
TEST(AlienAnimation, ClipFadeWeights)
{
    struct Case {
        float t, d, weight;
    };
    float const s_half = 0.5f;
    Case const cases[] = {
        { 0.03f, 1.0f, s_half },
        { 1.0f, 1.0f, 0.0f },
        { 0.5f, 1.0f, 1.0f },
        { -0.01f, 1.0f, 0.0f },
        { -0.0f, 1.0f, 0.0f },
        { 0.1f, 0.0f, 0.0f },
        { 0.005f, 0.02f, 0.5f }, // X floors at 0.01
        { std::nanf(""), 1.0f, 0.0f },
        { INFINITY, 1.0f, 0.0f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(clip_fade_weight(c.t, c.d), c.weight, 1e-5) << c.t << " of " << c.d;
}

TEST(AlienAnimation, AimTargetHoldsEightTicksAfterAShot)
{
    character::CharacterState state = moving(0, 0);
    // Tick 108 is the last one held after a shot at tick 100, since an age of eight still counts
    // and nine does not.
    state.tick = 108;
    state.combat.shot_tick = 100;
    state.combat.shot_value = 3;
    EXPECT_EQ(alien_aim_target(state, false), 1.0f);
    state.tick = 109;
    EXPECT_EQ(alien_aim_target(state, false), 0.0f);
    state.flags[character::AIMING_FLAG] = true;
    EXPECT_EQ(alien_aim_target(state, false), 1.0f);
    // The second argument set to true wins even over the aiming flag.
    EXPECT_EQ(alien_aim_target(state, true), 0.0f);
    // A shot stamped after the state's tick holds nothing.
    state.flags[character::AIMING_FLAG] = false;
    state.tick = 90;
    EXPECT_EQ(alien_aim_target(state, false), 0.0f);
}

TEST(AlienAnimation, AdditiveLayerAddsTheDifferenceThroughTheMask)
{
    engine::Pose pose(2);
    engine::Pose additive(2);
    engine::Pose reference(2);
    glm::quat const kick = glm::angleAxis(0.4f, glm::vec3(1, 0, 0));
    // Only the additive pose is kicked. The base and the reference stay at their defaults, so the
    // difference between additive and reference is the whole kick.
    for (auto* p : { &additive })
        for (auto& bone : *p) {
            // The components are named one by one because the bone array puts w last, while the
            // glm constructor takes it first.
            bone.rotation = { kick.x, kick.y, kick.z, kick.w };
            bone.translation = { 0, 0, 0.1f };
        }
    float const mask[] = { 0.0f, 1.0f };
    // The weight times the mask gives 0.5 for bone 1, hence half of the 0.1 offset and half of the
    // 0.4 rad turn. Bone 0 is masked out and must not move at all.
    apply_additive_layer(pose, additive, reference, mask, 0.5f);
    EXPECT_EQ(pose[0].translation[2], 0.0f);
    EXPECT_NEAR(pose[1].translation[2], 0.05f, 1e-6);
    EXPECT_NEAR(2.0f * std::atan2(pose[1].rotation[0], pose[1].rotation[3]), 0.2f, 1e-5);
}

TEST(AlienAnimation, AimSharesTheTurnEvenlyOverTheSpineBonesThereAre)
{
    SkeletonData skeleton;
    skeleton.id = "characters/grey_alien";
    skeleton.bones.push_back({ "root", std::nullopt, {}, identity_mat4 });
    skeleton.bones.push_back({ "spine_01", uint16_t(0), { { 0, 0, 1 }, { 0, 0, 0, 1 }, { 1, 1, 1 } }, identity_mat4 });
    skeleton.bones.push_back({ "spine_02", uint16_t(1), { { 0, 0, 0.2f }, { 0, 0, 0, 1 }, { 1, 1, 1 } }, identity_mat4 });
    skeleton.bones.push_back({ "hand_r", uint16_t(2), { { 0.3f, 0, 0 }, { 0, 0, 0, 1 }, { 1, 1, 1 } }, identity_mat4 });
    CharacterWeaponVisual visual;
    visual.prefab = "rifle";
    // The mount adds no transform of its own, so the direction of the rifle follows from the hand
    // bone alone.
    visual.held = { { "hand_r" }, {} };
    visual.stowed = visual.held;
    // The rifle points along +x; looking straight ahead wants -y: a quarter
    // turn clockwise, half of it on each spine bone.
    character::CharacterState state = moving(0, 0);
    engine::Pose pose = engine::rest_pose(skeleton);
    apply_alien_aim(pose, skeleton, visual, state, 1.0f);
    auto const angle = [&](size_t bone) { return 2.0f * std::atan2(pose[bone].rotation[2], pose[bone].rotation[3]); };
    // An eighth of a full turn, 45 degrees: the share of each of the two spine bones in the 90
    // degree correction.
    float const quarter = std::numbers::pi_v<float> / 4;
    EXPECT_NEAR(angle(1), -quarter, 1e-5);
    EXPECT_NEAR(angle(2), -quarter, 1e-5);
    // Half the weight, half the turn; a non-finite look changes nothing.
    engine::Pose half = engine::rest_pose(skeleton);
    apply_alien_aim(half, skeleton, visual, state, 0.5f);
    EXPECT_NEAR(2.0f * std::atan2(half[1].rotation[2], half[1].rotation[3]), -quarter / 2, 1e-5);
    engine::Pose untouched = engine::rest_pose(skeleton);
    // A NaN angle would otherwise reach the rotations of the whole chain, so the pose must come
    // back exactly equal and not just close.
    state.look_yaw = std::nanf("");
    apply_alien_aim(untouched, skeleton, visual, state, 1.0f);
    EXPECT_EQ(untouched, engine::rest_pose(skeleton));
}

} // namespace
} // namespace tervanix::client
