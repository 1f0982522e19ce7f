/*
 * Poses a skeleton from a character's state by layering locomotion, an aim stance, an action clip
 * and a spine twist, then cross-fading whenever the chosen clips or action change. The animator
 * carries the last pose, the running fade and the eased aim weight from frame to frame, so each
 * character needs its own, advanced once per frame. Weapon aim and recoil are a separate step on
 * an existing pose; the animator stores its copy before returning, so they don't leak into later
 * fades. Tints are worked out from the same state, without the animator.
 */
#include "client/ground/character_animation.h"

#include "client/ground/character_weapon.h"
#include "client/ground/pose_math.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace tervanix::client {

namespace {

using net::CharacterActionKind;

constexpr float TICKS_PER_SECOND = 30.0f;
// Gaits matched by the locomotion choice; when moving upright on any other value, the walk clips
// are used.
constexpr uint8_t GAIT_JOG = 2;
constexpr uint8_t GAIT_SPRINT = 3;
constexpr uint8_t GAIT_AIRBORNE = 5;
constexpr float MAX_SPINE_YAW = 1.3089969f;   // 75 degrees
constexpr float MAX_SPINE_PITCH = 1.134464f;  // 65 degrees
constexpr float RECOIL_RADIANS = 0.04363323f; // 2.5 degrees
// The shares add up to 1, so the three bones together make the full turn: 1 radian splits into
// 0.22, 0.33 and 0.45.
constexpr std::array<std::pair<std::string_view, float>, 3> SPINE_SHARES = {
    std::pair { "spine_01", 0.22f }, { "spine_02", 0.33f }, { "spine_03", 0.45f } };

// Gives 0 when the start lies ahead of the state's tick, where the unsigned subtraction would wrap
// to a huge count.
uint64_t ticks_since_start(const character::CharacterState& state)
{
    return state.tick > state.action_start_tick ? state.tick - state.action_start_tick : 0;
}

bool crouched(const character::CharacterState& state) { return state.flags[character::CROUCHED_FLAG]; }
bool aiming(const character::CharacterState& state) { return state.flags[character::AIMING_FLAG]; }
// Death is read from the first combat counter alone; no flag or action is consulted.
bool alive(const character::CharacterState& state) { return state.combat.counters[0] != 0; }

// The clip names of one stance. The moving names are bases that receive a direction suffix, while
// the idle and airborne names are used as they are. A family without an airborne name goes on to
// its ground clips in the air.
struct Family {
    std::string_view idle;
    std::string_view crouched_idle;
    std::string_view crouched_move;
    std::string_view jog;
    std::string_view sprint;
    std::string_view walk;
    std::optional<std::string_view> airborne;
};

constexpr Family UNARMED { "unarmed_idle", "unarmed_crouch_idle", "unarmed_crouch_walk", "unarmed_jog", "unarmed_run",
    "unarmed_walk", "unarmed_fall" };
constexpr Family RELAXED { "relaxed_idle", "crouch_idle", "crouch_walk", "relaxed_jog", "relaxed_run", "relaxed_walk",
    "jump_air" };
// Sprinting reuses the jog clips here, and an airborne character gets an idle or walking aim clip
// depending on its speed.
constexpr Family AIM { "rifle_aim_idle", "rifle_aim_crouch_idle", "rifle_aim_crouch_walk", "rifle_aim_jog",
    "rifle_aim_jog", "rifle_aim_walk", std::nullopt };

// Tests airborne first, then idle, then splits the velocity into parts along and across the
// facing. The result is one directional clip, or two with the weight of the lateral one.
LocomotionChoice choose(const Family& family, const character::CharacterState& state)
{
    if (family.airborne && state.gait == GAIT_AIRBORNE)
        return { std::string(*family.airborne), std::nullopt, 0 };
    // Written as a negated comparison so that a NaN velocity counts as standing still.
    if (!(state.velocity.x * state.velocity.x + state.velocity.y * state.velocity.y > POSE_IDLE_SPEED * POSE_IDLE_SPEED))
        return { std::string(crouched(state) ? family.crouched_idle : family.idle), std::nullopt, 0 };
    std::string_view const base = crouched(state) ? family.crouched_move
        : state.gait == GAIT_JOG                  ? family.jog
        : state.gait == GAIT_SPRINT               ? family.sprint
                                                  : family.walk;
    float const vx = static_cast<float>(state.velocity.x);
    float const vy = static_cast<float>(state.velocity.y);
    float const length = std::sqrt(vx * vx + vy * vy);
    // If the float length overflows, the direction becomes zero and the forward clip is chosen
    // alone.
    float const nx = length > 0 && std::isfinite(length) ? vx / length : 0.0f;
    float const ny = length > 0 && std::isfinite(length) ? vy / length : 0.0f;
    float const yaw = static_cast<float>(state.yaw);
    // Dot products with the facing (cos yaw, sin yaw) and with its right-hand side (sin yaw, -cos
    // yaw). At yaw 0, moving along +X gives forward 1, and moving along -Y gives lateral 1, which
    // is right.
    float const forward = nx * std::cos(yaw) + ny * std::sin(yaw);
    float const lateral = nx * std::sin(yaw) - ny * std::cos(yaw);
    std::string const forward_clip = directional_clip_name(base, forward < 0 ? 'b' : 'f');
    std::string const lateral_clip = directional_clip_name(base, lateral < 0 ? 'l' : 'r');
    if (std::fabs(lateral) <= POSE_AXIS_EPSILON)
        return { forward_clip, std::nullopt, 0 };
    if (std::fabs(forward) <= POSE_AXIS_EPSILON)
        return { lateral_clip, std::nullopt, 0 };
    // The lateral share of the two magnitudes: 0.8 forward and 0.6 sideways gives 0.6 / 1.4, about
    // 0.43.
    return { forward_clip, lateral_clip, std::fabs(lateral) / (std::fabs(forward) + std::fabs(lateral)) };
}

// A missing clip gives the rest pose, so the layers that follow still have a pose to blend with.
engine::Pose sample_or_rest(const AnimationData* clip, const SkeletonData& skeleton, float time)
{
    return clip ? engine::sample_animation(*clip, skeleton, time) : engine::rest_pose(skeleton);
}

// Both clips are sampled at the same time so that they stay in step. If the secondary clip is
// missing, the primary keeps its full weight instead of being mixed with a rest pose.
engine::Pose sample_choice(
    const LocomotionChoice& choice, const RigClipSource& clips, const SkeletonData& skeleton, float time)
{
    engine::Pose pose = sample_or_rest(clips(choice.primary), skeleton, time);
    if (choice.secondary)
        if (const AnimationData* secondary = clips(*choice.secondary))
            pose = engine::blend_poses(pose, engine::sample_animation(*secondary, skeleton, time), choice.secondary_weight);
    return pose;
}

// The family pose, or the blend of the two families across an equip or a
// holster.
engine::Pose base_pose(const LocomotionChoice& unarmed, const LocomotionChoice& relaxed, const RigClipSource& clips,
    const SkeletonData& skeleton, const character::CharacterState& state, float time)
{
    // The weight of the relaxed family follows the action's ticks, not the frame time. Once the
    // tick count is reached it stays at the end value while the action remains set.
    std::optional<float> relaxed_weight;
    float const elapsed = static_cast<float>(ticks_since_start(state));
    if (state.action == CharacterActionKind::Equip)
        relaxed_weight = pose_smoothstep(std::min(elapsed / static_cast<float>(character::EQUIP_TICKS), 1.0f));
    else if (state.action == CharacterActionKind::Holster)
        relaxed_weight = 1.0f - pose_smoothstep(std::min(elapsed / static_cast<float>(character::HOLSTER_TICKS), 1.0f));
    else
        relaxed_weight = character::weapon_is_held(state) ? 1.0f : 0.0f;
    // At either end only one family is sampled; the blend is needed only in between.
    if (*relaxed_weight <= 0.0f)
        return sample_choice(unarmed, clips, skeleton, time);
    if (*relaxed_weight >= 1.0f)
        return sample_choice(relaxed, clips, skeleton, time);
    return engine::blend_poses(sample_choice(unarmed, clips, skeleton, time),
        sample_choice(relaxed, clips, skeleton, time), *relaxed_weight);
}

bool finite_matrix(const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

// Interpolates from no rotation towards the given one: a weight of 0.5 gives half the turn, and
// weights outside 0 to 1 are held to that range.
glm::quat scaled_rotation(glm::quat rotation, float weight)
{
    return slerp_shorter(glm::quat(1, 0, 0, 0), rotation, pose_clamp01(weight));
}

// The held mount's barrel direction (its X axis) in model space, or none.
std::optional<glm::vec3> weapon_direction(
    const engine::Pose& pose, const SkeletonData& skeleton, const CharacterWeaponVisual& visual)
{
    auto mount = weapon_mount_matrix(visual.held, skeleton, pose);
    if (!mount)
        return std::nullopt;
    glm::vec3 const x(( *mount)[0]);
    float const length = glm::length(x);
    // The negated comparison rejects a NaN length along with a collapsed axis, so the division
    // yields a true unit vector.
    if (!(length > 1e-6f) || !std::isfinite(length))
        return std::nullopt;
    return x / length;
}

// The front of the model is -Y: zero angles give (0, -1, 0), `d` of 90 degrees gives (1, 0, 0),
// and a positive `p` raises Z.
glm::vec3 look_direction(float d, float p)
{
    return { std::cos(p) * std::sin(d), -std::cos(p) * std::cos(d), std::sin(p) };
}

} // namespace

std::string directional_clip_name(std::string_view base, char direction)
{
    // Repeats the moving names of the three families. A new name there has to be added here too,
    // or the character plays "relaxed_idle" while moving.
    static constexpr std::string_view bases[] = { "unarmed_crouch_walk", "unarmed_jog", "unarmed_run", "unarmed_walk",
        "crouch_walk", "relaxed_jog", "relaxed_run", "relaxed_walk", "rifle_aim_crouch_walk", "rifle_aim_jog",
        "rifle_aim_walk" };
    bool const known_base = std::ranges::find(bases, base) != std::end(bases);
    bool const known_direction = direction == 'f' || direction == 'b' || direction == 'l' || direction == 'r';
    if (!known_base || !known_direction)
        return "relaxed_idle";
    // Neither running family has a backward clip.
    if (direction == 'b' && base == "unarmed_run")
        return "unarmed_jog_b";
    if (direction == 'b' && base == "relaxed_run")
        return "relaxed_run_f";
    // For example, "relaxed_jog" and 'l' give "relaxed_jog_l".
    return std::string(base) + "_" + direction;
}

LocomotionChoice choose_unarmed_locomotion(const character::CharacterState& state) { return choose(UNARMED, state); }
LocomotionChoice choose_relaxed_locomotion(const character::CharacterState& state) { return choose(RELAXED, state); }
LocomotionChoice choose_aim_locomotion(const character::CharacterState& state) { return choose(AIM, state); }

// Fades an action in and out at its ends, in seconds. Each ramp is 35% of the duration, held
// between 0.001 and 0.08: a 1 s action ramps over 0.08 s and a 0.1 s one over 0.035 s. A duration
// that isn't positive, or an action that has run out, gives 0.
float action_layer_weight(float elapsed, float duration)
{
    if (!(duration > 0.0f) || !(elapsed < duration))
        return 0.0f;
    float const x = std::clamp(0.35f * duration, 0.001f, 0.08f);
    return pose_smoothstep(pose_clamp01(elapsed / x)) * pose_smoothstep(pose_clamp01((duration - elapsed) / x));
}

// Can return none while the state still names an action, because the clip may be missing or its
// time over. Equip, holster and reload last as long as their tick counts, so their clips are
// stretched to fit; jump and land last as long as the clip itself.
std::optional<ActiveAction> active_character_action(const character::CharacterState& state, const RigClipSource& clips)
{
    if (!state.action || state.tick < state.action_start_tick)
        return std::nullopt;
    bool const held = character::weapon_is_held(state);
    std::string_view name;
    float duration = 0;
    switch (*state.action) {
    case CharacterActionKind::Jump:
        name = held ? "jump_start" : "unarmed_jump";
        break;
    case CharacterActionKind::Land:
        name = held ? "jump_land" : "unarmed_land";
        break;
    case CharacterActionKind::Equip:
        name = "rifle_equip";
        duration = static_cast<float>(character::EQUIP_TICKS) / TICKS_PER_SECOND;
        break;
    case CharacterActionKind::Holster:
        name = "rifle_holster";
        duration = static_cast<float>(character::HOLSTER_TICKS) / TICKS_PER_SECOND;
        break;
    case CharacterActionKind::Reload:
        name = "rifle_reload";
        duration = static_cast<float>(character::RELOAD_TICKS) / TICKS_PER_SECOND;
        break;
    }
    const AnimationData* clip = clips(name);
    if (!clip)
        return std::nullopt;
    // Zero marks jump and land, the cases that set no duration above.
    if (duration == 0)
        duration = clip->duration;
    // The tick check at the top keeps this subtraction from wrapping; 15 ticks make 0.5 s.
    float const elapsed = static_cast<float>(static_cast<double>(state.tick - state.action_start_tick) / TICKS_PER_SECOND);
    if (!(elapsed < duration))
        return std::nullopt;
    return ActiveAction { *state.action, state.action_seq, clip, duration, elapsed };
}

// Judged from ticks alone, so aiming is held back for the same time even when the action's clip is
// missing. Jumping and landing don't count as busy.
bool weapon_action_busy(const character::CharacterState& state)
{
    if (!state.action)
        return false;
    uint64_t const elapsed = ticks_since_start(state);
    switch (*state.action) {
    case CharacterActionKind::Equip:
        return elapsed < character::EQUIP_TICKS;
    case CharacterActionKind::Holster:
        return elapsed < character::HOLSTER_TICKS;
    case CharacterActionKind::Reload:
        return elapsed < character::RELOAD_TICKS;
    default:
        return false;
    }
}

// Moves towards the target by an exponential step, so the outcome doesn't depend on the frame
// rate: after AIM_EASE_SECONDS about 37% of the gap remains, whether in one step or many. The
// target is 0 while no weapon is held or one is being equipped, holstered or reloaded.
float eased_aim_weight(float current, const character::CharacterState& state, float dt)
{
    float target = 0.0f;
    if (character::weapon_is_held(state) && !weapon_action_busy(state))
        target = aiming(state) ? 1.0f : AIM_RELAXED_WEIGHT;
    // Keeps the weight on a bad step; a NaN would otherwise stay in the animator for good.
    if (!(dt > 0.0f) || !std::isfinite(dt))
        return current;
    return target + (current - target) * std::exp(-dt / AIM_EASE_SECONDS);
}

float spine_yaw_offset(const character::CharacterState& state)
{
    float const difference = state.look_yaw - static_cast<float>(state.yaw);
    if (!std::isfinite(difference))
        return 0.0f;
    // Takes the shorter way round. A look yaw of 3.0 against a body yaw of -3.0 differs by 6.0,
    // which becomes about -0.283. fmod keeps the sign of its input, so negative results are lifted
    // by a full turn before the upper half is moved down.
    float wrapped = std::fmod(difference, 6.2831855f);
    if (wrapped < 0.0f)
        wrapped += 6.2831855f;
    if (wrapped > 3.1415927f)
        wrapped -= 6.2831855f;
    return std::clamp(wrapped, -MAX_SPINE_YAW, MAX_SPINE_YAW);
}

float spine_pitch(const character::CharacterState& state)
{
    // Clamping would let a NaN through, so a pitch that isn't finite counts as level.
    return std::isfinite(state.look_pitch) ? std::clamp(state.look_pitch, -MAX_SPINE_PITCH, MAX_SPINE_PITCH) : 0.0f;
}

// Each layer works on the result of the one before, so their order matters. `frame_time` places
// the locomotion clips, while `dt` drives the aim easing and the fade. Without an upper-body mask
// the aim stance and the weapon actions are skipped, but jump and land still play.
engine::Pose animate_rig_character(CharacterAnimator& animator, const RigClipSource& clips,
    const SkeletonData& skeleton, const BoneMaskData* upper_body_mask, const character::CharacterState& state,
    float frame_time, float dt)
{
    // Death resets the animator, so a revived character doesn't fade from its old pose.
    if (!alive(state)) {
        animator = CharacterAnimator {};
        return sample_or_rest(clips("unarmed_idle"), skeleton, 0.0f);
    }

    LocomotionChoice unarmed = choose_unarmed_locomotion(state);
    LocomotionChoice relaxed = choose_relaxed_locomotion(state);
    std::optional<ActiveAction> const action = active_character_action(state, clips);
    // The sequence number makes a second action of the same kind, such as two jumps in a row,
    // start a fade of its own.
    std::optional<std::pair<CharacterActionKind, uint16_t>> const action_key
        = action ? std::optional(std::pair { action->kind, action->seq }) : std::nullopt;
    if (animator.fresh || unarmed != animator.unarmed || relaxed != animator.relaxed || action_key != animator.action) {
        // Fades from the last returned pose, even in the middle of another fade, so the motion
        // doesn't jump. The reset is needed because a moved-from optional still holds a value.
        animator.fade_from = std::move(animator.last_pose);
        animator.last_pose.reset();
        animator.fade_time = 0.0f;
        animator.unarmed = std::move(unarmed);
        animator.relaxed = std::move(relaxed);
        animator.action = action_key;
        animator.fresh = false;
    }

    // Reads the choices from the animator because the local ones may have been moved away.
    engine::Pose pose = base_pose(animator.unarmed, animator.relaxed, clips, skeleton, state, frame_time);

    animator.aim_weight = eased_aim_weight(animator.aim_weight, state, dt);
    if (upper_body_mask && animator.aim_weight > 0.001f)
        pose = engine::blend_poses(pose, sample_choice(choose_aim_locomotion(state), clips, skeleton, frame_time),
            animator.aim_weight, upper_body_mask);

    if (action) {
        float const weight = action_layer_weight(action->elapsed, action->duration);
        bool const whole_body = action->kind == CharacterActionKind::Jump || action->kind == CharacterActionKind::Land;
        if (weight > 0.0f && (whole_body || upper_body_mask)) {
            // Maps the elapsed share of the action onto the clip: 0.75 s into a 1.5 s action, a 2
            // s clip is sampled at 1 s.
            float const at = action->clip->duration * pose_clamp01(action->elapsed / action->duration);
            pose = engine::blend_poses(pose, engine::sample_animation(*action->clip, skeleton, at), weight,
                whole_body ? nullptr : upper_body_mask);
        }
    }

    // The twist follows the aim weight, so it eases away while the weapon is busy and comes back
    // afterwards.
    if (animator.aim_weight > 0.001f) {
        float const d = spine_yaw_offset(state);
        float const p = spine_pitch(state);
        for (auto const& [bone, share] : SPINE_SHARES) {
            glm::quat const turn = glm::angleAxis(share * d, glm::vec3(0, 0, 1)) * glm::angleAxis(-share * p, glm::vec3(0, 1, 0));
            engine::rotate_pose_bone(pose, skeleton, bone, turn, animator.aim_weight);
        }
    }

    // A negative or non-finite step counts as zero, so a fade can't run backwards or get stuck on
    // NaN.
    animator.fade_time += std::isfinite(dt) ? std::max(dt, 0.0f) : 0.0f;
    // Fading last covers all the layers at once. A stored pose with another bone count can't be
    // blended, so the new pose is then used directly.
    if (animator.fade_from) {
        if (animator.fade_from->size() == pose.size())
            pose = engine::blend_poses(*animator.fade_from, pose, pose_smoothstep(pose_clamp01(animator.fade_time / CROSS_FADE_SECONDS)));
        if (animator.fade_time >= CROSS_FADE_SECONDS)
            animator.fade_from.reset();
    }
    animator.last_pose = pose;
    return pose;
}

// The shortest rotation from one direction to the other; both have to be unit vectors.
glm::quat rotation_between(glm::vec3 from, glm::vec3 to)
{
    float const d = std::clamp(glm::dot(from, to), -1.0f, 1.0f);
    if (d > 0.9999999f)
        return glm::quat(1, 0, 0, 0);
    if (d < -0.9999999f) {
        // Opposite: half a turn about any axis at right angles to `from`.
        glm::vec3 axis = glm::cross(glm::vec3(1, 0, 0), from);
        // When `from` lies along X the first cross product vanishes, so Y serves instead.
        if (glm::dot(axis, axis) < 1e-6f)
            axis = glm::cross(glm::vec3(0, 1, 0), from);
        return glm::angleAxis(3.14159265f, glm::normalize(axis));
    }
    glm::vec3 const axis = glm::cross(from, to);
    // Normalising (1 + cosine, cross product) gives the half-angle quaternion without
    // trigonometry: X to Y yields (1, 0, 0, 1) before scaling, a quarter turn about Z.
    return glm::normalize(glm::quat(1.0f + d, axis.x, axis.y, axis.z));
}

// Spreads a model-space rotation over the spine bones the skeleton has. Dividing by their total
// keeps the turn whole: with only spine_02 and spine_03 the shares become about 0.42 and 0.58.
void distribute_spine_rotation(engine::Pose& pose, const SkeletonData& skeleton, glm::quat rotation)
{
    if (!std::isfinite(rotation.x) || !std::isfinite(rotation.y) || !std::isfinite(rotation.z) || !std::isfinite(rotation.w))
        return;
    float total = 0.0f;
    for (auto const& [bone, share] : SPINE_SHARES)
        if (skeleton_bone_index(skeleton, bone))
            total += share;
    if (!(total > 0.0f) || pose.size() != skeleton.bones.size())
        return;
    for (auto const& [bone, share] : SPINE_SHARES) {
        auto const index = skeleton_bone_index(skeleton, bone);
        if (!index)
            continue;
        // Computed afresh for each bone, since turning one changes the global rotation of the
        // bones below it.
        std::vector<glm::mat4> const joints = engine::compute_joint_globals(pose, skeleton);
        if (*index >= joints.size() || !finite_matrix(joints[*index]))
            continue;
        glm::quat const r = pose_rotation_of(joints[*index]);
        glm::quat const part = scaled_rotation(rotation, share / total);
        // Rewrites the model-space turn in the bone's own axes; applied directly, it would turn
        // about the wrong axis on a tilted bone.
        engine::rotate_pose_bone(pose, skeleton, bone, glm::inverse(r) * part * r, 1.0f);
    }
}

// Turns the barrel towards the look direction, then adds recoil. It measures the barrel from the
// pose it is given, so it belongs after all other posing.
void apply_weapon_aim(engine::Pose& pose, const SkeletonData& skeleton, const CharacterWeaponVisual& visual,
    const character::CharacterState& state)
{
    if (!alive(state) || !character::weapon_is_held(state) || weapon_action_busy(state))
        return;
    // Both fields at zero mean no shot yet, which keeps a character in its first ticks from
    // kicking.
    bool const shot_mark = state.combat.shot_tick != 0 || state.combat.shot_value != 0;
    float kick = 0.0f;
    float correction = 1.0f;
    if (shot_mark && state.tick >= state.combat.shot_tick) {
        float const since = static_cast<float>(state.tick - state.combat.shot_tick);
        // The kick fades by squares: 1 on the shot's tick, then 0.5625, 0.25, 0.0625, and 0 from
        // the fourth tick on.
        kick = pose_clamp01(1.0f - 0.25f * since);
        kick *= kick;
        // Without aiming, the barrel stays on the look direction for 8 ticks after a shot and is
        // released by tick 12.
        if (!aiming(state))
            correction = 1.0f - pose_smoothstep(pose_clamp01((since - 8.0f) * 0.25f));
    } else if (!aiming(state)) {
        return;
    }

    bool const angles_finite = std::isfinite(state.yaw) && std::isfinite(state.look_yaw) && std::isfinite(state.look_pitch);
    if (correction > 0.0f && angles_finite) {
        if (auto const current = weapon_direction(pose, skeleton, visual)) {
            glm::vec3 const wanted = look_direction(spine_yaw_offset(state), spine_pitch(state));
            distribute_spine_rotation(pose, skeleton, scaled_rotation(rotation_between(*current, wanted), correction));
        }
    }
    if (kick > 0.0f) {
        // Measured again because the correction above may have moved the barrel.
        if (auto const u = weapon_direction(pose, skeleton, visual)) {
            // A level axis at right angles to the barrel, signed so that the turn lifts the
            // muzzle: (0, -1, 0) gives (-1, 0, 0). A vertical barrel has no such axis and gets no
            // kick.
            glm::vec3 const axis(u->y, -u->x, 0.0f);
            float const length = glm::length(axis);
            if (length > 1e-6f)
                distribute_spine_rotation(pose, skeleton, glm::angleAxis(kick * RECOIL_RADIANS, axis / length));
        }
    }
}

// The standard sRGB curve, linear near black: 255 gives 1 and 128 about 0.216.
float srgb_byte_to_linear(uint8_t value)
{
    float const c = static_cast<float>(value) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

glm::vec4 rig_actor_tint(const character::CharacterState& state)
{
    glm::vec4 tint(srgb_byte_to_linear(state.suit_rgb[0]), srgb_byte_to_linear(state.suit_rgb[1]),
        srgb_byte_to_linear(state.suit_rgb[2]), 1.0f);
    bool const hit_mark = state.combat.damage_tick != 0 || state.combat.damage_value != 0;
    if (alive(state) && hit_mark && state.tick >= state.combat.damage_tick) {
        // The hit flash lasts 6 ticks and leaves red alone: green and blue are scaled by 0.3 and
        // 0.22 on the hit's tick, and by 0.65 and 0.61 three ticks later.
        float const p = pose_clamp01(1.0f - static_cast<float>(state.tick - state.combat.damage_tick) / 6.0f);
        tint *= glm::vec4(1.0f, 1.0f - 0.7f * p, 1.0f - 0.78f * p, 1.0f);
    }
    return tint;
}

} // namespace tervanix::client
