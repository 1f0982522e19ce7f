#pragma once
// Writers of every binary asset file: the asset cook writes the cooked set
// with them and the tests build their fixtures with them. Each writer puts
// down exactly the fields of the record it is given, valid or not, and
// remembers where each named field starts so a test can cut or patch the file
// there.

#include "assetfmt/mesh_file.h"
#include "assetfmt/skeletal.h"
#include "assetfmt/texture_file.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix {

struct WrittenAsset {
    std::vector<uint8_t> bytes;
    // Offset of each named field ("vertex_count", "bone[1].parent", "vertices").
    std::map<std::string, size_t> offsets;

    size_t offset(std::string const& field) const;
    // Overwrites the u32 (or f32 bit pattern) that starts at a named field.
    void patch_u32(std::string const& field, uint32_t value);
    void patch_f32(std::string const& field, float value);
    void patch_byte(std::string const& field, size_t delta, uint8_t value);
};

// Appends little-endian fields and names their offsets.
class AssetWriter {
public:
    void mark(std::string name);
    // Names a field of a list's record ("bone[1].parent"), for the first
    // `marked_records` records only, so large files stay quick to write.
    void mark(std::string_view list, size_t index, std::string_view field = {});
    static constexpr size_t marked_records = 16;
    void u16(uint16_t value);
    void u32(uint32_t value);
    void f32(float value);
    void floats(std::span<float const> values);
    void raw(std::span<uint8_t const> bytes);
    void string(std::string_view text); // u32 length and the bytes
    // The same, naming the field's offset.
    void u32(std::string name, uint32_t value);
    void f32(std::string name, float value);
    void floats(std::string name, std::span<float const> values);
    void string(std::string name, std::string_view text);
    WrittenAsset finish() &&;

private:
    WrittenAsset m_out;
};

WrittenAsset write_mesh(MeshData const& mesh);
WrittenAsset write_texture(TextureData const& texture);
WrittenAsset write_skeleton(SkeletonData const& skeleton);
WrittenAsset write_skinned_mesh(SkinnedMeshData const& mesh);
WrittenAsset write_animation(AnimationData const& animation);
WrittenAsset write_bone_mask(BoneMaskData const& mask);

// A unit quaternion (x, y, z, w) for a rotation of `radians` about an axis.
std::array<float, 4> axis_rotation(Vec3 axis, double radians);
// Sets each bone's inverse bind to the exact inverse of its global bind pose.
void set_inverse_binds(SkeletonData& skeleton);

} // namespace tervanix
