/*
 * Turns an asset request into a bundle of decoded records on a thread of its own. spawn_loader
 * ties two channels to that thread: serve_requests takes a LoadRequest from one, run_load_job
 * picks the job by kind, and the LoadResult goes out on the other. A job reads its main asset
 * first, because that names the meshes, materials, textures or skeleton to read next, and some
 * jobs keep a set of seen keys so that a shared dependency is loaded once. Errors climb through
 * TRY as Result values, and exceptions are turned into the same form before they reach the loop.
 */
#include "engine/asset_loader.h"

#include "platform/os/thread_name.h"
#include "station_exterior/recipe.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <set>
#include <system_error>

namespace tervanix::engine {

using assetfmt::AssetKind;
using assetfmt::MaterialDef;

// The prefix keeps the three id spaces apart inside one IdSet: a mesh and a material both called
// "crate" give "mesh:crate" and "material:crate". The store builds its known set with these same
// functions, so the jobs' lookups match.
std::string mesh_key(std::string_view id) { return fmt::format("mesh:{}", id); }
std::string material_key(std::string_view id) { return fmt::format("material:{}", id); }
std::string texture_key(std::string_view id) { return fmt::format("texture:{}", id); }

std::string_view load_kind_text(LoadKind kind)
{
    switch (kind) {
    case LoadKind::Prefab: return "prefab";
    case LoadKind::Environment: return "environment";
    case LoadKind::SkinnedMesh: return "skinned mesh";
    case LoadKind::Skeleton: return "skeleton";
    case LoadKind::Animation: return "animation";
    case LoadKind::BoneMask: return "bone mask";
    case LoadKind::Scene: return "scene";
    case LoadKind::Audio: return "audio";
    }
    return "asset";
}

// Has to agree with run_job_of_kind, which hands request.known to these three jobs. A kind left
// out here would get an empty set, and its job would read again what the store already holds.
bool load_kind_takes_known(LoadKind kind)
{
    return kind == LoadKind::Prefab || kind == LoadKind::SkinnedMesh || kind == LoadKind::Scene;
}

// ---- shared rules ----------------------------------------------------------

Result<path> resolve_asset(path const& root, Manifest const& manifest, AssetKind kind, std::string_view id)
{
    auto const* entry = manifest.get(kind, id);
    if (!entry)
        return make_error(fmt::format("{} {} is not in the manifest", assetfmt::asset_kind_name(kind), id));
    return assetfmt::asset_file_path(root, *entry);
}

// A submesh may use a slot without a name, and a name may exist for a slot no submesh uses, so
// both count. With submesh slots 0 and 3 and two names, used ends at 4 and the result is max(4, 2)
// = 4.
size_t material_slot_count(std::vector<Submesh> const& submeshes, std::vector<std::string> const& slot_names)
{
    size_t used = 0;
    for (auto const& submesh : submeshes)
        used = std::max(used, size_t(submesh.material_slot) + 1);
    return std::max(used, slot_names.size());
}

std::string default_slot_material(std::string_view mesh_id, size_t slot) { return fmt::format("{}/slot{}", mesh_id, slot); }

namespace {

// Inserts the key; true when it was new (the dependency must be loaded).
bool first_sight(IdSet& seen, std::string key) { return seen.insert(std::move(key)).second; }

// The materials and textures a job has taken up so far.
struct DependencyLists {
    Loaded<MaterialDef>& materials;
    Loaded<TextureData>& textures;
};

// Reads a material the job has not seen, after the textures it names (in the
// order base colour, metallic-roughness, normal, emissive) that it has not
// seen either.
Result<void> take_up_material(path const& root, Manifest const& manifest, std::string const& id, IdSet& seen,
    DependencyLists lists)
{
    // The key is entered before the file is read. After a failed read it stays behind, which has
    // no effect because the whole job fails and its set goes with it.
    if (!first_sight(seen, material_key(id)))
        return {};
    MaterialDef def = TRY(assetfmt::load_material_def(TRY(resolve_asset(root, manifest, AssetKind::Material, id))));
    for (auto const* texture : { &def.base_color, &def.metallic_roughness, &def.normal, &def.emissive }) {
        // An unset texture has no file to read. Repeats within one material are caught too: if
        // base_color and emissive both name "panel", the first pass reads it and the fourth skips
        // it.
        if (!*texture || !first_sight(seen, texture_key(**texture)))
            continue;
        TextureData data = TRY(load_texture_file(TRY(resolve_asset(root, manifest, AssetKind::Texture, **texture))));
        lists.textures.emplace_back(**texture, std::move(data));
    }
    lists.materials.emplace_back(id, std::move(def));
    return {};
}

Result<assetfmt::PrefabDef> prefab_description(path const& root, Manifest const& manifest, std::string_view id)
{
    // Three outcomes: a malformed recipe id fails here, a recipe id gives a value, and an ordinary
    // id gives an empty one and falls through to the prefab file.
    auto recipe = TRY(station_exterior::Recipe::parse_asset_id(id));
    if (recipe) {
        // Procedural stations are grown in memory from their recipe, never
        // read from a prefab file. Its content identity is computed first, so
        // a station is never built while a kit mesh or material is missing
        // from the manifest or recorded with a malformed hash.
        TRY(station_exterior::content_hash(*recipe, manifest));
        return station_exterior::prefab(*recipe);
    }
    return assetfmt::load_prefab_def(TRY(resolve_asset(root, manifest, AssetKind::Prefab, id)));
}

} // namespace

// ---- prefabs, scenes and skinned meshes ------------------------------------

Result<PrefabBundle> load_prefab_job(path const& root, Manifest const& manifest, std::string_view id, IdSet const& known)
{
    PrefabBundle bundle;
    bundle.id = std::string(id);
    bundle.def = TRY(prefab_description(root, manifest, id));
    IdSet seen = known;

    // Pointers into bundle.def, valid because def is not changed while the list is in use. Part
    // materials go in ahead of variant materials, which fixes the order of the bundle.
    std::vector<std::string const*> material_list;
    for (auto const& part : bundle.def.parts)
        for (auto const& material : part.materials)
            material_list.push_back(&material);
    for (auto const& [name, material] : bundle.def.variants) // ascending name order
        material_list.push_back(&material);

    for (auto const& part : bundle.def.parts) {
        if (!first_sight(seen, mesh_key(part.mesh)))
            continue;
        MeshData mesh = TRY(load_mesh_file(TRY(resolve_asset(root, manifest, AssetKind::Mesh, part.mesh))));
        bundle.meshes.emplace_back(part.mesh, std::move(mesh));
    }
    for (auto const* material : material_list)
        TRY(take_up_material(root, manifest, *material, seen, { bundle.materials, bundle.textures }));
    return bundle;
}

Result<SceneBundle> load_scene_job(path const& root, Manifest const& manifest, std::string_view id, IdSet const& known)
{
    SceneBundle bundle;
    bundle.id = std::string(id);
    bundle.def = TRY(assetfmt::load_scene_def(TRY(resolve_asset(root, manifest, AssetKind::Scene, id))));

    // Sets drop duplicates and sort, so many instances of one mesh cost one read and the ids are
    // taken in ascending order.
    std::set<std::string> mesh_ids;
    for (auto const& instance : bundle.def.instances)
        mesh_ids.insert(instance.mesh);
    std::set<std::string> material_ids;
    for (auto const& named : assetfmt::scene_items_iter(bundle.def))
        material_ids.emplace(named);

    IdSet seen = known;
    for (auto const& mesh_id : mesh_ids) {
        // Read even when the store holds it: its slots name default materials.
        MeshData mesh = TRY(load_mesh_file(TRY(resolve_asset(root, manifest, AssetKind::Mesh, mesh_id))));
        // Counted before the mesh is moved away below. A mesh "crate" with two slots adds
        // "crate/slot0" and "crate/slot1", and each must be in the manifest unless its key is
        // known.
        size_t const slots = material_slot_count(mesh.submeshes, mesh.slot_names);
        for (size_t k = 0; k < slots; ++k)
            material_ids.insert(default_slot_material(mesh_id, k));
        // mesh_ids has no duplicates, so this fails only for a mesh in known, which is dropped
        // once its slots are counted.
        if (first_sight(seen, mesh_key(mesh_id)))
            bundle.meshes.emplace_back(mesh_id, std::move(mesh));
    }
    for (auto const& material : material_ids)
        TRY(take_up_material(root, manifest, material, seen, { bundle.materials, bundle.textures }));
    return bundle;
}

Result<SkinnedMeshBundle> load_skinned_mesh_job(path const& root, Manifest const& manifest, std::string_view id,
    IdSet const& known)
{
    SkinnedMeshBundle bundle;
    bundle.id = std::string(id);
    // The mesh file names its skeleton, so it is read first. The skeleton is read for each
    // request, as known covers no skeletons, and is checked before any work goes into materials.
    bundle.mesh = TRY(load_skinned_mesh_file(TRY(resolve_asset(root, manifest, AssetKind::SkinnedMesh, id))));
    bundle.skeleton = TRY(load_skeleton_job(root, manifest, bundle.mesh.skeleton));
    TRY(check_skinned_mesh_skeleton(bundle.mesh, bundle.skeleton));
    size_t const slots = material_slot_count(bundle.mesh.submeshes, bundle.mesh.slot_names);
    IdSet seen = known;
    for (size_t k = 0; k < slots; ++k)
        TRY(take_up_material(root, manifest, default_slot_material(id, k), seen, { bundle.materials, bundle.textures }));
    return bundle;
}

// ---- skeletal data, audio and environments ---------------------------------

Result<SkeletonData> load_skeleton_job(path const& root, Manifest const& manifest, std::string_view id)
{
    return load_skeleton_file(TRY(resolve_asset(root, manifest, AssetKind::Skeleton, id)));
}

Result<AnimationBundle> load_animation_job(path const& root, Manifest const& manifest, std::string_view id)
{
    AnimationBundle bundle;
    bundle.id = std::string(id);
    // The clip supplies the skeleton id and the check needs both records, so these three steps
    // cannot change places.
    bundle.clip = TRY(load_animation_file(TRY(resolve_asset(root, manifest, AssetKind::Animation, id))));
    bundle.skeleton = TRY(load_skeleton_job(root, manifest, bundle.clip.skeleton));
    TRY(check_animation_skeleton(bundle.clip, bundle.skeleton));
    return bundle;
}

Result<BoneMaskBundle> load_bone_mask_job(path const& root, Manifest const& manifest, std::string_view id)
{
    BoneMaskBundle bundle;
    bundle.id = std::string(id);
    bundle.mask = TRY(load_bone_mask_file(TRY(resolve_asset(root, manifest, AssetKind::BoneMask, id))));
    bundle.skeleton = TRY(load_skeleton_job(root, manifest, bundle.mask.skeleton));
    TRY(check_bone_mask_skeleton(bundle.mask, bundle.skeleton));
    return bundle;
}

namespace {

// The whole file, refused without reading when it is larger than `limit`
// bytes, and refused again if it has grown past the limit since.
Result<std::vector<uint8_t>> read_file_up_to(path const& file, uint64_t limit)
{
    std::error_code error;
    uint64_t const size = std::filesystem::file_size(file, error);
    if (error)
        return make_error(error.message());
    // The limit itself is accepted: with k_max_audio_file_bytes, a file of 67108864 bytes passes
    // and one byte more is refused before a buffer is allocated.
    if (size > limit)
        return make_error(fmt::format("audio file of {} bytes is larger than the limit of {} bytes", size, limit));
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return make_error(std::error_code(errno, std::generic_category()).message());
    std::vector<uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    // A short read would leave a zero-filled tail in the buffer, so it is an error rather than
    // data for the decoder. An empty file passes with a count of 0.
    if (in.gcount() != std::streamsize(size))
        return make_error("the file changed while it was read");
    if (in.peek() != std::ifstream::traits_type::eof())
        return make_error(fmt::format("audio file grew past the limit of {} bytes while it was read", limit));
    return bytes;
}

} // namespace

Result<SoundData> load_audio_job(path const& root, Manifest const& manifest, std::string_view id)
{
    path const file = TRY(resolve_asset(root, manifest, AssetKind::Audio, id));
    auto bytes = TRY(read_audio_file(read_file_up_to(file, k_max_audio_file_bytes), file));
    return with_context(decode_wav(bytes), fmt::format("decoding Audio {}", id));
}

Result<TextureData> load_cubemap_file(std::string_view environment_id, path const& root, Manifest const& manifest,
    std::string_view suffix)
{
    // An empty suffix must not leave a trailing slash in the manifest id: "dusk" alone stays
    // "dusk", and with "specular" it becomes "dusk/specular".
    std::string const id = suffix.empty() ? std::string(environment_id) : fmt::format("{}/{}", environment_id, suffix);
    return load_texture_file(TRY(resolve_asset(root, manifest, AssetKind::Cubemap, id)));
}

Result<EnvironmentBundle> load_environment_job(path const& root, Manifest const& manifest, std::string_view id)
{
    EnvironmentBundle bundle;
    bundle.id = std::string(id);
    // All four textures are required: the first that fails ends the job. The last has a fixed id,
    // so environments share that file.
    bundle.skybox = TRY(load_cubemap_file(id, root, manifest));
    bundle.irradiance = TRY(load_cubemap_file(id, root, manifest, "irradiance"));
    bundle.specular = TRY(load_cubemap_file(id, root, manifest, "specular"));
    bundle.brdf_lut = TRY(load_texture_file(TRY(resolve_asset(root, manifest, AssetKind::Lut, "brdf_lut"))));
    return bundle;
}

// ---- the loop --------------------------------------------------------------

namespace {

// The index is explicit because an unexpected Error could convert to any of the variant's Result
// types, which would make a plain conversion ambiguous.
template<size_t Index>
LoadOutcome failed_as(Error error)
{
    return LoadOutcome(std::in_place_index<Index>, std::unexpected(std::move(error)));
}

// LoadResult::kind() reads the kind back from the variant index, so a failure must sit in the
// alternative of its own kind. A failed Scene goes to index 6, its position in LoadKind counted
// from Prefab = 0.
LoadOutcome failed_outcome(LoadKind kind, Error error)
{
    switch (kind) {
    case LoadKind::Prefab: return failed_as<0>(std::move(error));
    case LoadKind::Environment: return failed_as<1>(std::move(error));
    case LoadKind::SkinnedMesh: return failed_as<2>(std::move(error));
    case LoadKind::Skeleton: return failed_as<3>(std::move(error));
    case LoadKind::Animation: return failed_as<4>(std::move(error));
    case LoadKind::BoneMask: return failed_as<5>(std::move(error));
    case LoadKind::Scene: return failed_as<6>(std::move(error));
    case LoadKind::Audio: return failed_as<7>(std::move(error));
    }
    return failed_as<0>(std::move(error));
}

// Each job returns a different Result type, and that type selects the alternative when the value
// converts. Index and kind agree as long as LoadOutcome lists its types in LoadKind order.
LoadOutcome run_job_of_kind(path const& root, Manifest const& manifest, LoadRequest const& request)
{
    auto const& id = request.id;
    switch (request.kind) {
    case LoadKind::Prefab: return load_prefab_job(root, manifest, id, request.known);
    case LoadKind::Environment: return load_environment_job(root, manifest, id);
    case LoadKind::SkinnedMesh: return load_skinned_mesh_job(root, manifest, id, request.known);
    case LoadKind::Skeleton: return load_skeleton_job(root, manifest, id);
    case LoadKind::Animation: return load_animation_job(root, manifest, id);
    case LoadKind::BoneMask: return load_bone_mask_job(root, manifest, id);
    case LoadKind::Scene: return load_scene_job(root, manifest, id, request.known);
    case LoadKind::Audio: return load_audio_job(root, manifest, id);
    }
    return failed_outcome(request.kind, Error::msg("unknown load request"));
}

// Works on a reference, so the state must outlive the coroutine; asset_loader_main ensures this by
// owning it across run().
asio::awaitable<void> serve_requests(LoaderState& state)
{
    for (;;) {
        std::optional<LoadRequest> request = co_await state.requests.receive();
        if (!request)
            co_return; // the store is gone and nothing is queued
        // The job runs to its end without suspending, which is why requests are handled one after
        // another. A failure is part of the outcome, so it is sent like a success and the loop
        // goes on.
        LoadResult result { request->id, run_load_job(state.assets_root, state.manifest, *request) };
        if (!state.results.try_send(std::move(result)))
            co_return; // nobody takes results any more
    }
}

} // namespace

LoadOutcome run_load_job(path const& root, Manifest const& manifest, LoadRequest const& request)
{
    // An exception leaving this function would end serve_requests and with it the handling of
    // later requests. Caught here, it costs one request.
    try {
        return run_job_of_kind(root, manifest, request);
    } catch (std::exception const& failure) {
        return failed_outcome(request.kind, Error::msg(fmt::format("loader job failed: {}", failure.what())));
    } catch (...) {
        return failed_outcome(request.kind, Error::msg("loader job failed"));
    }
}

void asset_loader_main(LoaderState state)
{
    asio::io_context context;
    asio::co_spawn(context, serve_requests(state), asio::detached);
    context.run();
}

AssetLoader::AssetLoader(Sender<LoadRequest> requests, Receiver<LoadResult> results, std::thread thread)
    : m_requests(std::move(requests))
    , m_results(std::move(results))
    , m_thread(std::move(thread))
{
}

AssetLoader::~AssetLoader()
{
    // Both ends go before the join. With the request channel open the thread would wait in
    // receive() and the join would hang; with the result channel open it would first work through
    // everything still queued.
    m_requests = Sender<LoadRequest> {};
    m_results = Receiver<LoadResult> {};
    if (m_thread.joinable())
        m_thread.join();
}

void AssetLoader::wait_for_result(std::chrono::steady_clock::duration limit)
{
    // The channel's waits are coroutines: a private io_context on this thread
    // runs the first of "a result is queued" and "the limit has passed", and
    // the thread sleeps in between.
    asio::io_context waiting;
    // Nothing tells the caller which wait ended first; it finds out with try_receive.
    std::vector<asio::awaitable<void>> waits;
    waits.push_back(m_results.wait_ready());
    waits.push_back(sleep_for(limit));
    asio::co_spawn(waiting, wait_any(std::move(waits)), asio::detached);
    waiting.run();
}

// True means queued, not loaded. The channel made by spawn_loader is unbounded, so a slow loader
// does not make this fail.
bool AssetLoader::send(LoadRequest request) { return m_requests.try_send(std::move(request)).has_value(); }

Result<std::unique_ptr<AssetLoader>> spawn_loader(path assets_root, Manifest manifest)
{
    auto [request_sender, request_receiver] = make_unbounded_channel<LoadRequest>();
    auto [result_sender, result_receiver] = make_unbounded_channel<LoadResult>();
    LoaderState state { std::move(result_sender), std::move(request_receiver), std::move(assets_root),
        std::move(manifest) };
    std::thread thread;
    try {
        // The state is moved into the closure and out again, which needs a mutable lambda; the
        // thread then owns its root, manifest and channel ends.
        thread = std::thread([state = std::move(state)]() mutable {
            os::set_current_thread_name("asset-loader");
            asset_loader_main(std::move(state));
        });
    } catch (std::system_error const&) {
        // std::thread throws system_error when no thread can be started. The channel ends still
        // held here close on return.
        return make_error("spawn asset loader");
    }
    return std::make_unique<AssetLoader>(std::move(request_sender), std::move(result_receiver), std::move(thread));
}

} // namespace tervanix::engine
