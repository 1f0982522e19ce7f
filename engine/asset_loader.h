#pragma once
// The asset loader: one background thread, "asset-loader", that reads, decodes
// and cross-checks cooked asset files so that the main thread never touches
// the disk. The asset store sends it one LoadRequest per new asset; the loader
// runs the job of that kind, one at a time in request order, and sends one
// LoadResult back, which the store installs on a later frame.
//
// Every job finds its files through the manifest only (an asset id is never
// turned into a path), skips the meshes, materials and textures whose keys are
// in the request's `known` set, and fails as a whole on its first error.

#include "assetfmt/descriptions.h"
#include "assetfmt/manifest.h"
#include "assetfmt/mesh_file.h"
#include "assetfmt/scene.h"
#include "assetfmt/skeletal.h"
#include "assetfmt/texture_file.h"
#include "common/channel.h"
#include "common/error.h"
#include "engine/audio.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace tervanix::engine {

// Dependency keys: "mesh:{id}", "material:{id}", "texture:{id}".
using IdSet = std::unordered_set<std::string>;

std::string mesh_key(std::string_view id);
std::string material_key(std::string_view id);
std::string texture_key(std::string_view id);

// ---- bundles ---------------------------------------------------------------

template<typename Record>
using Loaded = std::vector<std::pair<std::string, Record>>; // (asset id, decoded record), in bundle order

struct PrefabBundle {
    std::string id;
    assetfmt::PrefabDef def;
    Loaded<MeshData> meshes;                 // first-use order
    Loaded<assetfmt::MaterialDef> materials; // first-use order, each after its textures
    Loaded<TextureData> textures;            // first-use order
};

struct SceneBundle {
    std::string id;
    assetfmt::SceneDef def;
    Loaded<MeshData> meshes;                 // ascending id order
    Loaded<assetfmt::MaterialDef> materials; // ascending id order
    Loaded<TextureData> textures;            // first-use order
};

struct SkinnedMeshBundle {
    std::string id;
    SkinnedMeshData mesh;
    SkeletonData skeleton; // verified against the mesh
    Loaded<assetfmt::MaterialDef> materials; // slot order
    Loaded<TextureData> textures;
};

struct AnimationBundle {
    std::string id;
    AnimationData clip;
    SkeletonData skeleton; // verified against the clip
};

struct BoneMaskBundle {
    std::string id;
    BoneMaskData mask;
    SkeletonData skeleton; // verified against the mask
};

struct EnvironmentBundle {
    std::string id;
    TextureData skybox;     // Cubemap {id}
    TextureData irradiance; // Cubemap {id}/irradiance
    TextureData specular;   // Cubemap {id}/specular
    TextureData brdf_lut;   // Lut brdf_lut
};

// ---- messages --------------------------------------------------------------

// The kinds of request, in tag order.
enum class LoadKind : uint8_t { Prefab, Environment, SkinnedMesh, Skeleton, Animation, BoneMask, Scene, Audio };

// "prefab", "skinned mesh", "bone mask", ...: how messages name a kind.
std::string_view load_kind_text(LoadKind kind);
// Prefab, skinned mesh and scene requests carry a `known` set.
bool load_kind_takes_known(LoadKind kind);

struct LoadRequest {
    LoadKind kind = LoadKind::Prefab;
    std::string id;
    IdSet known; // empty for the kinds that take none
};

// The outcome of a job; the alternative's index is the request's LoadKind.
using LoadOutcome = std::variant<Result<PrefabBundle>, Result<EnvironmentBundle>, Result<SkinnedMeshBundle>,
    Result<SkeletonData>, Result<AnimationBundle>, Result<BoneMaskBundle>, Result<SceneBundle>, Result<SoundData>>;

struct LoadResult {
    std::string id;
    LoadOutcome outcome;

    LoadKind kind() const { return LoadKind(outcome.index()); }
};

// ---- jobs ------------------------------------------------------------------

// Audio files above this size are refused before they are read.
inline constexpr uint64_t k_max_audio_file_bytes = 64ull * 1024 * 1024;

using assetfmt::Manifest;
using std::filesystem::path;

// The file of an asset: "{Kind} {id} is not in the manifest" when absent.
Result<path> resolve_asset(path const& root, Manifest const& manifest, assetfmt::AssetKind kind, std::string_view id);

// The slot count of a mesh: the larger of its slot names and one more than
// its largest submesh slot (0 without either).
size_t material_slot_count(std::vector<Submesh> const& submeshes, std::vector<std::string> const& slot_names);
// "{mesh id}/slot{k}".
std::string default_slot_material(std::string_view mesh_id, size_t slot);

Result<PrefabBundle> load_prefab_job(path const& root, Manifest const& manifest, std::string_view id, IdSet const& known);
Result<SceneBundle> load_scene_job(path const& root, Manifest const& manifest, std::string_view id, IdSet const& known);
Result<SkinnedMeshBundle> load_skinned_mesh_job(path const& root, Manifest const& manifest, std::string_view id,
    IdSet const& known);
Result<SkeletonData> load_skeleton_job(path const& root, Manifest const& manifest, std::string_view id);
Result<AnimationBundle> load_animation_job(path const& root, Manifest const& manifest, std::string_view id);
Result<BoneMaskBundle> load_bone_mask_job(path const& root, Manifest const& manifest, std::string_view id);
Result<SoundData> load_audio_job(path const& root, Manifest const& manifest, std::string_view id);
Result<EnvironmentBundle> load_environment_job(path const& root, Manifest const& manifest, std::string_view id);
// The Cubemap "{environment id}" or "{environment id}/{suffix}".
Result<TextureData> load_cubemap_file(std::string_view environment_id, path const& root, Manifest const& manifest,
    std::string_view suffix = {});

// Runs the job of a request. A job that throws becomes a failed outcome.
LoadOutcome run_load_job(path const& root, Manifest const& manifest, LoadRequest const& request);

// ---- the thread ------------------------------------------------------------

struct LoaderState {
    Sender<LoadResult> results;
    Receiver<LoadRequest> requests;
    path assets_root;
    Manifest manifest;
};

// The loop: takes requests until the request channel is closed and empty,
// or until a result cannot be delivered because the result channel is gone.
void asset_loader_main(LoaderState state);

// The store's ends of the loader's channels, and the thread. Dropping it closes
// both channels and then joins the thread, which finishes at most the one job
// it is running: nothing of the loader outlives the store.
class AssetLoader {
public:
    AssetLoader(Sender<LoadRequest> requests, Receiver<LoadResult> results, std::thread thread);
    ~AssetLoader();
    AssetLoader(AssetLoader const&) = delete;
    AssetLoader& operator=(AssetLoader const&) = delete;

    // False when the loader has ended and the request was not queued.
    bool send(LoadRequest request);
    // The next finished result, without waiting.
    TakeResult<LoadResult> try_receive() { return m_results.try_receive(); }
    // Sleeps until a result is ready or the loader has ended, at most `limit`.
    void wait_for_result(std::chrono::steady_clock::duration limit);

private:
    Sender<LoadRequest> m_requests;
    Receiver<LoadResult> m_results;
    std::thread m_thread;
};

// Starts "asset-loader" over the root and the manifest ("spawn asset loader"
// when the thread cannot be created).
Result<std::unique_ptr<AssetLoader>> spawn_loader(path assets_root, Manifest manifest);

} // namespace tervanix::engine
