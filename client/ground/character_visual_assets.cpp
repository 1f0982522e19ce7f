/*
 * Asks for character and alien assets by id through a set of request functions and returns structs
 * of the handles received. A handle does not tell whether its asset is there: the lookups further
 * down turn it into a pointer, or null while the slot is empty, so the result has to be tested on
 * use. Clips are requested under a prefix but kept under their short names, which is how the two
 * clip lookups find them again. The request functions are passed in, so the loading functions need
 * no asset store themselves.
 */
#include "client/ground/character_visual_assets.h"

#include "common/logging.h"

#include <array>

namespace tervanix::client {

namespace {

// The count is part of the type: a name too many does not compile, but one too few leaves an empty
// name at the end, which would be requested as the bare prefix. Change the two together.
constexpr std::array<std::string_view, 57> MANNEQUIN_CLIPS = {
    // unarmed
    "unarmed_idle", "unarmed_walk_f", "unarmed_walk_b", "unarmed_walk_l", "unarmed_walk_r", "unarmed_jog_f",
    "unarmed_jog_b", "unarmed_jog_l", "unarmed_jog_r", "unarmed_run_f", "unarmed_run_l", "unarmed_run_r",
    "unarmed_crouch_idle", "unarmed_crouch_walk_f", "unarmed_crouch_walk_b", "unarmed_crouch_walk_l",
    "unarmed_crouch_walk_r", "unarmed_jump", "unarmed_fall", "unarmed_land",
    // relaxed
    "relaxed_idle", "relaxed_walk_f", "relaxed_walk_b", "relaxed_walk_l", "relaxed_walk_r", "relaxed_jog_f",
    "relaxed_jog_b", "relaxed_jog_l", "relaxed_jog_r", "relaxed_run_f", "relaxed_run_l", "relaxed_run_r",
    // crouch
    "crouch_idle", "crouch_walk_f", "crouch_walk_b", "crouch_walk_l", "crouch_walk_r",
    // rifle aim
    "rifle_aim_idle", "rifle_aim_walk_f", "rifle_aim_walk_b", "rifle_aim_walk_l", "rifle_aim_walk_r",
    "rifle_aim_jog_f", "rifle_aim_jog_b", "rifle_aim_jog_l", "rifle_aim_jog_r", "rifle_aim_crouch_idle",
    "rifle_aim_crouch_walk_f", "rifle_aim_crouch_walk_b", "rifle_aim_crouch_walk_l", "rifle_aim_crouch_walk_r",
    // jump and weapon
    "jump_start", "jump_air", "jump_land", "rifle_equip", "rifle_holster", "rifle_reload",
};

constexpr std::array<std::string_view, 8> ALIEN_RIFLE_CLIPS = {
    "rifle_ready_idle", "rifle_aim_idle", "rifle_aim_walk_f", "rifle_aim_walk_b", "rifle_aim_walk_l",
    "rifle_aim_walk_r", "rifle_fire", "rifle_reload",
};

// A request function left empty yields handle 0, so a caller can supply only some of them; calling
// an empty std::function would throw.
uint32_t ask(const std::function<uint32_t(std::string_view)>& request, std::string_view id)
{
    return request ? request(id) : 0;
}

// The return type follows the table's own pointers, so one template serves skeletons, animations
// and bone masks. A handle past the end gives null, like an empty slot.
template<typename Table>
auto loaded(const Table& table, uint32_t handle) -> decltype(table[0].get())
{
    return handle < table.size() ? table[handle].get() : nullptr;
}

// Null stands for an unknown name as well as for a clip that is not loaded.
const AnimationData* clip_in(const ClipHandles& clips, const engine::AssetStore& store, std::string_view name)
{
    auto found = clips.find(name);
    return found == clips.end() ? nullptr : loaded_animation(store, found->second);
}

} // namespace

std::span<const std::string_view> mannequin_clip_names() { return MANNEQUIN_CLIPS; }
std::span<const std::string_view> alien_rifle_clip_names() { return ALIEN_RIFLE_CLIPS; }

VisualAssetRequests engine_visual_requests(engine::AssetStore& store)
{
    // The functions keep this pointer, so the store must outlive the returned requests.
    engine::AssetStore* const s = &store;
    // The initialisers are positional and must follow the member order of VisualAssetRequests.
    // They all take an id and return a handle, so two swapped ones would not be noticed by their
    // signatures.
    return VisualAssetRequests {
        [s](std::string_view id) { return engine::request_skinned_mesh(*s, id); },
        [s](std::string_view id) { return engine::request_skeleton(*s, id); },
        [s](std::string_view id) { return engine::request_bone_mask(*s, id); },
        [s](std::string_view id) { return engine::request_prefab(*s, id); },
        [s](std::string_view id) { return engine::request_animation(*s, id); },
    };
}

ClipHandles request_clip_handles(
    const VisualAssetRequests& requests, std::string_view prefix, std::span<const std::string_view> names)
{
    ClipHandles clips;
    // The key leaves out the prefix, so a name such as rifle_reload can stand in both the
    // mannequin and the alien map, each requested with its own prefix.
    for (std::string_view name : names)
        clips.emplace(std::string(name), ask(requests.animation, std::string(prefix) + std::string(name)));
    return clips;
}

CharacterVisualAssets load_weapon_visuals(const VisualAssetRequests& requests)
{
    CharacterVisualAssets assets;
    // Has to be set before the prefab request below, which reads the prefab id from it.
    assets.weapon_visual = starter_weapon_visual();
    assets.skinned_mesh = ask(requests.skinned_mesh, RIG_CHARACTER_ID);
    assets.skeleton = ask(requests.skeleton, RIG_CHARACTER_ID);
    assets.upper_body_mask = ask(requests.bone_mask, RIG_UPPER_BODY_MASK);
    assets.weapon_prefab = ask(requests.prefab, assets.weapon_visual.prefab);
    assets.clips = request_clip_handles(requests, RIG_CLIP_PREFIX, MANNEQUIN_CLIPS);
    return assets;
}

AlienVisualAssets load_alien_weapon_visual(const VisualAssetRequests& requests)
{
    AlienVisualAssets assets;
    // A failure here costs only the weapon: weapon_visual stays empty and no prefab is requested,
    // while the skeleton, mask and clips are still asked for.
    if (auto visual = alien_rifle_visual())
        assets.weapon_visual = std::move(*visual);
    else
        TLOG_WARN("client::ground_combat::alien_animation",
            "alien rifle mount unavailable; no fallback mount will be invented error={}", visual.error().one_line());
    assets.skeleton = ask(requests.skeleton, ALIEN_SKELETON_ID);
    if (assets.weapon_visual)
        assets.weapon_prefab = ask(requests.prefab, assets.weapon_visual->prefab);
    assets.upper_body_mask = ask(requests.bone_mask, ALIEN_UPPER_BODY_MASK);
    assets.clips = request_clip_handles(requests, ALIEN_CLIP_PREFIX, ALIEN_RIFLE_CLIPS);
    return assets;
}

const SkeletonData* loaded_skeleton(const engine::AssetStore& store, uint32_t handle) { return loaded(store.skeletons, handle); }
const AnimationData* loaded_animation(const engine::AssetStore& store, uint32_t handle) { return loaded(store.animations, handle); }
const BoneMaskData* loaded_bone_mask(const engine::AssetStore& store, uint32_t handle) { return loaded(store.bone_masks, handle); }

const engine::SkinnedMeshAsset* loaded_skinned_mesh(const engine::AssetStore& store, uint32_t handle)
{
    // The slot is tested before it is dereferenced; the pointer returned refers to the value held
    // in the store, which keeps ownership.
    return handle < store.skinned_meshes.size() && store.skinned_meshes[handle] ? &*store.skinned_meshes[handle] : nullptr;
}

const engine::PrefabAsset* loaded_prefab(const engine::AssetStore& store, uint32_t handle)
{
    return handle < store.prefabs.size() && store.prefabs[handle] ? &*store.prefabs[handle] : nullptr;
}

const AnimationData* lookup_rig_clip(const CharacterVisualAssets& assets, const engine::AssetStore& store, std::string_view name)
{
    return clip_in(assets.clips, store, name);
}

const AnimationData* lookup_alien_clip(const AlienVisualAssets& assets, const engine::AssetStore& store, std::string_view name)
{
    const AnimationData* clip = clip_in(assets.clips, store, name);
    // A clip made for another skeleton counts as missing, since its bones would not match.
    // lookup_rig_clip makes no such check.
    return clip && clip->skeleton == ALIEN_SKELETON_ID ? clip : nullptr;
}

} // namespace tervanix::client
