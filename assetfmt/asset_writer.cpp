/*
 * Serialises meshes, textures, skeletons, animations and bone masks to little-endian bytes, and
 * computes inverse bind matrices. Each public writer makes an AssetWriter, puts down magic and
 * version, then the counts ahead of the records, and ends with finish(), which hands out bytes and
 * offsets together. The order of the writes is the file format, while marks add no bytes and only
 * note the current length. set_inverse_binds has to run before write_skeleton, which copies the
 * matrices as they stand.
 */
#include "assetfmt/asset_writer.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace tervanix {

// An unknown name throws instead of giving a default, so a misspelt field, or a record at index 16
// or above, which gets no name, cannot lead to a patch in the wrong place.
size_t WrittenAsset::offset(std::string const& field) const
{
    auto const found = offsets.find(field);
    if (found == offsets.end())
        throw std::out_of_range("no field named " + field);
    return found->second;
}

// Writes the low byte first, as AssetWriter::u32 does: 0x01020304 becomes 04 03 02 01. The file
// keeps its length, and at() throws where the four bytes would run past the end.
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

// Records the length so far, which is the offset of whatever is written next. Marking a name again
// keeps the later offset, and an empty list shares its offset with the field after it.
void AssetWriter::mark(std::string name)
{
    m_out.offsets[std::move(name)] = m_out.bytes.size();
}

// Index 1 with field "parent" gives "bone[1].parent", and without a field "bone[1]". Records from
// index 16 on are still written in full but get no names.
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

// Needs an rvalue because it moves the result out and leaves the writer spent. The "end" mark
// equals the file size.
WrittenAsset AssetWriter::finish() &&
{
    mark("end");
    return std::move(m_out);
}

// The magic goes in raw, without a length. BinaryReader::read_binary_header expects just this:
// four bytes, then a u32 version of 1.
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
    // Both counts come from the record, not from levels.size(), so a record whose levels disagree
    // with them is written as it stands.
    out.u32("mip_count", texture.mip_count);
    out.u32("layer_count", texture.layer_count);
    out.mark("levels");
    for (size_t i = 0; i < texture.levels.size(); ++i) {
        out.mark("level", i);
        // The cast only lets string() put a byte count before the level's data, which is copied
        // unchanged and is not text.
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
        // A bone without a parent stores 0xFFFFFFFF, because 0 is a valid bone index.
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
    // Runs after each vertex's uv and writes to the same writer, so joints and weights land inside
    // that vertex record.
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
    // Stored once for the whole file: a track's samples carry no count of their own, and both are
    // written as given.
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
    // Only the start of the weights is named; weight i lies 4 * i bytes further on, within reach
    // of patch_byte's delta.
    out.floats("weights", mask.weights);
    return std::move(out).finish();
}

// Uses the half angle, as quaternions do, and divides by the axis length, so the axis may have any
// length but zero. Axis (0, 0, 2) and pi radians give length 2, s = 0.5 and the result (0, 0, 1,
// 0) up to rounding.
std::array<float, 4> axis_rotation(Vec3 axis, double radians)
{
    double const length = std::sqrt(double(axis[0]) * axis[0] + double(axis[1]) * axis[1] + double(axis[2]) * axis[2]);
    double const s = std::sin(radians / 2) / length;
    return { float(axis[0] * s), float(axis[1] * s), float(axis[2] * s), float(std::cos(radians / 2)) };
}

namespace {

using Mat4d = std::array<double, 16>;

// Column-major, for column vectors: scale acts first, then rotation, then translation. Each of the
// first three lines of the initialiser is one column, a rotated axis times its scale; the
// translation sits at 12 to 14. The rotation must be a unit quaternion.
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

// Gives a * b in the same column-major layout, so b acts first on a vector.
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
    // Row and column access over the column-major array. The steps below apply each row operation
    // to m and inv alike, so once m has become the identity, inv holds the inverse.
    auto at = [](Mat4d& matrix, int row, int column) -> double& { return matrix[column * 4 + row]; };
    Mat4d inv {};
    for (int i = 0; i < 4; ++i)
        at(inv, i, i) = 1;
    for (int column = 0; column < 4; ++column) {
        // A quarter turn about z puts 0 at (0, 0), which would be divided by without the row swap.
        // The matrix must be invertible: with a zero scale no nonzero pivot remains.
        int pivot = column;
        for (int row = column + 1; row < 4; ++row)
            if (std::fabs(at(m, row, column)) > std::fabs(at(m, pivot, column)))
                pivot = row;
        for (int k = 0; k < 4; ++k) {
            std::swap(at(m, column, k), at(m, pivot, k));
            std::swap(at(inv, column, k), at(inv, pivot, k));
        }
        // Taken before the loop, which turns the pivot itself into 1.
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

// Builds each global bind as parent global times local, in double, and narrows to float only at
// the end. Parents must come before their children, since globals holds just the bones already
// visited; at() throws otherwise. A root moved by 1 in x with a child moved by 2 gives the child a
// global of 3 and an inverse translation of -3.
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

} // namespace tervanix
