/*
 * Turns a character's pose and action state into the matrix that places the weapon in model space.
 * The pose becomes joint matrices, a mount's anchors are tried against them, and the mount's own
 * transform is applied on top. Around an equip or holster switch both mounts are resolved and
 * blended by parts, since averaging raw matrices would shear the weapon. No state is kept between
 * calls, and an empty result means there is no placement.
 */
#include "client/ground/character_weapon.h"

#include "client/ground/pose_math.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>

namespace tervanix::client {

namespace {

// The first socket with the anchor's name decides. `unresolvable` separates broken socket data,
// which ends the whole mount, from a plain miss, after which the caller tries the next anchor.
std::optional<glm::mat4> anchor_matrix(
    const std::string& anchor, const SkeletonData& skeleton, std::span<const glm::mat4> joints, bool& unresolvable)
{
    for (const SkeletonSocket& socket : skeleton.sockets) {
        if (socket.name != anchor)
            continue;
        // A socket on a bone the skeleton does not have is broken data: the
        // mount is not placed at all rather than guessed.
        if (socket.bone >= skeleton.bones.size()) {
            unresolvable = true;
            return std::nullopt;
        }
        // The bone exists in the skeleton but may lie past a shorter `joints` span; the search
        // then falls through to a bone named like the anchor.
        if (socket.bone < joints.size())
            return joints[socket.bone] * engine::bone_matrix(socket.transform);
        break;
    }
    if (auto bone = skeleton_bone_index(skeleton, anchor); bone && *bone < joints.size())
        return joints[*bone];
    return std::nullopt;
}

struct Affine {
    glm::vec3 scale;
    glm::quat rotation;
    glm::vec3 translation;
};

// Column lengths give the scale, and dividing them out leaves the rotation. A column of zero
// length stays zero instead of being divided by zero.
Affine split(const glm::mat4& m)
{
    Affine out;
    out.translation = glm::vec3(m[3]);
    out.scale = { glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2])) };
    glm::mat3 r(1.0f);
    for (int c = 0; c < 3; ++c)
        r[c] = out.scale[c] > 0.0f ? glm::vec3(m[c]) / out.scale[c] : glm::vec3(0.0f);
    out.rotation = glm::normalize(glm::quat_cast(r));
    return out;
}

} // namespace

glm::quat slerp_shorter(glm::quat a, glm::quat b, float t)
{
    float d = glm::dot(a, b);
    // A quaternion and its negation are the same rotation, so flipping `b` when the dot product is
    // negative picks the shorter arc.
    if (d < 0.0f) {
        b = -b;
        d = -d;
    }
    // Near parallel, sin(angle) approaches zero and the division below would blow up, so a
    // normalised linear mix stands in.
    if (d > 0.9999999f)
        return glm::normalize(a * (1.0f - t) + b * t);
    float const angle = std::acos(std::min(d, 1.0f));
    return glm::normalize((a * std::sin((1.0f - t) * angle) + b * std::sin(t * angle)) / std::sin(angle));
}

glm::mat4 blend_affine(const glm::mat4& from, const glm::mat4& to, float weight)
{
    Affine const a = split(from);
    Affine const b = split(to);
    glm::vec3 const scale = a.scale + (b.scale - a.scale) * weight;
    glm::vec3 const translation = a.translation + (b.translation - a.translation) * weight;
    glm::mat4 out = glm::mat4_cast(slerp_shorter(a.rotation, b.rotation, weight));
    // Scaling the columns after the cast gives rotation times scale; the translation column is
    // written last and stays unscaled.
    for (int c = 0; c < 3; ++c)
        out[c] *= scale[c];
    out[3] = glm::vec4(translation, 1.0f);
    return out;
}

std::optional<glm::mat4> weapon_mount_matrix_of_joints(
    const CharacterWeaponMount& mount, const SkeletonData& skeleton, std::span<const glm::mat4> joints)
{
    for (const std::string& anchor : mount.anchors) {
        bool unresolvable = false;
        auto found = anchor_matrix(anchor, skeleton, joints, unresolvable);
        if (unresolvable)
            return std::nullopt;
        if (found)
            return *found * engine::bone_matrix(mount.transform);
    }
    return std::nullopt;
}

std::optional<glm::mat4> weapon_mount_matrix(
    const CharacterWeaponMount& mount, const SkeletonData& skeleton, const engine::Pose& pose)
{
    if (pose.size() != skeleton.bones.size())
        return std::nullopt;
    std::vector<glm::mat4> const joints = engine::compute_joint_globals(pose, skeleton);
    return weapon_mount_matrix_of_joints(mount, skeleton, joints);
}

std::optional<float> mount_blend_weight(const character::CharacterState& state)
{
    bool const equip = state.action == net::CharacterActionKind::Equip;
    bool const holster = state.action == net::CharacterActionKind::Holster;
    if ((!equip && !holster) || state.tick < state.action_start_tick)
        return std::nullopt;
    uint64_t const elapsed = state.tick - state.action_start_tick;
    uint64_t const switch_tick = equip ? character::EQUIP_IN_HAND_TICK : character::HOLSTER_OUT_OF_HAND_TICK;
    // Adding one to `elapsed` avoids subtracting from an unsigned value. With a switch at 17,
    // elapsed 16, 17 and 18 pass.
    if (elapsed + 1 < switch_tick || elapsed > switch_tick + 1)
        return std::nullopt;
    // The difference is signed because `elapsed` may be one below the switch. For an equip at 16
    // it is -1, which maps to 0.25 and smooths to 0.15625.
    float const from_switch = static_cast<float>(static_cast<int64_t>(elapsed) - static_cast<int64_t>(switch_tick));
    float const f = pose_smoothstep(std::clamp(from_switch * 0.25f + 0.5f, 0.0f, 1.0f));
    // The weight always counts towards the held mount, so a holster runs it backwards: 0.84375,
    // 0.5, 0.15625.
    return equip ? f : 1.0f - f;
}

std::optional<glm::mat4> held_weapon_matrix(const CharacterWeaponVisual& visual, const SkeletonData& skeleton,
    const engine::Pose& pose, const character::CharacterState& state)
{
    if (pose.size() != skeleton.bones.size())
        return std::nullopt;
    std::vector<glm::mat4> const joints = engine::compute_joint_globals(pose, skeleton);
    if (auto weight = mount_blend_weight(state)) {
        auto const stowed = weapon_mount_matrix_of_joints(visual.stowed, skeleton, joints);
        auto const held = weapon_mount_matrix_of_joints(visual.held, skeleton, joints);
        if (!stowed || !held)
            return std::nullopt;
        return blend_affine(*stowed, *held, *weight);
    }
    return weapon_mount_matrix_of_joints(character::weapon_is_held(state) ? visual.held : visual.stowed, skeleton, joints);
}

} // namespace tervanix::client
