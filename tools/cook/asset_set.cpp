/*
 * Writes cooked assets to disk and keeps the manifest that lists them. The typed add functions
 * turn a record into bytes, pick the folder and suffix for its kind, and pass both to add, which
 * refuses a repeated kind and id, has write store the file, and then records path and hash.
 * Skeletal, mesh and texture data is checked before it is written. Materials are also kept in
 * memory, so a mesh or a derived material can copy one cooked earlier; that makes the order of
 * calls matter. finish comes last, because it writes the manifest as it stands at that moment.
 */
#include "tools/cook/asset_set.h"

#include "assetfmt/asset_writer.h"
#include "assetfmt/collision_scene.h"
#include "assetfmt/scene.h"
#include "common/content_hash.h"
#include "platform/ron/ron_writer.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tervanix::cook {

using assetfmt::AssetKind;

namespace {

// The span points into the text and owns nothing, so the string behind it has to outlive the call
// that uses it.
std::span<uint8_t const> bytes_of(std::string_view text)
{
    return { reinterpret_cast<uint8_t const*>(text.data()), text.size() };
}

} // namespace

template<typename T>
Result<std::string> description_text(T const& record)
{
    auto text = ron::write_text(record, ron::WriteSettings { .pretty = true });
    if (!text)
        return std::unexpected(std::move(text).error().context("writing a description"));
    *text += '\n';
    return text;
}

// The template body lives in this source file, so each record type that other sources pass to
// description_text needs a line here or the program will not link.
template Result<std::string> description_text(assetfmt::MaterialDef const&);
template Result<std::string> description_text(assetfmt::PrefabDef const&);
template Result<std::string> description_text(assetfmt::Manifest const&);
template Result<std::string> description_text(assetfmt::SceneDef const&);
template Result<std::string> description_text(assetfmt::CollisionScene const&);

AssetSet::AssetSet(std::filesystem::path root)
    : m_root(std::move(root))
{
    m_manifest.version = 1;
}

// Goes by the manifest, so an asset counts once its file has been written and its entry made.
bool AssetSet::contains(AssetKind kind, std::string_view id) const
{
    return m_manifest.get(kind, id) != nullptr;
}

// Hands back a copy that the caller may change; the grey alien skins are made by tinting one.
Result<assetfmt::MaterialDef> AssetSet::material(std::string_view id) const
{
    auto const found = m_materials.find(id);
    if (found == m_materials.end())
        return make_error(fmt::format("material {} is not cooked yet", id));
    return found->second;
}

// The common way to disk for assets, plain files and the manifest. It returns at the first
// failure, and the byte count grows only once the file stands under its final name.
Result<void> AssetSet::write(std::string const& path, std::span<uint8_t const> bytes)
{
    if (!assetfmt::is_manifest_path(path))
        return make_error("cooked path " + path + " is not a manifest path");
    std::filesystem::path const file = m_root / path;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return make_error("creating " + file.parent_path().string() + ": " + error.message());
    // Written whole to a neighbour and renamed, so a reader never sees half a file.
    std::filesystem::path const partial = file.string() + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out)
        return make_error("writing " + partial.string() + ": " + std::strerror(errno));
    // An empty span may hold a null pointer, so fwrite is skipped and an empty file is still made.
    bool const written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // The file is closed even after a short write, and the result matters because buffered bytes
    // may reach the disk only here.
    bool const closed = std::fclose(out) == 0;
    if (!written || !closed)
        return make_error("writing " + partial.string() + ": " + std::strerror(errno));
    std::filesystem::rename(partial, file, error);
    if (error)
        return make_error("renaming " + partial.string() + ": " + error.message());
    m_bytes += bytes.size();
    return {};
}

// The repeat check comes before the write so that a second asset cannot replace the first one's
// file, and the entry comes after it so that a failed write leaves no entry behind.
Result<void> AssetSet::add(AssetKind kind, std::string_view id, std::string path, std::span<uint8_t const> bytes)
{
    if (contains(kind, id))
        return make_error(fmt::format("{} {} is cooked twice", assetfmt::asset_kind_name(kind), id));
    TRY(write(path, bytes));
    m_manifest.insert(kind, id, std::move(path), ContentHash::of(bytes).to_hex());
    return {};
}

// The materials named in slot_materials must have been added already. With an empty list the mesh
// is written without any default materials.
Result<void> AssetSet::add_mesh(std::string_view id, MeshData const& mesh, std::span<std::string const> slot_materials)
{
    TRY(with_context(validate_mesh_data(mesh), fmt::format("cooking mesh {}", id)));
    TRY(add(AssetKind::Mesh, id, fmt::format("meshes/{}.mesh", id), write_mesh(mesh).bytes));
    if (slot_materials.empty())
        return {};
    // The loader draws an instance slot that names no material with the
    // mesh's default one; it is a copy of the material the slot is made for.
    for (size_t k = 0; k < mesh.slot_names.size(); ++k) {
        // The index stops at the last material: with two materials and four slots, slots 0 to 3
        // take materials 0, 1, 1 and 1. The early return above keeps size() - 1 from wrapping
        // round.
        std::string const& source = slot_materials[std::min(k, slot_materials.size() - 1)];
        auto const found = m_materials.find(source);
        if (found == m_materials.end())
            return make_error(fmt::format("mesh {} slot {} names material {}, which is not cooked", id, k, source));
        assetfmt::MaterialDef const material = found->second;
        TRY(add_material(fmt::format("{}/slot{}", id, k), material));
    }
    return {};
}

// Textures, cube maps and look-up tables are all texture files; each kind
// has its own folder.
Result<void> AssetSet::add_texture_file(AssetKind kind, std::string_view folder, std::string_view id,
    TextureData const& texture)
{
    // Both checks run before any bytes are written, so a texture that fails either one leaves no
    // file and no entry.
    TRY(with_context(check_texture_levels(texture), fmt::format("cooking {} {}", assetfmt::asset_kind_name(kind), id)));
    TRY(with_context(check_texture_for_gpu(texture), fmt::format("cooking {} {}", assetfmt::asset_kind_name(kind), id)));
    return add(kind, id, fmt::format("{}/{}.tex", folder, id), write_texture(texture).bytes);
}

Result<void> AssetSet::add_texture(std::string_view id, TextureData const& texture)
{
    return add_texture_file(AssetKind::Texture, "textures", id, texture);
}

Result<void> AssetSet::add_cubemap(std::string_view id, TextureData const& texture)
{
    return add_texture_file(AssetKind::Cubemap, "cubemaps", id, texture);
}

Result<void> AssetSet::add_lut(std::string_view id, TextureData const& texture)
{
    return add_texture_file(AssetKind::Lut, "luts", id, texture);
}

Result<void> AssetSet::add_material(std::string_view id, assetfmt::MaterialDef const& material)
{
    // The player station builder reads materials straight from this path.
    std::string const text = TRY(description_text(material));
    // Kept by id so that material and add_mesh can find it later in the cook.
    m_materials.insert_or_assign(std::string(id), material);
    return add(AssetKind::Material, id, fmt::format("materials/{}.mat.ron", id), bytes_of(text));
}

Result<void> AssetSet::add_prefab(assetfmt::PrefabDef const& prefab)
{
    std::string const text = TRY(description_text(prefab));
    return add(AssetKind::Prefab, prefab.id, fmt::format("prefabs/{}.prefab.ron", prefab.id), bytes_of(text));
}

Result<void> AssetSet::add_skeleton(SkeletonData const& skeleton)
{
    TRY(with_context(validate_skeleton(skeleton), fmt::format("cooking skeleton {}", skeleton.id)));
    return add(AssetKind::Skeleton, skeleton.id, fmt::format("skeletons/{}.skeleton", skeleton.id),
        write_skeleton(skeleton).bytes);
}

Result<void> AssetSet::add_skinned_mesh(std::string_view id, SkinnedMeshData const& mesh)
{
    TRY(with_context(validate_skinned_mesh(mesh), fmt::format("cooking skinned mesh {}", id)));
    return add(AssetKind::SkinnedMesh, id, fmt::format("skinned/{}.skmesh", id), write_skinned_mesh(mesh).bytes);
}

Result<void> AssetSet::add_animation(std::string_view id, AnimationData const& animation)
{
    TRY(with_context(validate_animation(animation), fmt::format("cooking animation {}", id)));
    return add(AssetKind::Animation, id, fmt::format("animations/{}.anim", id), write_animation(animation).bytes);
}

Result<void> AssetSet::add_bone_mask(std::string_view id, BoneMaskData const& mask)
{
    TRY(with_context(validate_bone_mask(mask), fmt::format("cooking bone mask {}", id)));
    return add(AssetKind::BoneMask, id, fmt::format("masks/{}.mask", id), write_bone_mask(mask).bytes);
}

// The text is stored as given, without being parsed here.
Result<void> AssetSet::add_scene_text(std::string_view id, std::string_view text)
{
    return add(AssetKind::Scene, id, fmt::format("scenes/{}.scene.ron", id), bytes_of(text));
}

Result<void> AssetSet::add_collision_scene_text(std::string_view id, std::string_view text)
{
    // Shares the scenes folder with add_scene_text; the different suffix lets one id serve both
    // kinds without the files colliding.
    return add(AssetKind::CollisionScene, id, fmt::format("scenes/{}.collision.ron", id), bytes_of(text));
}

Result<void> AssetSet::add_params_text(std::string_view id, std::string_view text)
{
    return add(AssetKind::Params, id, fmt::format("params/{}.params.ron", id), bytes_of(text));
}

Result<void> AssetSet::add_audio(std::string_view id, std::span<uint8_t const> wav)
{
    return add(AssetKind::Audio, id, fmt::format("audio/{}.wav", id), wav);
}

// Goes straight to write, so the path is still checked and the bytes counted, but no manifest
// entry or hash is made.
Result<void> AssetSet::add_plain_file(std::string_view path, std::string_view text)
{
    return write(std::string(path), bytes_of(text));
}

Result<void> AssetSet::finish()
{
    // The manifest has no entry for itself, and assets added after this call would be missing from
    // the file.
    std::string const text = TRY(description_text(m_manifest));
    return write("manifest.ron", bytes_of(text));
}

} // namespace tervanix::cook
