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

void AssetWriter::mark(std::string_view list, size_t index, std::string_view field)
{
    if (index >= marked_records)
        return;
    std::string name = std::string(list) + "[" + std::to_string(index) + "]";
    if (!field.empty())
        name += "." + std::string(field);
    mark(std::move(name));
}

void AssetWriter::u32(std::string name, uint32_t value)
{
    mark(std::move(name));
    u32(value);
}

void AssetWriter::f32(std::string name, float value)
{
    mark(std::move(name));
    f32(value);
}

void AssetWriter::floats(std::string name, std::span<float const> values)
{
    mark(std::move(name));
    floats(values);
}

void AssetWriter::string(std::string name, std::string_view text)
{
    mark(std::move(name));
    string(text);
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
    out.u32("version", 1);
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
        out.mark("submesh", i);
        out.u32(list[i].first_index);
        out.u32(list[i].index_count);
        out.u32(list[i].material_slot);
    }
}

static void slot_names(AssetWriter& out, std::span<std::string const> names)
{
    out.mark("slot_names");
    for (size_t i = 0; i < names.size(); ++i) {
        out.mark("slot_name", i);
        out.string(names[i]);
    }
}

static void indices(AssetWriter& out, std::span<uint32_t const> list)
{
    out.mark("indices");
    for (uint32_t index : list)
        out.u32(index);
}

// What rigid and skinned meshes share after their opening fields: counts,
// bounds, vertices (the fields both vertex kinds have, then `extra`), indices,
// submeshes and slot names.
template<typename Mesh, typename ExtraVertexFields>
static WrittenAsset mesh_body(AssetWriter& out, Mesh const& mesh, ExtraVertexFields extra)
{
    out.u32("vertex_count", static_cast<uint32_t>(mesh.vertices.size()));
    out.u32("index_count", static_cast<uint32_t>(mesh.indices.size()));
    out.u32("submesh_count", static_cast<uint32_t>(mesh.submeshes.size()));
    out.u32("slot_name_count", static_cast<uint32_t>(mesh.slot_names.size()));
    out.floats("bounds_min", mesh.bounds_min);
    out.floats("bounds_max", mesh.bounds_max);
    out.f32("radius", mesh.radius);
    out.mark("vertices");
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        auto const& v = mesh.vertices[i];
        out.mark("vertex", i);
        out.floats(v.pos);
        out.floats(v.normal);
        out.floats(v.tangent);
        out.floats(v.uv);
        extra(v);
    }
    indices(out, mesh.indices);
    submeshes(out, mesh.submeshes);
    slot_names(out, mesh.slot_names);
    return std::move(out).finish();
}

WrittenAsset write_mesh(MeshData const& mesh)
{
    AssetWriter out;
    header(out, "SMSH");
    return mesh_body(out, mesh, [](Vertex const&) { });
}

WrittenAsset write_texture(TextureData const& texture)
{
    AssetWriter out;
    header(out, "STEX");
    out.u32("kind", static_cast<uint32_t>(texture.kind));
    out.u32("format", static_cast<uint32_t>(texture.format));
    out.u32("width", texture.width);
    out.u32("height", texture.height);
    out.u32("mip_count", texture.mip_count);
    out.u32("layer_count", texture.layer_count);
    out.mark("levels");
    for (size_t i = 0; i < texture.levels.size(); ++i) {
        out.mark("level", i);
        out.string({ reinterpret_cast<char const*>(texture.levels[i].data()), texture.levels[i].size() });
    }
    return std::move(out).finish();
}

WrittenAsset write_skeleton(SkeletonData const& skeleton)
{
    AssetWriter out;
    header(out, "SKEL");
    out.string("id", skeleton.id);
    out.u32("bone_count", static_cast<uint32_t>(skeleton.bones.size()));
    out.u32("socket_count", static_cast<uint32_t>(skeleton.sockets.size()));
    out.mark("bones");
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        SkeletonBone const& bone = skeleton.bones[i];
        out.mark("bone", i);
        out.string(bone.name);
        out.mark("bone", i, "parent");
        out.u32(bone.parent ? *bone.parent : 0xFFFF'FFFFu);
        out.mark("bone", i, "local_bind");
        bone_transform(out, bone.local_bind);
        out.mark("bone", i, "inverse_bind");
        out.floats(bone.inverse_bind);
    }
    out.mark("sockets");
    for (size_t i = 0; i < skeleton.sockets.size(); ++i) {
        SkeletonSocket const& socket = skeleton.sockets[i];
        out.mark("socket", i);
        out.string(socket.name);
        out.mark("socket", i, "bone");
        out.u32(socket.bone);
        out.mark("socket", i, "transform");
        bone_transform(out, socket.transform);
    }
    return std::move(out).finish();
}

WrittenAsset write_skinned_mesh(SkinnedMeshData const& mesh)
{
    AssetWriter out;
    header(out, "SKMS");
    out.string("skeleton", mesh.skeleton);
    return mesh_body(out, mesh, [&out](SkinnedVertex const& v) {
        for (uint16_t joint : v.joints)
            out.u16(joint);
        out.floats(v.weights);
    });
}

WrittenAsset write_animation(AnimationData const& animation)
{
    AssetWriter out;
    header(out, "ANIM");
    out.string("skeleton", animation.skeleton);
    out.f32("duration", animation.duration);
    out.f32("sample_rate", animation.sample_rate);
    out.u32("sample_count", animation.sample_count);
    out.u32("looping", animation.looping ? 1 : 0);
    out.u32("track_count", static_cast<uint32_t>(animation.tracks.size()));
    out.u32("event_count", static_cast<uint32_t>(animation.events.size()));
    out.mark("tracks");
    for (size_t i = 0; i < animation.tracks.size(); ++i) {
        out.mark("track", i);
        out.u32(animation.tracks[i].bone);
        out.mark("track", i, "samples");
        for (BoneTransform const& sample : animation.tracks[i].samples)
            bone_transform(out, sample);
    }
    out.mark("events");
    for (size_t i = 0; i < animation.events.size(); ++i) {
        AnimationEvent const& event = animation.events[i];
        out.mark("event", i);
        out.f32(event.time);
        out.mark("event", i, "name");
        out.string(event.name);
        out.mark("event", i, "payload");
        out.string(event.payload);
    }
    return std::move(out).finish();
}

WrittenAsset write_bone_mask(BoneMaskData const& mask)
{
    AssetWriter out;
    header(out, "BMSK");
    out.string("skeleton", mask.skeleton);
    out.string("name", mask.name);
    out.u32("weight_count", static_cast<uint32_t>(mask.weights.size()));
    out.floats("weights", mask.weights);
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
