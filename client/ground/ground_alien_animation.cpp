/*
 * Builds an alien's pose in layers: a walk or idle base chosen from velocity and yaw, then either
 * the reload or the aim turn and fire kick, then a cross-fade from the pose shown before the
 * selection changed. The animator carries the selection, the eased aim weight and the last pose
 * from frame to frame, so it must stay with one actor. Clip times for reload and fire come from
 * state ticks, while the base clips follow the frame time passed in.
 */
#include "client/ground/ground_alien_animation.h"

#include "client/ground/character_animation.h"
#include "client/ground/character_weapon.h"
#include "client/ground/pose_math.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace tervanix::client {

namespace {

constexpr uint64_t RELOAD_LAST_TICK = 59;
constexpr std::array<std::string_view, 5> ALIEN_SPINE = { "spine_01", "spine_02", "spine_03", "spine_04", "spine_05" };

// Poses store x, y, z, w, but the glm constructor takes w first.
glm::quat to_quat(const std::array<float, 4>& q) { return glm::quat(q[3], q[0], q[1], q[2]); }
std::array<float, 4> from_quat(glm::quat q) { return { q.x, q.y, q.z, q.w }; }

bool has_shot_mark(const character::CharacterState& state)
{
    // Both fields at zero mean no shot yet; a shot at tick 0 still counts if its value is not
    // zero.
    return state.combat.shot_tick != 0 || state.combat.shot_value != 0;
}

std::optional<AlienReload> reload_of(const character::CharacterState& state)
{
    // The order test comes first because the ticks are unsigned and the difference would wrap. A
    // reload started at tick 100 lasts through tick 159.
    if (state.action != net::CharacterActionKind::Reload || state.tick < state.action_start_tick
        || state.tick - state.action_start_tick > RELOAD_LAST_TICK)
        return std::nullopt;
    return AlienReload { state.action_seq, state.action_start_tick };
}

} // namespace

float clip_fade_weight(float t, float d)
{
    if (!std::isfinite(t) || t < 0.0f || !(d > 0.0f) || t >= d)
        return 0.0f;
    // A 0.2 s clip ramps over 0.04 s at either end, a 1 s clip over the 0.06 s cap. The lower
    // bound keeps the divisor above zero for very short clips.
    float const x = std::min(0.06f, std::max(0.01f, 0.2f * d));
    return pose_smoothstep(pose_clamp01(t / x)) * pose_smoothstep(pose_clamp01((d - t) / x));
}

float alien_aim_target(const character::CharacterState& state, bool reloading)
{
    if (reloading)
        return 0.0f;
    if (state.flags[character::AIMING_FLAG])
        return 1.0f;
    // A shot at tick 100 holds the aim through tick 108. A shot tick ahead of the state's tick
    // does not count.
    bool const recent_shot = has_shot_mark(state) && state.tick >= state.combat.shot_tick
        && state.tick - state.combat.shot_tick <= ALIEN_AIM_HOLD_TICKS;
    return recent_shot ? 1.0f : 0.0f;
}

void apply_alien_aim(engine::Pose& pose, const SkeletonData& skeleton, const CharacterWeaponVisual& visual,
    const character::CharacterState& state, float weight)
{
    if (!std::isfinite(state.look_yaw) || !std::isfinite(state.look_pitch) || !std::isfinite(state.yaw)
        || !std::isfinite(weight) || pose.size() != skeleton.bones.size())
        return;
    auto const mount = weapon_mount_matrix(visual.held, skeleton, pose);
    if (!mount)
        return;
    // The mount's x axis is the direction that gets turned; a degenerate one has no direction, so
    // the pose is left as it is.
    glm::vec3 const x((*mount)[0]);
    float const length = glm::length(x);
    if (!(length > 1e-6f) || !std::isfinite(length))
        return;
    float const d = spine_yaw_offset(state);
    float const p = spine_pitch(state);
    // With no yaw offset and no pitch this is (0, -1, 0), the skeleton's forward; positive pitch
    // raises z.
    glm::vec3 const wanted(std::cos(p) * std::sin(d), -std::cos(p) * std::cos(d), std::sin(p));
    glm::quat const q = slerp_shorter(glm::quat(1, 0, 0, 0), rotation_between(x / length, wanted), pose_clamp01(weight));
    size_t present = 0;
    for (std::string_view bone : ALIEN_SPINE)
        present += skeleton_bone_index(skeleton, bone) ? 1 : 0;
    if (present == 0)
        return;
    // Turns add up along a chain of bones, so with all five present each takes a fifth of the
    // angle, and with three a third.
    glm::quat const part = slerp_shorter(glm::quat(1, 0, 0, 0), q, 1.0f / static_cast<float>(present));
    for (std::string_view bone : ALIEN_SPINE) {
        auto const index = skeleton_bone_index(skeleton, bone);
        if (!index)
            continue;
        // Joints are computed anew for each bone because the turn before has moved those below it.
        // The share is a turn in skeleton space, and the product with r and its inverse expresses
        // it in the bone's own axes.
        std::vector<glm::mat4> const joints = engine::compute_joint_globals(pose, skeleton);
        glm::quat const r = pose_rotation_of(joints[*index]);
        engine::rotate_pose_bone(pose, skeleton, bone, glm::inverse(r) * part * r, 1.0f);
    }
}

void apply_additive_layer(engine::Pose& pose, const engine::Pose& additive, const engine::Pose& reference,
    std::span<const float> mask_weights, float weight)
{
    size_t const bones = std::min({ pose.size(), additive.size(), reference.size() });
    for (size_t i = 0; i < bones; ++i) {
        // Bones past the end of the mask get weight 0 and stay untouched.
        float const mask = i < mask_weights.size() ? mask_weights[i] : 0.0f;
        float const e = pose_clamp01(mask * weight);
        if (e == 0.0f)
            continue;
        // The turn from reference to additive in the bone's own axes, hence multiplied on the
        // right below. Equal poses give the identity.
        glm::quat const delta = glm::normalize(
            glm::inverse(to_quat(reference[i].rotation)) * to_quat(additive[i].rotation));
        glm::quat const turned = to_quat(pose[i].rotation) * slerp_shorter(glm::quat(1, 0, 0, 0), delta, e);
        pose[i].rotation = from_quat(glm::normalize(turned));
        for (size_t axis = 0; axis < 3; ++axis)
            pose[i].translation[axis] += e * (additive[i].translation[axis] - reference[i].translation[axis]);
    }
}

std::optional<engine::Pose> animate_alien(AlienAnimator& animator, const engine::AssetStore& store,
    const AlienVisualAssets& assets, const character::CharacterState& state, float frame_time, float dt)
{
    const SkeletonData* skeleton = loaded_skeleton(store, assets.skeleton);
    const AnimationData* ready = lookup_alien_clip(assets, store, "rifle_ready_idle");
    if (!skeleton || !ready)
        return std::nullopt;
    if (state.combat.counters[0] == 0) {
        // The body keeps the last pose it had alive.
        if (animator.last_pose)
            return *animator.last_pose;
        // An actor first seen dead has no last pose and gets the first frame of the ready idle.
        return engine::sample_animation(*ready, *skeleton, 0.0f);
    }
    // The cap keeps a long stall from jumping the easing; a dt that is not finite stops it for
    // this frame.
    dt = std::isfinite(dt) ? std::clamp(dt, 0.0f, 0.1f) : 0.0f;
    const BoneMaskData* mask = loaded_bone_mask(store, assets.upper_body_mask);
    // Mask weights are matched to bones by index, so a mask made for another skeleton is refused.
    if (!mask || mask->skeleton != skeleton->id)
        return std::nullopt;

    float const vx = static_cast<float>(state.velocity.x);
    float const vy = static_cast<float>(state.velocity.y);
    // Written as a negated comparison so that a NaN velocity counts as standing.
    bool const standing
        = !(state.velocity.x * state.velocity.x + state.velocity.y * state.velocity.y > POSE_IDLE_SPEED * POSE_IDLE_SPEED);
    std::string primary = "rifle_ready_idle";
    std::optional<std::string> secondary;
    float secondary_weight = 0;
    if (!standing) {
        float const length = std::sqrt(vx * vx + vy * vy);
        float const nx = std::isfinite(length) && length > 0 ? vx / length : 0.0f;
        float const ny = std::isfinite(length) && length > 0 ? vy / length : 0.0f;
        float const yaw = static_cast<float>(state.yaw);
        // f is the share of the movement along the facing, g the share to its right. At yaw 0,
        // moving along (0, -1) gives f = 0 and g = 1, so the right walk.
        float const f = nx * std::cos(yaw) + ny * std::sin(yaw);
        float const g = nx * std::sin(yaw) - ny * std::cos(yaw);
        std::string const forward = f < 0 ? "rifle_aim_walk_b" : "rifle_aim_walk_f";
        std::string const lateral = g < 0 ? "rifle_aim_walk_l" : "rifle_aim_walk_r";
        if (std::fabs(g) < POSE_AXIS_EPSILON) {
            primary = forward;
        } else if (std::fabs(f) < POSE_AXIS_EPSILON) {
            primary = lateral;
        } else {
            primary = forward;
            secondary = lateral;
            // With f = 0.6 and g = 0.8 the lateral clip gets 0.8 / 1.4, about 0.57.
            secondary_weight = std::fabs(g) / (std::fabs(f) + std::fabs(g));
        }
    }

    std::optional<AlienReload> const reload = reload_of(state);
    // The blend weight is left out of the test: a change of angle between the same two clips
    // shifts the mix without restarting the fade.
    if (animator.fresh || primary != animator.primary || secondary != animator.secondary || reload != animator.reload) {
        animator.fade_from = std::move(animator.last_pose);
        // A moved-from optional still holds a value, so it is reset explicitly; a return below for
        // a missing clip would otherwise leave a hollow pose as the last one.
        animator.last_pose.reset();
        animator.fade_time = 0.0f;
        animator.primary = primary;
        animator.secondary = secondary;
        animator.secondary_weight = secondary_weight;
        animator.reload = reload;
        animator.fresh = false;
    }
    animator.secondary_weight = secondary_weight;

    const AnimationData* primary_clip = lookup_alien_clip(assets, store, primary);
    if (!primary_clip)
        return std::nullopt;
    engine::Pose pose = engine::sample_animation(*primary_clip, *skeleton, frame_time);
    if (secondary) {
        const AnimationData* secondary_clip = lookup_alien_clip(assets, store, *secondary);
        if (!secondary_clip)
            return std::nullopt;
        pose = engine::blend_poses(pose, engine::sample_animation(*secondary_clip, *skeleton, frame_time), secondary_weight);
    }

    float const target = alien_aim_target(state, reload.has_value());
    // Exponential easing gives the same curve at any frame rate: after 0.1 s about 37% of the gap
    // is left.
    animator.aim_weight = target + (animator.aim_weight - target) * std::exp(-dt / ALIEN_AIM_EASE_SECONDS);

    if (standing && animator.aim_weight > 0.001f) {
        const AnimationData* aim = lookup_alien_clip(assets, store, "rifle_aim_idle");
        if (!aim)
            return std::nullopt;
        pose = engine::blend_poses(pose, engine::sample_animation(*aim, *skeleton, frame_time), animator.aim_weight, mask);
    }

    if (reload) {
        const AnimationData* clip = lookup_alien_clip(assets, store, "rifle_reload");
        if (!clip)
            return std::nullopt;
        float const k = clip->duration;
        // Tick 30 of the reload samples the middle of the clip, whatever its length. reload_of has
        // already ruled out a start after the current tick.
        float const phase = static_cast<float>(state.tick - state.action_start_tick) / 60.0f;
        float const at = phase * k;
        float const weight = at >= 0.0f && at < k && k > 0.0f ? clip_fade_weight(at, k) : 0.0f;
        pose = engine::blend_poses(pose, engine::sample_animation(*clip, *skeleton, at), weight, mask);
    } else {
        if (animator.aim_weight > 0.001f && assets.weapon_visual)
            apply_alien_aim(pose, *skeleton, *assets.weapon_visual, state, animator.aim_weight);
        // The kick is optional: without its clip the pose goes on, while a missing base, aim or
        // reload clip ends the call with none.
        const AnimationData* fire = lookup_alien_clip(assets, store, "rifle_fire");
        if (fire && has_shot_mark(state) && fire->duration > 0.0f && state.tick >= state.combat.shot_tick) {
            float const since = static_cast<float>(static_cast<double>(state.tick - state.combat.shot_tick) / 30.0);
            // Subtracting the clip's own first frame leaves just its motion, which can then sit on
            // top of a walk or an idle.
            if (since < fire->duration)
                apply_additive_layer(pose, engine::sample_animation(*fire, *skeleton, since),
                    engine::sample_animation(*fire, *skeleton, 0.0f), mask->weights, clip_fade_weight(since, fire->duration));
        }
    }

    animator.fade_time += dt;
    if (animator.fade_from) {
        float const w = pose_smoothstep(pose_clamp01(animator.fade_time / 0.14f));
        if (animator.fade_from->size() == pose.size())
            pose = engine::blend_poses(*animator.fade_from, pose, w);
        if (w >= 1.0f)
            animator.fade_from.reset();
    }
    // Stored after the cross-fade, so a change in mid-fade starts from the pose actually shown; it
    // is also what a dead alien keeps.
    animator.last_pose = pose;
    return pose;
}

} // namespace tervanix::client
