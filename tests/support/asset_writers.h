#pragma once
// Sample records of every binary asset kind and a temporary folder, for tests
// and benchmarks; the writers themselves live beside the readers.

#include "assetfmt/asset_writer.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix {

// Small valid records of every kind. The skinned mesh, clip and mask belong
// to the sample skeleton ("humanoid", 4 bones).
MeshData sample_mesh();
TextureData sample_texture();       // 2D, 8 x 4, rgba8unorm-srgb, 4 mips
TextureData sample_cube_texture();  // cube, 8 x 8, bc7-rgba-unorm, 2 mips
SkeletonData sample_skeleton();
SkinnedMeshData sample_skinned_mesh();
AnimationData sample_animation();
BoneMaskData sample_bone_mask();

// A texture of one layer (TwoD) or six (Cube) with levels of the right sizes.
TextureData make_texture(TextureKind kind, TextureFormat format, uint32_t width, uint32_t height, uint32_t mips);
// Gives every level of a texture the size its header calls for, filled with a
// pattern, in layer-major order.
void fill_texture_levels(TextureData& texture);

// A directory under the system's temporary folder, removed with its files
// when the object is destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path write(std::string const& name, std::span<uint8_t const> bytes) const;

private:
    std::filesystem::path m_path;
};

} // namespace tervanix
