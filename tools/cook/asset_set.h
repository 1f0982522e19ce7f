#pragma once
// The cooked asset set being written: each asset's file goes under the
// assets root at the path its kind and id give, and its manifest entry
// records that path and the BLAKE3 hash of the bytes. `finish` writes
// "manifest.ron" last, so a folder with a manifest holds a whole set.
//
//     AssetSet set(out_dir);
//     TRY(set.add_mesh("utility/marker_cube", mesh));
//     TRY(set.finish());

#include "assetfmt/descriptions.h"
#include "assetfmt/manifest.h"
#include "assetfmt/mesh_file.h"
#include "assetfmt/skeletal.h"
#include "assetfmt/texture_file.h"
#include "common/error.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace tervanix::cook {

class AssetSet {
public:
    explicit AssetSet(std::filesystem::path root);

    std::filesystem::path const& root() const { return m_root; }
    assetfmt::Manifest const& manifest() const { return m_manifest; }
    bool contains(assetfmt::AssetKind kind, std::string_view id) const;
    // A material cooked earlier, for makers that derive one from another.
    Result<assetfmt::MaterialDef> material(std::string_view id) const;

    // A mesh, with a default material "{id}/slot{k}" for every slot k that
    // draws like `slot_materials[k]` (the last one repeats).
    Result<void> add_mesh(std::string_view id, MeshData const& mesh, std::span<std::string const> slot_materials);
    Result<void> add_texture(std::string_view id, TextureData const& texture);
    Result<void> add_cubemap(std::string_view id, TextureData const& texture);
    Result<void> add_lut(std::string_view id, TextureData const& texture);
    Result<void> add_material(std::string_view id, assetfmt::MaterialDef const& material);
    Result<void> add_prefab(assetfmt::PrefabDef const& prefab);
    Result<void> add_skeleton(SkeletonData const& skeleton);
    Result<void> add_skinned_mesh(std::string_view id, SkinnedMeshData const& mesh);
    Result<void> add_animation(std::string_view id, AnimationData const& animation);
    Result<void> add_bone_mask(std::string_view id, BoneMaskData const& mask);
    Result<void> add_scene_text(std::string_view id, std::string_view text);
    Result<void> add_collision_scene_text(std::string_view id, std::string_view text);
    Result<void> add_params_text(std::string_view id, std::string_view text);
    // A sound file; its path is "audio/{id}.wav", where the music player
    // finds a track by its id.
    Result<void> add_audio(std::string_view id, std::span<uint8_t const> wav);
    // A file that is no manifest entry (the client's data documents).
    Result<void> add_plain_file(std::string_view path, std::string_view text);

    Result<void> finish();

    uint64_t bytes_written() const { return m_bytes; }

private:
    Result<void> add(assetfmt::AssetKind kind, std::string_view id, std::string path, std::span<uint8_t const> bytes);
    Result<void> add_texture_file(assetfmt::AssetKind kind, std::string_view folder, std::string_view id,
        TextureData const& texture);
    Result<void> write(std::string const& path, std::span<uint8_t const> bytes);

    std::filesystem::path m_root;
    assetfmt::Manifest m_manifest;
    std::map<std::string, assetfmt::MaterialDef, std::less<>> m_materials;
    uint64_t m_bytes = 0;
};

// A RON text of a record, pretty-printed; a record that cannot be written is
// a fault of the cook.
template<typename T>
Result<std::string> description_text(T const& record);

} // namespace tervanix::cook
