#pragma once
// The grey alien's pose: ready idle or aimed walking in four directions, an
// aim layer eased in while it aims or has just fired, its reload stretched
// over the 60-tick reload, an additive fire kick, the spine turned so the
// rifle points where it looks, and a short cross-fade between selections.
// Missing clips or a missing mask give no pose; the caller then keeps its
// own plain locomotion pose.
//
//     std::optional<engine::Pose> pose = animate_alien(animator, store, alien_set, state, draw.time, dt);

#include "character/character_controller.h"
#include "client/ground/character_visual_assets.h"
#include "engine/animation.h"

#include <optional>
#include <span>
#include <string>

namespace tervanix::client {

struct AlienReload {
    uint16_t action_seq = 0;
    uint64_t action_start_tick = 0;
    bool operator==(const AlienReload&) const = default;
};

struct AlienAnimator {
    bool fresh = true;
    std::optional<AlienReload> reload; // none: not reloading
    std::string primary;
    std::optional<std::string> secondary;
    float secondary_weight = 0;
    std::optional<engine::Pose> last_pose;
    std::optional<engine::Pose> fade_from;
    float fade_time = 0;  // seconds
    float aim_weight = 0; // 0..1
};

inline constexpr uint64_t ALIEN_AIM_HOLD_TICKS = 8;
inline constexpr float ALIEN_AIM_EASE_SECONDS = 0.1f;

// Weight of a one-shot clip t seconds into its duration d: eased in and
// out over min(0.06, max(0.01, 0.2 d)); 0 outside the clip.
float clip_fade_weight(float t, float d);

// The aim layer's target: 1 while not reloading and aiming, or within 8
// ticks after a shot; otherwise 0.
float alien_aim_target(const character::CharacterState& state, bool reloading);

// The rifle's held mount turned towards the look direction, the rotation
// shared evenly over "spine_01" to "spine_05" (those the skeleton has).
void apply_alien_aim(engine::Pose& pose, const SkeletonData& skeleton, const CharacterWeaponVisual& visual,
    const character::CharacterState& state, float weight);

// Adds (additive - reference) per bone, scaled by mask weight x weight.
void apply_additive_layer(engine::Pose& pose, const engine::Pose& additive, const engine::Pose& reference,
    std::span<const float> mask_weights, float weight);

std::optional<engine::Pose> animate_alien(AlienAnimator& animator, const engine::AssetStore& store,
    const AlienVisualAssets& assets, const character::CharacterState& state, float frame_time, float dt);

} // namespace tervanix::client
