/*
 * Gives each asset a handle, its index in one table of the AssetStore, and finds it again by id.
 * request_asset hands out the handle and an empty slot at once, then queues a LoadRequest for the
 * loader, while textures, meshes and materials are appended when their data is at hand.
 * open_asset_store comes first, since it makes the default textures and the material layout that
 * later calls use. Because handles are positions, this code only appends to the tables, and
 * callers must expect an empty slot while a request is pending or after it failed.
 */
#include "engine/assets.h"

#include "common/logging.h"
#include "common/path_text.h"
#include "engine/gpu.h"
#include "station_exterior/recipe.h"

#include <fmt/format.h>
#include <glm/gtc/packing.hpp>

#include <array>
#include <cstring>

namespace tervanix::engine {

size_t RenderSetKeyHash::operator()(RenderSetKey const& key) const
{
    // FNV-1a over the mesh handle and every material handle.
    uint64_t hash = 0xcbf29ce484222325ull;
    // Takes a value one byte at a time, lowest first: 0x0102 goes in as 02, 01, 00, 00, so the
    // hash does not depend on the machine's byte order.
    auto mix = [&](uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 0x100000001b3ull;
        }
    };
    mix(key.mesh);
    mix(uint32_t(key.materials.size()));
    for (AssetHandle material : key.materials)
        mix(material);
    return size_t(hash);
}

// ---- opening ---------------------------------------------------------------

namespace {

// A texture of one texel a layer and one mip level.
TextureData one_texel_texture(TextureKind kind, TextureFormat format, std::vector<uint8_t> texel)
{
    TextureData texture;
    texture.kind = kind;
    texture.format = format;
    texture.width = 1;
    texture.height = 1;
    texture.mip_count = 1;
    // Each layer gets the same texel, so a cube has six equal faces and six entries in levels. The
    // caller's bytes must fit the format: 8 for Rgba16Float, 4 for Rg16Float or Rgba8Unorm.
    texture.layer_count = kind == TextureKind::Cube ? 6 : 1;
    texture.levels.assign(texture.layer_count, texel);
    return texture;
}

// Stores each half float low byte first. 1.0 packs to 0x3C00 and is written as 00, 3C; four
// channels give the 8 bytes of one Rgba16Float texel.
std::vector<uint8_t> half_texel(std::initializer_list<float> channels)
{
    std::vector<uint8_t> bytes;
    for (float channel : channels) {
        uint16_t const half = glm::packHalf1x16(channel);
        bytes.push_back(uint8_t(half & 0xFF));
        bytes.push_back(uint8_t(half >> 8));
    }
    return bytes;
}

Result<void> create_fallback_textures(AssetStore& store, GpuContext const& gpu)
{
    auto& fallback = store.fallback_environment;
    fallback.skybox = TRY(upload_texture(gpu, "fallback sky",
        one_texel_texture(TextureKind::Cube, TextureFormat::Rgba16Float, half_texel({ k_fallback_sky_color.r, k_fallback_sky_color.g, k_fallback_sky_color.b, 1.0f }))));
    fallback.irradiance = TRY(upload_texture(gpu, "fallback irradiance",
        one_texel_texture(TextureKind::Cube, TextureFormat::Rgba16Float, half_texel({ 0.03f, 0.035f, 0.05f, 1.0f }))));
    fallback.specular = TRY(upload_texture(gpu, "fallback specular",
        one_texel_texture(TextureKind::Cube, TextureFormat::Rgba16Float, half_texel({ 0.03f, 0.035f, 0.05f, 1.0f }))));
    fallback.brdf_lut = TRY(upload_texture(gpu, "fallback brdf",
        one_texel_texture(TextureKind::TwoD, TextureFormat::Rg16Float, half_texel({ 1.0f, 0.0f }))));
    fallback.specular_mip_count = 1;
    store.material_layout = create_material_layout(gpu);
    store.default_white = TRY(upload_texture(gpu, "default white",
        one_texel_texture(TextureKind::TwoD, TextureFormat::Rgba8Unorm, { 255, 255, 255, 255 })));
    store.default_normal = TRY(upload_texture(gpu, "default normal",
        one_texel_texture(TextureKind::TwoD, TextureFormat::Rgba8Unorm, { 128, 128, 255, 255 })));
    return {};
}

} // namespace

Result<AssetStore> open_asset_store(GpuContext const& gpu, std::filesystem::path root)
{
    auto manifest = assetfmt::load_manifest(root / "manifest.ron");
    if (!manifest) {
        return std::unexpected(std::move(manifest).error().context(fmt::format(
            "loading {}/manifest.ron — run `cmake --build build/default` to cook the assets", root.string())));
    }
    AssetStore store;
    TRY(with_context(create_fallback_textures(store, gpu), "creating the fallback textures"));
    // Started last, so a failure with the manifest or the textures returns before a thread exists.
    // root and the manifest are given up here, after their last use.
    store.loader = TRY(spawn_loader(std::move(root), std::move(*manifest)));
    return store;
}

// ---- requests --------------------------------------------------------------

IdSet union_known_ids(AssetStore const& store)
{
    // A snapshot taken when the request is made, so the loader thread need not touch the store. It
    // lists what is registered, not what is in flight: two pending prefabs can both bring the same
    // mesh, and register_once keeps the first.
    IdSet known;
    known.reserve(store.mesh_ids.size() + store.material_ids.size() + store.texture_ids.size());
    for (auto const& [id, handle] : store.mesh_ids)
        known.insert(mesh_key(id));
    for (auto const& [id, handle] : store.material_ids)
        known.insert(material_key(id));
    for (auto const& [id, handle] : store.texture_ids)
        known.insert(texture_key(id));
    return known;
}

namespace {

// What the server can name: slash-separated names of printable characters.
Result<void> check_server_asset_id(std::string_view id)
{
    constexpr size_t max_length = 1024;
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
    // negative and fail the test. Control characters such as a tab are refused. The length counts
    // bytes, and 1024 still passes.
    bool printable = std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; });
    if (id.size() > max_length || !printable || !has_only_named_segments(id))
        return make_error("invalid asset id");
    return {};
}

// The error a request is refused with before it reaches the loader, if any.
std::optional<Error> refusal_of(LoadKind kind, std::string_view id)
{
    if (kind != LoadKind::Prefab && kind != LoadKind::Environment)
        return std::nullopt;
    if (auto checked = check_server_asset_id(id); !checked)
        return std::move(checked).error();
    if (kind == LoadKind::Prefab) {
        // Parsing succeeds with an empty value for an id that is no recipe, so this refuses
        // malformed recipes only. The parsed recipe is dropped; the loader parses the id again.
        if (auto recipe = station_exterior::Recipe::parse_asset_id(id); !recipe)
            return std::move(recipe).error();
    }
    return std::nullopt;
}

struct RequestTable {
    IdMap<AssetHandle>& ids;
    std::unordered_map<AssetHandle, std::string>* errors; // prefabs and environments only
};

template<typename Table>
AssetHandle request_asset(AssetStore& store, Table& table, RequestTable request_table, LoadKind kind, std::string_view id)
{
    // One id keeps one handle whatever became of the first request, so asking again does not send
    // a failed asset to the loader a second time.
    if (auto found = request_table.ids.find(std::string(id)); found != request_table.ids.end())
        return found->second;
    // Slot and id are entered before the request can fail, so a refused asset also has a valid
    // handle and a repeat call stops at the lookup above. With three entries in the table the new
    // handle is 3.
    AssetHandle const handle = AssetHandle(table.size());
    table.emplace_back();
    request_table.ids.emplace(std::string(id), handle);

    auto record_failure = [&](std::string message) {
        ++store.failed;
        if (request_table.errors)
            (*request_table.errors)[handle] = std::move(message);
    };
    if (auto refused = refusal_of(kind, id)) {
        std::string message = fmt::format("{}: {}", id, refused->one_line());
        TLOG_ERROR("engine::assets", "{} {}", load_kind_text(kind), message);
        record_failure(std::move(message));
        return handle;
    }
    LoadRequest request { kind, std::string(id), load_kind_takes_known(kind) ? union_known_ids(store) : IdSet {} };
    // in_flight counts requests that were really queued. A missing loader or a closed channel is
    // recorded as a failure at once, since no result will come.
    if (store.loader && store.loader->send(std::move(request)))
        ++store.in_flight;
    else
        record_failure(k_loader_unavailable);
    return handle;
}

} // namespace

AssetHandle request_prefab(AssetStore& store, std::string_view id)
{
    return request_asset(store, store.prefabs, { store.prefab_ids, &store.prefab_errors }, LoadKind::Prefab, id);
}

AssetHandle request_environment(AssetStore& store, std::string_view id)
{
    return request_asset(store, store.environments, { store.environment_ids, &store.environment_errors },
        LoadKind::Environment, id);
}

AssetHandle request_skinned_mesh(AssetStore& store, std::string_view id)
{
    // Without an error map a failure shows in store.failed but leaves no text to ask for.
    return request_asset(store, store.skinned_meshes, { store.skinned_mesh_ids, nullptr }, LoadKind::SkinnedMesh, id);
}

AssetHandle request_skeleton(AssetStore& store, std::string_view id)
{
    return request_asset(store, store.skeletons, { store.skeleton_ids, nullptr }, LoadKind::Skeleton, id);
}

AssetHandle request_animation(AssetStore& store, std::string_view id)
{
    return request_asset(store, store.animations, { store.animation_ids, nullptr }, LoadKind::Animation, id);
}

AssetHandle request_bone_mask(AssetStore& store, std::string_view id)
{
    return request_asset(store, store.bone_masks, { store.bone_mask_ids, nullptr }, LoadKind::BoneMask, id);
}

AssetHandle request_scene(AssetStore& store, std::string_view id)
{
    return request_asset(store, store.scenes, { store.scene_ids, nullptr }, LoadKind::Scene, id);
}

AssetHandle request_audio(AssetStore& store, std::string_view id)
{
    return request_asset(store, store.sounds, { store.sound_ids, nullptr }, LoadKind::Audio, id);
}

namespace {

// An empty answer means that no failure was recorded: the asset may be loaded, still pending or
// not known at all. The text is returned as a copy.
std::optional<std::string> error_of(std::unordered_map<AssetHandle, std::string> const& errors, AssetHandle handle)
{
    if (auto found = errors.find(handle); found != errors.end())
        return found->second;
    return std::nullopt;
}

} // namespace

std::optional<std::string> prefab_load_error(AssetStore const& store, AssetHandle handle)
{
    return error_of(store.prefab_errors, handle);
}

std::optional<std::string> environment_load_error(AssetStore const& store, AssetHandle handle)
{
    return error_of(store.environment_errors, handle);
}

// ---- accessors -------------------------------------------------------------

GpuMesh const& get_mesh(AssetStore const& store, AssetHandle handle) { return store.meshes.at(handle); }

// at() throws std::out_of_range for a handle outside the table. The slot starts out empty, so test
// the optional before use.
std::optional<SkinnedMeshAsset> const& get_skinned_mesh(AssetStore const& store, AssetHandle handle)
{
    return store.skinned_meshes.at(handle);
}

// Null as long as the slot is empty. The returned pointer shares ownership, so the data stays
// alive even if the slot changes.
std::shared_ptr<SkeletonData const> get_skeleton(AssetStore const& store, AssetHandle handle)
{
    return store.skeletons.at(handle);
}

std::shared_ptr<AnimationData const> get_animation(AssetStore const& store, AssetHandle handle)
{
    return store.animations.at(handle);
}

std::shared_ptr<BoneMaskData const> get_bone_mask(AssetStore const& store, AssetHandle handle)
{
    return store.bone_masks.at(handle);
}

std::optional<SoundData> const& get_sound(AssetStore const& store, AssetHandle handle) { return store.sounds.at(handle); }

std::optional<SceneAsset> const& get_scene(AssetStore const& store, AssetHandle handle) { return store.scenes.at(handle); }

// The table is a vector, so defining another material may move its records; do not hold the
// reference across define_material.
GpuMaterial const& get_material(AssetStore const& store, AssetHandle handle) { return store.materials.at(handle); }

MeshMaterialSet const& get_mesh_material_set(AssetStore const& store, AssetHandle render_handle)
{
    return store.render_sets.at(render_handle);
}

std::optional<PrefabAsset> const& get_prefab(AssetStore const& store, AssetHandle handle)
{
    return store.prefabs.at(handle);
}

bool environment_ready(AssetStore const& store, AssetHandle handle) { return store.environments.at(handle).has_value(); }

EnvironmentAsset const& environment_or_fallback(AssetStore const& store, std::optional<AssetHandle> handle)
{
    // No handle, or one whose slot is empty, gives the fallback, so a caller has an environment to
    // use before loading ends. A handle outside the table still throws.
    if (handle) {
        if (auto const& environment = store.environments.at(*handle))
            return *environment;
    }
    return store.fallback_environment;
}

// ---- run-time meshes, materials and variants -------------------------------

namespace {

// The handle of `id` when it is registered; otherwise the record `make`
// builds, appended under it. The first registration of an id wins.
template<typename Record, typename Make>
Result<AssetHandle> register_once(IdMap<AssetHandle>& ids, std::vector<Record>& table, std::string_view id, Make make)
{
    if (auto found = ids.find(std::string(id)); found != ids.end())
        return found->second;
    // Made before either container changes, so a failed upload leaves no entry and the same id can
    // be tried again. For an id already registered, make is not called and the new data is
    // ignored.
    Record record = TRY(make());
    AssetHandle const handle = AssetHandle(table.size());
    table.push_back(std::move(record));
    ids.emplace(std::string(id), handle);
    return handle;
}

} // namespace

Result<AssetHandle> register_texture(AssetStore& store, GpuContext const& gpu, std::string_view id, TextureData texture)
{
    return register_once(store.texture_ids, store.textures, id, [&]() -> Result<GpuTexture> {
        GpuTexture uploaded = TRY(upload_texture(gpu, id, texture));
        store.texture_bytes += texture_byte_size(texture);
        return uploaded;
    });
}

Result<AssetHandle> upload_runtime_mesh(AssetStore& store, GpuContext const& gpu, std::string_view id, MeshData mesh)
{
    // Once registered, the id appears in union_known_ids, so later jobs leave a mesh of that id
    // out of their bundles.
    return register_once(store.mesh_ids, store.meshes, id, [&] { return upload_mesh_buffers(gpu, id, mesh); });
}

namespace {

gpu::TextureView view_or_default(AssetStore const& store, std::optional<std::string> const& id, GpuTexture const& fallback)
{
    // A name that is not registered is treated like an unset one, without an error. Textures
    // therefore have to be registered before the materials that use them; the view chosen here is
    // not looked up again.
    if (id) {
        if (auto found = store.texture_ids.find(*id); found != store.texture_ids.end())
            return store.textures[found->second].view;
    }
    return fallback.view;
}

} // namespace

Result<AssetHandle> define_material(AssetStore& store, GpuContext const& gpu, std::string_view id,
    assetfmt::MaterialDef const& def)
{
    return register_once(store.material_ids, store.materials, id, [&] {
        MaterialViews const views {
            view_or_default(store, def.base_color, store.default_white),
            view_or_default(store, def.metallic_roughness, store.default_white),
            view_or_default(store, def.normal, store.default_normal),
            view_or_default(store, def.emissive, store.default_white),
        };
        return create_gpu_material(gpu, store.material_layout, id, def, views);
    });
}

AssetHandle intern_mesh_material_set(AssetStore& store, AssetHandle mesh, std::vector<AssetHandle> materials)
{
    RenderSetKey key { mesh, std::move(materials) };
    if (auto found = store.render_set_ids.find(key); found != store.render_set_ids.end())
        return found->second;
    // The material in slot 0 decides the blend mode of the whole set, and a set without materials
    // is opaque.
    auto const blend = key.materials.empty() ? assetfmt::BlendMode::Opaque : store.materials.at(key.materials.front()).blend;
    AssetHandle const handle = AssetHandle(store.render_sets.size());
    store.render_sets.push_back({ key.materials, mesh, blend });
    store.render_set_ids.emplace(std::move(key), handle);
    return handle;
}

std::optional<AssetHandle> request_prefab_variant(AssetStore& store, AssetHandle prefab_handle, std::string_view variant)
{
    auto const& prefab = store.prefabs.at(prefab_handle);
    if (!prefab || !prefab->hull_part || *prefab->hull_part >= prefab->parts.size() || prefab->variants.empty())
        return std::nullopt;
    auto found = prefab->variants.find(std::string(variant));
    if (found == prefab->variants.end())
        return std::nullopt;
    MeshMaterialSet const& hull = store.render_sets.at(prefab->parts[*prefab->hull_part].render_handle);
    if (hull.materials.empty())
        return std::nullopt;
    // Copied, since hull refers into render_sets and interning may append there. Only slot 0
    // changes: materials {7, 8} with variant material 12 become {12, 8}, and the new set takes its
    // blend mode from 12. Asking again gives the same handle.
    std::vector<AssetHandle> materials = hull.materials;
    materials.front() = found->second;
    return intern_mesh_material_set(store, hull.mesh, std::move(materials));
}

} // namespace tervanix::engine
