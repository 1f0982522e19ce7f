#pragma once
// Where a character's weapon hangs on its posed skeleton: a mount's anchors
// resolved to a model-space matrix, and the choice (or blend) between the
// held and the stowed mount while the character equips or holsters.
//
//     std::optional<glm::mat4> weapon = held_weapon_matrix(visual, skeleton, pose, state);
//     if (weapon) draw_parts(model * *weapon);
//
// Model space is the skeleton's (metres). Stateless.

#include "client/ground/weapon_visual.h"
#include "engine/animation.h"
#include "character/character_controller.h"

#include <glm/glm.hpp>

#include <optional>
#include <span>

namespace tervanix::client {

// The anchors are tried in order; an anchor naming a socket is placed on the
// socket's bone, else a bone of that name is taken. A socket whose bone lies
// outside the skeleton makes the whole mount unresolvable. Result: anchor x
// the mount's transform, or none when no anchor resolves.
std::optional<glm::mat4> weapon_mount_matrix(
    const CharacterWeaponMount& mount, const SkeletonData& skeleton, const engine::Pose& pose);
// The same over the pose's model-space joint matrices, already computed.
std::optional<glm::mat4> weapon_mount_matrix_of_joints(
    const CharacterWeaponMount& mount, const SkeletonData& skeleton, std::span<const glm::mat4> joints);

// Weight of the held mount while an equip (switch 17 ticks in) or a holster
// (switch 39 ticks in) passes its switch tick: within one tick of it the
// weapon blends over three ticks (0.15625, 0.5, 0.84375 towards the target);
// none outside that window.
std::optional<float> mount_blend_weight(const character::CharacterState& state);

// The held mount while the weapon is in the hands, the stowed one otherwise,
// and the blend of the two around the switch tick (both must resolve).
std::optional<glm::mat4> held_weapon_matrix(const CharacterWeaponVisual& visual, const SkeletonData& skeleton,
    const engine::Pose& pose, const character::CharacterState& state);

// Scale, rotation and translation interpolated apart: scale and translation
// linearly, rotation along the shorter arc (linearly, normalised, when the
// two are within 1e-7 of parallel).
glm::mat4 blend_affine(const glm::mat4& from, const glm::mat4& to, float weight);

// Spherical interpolation from `a` to `b` along the shorter arc, as above.
glm::quat slerp_shorter(glm::quat a, glm::quat b, float t);

} // namespace tervanix::client
