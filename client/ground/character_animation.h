#pragma once
// The pilot rig's pose from a character's state, frame by frame: locomotion
// of the unarmed or relaxed family (blended across an equip or holster), an
// eased upper-body aim layer, the action layer (jumps, equip, holster,
// reload), a procedural spine aim and a short cross-fade whenever the chosen
// clips change; then the weapon's aim correction and recoil.
//
//     RigClipSource clips = [&](std::string_view name) { return lookup_rig_clip(rig, store, name); };
//     engine::Pose pose = animate_rig_character(animator, clips, skeleton, mask, state, draw.time, dt);
//     apply_weapon_aim(pose, skeleton, rig.weapon_visual, state);
//
// Model space of the rig: +Z up, facing -Y. Units: metres, radians,
// seconds, ticks of 1/30 s.

#include "character/character_controller.h"
#include "client/ground/weapon_visual.h"
#include "engine/animation.h"

#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tervanix::client {

// The loaded clip of a name, or null.
using RigClipSource = std::function<const AnimationData*(std::string_view name)>;

struct LocomotionChoice {
    std::string primary;
    std::optional<std::string> secondary;
    float secondary_weight = 0; // 0..1
    bool operator==(const LocomotionChoice&) const = default;
};

// Idle at 0.2 m/s or less; otherwise the base of the stance and gait with
// its forward or backward clip, blended towards the sideways one by
// |lateral| / (|forward| + |lateral|).
LocomotionChoice choose_unarmed_locomotion(const character::CharacterState& state);
LocomotionChoice choose_relaxed_locomotion(const character::CharacterState& state);
LocomotionChoice choose_aim_locomotion(const character::CharacterState& state);

// Base + "_f", "_b", "_l" or "_r"; a backward run takes "unarmed_jog_b" or
// "relaxed_run_f"; anything outside the clip table gives "relaxed_idle".
std::string directional_clip_name(std::string_view base, char direction);

// The action clip that runs, its stretched length D and how far in it is.
struct ActiveAction {
    net::CharacterActionKind kind = net::CharacterActionKind::Jump;
    uint16_t seq = 0;
    const AnimationData* clip = nullptr;
    float duration = 0; // D, seconds
    float elapsed = 0;  // e, seconds
};

// The state's action while its clip is loaded and fewer than D seconds have
// passed since its start.
std::optional<ActiveAction> active_character_action(const character::CharacterState& state, const RigClipSource& clips);

// Weight of the action layer e seconds into an action of length D.
float action_layer_weight(float elapsed, float duration);

// True while an equip, holster or reload is within 71, 79 or 60 ticks of its start.
bool weapon_action_busy(const character::CharacterState& state);

struct CharacterAnimator {
    bool fresh = true;
    std::optional<engine::Pose> fade_from;
    std::optional<engine::Pose> last_pose;
    LocomotionChoice unarmed;
    LocomotionChoice relaxed;
    std::optional<std::pair<net::CharacterActionKind, uint16_t>> action;
    float fade_time = 0; // seconds
    float aim_weight = 0; // 0..1
};

inline constexpr float CROSS_FADE_SECONDS = 0.14f;
inline constexpr float AIM_EASE_SECONDS = 0.11f;
inline constexpr float AIM_RELAXED_WEIGHT = 0.55f;

// The aim layer's weight after easing towards its target over dt seconds.
float eased_aim_weight(float current, const character::CharacterState& state, float dt);

// The pose of one character this frame; `frame_time` is the draw list's
// running time, at which looping clips are sampled. A dead character takes
// "unarmed_idle" at time 0 and leaves the animator fresh.
engine::Pose animate_rig_character(CharacterAnimator& animator, const RigClipSource& clips,
    const SkeletonData& skeleton, const BoneMaskData* upper_body_mask, const character::CharacterState& state,
    float frame_time, float dt);

// Look yaw against the facing, wrapped into (-pi, pi] in single precision
// and limited to 75 degrees; look pitch limited to 65 degrees.
float spine_yaw_offset(const character::CharacterState& state);
float spine_pitch(const character::CharacterState& state);

// A model-space rotation shared over "spine_01", "spine_02", "spine_03"
// (0.22, 0.33, 0.45 of it), each turned into the bone's own frame.
void distribute_spine_rotation(engine::Pose& pose, const SkeletonData& skeleton, glm::quat rotation);

// Turns the spine so the held weapon points where the character looks, and
// tips it up for a shot's recoil; only while the weapon is held and no
// weapon action runs.
void apply_weapon_aim(engine::Pose& pose, const SkeletonData& skeleton, const CharacterWeaponVisual& visual,
    const character::CharacterState& state);

// The shortest rotation taking unit vector `from` to unit vector `to`.
glm::quat rotation_between(glm::vec3 from, glm::vec3 to);

// The suit colour in linear light times the red hit flash of the last 6
// ticks after a hit (alive only).
glm::vec4 rig_actor_tint(const character::CharacterState& state);

float srgb_byte_to_linear(uint8_t value);

} // namespace tervanix::client
