/*
 * Builds small asset records in memory by hand and gives tests a scratch directory to store bytes
 * in. The skeleton, skinned mesh, clip and bone mask are tied together by the id "humanoid" and by
 * bone index, so adding or reordering bones means editing the others too. Textures go through
 * make_texture(), which sets the header fields first because the level filler derives the sizes
 * from them.
 */
#include "tests/support/asset_writers.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace tervanix {

MeshData sample_mesh()
{
    MeshData mesh;
    Vec3 const normal { 0, 0, 1 };
    std::array<float, 4> const tangent { 1, 0, 0, 1 };
    mesh.vertices = {
        { { -1, -1, 0 }, normal, tangent, { 0, 0 } },
        { { 1, -1, 0 }, normal, tangent, { 1, 0 } },
        { { 1, 1, 0.5f }, normal, tangent, { 1, 1 } },
        { { -1, 1, 0 }, normal, tangent, { 0, 1 } },
    };
    mesh.indices = { 0, 1, 2, 0, 2, 3 };
    // Each entry starts with a first index and an index count, so indices 0..2 and 3..5 cover the
    // 6 indices without a gap.
    mesh.submeshes = { { 0, 3, 0 }, { 3, 3, 1 } };
    mesh.slot_names = { "hull", "glass \xC3\xBC" };
    mesh.compute_bounds();
    return mesh;
}

void fill_texture_levels(TextureData& texture)
{
    texture.levels.clear();
    // A level lands at layer * mip_count + mip, so with 2 mips layer 2, mip 1 is item 5.
    for (uint32_t layer = 0; layer < texture.layer_count; ++layer) {
        for (uint32_t mip = 0; mip < texture.mip_count; ++mip) {
            MipExtent const extent = mip_extent(texture, mip);
            auto const size = static_cast<size_t>(texture_level_size(texture.format, extent.width, extent.height));
            std::vector<uint8_t> level(size);
            // The pattern wraps at 256 and shifts by 31 per layer and 1 per mip, so mixed-up
            // levels show: byte 40 of layer 1, mip 2 is 280 + 31 + 2 = 313, stored as 57.
            for (size_t i = 0; i < size; ++i)
                level[i] = static_cast<uint8_t>(i * 7 + layer * 31 + mip);
            texture.levels.push_back(std::move(level));
        }
    }
}

TextureData make_texture(TextureKind kind, TextureFormat format, uint32_t width, uint32_t height, uint32_t mips)
{
    TextureData texture;
    texture.kind = kind;
    texture.format = format;
    texture.width = width;
    texture.height = height;
    texture.mip_count = mips;
    texture.layer_count = kind == TextureKind::Cube ? 6 : 1;
    fill_texture_levels(texture);
    return texture;
}

TextureData sample_texture()
{
    return make_texture(TextureKind::TwoD, TextureFormat::Rgba8UnormSrgb, 8, 4, 4);
}

TextureData sample_cube_texture()
{
    return make_texture(TextureKind::Cube, TextureFormat::Bc7RgbaUnorm, 8, 8, 2);
}

SkeletonData sample_skeleton()
{
    SkeletonData skeleton;
    skeleton.id = "humanoid";
    auto const bone = [](std::string name, std::optional<uint16_t> parent, Vec3 translation,
                          std::array<float, 4> rotation, Vec3 scale) {
        SkeletonBone b;
        b.name = std::move(name);
        b.parent = parent;
        b.local_bind = { translation, rotation, scale };
        return b;
    };
    // Parents are indices into this list and stand before their children: pelvis 0, spine 1, head
    // 2, arm.L 3. The sockets below use the same numbers.
    skeleton.bones = {
        bone("pelvis", std::nullopt, { 0, 0, 1 }, axis_rotation({ 0, 0, 1 }, 1.5707963), { 1, 1, 1 }),
        bone("spine", 0, { 0, 0, 0.3f }, axis_rotation({ 1, 0, 0 }, 0.5), { 1, 1, 1 }),
        bone("head", 1, { 0, 0.05f, 0.5f }, axis_rotation({ 0, 1, 0 }, -0.25), { 1.1f, 1.1f, 1.1f }),
        bone("arm.L", 1, { 0.2f, 0, 0.4f }, axis_rotation({ 1, 1, 0 }, 0.8), { 1, 1, 1 }),
    };
    set_inverse_binds(skeleton);
    skeleton.sockets = {
        { "hand.L", 3, { { 0, 0.3f, 0 }, axis_rotation({ 0, 0, 1 }, 0.1), { 1, 1, 1 } } },
        { "hat", 2, { { 0, 0, 0.2f }, { 0, 0, 0, 1 }, { 1, 1, 1 } } },
    };
    return skeleton;
}

SkinnedMeshData sample_skinned_mesh()
{
    SkinnedMeshData mesh;
    mesh.skeleton = "humanoid";
    Vec3 const normal { 0, 0, 1 };
    std::array<float, 4> const tangent { 1, 0, 0, -1 };
    // Four bone indices and four weights close each vertex. The weights add up to 1, as in 0.25 +
    // 0.25 + 0.5, and an index beside a zero weight is only padding.
    mesh.vertices = {
        { { 0, 0, 0 }, normal, tangent, { 0, 0 }, { 0, 0, 0, 0 }, { 1, 0, 0, 0 } },
        { { 1, 0, 1 }, normal, tangent, { 1, 0 }, { 1, 2, 0, 0 }, { 0.5f, 0.5f, 0, 0 } },
        { { 0, 1, 1.5f }, normal, tangent, { 0, 1 }, { 3, 1, 2, 0 }, { 0.25f, 0.25f, 0.5f, 0 } },
    };
    mesh.indices = { 0, 1, 2, 2, 1, 0 };
    mesh.submeshes = { { 0, 3, 0 }, { 3, 3, 1 } };
    mesh.slot_names = { "skin", "cloth" };
    // The bounds code belongs to MeshData, so the positions go through a throwaway mesh and the
    // results are copied back.
    MeshData positions;
    for (SkinnedVertex const& v : mesh.vertices)
        positions.vertices.push_back({ v.pos, {}, {}, {} });
    positions.compute_bounds();
    mesh.bounds_min = positions.bounds_min;
    mesh.bounds_max = positions.bounds_max;
    mesh.radius = positions.radius;
    return mesh;
}

AnimationData sample_animation()
{
    AnimationData animation;
    animation.skeleton = "humanoid";
    animation.duration = 1;
    animation.sample_rate = 30;
    // One second at 30 samples a second needs 31 samples to include both ends; change the three
    // together.
    animation.sample_count = 31;
    animation.looping = true;
    for (uint16_t bone : { 0, 2 }) {
        AnimationTrack track { bone, {} };
        for (uint32_t k = 0; k < animation.sample_count; ++k) {
            double const angle = 0.05 * k;
            track.samples.push_back({ { 0, 0.01f * k, 1 }, axis_rotation({ 0, 0, 1 }, angle), { 1, 1, 1 } });
        }
        animation.tracks.push_back(std::move(track));
    }
    animation.events = { { 0.25f, "step", "left" }, { 0.75f, "step", "right" }, { 1.0f, "end", "" } };
    return animation;
}

BoneMaskData sample_bone_mask()
{
    // One weight per bone in skeleton order: pelvis 0, spine 0.5, head 1, arm.L 1.
    return { "humanoid", "upper_body", { 0, 0.5f, 1, 1 } };
}

TempDir::TempDir()
{
    // mkdtemp overwrites the X characters in place, so it needs a writable string, which then
    // holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "tervanix-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempDir::write(std::string const& name, std::span<uint8_t const> bytes) const
{
    std::filesystem::path const file = m_path / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream failed, so this test covers opening as well as writing.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

} // namespace tervanix
