#pragma once
// The asset sets that draw on-foot characters: the pilot rig (skinned mesh,
// skeleton, upper-body mask, the weapon prefab and the 57 clips of the
// mannequin families) and the grey alien's rifle set (skeleton, mask, weapon
// prefab and its 8 rifle clips). Requests give handles at once; every user
// checks that the asset has loaded.
//
//     CharacterVisualAssets rig = load_weapon_visuals(engine_visual_requests(store));
//     const AnimationData* idle = lookup_rig_clip(rig, store, "unarmed_idle");

#include "client/ground/weapon_visual.h"
#include "engine/assets.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tervanix::client {

inline constexpr std::string_view RIG_CHARACTER_ID = "characters/quillfern";
inline constexpr std::string_view RIG_UPPER_BODY_MASK = "characters/ue4_mannequin/upper_body";
inline constexpr std::string_view RIG_CLIP_PREFIX = "characters/ue4_mannequin/";
inline constexpr std::string_view ALIEN_SKELETON_ID = "characters/grey_alien";
inline constexpr std::string_view ALIEN_UPPER_BODY_MASK = "characters/grey_alien/upper_body";
inline constexpr std::string_view ALIEN_CLIP_PREFIX = "characters/grey_alien/";

// The pilot rig's clips in request order: the unarmed, relaxed, crouch,
// rifle aim, and jump and weapon families.
std::span<const std::string_view> mannequin_clip_names();
// The alien's rifle clips in request order.
std::span<const std::string_view> alien_rifle_clip_names();

using ClipHandles = std::map<std::string, uint32_t, std::less<>>;

struct CharacterVisualAssets {
    CharacterWeaponVisual weapon_visual;
    ClipHandles clips;
    uint32_t skinned_mesh = 0;
    uint32_t skeleton = 0;
    uint32_t upper_body_mask = 0;
    uint32_t weapon_prefab = 0;
};

struct AlienVisualAssets {
    std::optional<CharacterWeaponVisual> weapon_visual;
    std::optional<uint32_t> weapon_prefab; // exactly when the visual is there
    ClipHandles clips;
    uint32_t skeleton = 0;
    uint32_t upper_body_mask = 0;
};

// The asset store's requests, each an id to a handle.
struct VisualAssetRequests {
    std::function<uint32_t(std::string_view)> skinned_mesh;
    std::function<uint32_t(std::string_view)> skeleton;
    std::function<uint32_t(std::string_view)> bone_mask;
    std::function<uint32_t(std::string_view)> prefab;
    std::function<uint32_t(std::string_view)> animation;
};

VisualAssetRequests engine_visual_requests(engine::AssetStore& store);

// The starter visual (checked; a broken built-in document stops the
// program), then the skinned mesh, skeleton, mask, weapon prefab and the 57
// clips, in that order.
CharacterVisualAssets load_weapon_visuals(const VisualAssetRequests& requests);
// The alien's rifle visual when it checks (else a warning and no weapon),
// then the skeleton, the prefab, the mask and the 8 rifle clips.
AlienVisualAssets load_alien_weapon_visual(const VisualAssetRequests& requests);

// `prefix` + name for every name, requested as animations.
ClipHandles request_clip_handles(
    const VisualAssetRequests& requests, std::string_view prefix, std::span<const std::string_view> names);

// The loaded clip of that name, or null (unknown, pending or failed). The
// alien's counts only when made for the alien skeleton.
const AnimationData* lookup_rig_clip(const CharacterVisualAssets& assets, const engine::AssetStore& store, std::string_view name);
const AnimationData* lookup_alien_clip(const AlienVisualAssets& assets, const engine::AssetStore& store, std::string_view name);

// Loaded entries of the store's skeletal tables, or null.
const SkeletonData* loaded_skeleton(const engine::AssetStore& store, uint32_t handle);
const AnimationData* loaded_animation(const engine::AssetStore& store, uint32_t handle);
const BoneMaskData* loaded_bone_mask(const engine::AssetStore& store, uint32_t handle);
const engine::SkinnedMeshAsset* loaded_skinned_mesh(const engine::AssetStore& store, uint32_t handle);
const engine::PrefabAsset* loaded_prefab(const engine::AssetStore& store, uint32_t handle);

} // namespace tervanix::client
