#include "tests/support/asset_writers.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace tervanix {

size_t WrittenAsset::offset(std::string const& field) const
{
    auto const found = offsets.find(field);
    if (found == offsets.end())
        throw std::out_of_range("no field named " + field);
    return found->second;
}

void WrittenAsset::patch_u32(std::string const& field, uint32_t value)
{
    size_t const at = offset(field);
    for (size_t i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

void WrittenAsset::patch_f32(std::string const& field, float value)
{
    patch_u32(field, std::bit_cast<uint32_t>(value));
}

void WrittenAsset::patch_byte(std::string const& field, size_t delta, uint8_t value)
{
    bytes.at(offset(field) + delta) = value;
}

void AssetWriter::mark(std::string name)
{
    m_out.offsets[std::move(name)] = m_out.bytes.size();
}

void AssetWriter::u16(uint16_t value)
{
    m_out.bytes.push_back(static_cast<uint8_t>(value));
    m_out.bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void AssetWriter::u32(uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        m_out.bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AssetWriter::f32(float value)
{
    u32(std::bit_cast<uint32_t>(value));
}

void AssetWriter::floats(std::span<float const> values)
{
    for (float value : values)
        f32(value);
}

void AssetWriter::raw(std::span<uint8_t const> bytes)
{
    m_out.bytes.insert(m_out.bytes.end(), bytes.begin(), bytes.end());
}

void AssetWriter::string(std::string_view text)
{
    u32(static_cast<uint32_t>(text.size()));
    raw({ reinterpret_cast<uint8_t const*>(text.data()), text.size() });
}

WrittenAsset AssetWriter::finish() &&
{
    mark("end");
    return std::move(m_out);
}

static void header(AssetWriter& out, std::string_view magic)
{
    out.mark("magic");
    out.raw({ reinterpret_cast<uint8_t const*>(magic.data()), magic.size() });
    out.mark("version");
    out.u32(1);
}

static void bone_transform(AssetWriter& out, BoneTransform const& transform)
{
    out.floats(transform.translation);
    out.floats(transform.rotation);
    out.floats(transform.scale);
}

static void submeshes(AssetWriter& out, std::span<Submesh const> list)
{
    out.mark("submeshes");
    for (size_t i = 0; i < list.size(); ++i) {
        out.mark("submesh[" + std::to_string(i) + "]");
        out.u32(list[i].first_index);
        out.u32(list[i].index_count);
        out.u32(list[i].material_slot);
    }
}

static void slot_names(AssetWriter& out, std::span<std::string const> names)
{
    out.mark("slot_names");
    for (size_t i = 0; i < names.size(); ++i) {
        out.mark("slot_name[" + std::to_string(i) + "]");
        out.string(names[i]);
    }
}

static void counts_and_bounds(AssetWriter& out, size_t vertices, size_t indices, size_t submesh_count,
    size_t slot_name_count, Vec3 const& bounds_min, Vec3 const& bounds_max, float radius)
{
    out.mark("vertex_count");
    out.u32(static_cast<uint32_t>(vertices));
    out.mark("index_count");
    out.u32(static_cast<uint32_t>(indices));
    out.mark("submesh_count");
    out.u32(static_cast<uint32_t>(submesh_count));
    out.mark("slot_name_count");
    out.u32(static_cast<uint32_t>(slot_name_count));
    out.mark("bounds_min");
    out.floats(bounds_min);
    out.mark("bounds_max");
    out.floats(bounds_max);
    out.mark("radius");
    out.f32(radius);
}

static void indices(AssetWriter& out, std::span<uint32_t const> list)
{
    out.mark("indices");
    for (uint32_t index : list)
        out.u32(index);
}

WrittenAsset write_mesh(MeshData const& mesh)
{
    AssetWriter out;
    header(out, "SMSH");
    counts_and_bounds(out, mesh.vertices.size(), mesh.indices.size(), mesh.submeshes.size(), mesh.slot_names.size(),
        mesh.bounds_min, mesh.bounds_max, mesh.radius);
    out.mark("vertices");
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        Vertex const& v = mesh.vertices[i];
        out.mark("vertex[" + std::to_string(i) + "]");
        out.floats(v.pos);
        out.floats(v.normal);
        out.floats(v.tangent);
        out.floats(v.uv);
    }
    indices(out, mesh.indices);
    submeshes(out, mesh.submeshes);
    slot_names(out, mesh.slot_names);
    return std::move(out).finish();
}

WrittenAsset write_texture(TextureData const& texture)
{
    AssetWriter out;
    header(out, "STEX");
    out.mark("kind");
    out.u32(static_cast<uint32_t>(texture.kind));
    out.mark("format");
    out.u32(static_cast<uint32_t>(texture.format));
    out.mark("width");
    out.u32(texture.width);
    out.mark("height");
    out.u32(texture.height);
    out.mark("mip_count");
    out.u32(texture.mip_count);
    out.mark("layer_count");
    out.u32(texture.layer_count);
    out.mark("levels");
    for (size_t i = 0; i < texture.levels.size(); ++i) {
        out.mark("level[" + std::to_string(i) + "]");
        out.string({ reinterpret_cast<char const*>(texture.levels[i].data()), texture.levels[i].size() });
    }
    return std::move(out).finish();
}

WrittenAsset write_skeleton(SkeletonData const& skeleton)
{
    AssetWriter out;
    header(out, "SKEL");
    out.mark("id");
    out.string(skeleton.id);
    out.mark("bone_count");
    out.u32(static_cast<uint32_t>(skeleton.bones.size()));
    out.mark("socket_count");
    out.u32(static_cast<uint32_t>(skeleton.sockets.size()));
    out.mark("bones");
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        SkeletonBone const& bone = skeleton.bones[i];
        std::string const prefix = "bone[" + std::to_string(i) + "]";
        out.mark(prefix);
        out.string(bone.name);
        out.mark(prefix + ".parent");
        out.u32(bone.parent ? *bone.parent : 0xFFFF'FFFFu);
        out.mark(prefix + ".local_bind");
        bone_transform(out, bone.local_bind);
        out.mark(prefix + ".inverse_bind");
        out.floats(bone.inverse_bind);
    }
    out.mark("sockets");
    for (size_t i = 0; i < skeleton.sockets.size(); ++i) {
        SkeletonSocket const& socket = skeleton.sockets[i];
        std::string const prefix = "socket[" + std::to_string(i) + "]";
        out.mark(prefix);
        out.string(socket.name);
        out.mark(prefix + ".bone");
        out.u32(socket.bone);
        out.mark(prefix + ".transform");
        bone_transform(out, socket.transform);
    }
    return std::move(out).finish();
}

WrittenAsset write_skinned_mesh(SkinnedMeshData const& mesh)
{
    AssetWriter out;
    header(out, "SKMS");
    out.mark("skeleton");
    out.string(mesh.skeleton);
    counts_and_bounds(out, mesh.vertices.size(), mesh.indices.size(), mesh.submeshes.size(), mesh.slot_names.size(),
        mesh.bounds_min, mesh.bounds_max, mesh.radius);
    out.mark("vertices");
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        SkinnedVertex const& v = mesh.vertices[i];
        out.mark("vertex[" + std::to_string(i) + "]");
        out.floats(v.pos);
        out.floats(v.normal);
        out.floats(v.tangent);
        out.floats(v.uv);
        for (uint16_t joint : v.joints)
            out.u16(joint);
        out.floats(v.weights);
    }
    indices(out, mesh.indices);
    submeshes(out, mesh.submeshes);
    slot_names(out, mesh.slot_names);
    return std::move(out).finish();
}

WrittenAsset write_animation(AnimationData const& animation)
{
    AssetWriter out;
    header(out, "ANIM");
    out.mark("skeleton");
    out.string(animation.skeleton);
    out.mark("duration");
    out.f32(animation.duration);
    out.mark("sample_rate");
    out.f32(animation.sample_rate);
    out.mark("sample_count");
    out.u32(animation.sample_count);
    out.mark("looping");
    out.u32(animation.looping ? 1 : 0);
    out.mark("track_count");
    out.u32(static_cast<uint32_t>(animation.tracks.size()));
    out.mark("event_count");
    out.u32(static_cast<uint32_t>(animation.events.size()));
    out.mark("tracks");
    for (size_t i = 0; i < animation.tracks.size(); ++i) {
        std::string const prefix = "track[" + std::to_string(i) + "]";
        out.mark(prefix);
        out.u32(animation.tracks[i].bone);
        out.mark(prefix + ".samples");
        for (BoneTransform const& sample : animation.tracks[i].samples)
            bone_transform(out, sample);
    }
    out.mark("events");
    for (size_t i = 0; i < animation.events.size(); ++i) {
        AnimationEvent const& event = animation.events[i];
        std::string const prefix = "event[" + std::to_string(i) + "]";
        out.mark(prefix);
        out.f32(event.time);
        out.mark(prefix + ".name");
        out.string(event.name);
        out.mark(prefix + ".payload");
        out.string(event.payload);
    }
    return std::move(out).finish();
}

WrittenAsset write_bone_mask(BoneMaskData const& mask)
{
    AssetWriter out;
    header(out, "BMSK");
    out.mark("skeleton");
    out.string(mask.skeleton);
    out.mark("name");
    out.string(mask.name);
    out.mark("weight_count");
    out.u32(static_cast<uint32_t>(mask.weights.size()));
    out.mark("weights");
    out.floats(mask.weights);
    return std::move(out).finish();
}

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
    mesh.submeshes = { { 0, 3, 0 }, { 3, 3, 1 } };
    mesh.slot_names = { "hull", "glass \xC3\xBC" };
    mesh.compute_bounds();
    return mesh;
}

void fill_texture_levels(TextureData& texture)
{
    texture.levels.clear();
    for (uint32_t layer = 0; layer < texture.layer_count; ++layer) {
        for (uint32_t mip = 0; mip < texture.mip_count; ++mip) {
            MipExtent const extent = mip_extent(texture, mip);
            auto const size = static_cast<size_t>(texture_level_size(texture.format, extent.width, extent.height));
            std::vector<uint8_t> level(size);
            for (size_t i = 0; i < size; ++i)
                level[i] = static_cast<uint8_t>(i * 7 + layer * 31 + mip);
            texture.levels.push_back(std::move(level));
        }
    }
}

TextureData sample_texture()
{
    TextureData texture;
    texture.kind = TextureKind::TwoD;
    texture.format = TextureFormat::Rgba8UnormSrgb;
    texture.width = 8;
    texture.height = 4;
    texture.mip_count = 4;
    texture.layer_count = 1;
    fill_texture_levels(texture);
    return texture;
}

TextureData sample_cube_texture()
{
    TextureData texture;
    texture.kind = TextureKind::Cube;
    texture.format = TextureFormat::Bc7RgbaUnorm;
    texture.width = 8;
    texture.height = 8;
    texture.mip_count = 2;
    texture.layer_count = 6;
    fill_texture_levels(texture);
    return texture;
}

std::array<float, 4> axis_rotation(Vec3 axis, double radians)
{
    double const length = std::sqrt(double(axis[0]) * axis[0] + double(axis[1]) * axis[1] + double(axis[2]) * axis[2]);
    double const s = std::sin(radians / 2) / length;
    return { float(axis[0] * s), float(axis[1] * s), float(axis[2] * s), float(std::cos(radians / 2)) };
}

namespace {

using Mat4d = std::array<double, 16>;

Mat4d matrix_of(BoneTransform const& t)
{
    double const x = t.rotation[0], y = t.rotation[1], z = t.rotation[2], w = t.rotation[3];
    double const sx = t.scale[0], sy = t.scale[1], sz = t.scale[2];
    return {
        (1 - 2 * (y * y + z * z)) * sx, 2 * (x * y + w * z) * sx, 2 * (x * z - w * y) * sx, 0,
        2 * (x * y - w * z) * sy, (1 - 2 * (x * x + z * z)) * sy, 2 * (y * z + w * x) * sy, 0,
        2 * (x * z + w * y) * sz, 2 * (y * z - w * x) * sz, (1 - 2 * (x * x + y * y)) * sz, 0,
        t.translation[0], t.translation[1], t.translation[2], 1,
    };
}

Mat4d multiply(Mat4d const& a, Mat4d const& b)
{
    Mat4d out {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return out;
}

// Gauss-Jordan elimination with partial pivoting.
Mat4d inverse(Mat4d m)
{
    auto at = [](Mat4d& matrix, int row, int column) -> double& { return matrix[column * 4 + row]; };
    Mat4d inv {};
    for (int i = 0; i < 4; ++i)
        at(inv, i, i) = 1;
    for (int column = 0; column < 4; ++column) {
        int pivot = column;
        for (int row = column + 1; row < 4; ++row)
            if (std::fabs(at(m, row, column)) > std::fabs(at(m, pivot, column)))
                pivot = row;
        for (int k = 0; k < 4; ++k) {
            std::swap(at(m, column, k), at(m, pivot, k));
            std::swap(at(inv, column, k), at(inv, pivot, k));
        }
        double const scale = 1 / at(m, column, column);
        for (int k = 0; k < 4; ++k) {
            at(m, column, k) *= scale;
            at(inv, column, k) *= scale;
        }
        for (int row = 0; row < 4; ++row) {
            if (row == column)
                continue;
            double const factor = at(m, row, column);
            for (int k = 0; k < 4; ++k) {
                at(m, row, k) -= factor * at(m, column, k);
                at(inv, row, k) -= factor * at(inv, column, k);
            }
        }
    }
    return inv;
}

} // namespace

void set_inverse_binds(SkeletonData& skeleton)
{
    std::vector<Mat4d> globals;
    for (SkeletonBone& bone : skeleton.bones) {
        Mat4d const local = matrix_of(bone.local_bind);
        globals.push_back(bone.parent ? multiply(globals.at(*bone.parent), local) : local);
        Mat4d const inv = inverse(globals.back());
        for (size_t k = 0; k < 16; ++k)
            bone.inverse_bind[k] = static_cast<float>(inv[k]);
    }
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
    mesh.vertices = {
        { { 0, 0, 0 }, normal, tangent, { 0, 0 }, { 0, 0, 0, 0 }, { 1, 0, 0, 0 } },
        { { 1, 0, 1 }, normal, tangent, { 1, 0 }, { 1, 2, 0, 0 }, { 0.5f, 0.5f, 0, 0 } },
        { { 0, 1, 1.5f }, normal, tangent, { 0, 1 }, { 3, 1, 2, 0 }, { 0.25f, 0.25f, 0.5f, 0 } },
    };
    mesh.indices = { 0, 1, 2, 2, 1, 0 };
    mesh.submeshes = { { 0, 3, 0 }, { 3, 3, 1 } };
    mesh.slot_names = { "skin", "cloth" };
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
    return { "humanoid", "upper_body", { 0, 0.5f, 1, 1 } };
}

TempDir::TempDir()
{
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
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

} // namespace tervanix
