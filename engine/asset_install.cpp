// Installation: the loader's results turned into loaded entries of the store,
// once a frame, with bundle textures registered under the upload budget.

#include "engine/assets.h"

#include "common/logging.h"
#include "engine/gpu.h"
#include "engine/gpu_records.h"

#include <fmt/format.h>

#include <cstring>

namespace tervanix::engine {

using assetfmt::BlendMode;

namespace {

void log_failure(std::string const& message) { TLOG_ERROR("engine::assets", "{}", message); }

// A kind's failure: logged, counted and, for prefabs and environments, kept
// under the handle for the game to show.
void record_failure(AssetStore& store, std::string const& log_line, std::unordered_map<AssetHandle, std::string>* errors,
    IdMap<AssetHandle> const& ids, std::string const& id, Error const& error)
{
    // Each failure is logged and counted. The ids map is read only when an errors map is given, so
    // callers without one may pass an empty map and an empty id.
    log_failure(log_line);
    ++store.failed;
    if (errors) {
        // The lookup does not add the id, so a failure under an unknown id leaves its log line and
        // the count but no stored message. A second failure under the same handle replaces the
        // first message.
        if (auto found = ids.find(id); found != ids.end())
            (*errors)[found->second] = fmt::format("{}: {}", id, error.one_line());
    }
}

// A load counts as in flight until it is installed or has failed, not merely until its result
// arrives. Every path that ends one must come through here once: a missed call keeps the count
// above zero for good. At zero the count stays put instead of going below.
void settle_in_flight(AssetStore& store)
{
    if (store.in_flight > 0)
        --store.in_flight;
}

// Looks up without creating, unlike find_or_create. An id that has no handle yet is an error here,
// so anything a caller has just registered must be in the map before it asks.
Result<AssetHandle> handle_of(IdMap<AssetHandle> const& ids, std::string const& id)
{
    if (auto found = ids.find(id); found != ids.end())
        return found->second;
    return make_error(fmt::format("no entry found for key {}", id));
}

glm::mat4 to_glm(Mat4 const& m)
{
    glm::mat4 out;
    // glm keeps a matrix as four columns one after another, so the 16 floats are taken over in
    // that order, without transposing.
    std::memcpy(&out[0][0], m.data(), sizeof(float) * 16);
    return out;
}

// Model-space bind transforms of a skeleton's rest pose; parents come before
// their children.
std::vector<glm::mat4> rest_pose_globals(SkeletonData const& skeleton)
{
    std::vector<glm::mat4> globals;
    globals.reserve(skeleton.bones.size());
    for (auto const& bone : skeleton.bones) {
        glm::mat4 const local = to_glm(bone_transform_matrix(bone.local_bind));
        // A parent's matrix is used only if it is already in the list. For bone 2 with parent 0
        // the list holds two matrices and the result is globals[0] * local; with parent 5 the
        // index is out of reach and the bone is treated as a root.
        globals.push_back(bone.parent && *bone.parent < globals.size() ? globals[*bone.parent] * local : local);
    }
    return globals;
}

// Passes the rest pose's global matrices on together with the inverse bind matrices. Both lists
// follow the order of skeleton.bones, so one index means the same bone in both.
std::vector<glm::mat4> rest_palette(SkeletonData const& skeleton)
{
    std::vector<SkeletonJoint> joints;
    joints.reserve(skeleton.bones.size());
    for (auto const& bone : skeleton.bones)
        joints.push_back({ to_glm(bone.inverse_bind) });
    return collect_palette_matrices(rest_pose_globals(skeleton), joints);
}

// ---- settling results ------------------------------------------------------

Result<void> install_environment(AssetStore& store, GpuContext const& gpu, EnvironmentBundle const& bundle)
{
    // The handle is resolved first, so an id without one fails before anything is uploaded.
    AssetHandle const handle = TRY(handle_of(store.environment_ids, bundle.id));
    EnvironmentAsset environment;
    environment.skybox = TRY(upload_texture(gpu, "skybox", bundle.skybox));
    environment.irradiance = TRY(upload_texture(gpu, "irradiance", bundle.irradiance));
    environment.specular = TRY(upload_texture(gpu, "specular", bundle.specular));
    environment.brdf_lut = TRY(upload_texture(gpu, "brdf_lut", bundle.brdf_lut));
    environment.specular_mip_count = environment.specular.mip_count;
    // The asset is built in a local and moved in after all four uploads have succeeded. A failure
    // part way leaves the store's entry as it was.
    store.environments.at(handle) = std::move(environment);
    return {};
}

// Environments are uploaded as soon as their result is settled. They do not pass through the
// queues, so their textures are not charged to the frame's upload budget.
void settle_environment(AssetStore& store, GpuContext const& gpu, std::string const& id,
    Result<EnvironmentBundle> const& loaded)
{
    // A load error is carried over into the Result<void>, so failed loads and failed installations
    // share the one report below.
    Result<void> installed = loaded ? install_environment(store, gpu, *loaded) : std::unexpected(loaded.error());
    if (!installed) {
        auto const& error = installed.error();
        record_failure(store, fmt::format("environment {}: {}", id, error.one_line()), &store.environment_errors,
            store.environment_ids, id, error);
    }
    settle_in_flight(store);
}

// For records that need no GPU work: they are installed at once through the given function and do
// not wait in a queue. The in-flight count drops whether the load failed, the installation failed
// or both succeeded.
template<typename Record>
void settle_paired(AssetStore& store, std::string const& id, Result<Record> loaded, std::string_view kind,
    Result<AssetHandle> (*install)(AssetStore&, std::string_view, Record))
{
    if (!loaded)
        record_failure(store, fmt::format("{} {}: {}", kind, id, loaded.error().one_line()), nullptr, {}, id, loaded.error());
    else if (auto installed = install(store, id, std::move(*loaded)); !installed) {
        // A skeleton's own installation names its id; a clip's or mask's may
        // have failed on the skeleton that came with it.
        std::string const subject = std::is_same_v<Record, SkeletonData> ? fmt::format("{} {}", kind, id) : std::string(kind);
        record_failure(store, fmt::format("{}: {}", subject, installed.error().one_line()), nullptr, {}, id, installed.error());
    }
    settle_in_flight(store);
}

Result<AssetHandle> install_animation_bundle(AssetStore& store, std::string_view id, AnimationBundle bundle)
{
    // The id is copied because install_skeleton takes it as a view while the skeleton itself is
    // moved away. A view into bundle.skeleton.id would point at a moved-from string.
    std::string const skeleton_id = bundle.skeleton.id;
    // The skeleton goes in before the clip because install_animation checks a clip against its
    // skeleton only when the store already holds it. If the clip then fails, the skeleton stays
    // installed.
    TRY(install_skeleton(store, skeleton_id, std::move(bundle.skeleton)));
    return install_animation(store, id, std::move(bundle.clip));
}

Result<AssetHandle> install_bone_mask_bundle(AssetStore& store, std::string_view id, BoneMaskBundle bundle)
{
    std::string const skeleton_id = bundle.skeleton.id;
    // Same order as for animations: the mask can be checked against its skeleton only once that is
    // in the store.
    TRY(install_skeleton(store, skeleton_id, std::move(bundle.skeleton)));
    return install_bone_mask(store, id, std::move(bundle.mask));
}

// A successful load is only moved to the back of its queue here, and the in-flight count is left
// for work_through or the settle function it calls. A failed load ends here and is counted off at
// once.
template<typename Bundle>
void queue_or_fail(AssetStore& store, std::deque<QueuedBundle<Bundle>>& queue, std::string const& id,
    Result<Bundle> loaded, std::string_view kind, std::unordered_map<AssetHandle, std::string>* errors,
    IdMap<AssetHandle> const& ids)
{
    if (loaded) {
        queue.push_back({ std::move(*loaded), 0 }); // in flight until installed
        return;
    }
    record_failure(store, fmt::format("{} {}: {}", kind, id, loaded.error().one_line()), errors, ids, id, loaded.error());
    settle_in_flight(store);
}

} // namespace

void settle_load_result(AssetStore& store, GpuContext const& gpu, LoadResult result)
{
    // This reference stays valid through the switch, since the cases move from result.outcome and
    // leave result.id alone.
    std::string const& id = result.id;
    // Each case takes the outcome by position, from 0 for Prefab to 7 for Audio. The positions
    // must stay in step with the kinds when a kind is added or moved.
    switch (result.kind()) {
    case LoadKind::Prefab:
        queue_or_fail(store, store.pending_prefabs, id, std::get<0>(std::move(result.outcome)), "prefab",
            &store.prefab_errors, store.prefab_ids);
        break;
    case LoadKind::Environment: settle_environment(store, gpu, id, std::get<1>(std::move(result.outcome))); break;
    case LoadKind::SkinnedMesh:
        queue_or_fail(store, store.pending_skinned_meshes, id, std::get<2>(std::move(result.outcome)), "skinned mesh",
            nullptr, store.skinned_mesh_ids);
        break;
    case LoadKind::Skeleton:
        settle_paired<SkeletonData>(store, id, std::get<3>(std::move(result.outcome)), "skeleton", install_skeleton);
        break;
    case LoadKind::Animation:
        settle_paired<AnimationBundle>(store, id, std::get<4>(std::move(result.outcome)), "animation",
            install_animation_bundle);
        break;
    case LoadKind::BoneMask:
        settle_paired<BoneMaskBundle>(store, id, std::get<5>(std::move(result.outcome)), "bone mask",
            install_bone_mask_bundle);
        break;
    case LoadKind::Scene:
        queue_or_fail(store, store.pending_scenes, id, std::get<6>(std::move(result.outcome)), "scene", nullptr,
            store.scene_ids);
        break;
    case LoadKind::Audio: {
        // install_audio returns a plain handle and has no error to report, so audio has its own
        // branch here instead of going through settle_paired.
        auto loaded = std::get<7>(std::move(result.outcome));
        if (loaded)
            install_audio(store, id, std::move(*loaded));
        else
            record_failure(store, fmt::format("audio {}: {}", id, loaded.error().one_line()), nullptr, {}, id, loaded.error());
        settle_in_flight(store);
        break;
    }
    }
}

// ---- the budgeted queues ---------------------------------------------------

namespace {

void settle_prefab_install(AssetStore& store, GpuContext const& gpu, PrefabBundle bundle)
{
    // Copied before the bundle is moved into the installation, because the failure report still
    // needs the id afterwards.
    std::string const id = bundle.id;
    if (auto installed = install_prefab_bundle(store, gpu, std::move(bundle)); !installed) {
        // The prefab stays pending; its message tells the game why.
        record_failure(store, fmt::format("prefab {}: {}", id, installed.error().one_line()), &store.prefab_errors,
            store.prefab_ids, id, installed.error());
    }
    settle_in_flight(store);
}

void settle_skinned_mesh_install(AssetStore& store, GpuContext const& gpu, SkinnedMeshBundle bundle)
{
    if (auto installed = install_skinned_mesh_bundle(store, gpu, std::move(bundle)); !installed)
        record_failure(store, fmt::format("skinned mesh: {}", installed.error().one_line()), nullptr, {}, {}, installed.error());
    settle_in_flight(store);
}

void settle_scene_install(AssetStore& store, GpuContext const& gpu, SceneBundle bundle)
{
    if (auto installed = install_scene_bundle(store, gpu, std::move(bundle)); !installed)
        record_failure(store, fmt::format("scene: {}", installed.error().one_line()), nullptr, {}, {}, installed.error());
    settle_in_flight(store);
}

// Registers the front bundles' textures while budget is left and installs each
// bundle once all of its textures are registered. A texture that fails to
// upload fails its bundle.
template<typename Bundle, typename Install>
void work_through(AssetStore& store, GpuContext const& gpu, std::deque<QueuedBundle<Bundle>>& queue, uint64_t& budget,
    Install install, std::string_view kind)
{
    while (!queue.empty()) {
        auto& front = queue.front();
        auto& textures = front.bundle.textures;
        std::optional<Error> failure;
        // The cursor is kept in the queue entry, so a bundle can spread its textures over several
        // frames. With a budget of 100 and three textures of 60, the first leaves 40, the second
        // still goes up and leaves 0, and the third waits. A bundle with no textures left skips
        // this loop and is installed even at a budget of 0.
        while (front.texture_cursor < textures.size() && budget > 0 && !failure) {
            auto& [texture_id, texture] = textures[front.texture_cursor];
            // Measured before the texture is moved into register_texture.
            uint64_t const size = texture_byte_size(texture);
            // Clamped at 0, as the unsigned subtraction would otherwise wrap round to a huge
            // budget. A texture larger than the whole budget is therefore still uploaded, in one
            // go, and cannot block the queue for ever.
            budget = size >= budget ? 0 : budget - size;
            if (auto registered = register_texture(store, gpu, texture_id, std::move(texture)); !registered)
                failure = std::move(registered).error();
            ++front.texture_cursor;
        }
        if (failure) {
            // Moved out before the pop, which destroys the front element and leaves the references
            // front and textures dangling. The bundle's remaining textures are dropped with it,
            // and the loop goes on to the next bundle with what is left of the budget.
            QueuedBundle<Bundle> failed = std::move(front);
            queue.pop_front();
            std::string const& id = failed.bundle.id;
            bool const is_prefab = std::is_same_v<Bundle, PrefabBundle>;
            // Only prefabs have a message map here. For the other kinds the null pointer keeps
            // record_failure from looking their id up in prefab_ids.
            record_failure(store, fmt::format("{} {}: {}", kind, id, failure->one_line()),
                is_prefab ? &store.prefab_errors : nullptr, store.prefab_ids, id, *failure);
            settle_in_flight(store);
            continue;
        }
        // Without a failure, textures can be left over only when the budget has reached 0.
        // Returning here keeps the queue in order: later bundles do not overtake the front one.
        if (front.texture_cursor < textures.size())
            return; // waits at the front for the next frame's budget
        Bundle bundle = std::move(front.bundle);
        queue.pop_front();
        install(store, gpu, std::move(bundle));
    }
}

} // namespace

void install_queued_bundles(AssetStore& store, GpuContext const& gpu)
{
    // One budget is passed by reference through all three queues, so prefabs are served first and
    // scenes get what the others leave. At 0 the later queues are still visited, and bundles at
    // their front that need no more textures are installed.
    uint64_t budget = k_upload_budget_bytes;
    work_through(store, gpu, store.pending_prefabs, budget, settle_prefab_install, "prefab");
    work_through(store, gpu, store.pending_skinned_meshes, budget, settle_skinned_mesh_install, "skinned mesh");
    work_through(store, gpu, store.pending_scenes, budget, settle_scene_install, "scene");
}

void update_asset_store(AssetStore& store, GpuContext const& gpu)
{
    // All waiting results are taken before any is settled, so one that arrives during settling is
    // left for the next call. Bundles queued by these results can be installed in the same call,
    // as the queues are worked last. They are worked even without a loader.
    std::vector<LoadResult> results;
    if (store.loader) {
        while (auto taken = store.loader->try_receive())
            results.push_back(std::move(*taken));
    }
    for (auto& result : results)
        settle_load_result(store, gpu, std::move(result));
    install_queued_bundles(store, gpu);
}

void wait_for_asset_results(AssetStore const& store, std::chrono::steady_clock::duration limit)
{
    bool const bundles_queued
        = !store.pending_prefabs.empty() || !store.pending_skinned_meshes.empty() || !store.pending_scenes.empty();
    // Queued bundles still count as in flight, but their results have already been received. If
    // the one load in flight is a scene in pending_scenes, the loader may have nothing more to
    // deliver and a wait could last the full limit, while the next update could get on with the
    // scene.
    if (!store.loader || store.in_flight == 0 || bundles_queued)
        return;
    store.loader->wait_for_result(limit);
}

// ---- registering and installing --------------------------------------------

namespace {

// The entry under `id`, appended empty when the id is new.
template<typename Table>
AssetHandle find_or_create(IdMap<AssetHandle>& ids, Table& table, std::string_view id)
{
    // A new id gets the table's current size as its handle, and the append below makes that index
    // valid: with three entries the handle is 3. This holds only while ids and table grow
    // together. An entry may thus exist and still be empty, which callers test for.
    auto [found, inserted] = ids.try_emplace(std::string(id), AssetHandle(table.size()));
    if (inserted)
        table.emplace_back();
    return found->second;
}

} // namespace

Result<AssetHandle> install_skeleton(AssetStore& store, std::string_view id, SkeletonData skeleton)
{
    // Validation and the id check come before find_or_create, so a rejected skeleton leaves no
    // empty entry behind.
    TRY(validate_skeleton(skeleton));
    if (skeleton.id != id)
        return make_error(fmt::format("skeleton id {} does not match {}", skeleton.id, id));
    AssetHandle const handle = find_or_create(store.skeleton_ids, store.skeletons, id);
    auto& entry = store.skeletons[handle];
    // Installing the same skeleton again is normal, since clips, masks and skinned meshes each
    // bring their own copy. Equal data yields the existing handle and keeps the first object;
    // different data is refused and the first one stays.
    if (!entry)
        entry = std::make_shared<SkeletonData const>(std::move(skeleton));
    else if (!(*entry == skeleton))
        return make_error(fmt::format("skeleton {} was loaded with different data", id));
    return handle;
}

namespace {

// The skeleton a record names, when the store holds it loaded.
std::shared_ptr<SkeletonData const> loaded_skeleton(AssetStore const& store, std::string const& id)
{
    // The result is null both for an unknown id and for an entry that exists but has not been
    // filled.
    if (auto found = store.skeleton_ids.find(id); found != store.skeleton_ids.end())
        return store.skeletons[found->second];
    return nullptr;
}

// Applies install_skeleton's rule for repeated ids to clips and masks: the first record stays, an
// equal one returns its handle and a different one is an error.
template<typename Record>
Result<AssetHandle> store_shared(IdMap<AssetHandle>& ids, std::vector<std::shared_ptr<Record const>>& table,
    std::string_view id, Record record, std::string_view kind)
{
    AssetHandle const handle = find_or_create(ids, table, id);
    auto& entry = table[handle];
    if (!entry)
        entry = std::make_shared<Record const>(std::move(record));
    else if (!(*entry == record))
        return make_error(fmt::format("{} {} was loaded with different data", kind, id));
    return handle;
}

} // namespace

Result<AssetHandle> install_animation(AssetStore& store, std::string_view id, AnimationData clip)
{
    TRY(validate_animation(clip));
    // If the store does not hold the skeleton, the clip is stored after its own validation alone.
    // Callers that want the two compared must install the skeleton first.
    if (auto skeleton = loaded_skeleton(store, clip.skeleton))
        TRY(check_animation_skeleton(clip, *skeleton));
    return store_shared(store.animation_ids, store.animations, id, std::move(clip), "animation");
}

Result<AssetHandle> install_bone_mask(AssetStore& store, std::string_view id, BoneMaskData mask)
{
    TRY(validate_bone_mask(mask));
    if (auto skeleton = loaded_skeleton(store, mask.skeleton))
        TRY(check_bone_mask_skeleton(mask, *skeleton));
    return store_shared(store.bone_mask_ids, store.bone_masks, id, std::move(mask), "bone mask");
}

Result<AssetHandle> install_skinned_mesh(AssetStore& store, GpuContext const& gpu, std::string_view id,
    SkinnedMeshData const& mesh, std::vector<AssetHandle> slot_materials, AssetHandle skeleton_handle)
{
    // A mesh already loaded under this id is returned before any check or upload. The mesh,
    // materials and skeleton passed in are then ignored, not compared.
    if (auto found = store.skinned_mesh_ids.find(std::string(id));
        found != store.skinned_mesh_ids.end() && store.skinned_meshes[found->second])
        return found->second;
    auto const skeleton = store.skeletons.at(skeleton_handle);
    if (!skeleton)
        return make_error("skinned mesh skeleton is not loaded");
    TRY(check_skinned_mesh_skeleton(mesh, *skeleton));
    // Checked before the upload: with two slot materials, slots 0 and 1 are valid and a submesh in
    // slot 2 fails the mesh.
    for (auto const& submesh : mesh.submeshes) {
        if (submesh.material_slot >= slot_materials.size())
            return make_error(fmt::format("skinned mesh {} does not have every material slot", id));
    }
    SkinnedMeshAsset asset;
    asset.rest_palette = rest_palette(*skeleton);
    asset.mesh = TRY(upload_skinned_mesh_buffers(gpu, id, mesh));
    // The material of slot 0 decides the blend mode of the whole mesh. It must be read before the
    // next line moves slot_materials away.
    asset.blend = slot_materials.empty() ? BlendMode::Opaque : store.materials.at(slot_materials.front()).blend;
    asset.slot_materials = std::move(slot_materials);
    asset.skeleton = skeleton_handle;
    // The id is entered only after the upload has succeeded, so a failed installation does not
    // leave an empty entry.
    AssetHandle const handle = find_or_create(store.skinned_mesh_ids, store.skinned_meshes, id);
    if (!store.skinned_meshes[handle])
        store.skinned_meshes[handle] = std::move(asset);
    return handle;
}

// The first sound under an id stays. A later one is dropped without comparison and without an
// error, unlike clips and masks.
AssetHandle install_audio(AssetStore& store, std::string_view id, SoundData sound)
{
    AssetHandle const handle = find_or_create(store.sound_ids, store.sounds, id);
    if (!store.sounds[handle])
        store.sounds[handle] = std::move(sound);
    return handle;
}

// ---- bundles ---------------------------------------------------------------

namespace {

// Must run before a bundle's parts or instances are resolved, since those look up meshes and
// materials by id in the store. work_through has registered the bundle's textures by then, so its
// materials can use them in place of defaults. The mesh data is moved out of the bundle.
template<typename Bundle>
Result<void> register_meshes_and_materials(AssetStore& store, GpuContext const& gpu, Bundle& bundle)
{
    for (auto& [mesh_id, mesh] : bundle.meshes)
        TRY(upload_runtime_mesh(store, gpu, mesh_id, std::move(mesh)));
    for (auto const& [material_id, def] : bundle.materials)
        TRY(define_material(store, gpu, material_id, def));
    return {};
}

glm::mat4 scene_matrix(assetfmt::SceneTransform const& transform) { return transform.to_mat4(); }

} // namespace

Result<void> install_prefab_bundle(AssetStore& store, GpuContext const& gpu, PrefabBundle bundle)
{
    TRY(register_meshes_and_materials(store, gpu, bundle));
    PrefabAsset prefab;
    prefab.id = bundle.id;
    prefab.radius = bundle.def.radius;
    for (auto const& part : bundle.def.parts) {
        AssetHandle const mesh = TRY(handle_of(store.mesh_ids, part.mesh));
        std::vector<AssetHandle> materials;
        materials.reserve(part.materials.size());
        for (auto const& material : part.materials)
            materials.push_back(TRY(handle_of(store.material_ids, material)));
        prefab.parts.push_back({ assetfmt::part_transform_matrix(part.transform),
            intern_mesh_material_set(store, mesh, std::move(materials)), part.role });
    }
    for (auto const& [name, material] : bundle.def.variants)
        prefab.variants.emplace(name, TRY(handle_of(store.material_ids, material)));
    prefab.hull_part = bundle.def.hull_part_index();
    // The prefab's id must already have a handle, as this function does not create one. The entry
    // is replaced in one step at the end, so a part or variant naming something unknown leaves it
    // untouched, though meshes and materials registered above remain.
    AssetHandle const handle = TRY(handle_of(store.prefab_ids, bundle.id));
    store.prefabs.at(handle) = std::move(prefab);
    return {};
}

Result<void> install_skinned_mesh_bundle(AssetStore& store, GpuContext const& gpu, SkinnedMeshBundle bundle)
{
    std::string const skeleton_id = bundle.skeleton.id;
    AssetHandle const skeleton = TRY(install_skeleton(store, skeleton_id, std::move(bundle.skeleton)));
    for (auto const& [material_id, def] : bundle.materials)
        TRY(define_material(store, gpu, material_id, def));
    size_t const slots = material_slot_count(bundle.mesh.submeshes, bundle.mesh.slot_names);
    std::vector<AssetHandle> slot_materials;
    slot_materials.reserve(slots);
    for (size_t k = 0; k < slots; ++k) {
        // A skinned mesh's materials are found by ids built from the bundle's id and the slot
        // index. Every slot up to the count needs one, even if no submesh draws with it.
        std::string const material_id = default_slot_material(bundle.id, k);
        auto found = store.material_ids.find(material_id);
        if (found == store.material_ids.end())
            return make_error(fmt::format("skinned mesh material {} is not loaded", material_id));
        slot_materials.push_back(found->second);
    }
    TRY(install_skinned_mesh(store, gpu, bundle.id, bundle.mesh, std::move(slot_materials), skeleton));
    return {};
}

Result<void> install_scene_bundle(AssetStore& store, GpuContext const& gpu, SceneBundle bundle)
{
    // A mutable reference, so that the lights and the content hash can be moved out at the end.
    auto& def = bundle.def;
    if (def.id != bundle.id)
        return make_error("scene bundle id mismatch");
    TRY(register_meshes_and_materials(store, gpu, bundle));

    SceneAsset scene;
    scene.id = bundle.id;
    for (auto const& instance : def.instances) {
        auto found_mesh = store.mesh_ids.find(instance.mesh);
        if (found_mesh == store.mesh_ids.end())
            return make_error(fmt::format("scene mesh {} is not loaded", instance.mesh));
        AssetHandle const mesh = found_mesh->second;
        // The same slot count as the loader's, so every slot default it
        // brought is used and none it skipped is needed.
        size_t const slots = store.meshes[mesh].slot_count;
        std::vector<AssetHandle> materials;
        materials.reserve(slots);
        for (size_t k = 0; k < slots; ++k) {
            // An instance may override single slots. With three slots and a list holding one
            // material and one empty entry, slot 0 takes the listed material, slot 1 the mesh's
            // default because its entry is empty, and slot 2 the default because the list has
            // ended. Entries beyond the slot count are ignored.
            std::string const material_id = k < instance.materials.size() && instance.materials[k]
                ? *instance.materials[k]
                : default_slot_material(instance.mesh, k);
            auto found = store.material_ids.find(material_id);
            if (found == store.material_ids.end())
                return make_error(fmt::format("scene material {} is not loaded", material_id));
            materials.push_back(found->second);
        }
        scene.items.push_back({ instance.actor, instance.component, scene_matrix(instance.transform),
            instance.source_instance, intern_mesh_material_set(store, mesh, std::move(materials)) });
    }
    for (auto const& decal : def.decals) {
        // A decal without a material is left out of the scene; one naming an unknown material
        // fails the whole scene.
        if (!decal.material)
            continue;
        auto found = store.material_ids.find(*decal.material);
        if (found == store.material_ids.end())
            return make_error(fmt::format("scene decal material {} is not loaded", *decal.material));
        // The size becomes a scale matrix on the right of the product, so it acts before the
        // decal's own transform. With size 2, 3, 1 the local point (1, 1, 1) becomes (2, 3, 1) and
        // is then placed in the scene.
        glm::mat4 const scale = glm::mat4(glm::vec4(decal.size[0], 0, 0, 0), glm::vec4(0, decal.size[1], 0, 0),
            glm::vec4(0, 0, decal.size[2], 0), glm::vec4(0, 0, 0, 1));
        scene.decals.push_back({ decal.actor, decal.component, scene_matrix(decal.transform) * scale, found->second });
    }
    AssetHandle const handle = TRY(handle_of(store.scene_ids, bundle.id));
    scene.lights = std::move(def.lights);
    scene.content_hash = std::move(def.content_hash);
    // The finished scene replaces the entry in one move, so an error in any instance or decal
    // above leaves the old entry in place.
    store.scenes.at(handle) = std::move(scene);
    return {};
}

} // namespace tervanix::engine
