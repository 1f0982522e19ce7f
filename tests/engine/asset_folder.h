/*
 * Builds a temporary folder of asset files together with the in-memory manifest that lists them,
 * for tests of the code that reads such folders. The typed add functions turn a value into bytes,
 * either through a binary writer or as RON text, and all end in add(), which writes the file and
 * records it. Tests can pass root() and manifest() straight to a job; write_manifest() is needed
 * just when something reads the manifest from disk. The free functions at the end build small
 * materials, prefabs and meshes to put in the folder.
 */
#pragma once
// A small cooked assets folder written at test time: each asset in a file of
// its own under a name unrelated to its id, listed in "manifest.ron".

#include "assetfmt/descriptions.h"
#include "assetfmt/manifest.h"
#include "assetfmt/scene.h"
#include "platform/ron/ron_writer.h"
#include "tests/support/asset_writers.h"

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::engine::test {

class AssetFolder {
public:
    std::filesystem::path const& root() const { return m_dir.path(); }
    assetfmt::Manifest const& manifest() const { return m_manifest; }

    // Writes the bytes to a new file and lists it under (kind, id).
    std::filesystem::path add(assetfmt::AssetKind kind, std::string_view id, std::span<uint8_t const> bytes)
    {
        // The counter only grows, so no file is overwritten. Adding the same kind and id twice
        // writes two files, and file_of() then returns the later one.
        std::string const name = "file" + std::to_string(m_files++) + ".bin";
        auto const file = m_dir.write(name, bytes);
        // The last argument is the same 64 characters for each entry and is not computed from the
        // bytes.
        m_manifest.insert(kind, id, name, std::string(64, '0'));
        m_paths[assetfmt::Manifest::key(kind, id)] = file;
        return file;
    }

    template<typename Record>
    std::filesystem::path add_text(assetfmt::AssetKind kind, std::string_view id, Record const& record)
    {
        // A record that cannot be written throws, which fails the test at the point of setup
        // instead of leaving a file out.
        auto text = ron::write_text(record);
        if (!text)
            throw std::runtime_error(text.error().one_line());
        return add(kind, id, std::span(reinterpret_cast<uint8_t const*>(text->data()), text->size()));
    }

    void add_mesh(std::string_view id, MeshData const& mesh) { add(assetfmt::AssetKind::Mesh, id, write_mesh(mesh).bytes); }
    // The kind can be chosen because cubemaps and lookup tables go through the same writer as
    // plain textures and differ only in how they are listed.
    void add_texture(std::string_view id, TextureData const& texture, assetfmt::AssetKind kind = assetfmt::AssetKind::Texture)
    {
        add(kind, id, write_texture(texture).bytes);
    }
    void add_material(std::string_view id, assetfmt::MaterialDef const& def) { add_text(assetfmt::AssetKind::Material, id, def); }
    void add_prefab(std::string_view id, assetfmt::PrefabDef const& def) { add_text(assetfmt::AssetKind::Prefab, id, def); }
    void add_scene(std::string_view id, assetfmt::SceneDef const& def) { add_text(assetfmt::AssetKind::Scene, id, def); }
    // The id is the one to list the file under and is not compared with skeleton.id. A test can
    // therefore list a skeleton that declares a different id.
    void add_skeleton(std::string_view id, SkeletonData const& skeleton)
    {
        add(assetfmt::AssetKind::Skeleton, id, write_skeleton(skeleton).bytes);
    }
    void add_skinned_mesh(std::string_view id, SkinnedMeshData const& mesh)
    {
        add(assetfmt::AssetKind::SkinnedMesh, id, write_skinned_mesh(mesh).bytes);
    }
    void add_animation(std::string_view id, AnimationData const& clip)
    {
        add(assetfmt::AssetKind::Animation, id, write_animation(clip).bytes);
    }
    void add_bone_mask(std::string_view id, BoneMaskData const& mask)
    {
        add(assetfmt::AssetKind::BoneMask, id, write_bone_mask(mask).bytes);
    }

    // The file listed under (kind, id).
    std::filesystem::path file_of(assetfmt::AssetKind kind, std::string_view id) const
    {
        // Throws std::out_of_range for a kind and id that were not added.
        return m_paths.at(assetfmt::Manifest::key(kind, id));
    }

    void write_manifest() const
    {
        // Writes the entries present at this moment, so call it after the last add.
        auto text = ron::write_text(m_manifest);
        if (!text)
            throw std::runtime_error(text.error().one_line());
        m_dir.write("manifest.ron", std::span(reinterpret_cast<uint8_t const*>(text->data()), text->size()));
    }

private:
    TempDir m_dir;
    assetfmt::Manifest m_manifest;
    std::map<std::string, std::filesystem::path> m_paths;
    int m_files = 0;
};

// The one-line error of a failed result, or "(succeeded)".
template<typename T>
std::string error_text(Result<T> const& result)
{
    return result ? std::string("(succeeded)") : result.error().one_line();
}

// A material with the given textures (none: no texture).
inline assetfmt::MaterialDef material_with(std::optional<std::string> base_color = {},
    std::optional<std::string> normal = {})
{
    assetfmt::MaterialDef def;
    def.base_color = std::move(base_color);
    def.normal = std::move(normal);
    def.roughness_factor = 0.5f;
    return def;
}

// A one-part prefab (role Hull) of `mesh` with `materials`.
inline assetfmt::PrefabDef prefab_of(std::string id, std::vector<assetfmt::PrefabPart> parts,
    std::map<std::string, std::string> variants = {})
{
    // Stores the parts as given; an empty list is allowed. The id goes into the definition only,
    // so add_prefab() has to be given it again.
    assetfmt::PrefabDef def;
    def.id = std::move(id);
    def.parts = std::move(parts);
    def.variants = std::move(variants);
    def.radius = 5.0f;
    return def;
}

inline assetfmt::PrefabPart part_of(std::string mesh, std::vector<std::string> materials,
    assetfmt::PartRole role = assetfmt::PartRole::Hull)
{
    assetfmt::PrefabPart part;
    part.mesh = std::move(mesh);
    part.materials = std::move(materials);
    part.role = role;
    return part;
}

// A mesh of one triangle a submesh, with the submeshes on the given slots.
inline MeshData mesh_with_slots(std::vector<uint32_t> slots, std::vector<std::string> slot_names = {})
{
    // Keeps the vertices and indices of the sample mesh and replaces just its submeshes and slot
    // names.
    MeshData mesh = sample_mesh();
    mesh.submeshes.clear();
    mesh.slot_names = std::move(slot_names);
    uint32_t const triangles = uint32_t(mesh.indices.size() / 3);
    // Submeshes beyond the number of triangles start over at the first one: with two triangles,
    // three slots get first indices 0, 3 and 0. The sample mesh must have at least one triangle
    // when slots is not empty.
    for (size_t i = 0; i < slots.size(); ++i)
        mesh.submeshes.push_back({ uint32_t(3 * (i % triangles)), 3, slots[i] });
    return mesh;
}

} // namespace tervanix::engine::test
