#pragma once
// The engine's asset store: the single owner of every asset the game draws or
// plays. The game asks for an asset by id and gets a handle at once, a dense
// index into that kind's table that names the same asset for the store's whole
// life. The entry starts pending; the loader thread decodes the files and the
// per-frame update installs the result, uploading meshes and textures to the
// GPU. Readers treat a pending entry as "not yet".
//
//     AssetHandle ship = request_prefab(store, "ships/corvette");
//     update_asset_store(store, gpu);                     // once a frame
//     if (auto const& prefab = get_prefab(store, ship))   // loaded
//         draw(prefab->parts);
//     else if (auto error = prefab_load_error(store, ship))
//         show(*error);

#include "assetfmt/descriptions.h"
#include "assetfmt/scene.h"
#include "common/error.h"
#include "engine/asset_gpu.h"
#include "engine/asset_loader.h"
#include "engine/audio.h"

#include <glm/glm.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tervanix::engine {

struct GpuContext;

using AssetHandle = uint32_t;

// Texture data registered per call of update_asset_store (48 MiB); the one
// texture that crosses the limit is still registered whole.
inline constexpr uint64_t k_upload_budget_bytes = 50'331'648;

// Linear RGB of the sky while no environment is loaded.
inline constexpr glm::vec3 k_fallback_sky_color { 0.004f, 0.005f, 0.009f };
inline constexpr char k_loader_unavailable[] = "asset loader is unavailable";

struct SkeletonJoint {
    glm::mat4 inverse_bind { 1.0f };
};

// A mesh drawn with one material a slot: the record behind a render handle.
struct MeshMaterialSet {
    std::vector<AssetHandle> materials; // entry k: the material of mesh slot k
    AssetHandle mesh = 0;
    assetfmt::BlendMode blend = assetfmt::BlendMode::Opaque; // of the first material
};

struct PrefabPartInstance {
    glm::mat4 transform { 1.0f };
    AssetHandle render_handle = 0;
    assetfmt::PartRole role = assetfmt::PartRole::Hull;
};

// A loaded prefab.
struct PrefabAsset {
    std::optional<size_t> hull_part; // the first Hull part
    std::string id;
    std::vector<PrefabPartInstance> parts;
    std::map<std::string, AssetHandle> variants; // variant name to material
    float radius = 0;
};

struct SceneItem {
    std::string actor;
    std::string component;
    glm::mat4 transform { 1.0f };
    uint32_t source_instance = 0;
    AssetHandle handle = 0; // render handle
};

struct SceneDecalItem {
    std::string actor;
    std::string component;
    glm::mat4 matrix { 1.0f }; // the decal's transform times its size as a scale
    AssetHandle material = 0;
};

// A loaded render scene.
struct SceneAsset {
    std::string id;
    std::vector<SceneItem> items;
    std::vector<assetfmt::SceneLight> lights;
    std::vector<SceneDecalItem> decals;
    std::string content_hash;
};

// A loaded sky and image-based lighting set.
struct EnvironmentAsset {
    GpuTexture skybox;
    GpuTexture irradiance;
    GpuTexture specular;
    GpuTexture brdf_lut;
    uint32_t specular_mip_count = 1;
};

// A loaded skinned mesh.
struct SkinnedMeshAsset {
    GpuSkinnedMesh mesh;
    std::vector<AssetHandle> slot_materials;
    std::vector<glm::mat4> rest_palette; // one a bone: the skinning palette of the rest pose
    AssetHandle skeleton = 0;
    assetfmt::BlendMode blend = assetfmt::BlendMode::Opaque;
};

// A bundle waiting for its textures to be registered.
template<typename Bundle>
struct QueuedBundle {
    Bundle bundle;
    size_t texture_cursor = 0; // the next texture to register
};

template<typename Value>
using IdMap = std::unordered_map<std::string, Value>;

struct RenderSetKey {
    AssetHandle mesh = 0;
    std::vector<AssetHandle> materials;
    bool operator==(RenderSetKey const&) const = default;
};
struct RenderSetKeyHash {
    size_t operator()(RenderSetKey const& key) const;
};

// A default-made store holds nothing and has no loader: every request it takes
// fails at once as "asset loader is unavailable".
struct AssetStore {
    std::unique_ptr<AssetLoader> loader; // none while being built, or in a default-made store

    std::vector<GpuMesh> meshes;
    std::vector<std::optional<SkinnedMeshAsset>> skinned_meshes;
    std::vector<std::shared_ptr<SkeletonData const>> skeletons;   // null while pending
    std::vector<std::shared_ptr<AnimationData const>> animations; // null while pending
    std::vector<std::shared_ptr<BoneMaskData const>> bone_masks;  // null while pending
    std::vector<std::optional<SceneAsset>> scenes;
    std::vector<std::optional<SoundData>> sounds; // the decoded frames are shared
    std::vector<GpuTexture> textures;
    std::vector<GpuMaterial> materials;
    std::vector<MeshMaterialSet> render_sets;
    std::vector<std::optional<PrefabAsset>> prefabs;
    std::vector<std::optional<EnvironmentAsset>> environments;

    std::deque<QueuedBundle<PrefabBundle>> pending_prefabs;
    std::deque<QueuedBundle<SkinnedMeshBundle>> pending_skinned_meshes;
    std::deque<QueuedBundle<SceneBundle>> pending_scenes;

    GpuTexture default_white;
    GpuTexture default_normal;
    EnvironmentAsset fallback_environment;
    MaterialLayout material_layout;

    IdMap<AssetHandle> mesh_ids, skinned_mesh_ids, skeleton_ids, animation_ids, bone_mask_ids, scene_ids, sound_ids,
        texture_ids, material_ids, prefab_ids, environment_ids;
    std::unordered_map<RenderSetKey, AssetHandle, RenderSetKeyHash> render_set_ids;
    std::unordered_map<AssetHandle, std::string> prefab_errors, environment_errors;

    uint64_t in_flight = 0;     // sent and not yet settled
    uint64_t failed = 0;        // not sent, failed to load or failed to install
    uint64_t texture_bytes = 0; // texture data registered since the store opened
};

// Reads "manifest.ron" under `root`, makes the fallback textures and the
// material layout, and starts the loader thread.
Result<AssetStore> open_asset_store(GpuContext const& gpu, std::filesystem::path root);

// ---- requests: a handle at once, the same one for the same id --------------

AssetHandle request_prefab(AssetStore& store, std::string_view id);
AssetHandle request_environment(AssetStore& store, std::string_view id);
AssetHandle request_skinned_mesh(AssetStore& store, std::string_view id);
AssetHandle request_skeleton(AssetStore& store, std::string_view id);
AssetHandle request_animation(AssetStore& store, std::string_view id);
AssetHandle request_bone_mask(AssetStore& store, std::string_view id);
AssetHandle request_scene(AssetStore& store, std::string_view id);
AssetHandle request_audio(AssetStore& store, std::string_view id);

// Why a request failed ("asset loader is unavailable", or "{id}: {error chain}").
std::optional<std::string> prefab_load_error(AssetStore const& store, AssetHandle handle);
std::optional<std::string> environment_load_error(AssetStore const& store, AssetHandle handle);

// The dependency keys of every mesh, material and texture the store holds.
IdSet union_known_ids(AssetStore const& store);

// ---- accessors: a handle outside its table stops the program ---------------

GpuMesh const& get_mesh(AssetStore const& store, AssetHandle handle);
std::optional<SkinnedMeshAsset> const& get_skinned_mesh(AssetStore const& store, AssetHandle handle);
std::shared_ptr<SkeletonData const> get_skeleton(AssetStore const& store, AssetHandle handle);
std::shared_ptr<AnimationData const> get_animation(AssetStore const& store, AssetHandle handle);
std::shared_ptr<BoneMaskData const> get_bone_mask(AssetStore const& store, AssetHandle handle);
std::optional<SoundData> const& get_sound(AssetStore const& store, AssetHandle handle);
std::optional<SceneAsset> const& get_scene(AssetStore const& store, AssetHandle handle);
GpuMaterial const& get_material(AssetStore const& store, AssetHandle handle);
MeshMaterialSet const& get_mesh_material_set(AssetStore const& store, AssetHandle render_handle);
std::optional<PrefabAsset> const& get_prefab(AssetStore const& store, AssetHandle handle);
bool environment_ready(AssetStore const& store, AssetHandle handle);
// The loaded environment, or the fallback while none is given or it is pending.
EnvironmentAsset const& environment_or_fallback(AssetStore const& store, std::optional<AssetHandle> handle);

// ---- installation ----------------------------------------------------------

// Drains the loader's results and installs them: skeletal data, sounds and
// environments at once, prefabs, skinned meshes and scenes under the per-frame
// texture budget. Once a frame, before the game's frame.
void update_asset_store(AssetStore& store, GpuContext const& gpu);

// Sleeps until the loader has a result for update_asset_store, at most
// `limit`. Returns at once while bundles wait for the next call's upload
// budget, or when nothing is in flight: for a caller that would otherwise
// poll the store in a loop.
void wait_for_asset_results(AssetStore const& store, std::chrono::steady_clock::duration limit);

// Settles one result as update_asset_store does (queues bundles, installs the
// rest, records failures).
void settle_load_result(AssetStore& store, GpuContext const& gpu, LoadResult result);
// Registers queued bundle textures under the budget and installs the bundles
// whose textures are all registered.
void install_queued_bundles(AssetStore& store, GpuContext const& gpu);

Result<AssetHandle> register_texture(AssetStore& store, GpuContext const& gpu, std::string_view id, TextureData texture);
Result<AssetHandle> install_skeleton(AssetStore& store, std::string_view id, SkeletonData skeleton);
Result<AssetHandle> install_animation(AssetStore& store, std::string_view id, AnimationData clip);
Result<AssetHandle> install_bone_mask(AssetStore& store, std::string_view id, BoneMaskData mask);
Result<AssetHandle> install_skinned_mesh(AssetStore& store, GpuContext const& gpu, std::string_view id,
    SkinnedMeshData const& mesh, std::vector<AssetHandle> slot_materials, AssetHandle skeleton);
AssetHandle install_audio(AssetStore& store, std::string_view id, SoundData sound);

// The bundle installations (textures already registered); an error leaves the
// entry pending.
Result<void> install_prefab_bundle(AssetStore& store, GpuContext const& gpu, PrefabBundle bundle);
Result<void> install_skinned_mesh_bundle(AssetStore& store, GpuContext const& gpu, SkinnedMeshBundle bundle);
Result<void> install_scene_bundle(AssetStore& store, GpuContext const& gpu, SceneBundle bundle);

// ---- run-time meshes, materials and variants -------------------------------

// The first registration of an id wins; later ones return its handle.
Result<AssetHandle> upload_runtime_mesh(AssetStore& store, GpuContext const& gpu, std::string_view id, MeshData mesh);
Result<AssetHandle> define_material(AssetStore& store, GpuContext const& gpu, std::string_view id,
    assetfmt::MaterialDef const& def);
// The render handle of (mesh, materials); the first interning of a pair wins.
AssetHandle intern_mesh_material_set(AssetStore& store, AssetHandle mesh, std::vector<AssetHandle> materials);
// The hull part's render set with the variant's material in place of its
// first; none while pending, without a hull part or without that variant.
std::optional<AssetHandle> request_prefab_variant(AssetStore& store, AssetHandle prefab, std::string_view variant);

} // namespace tervanix::engine
