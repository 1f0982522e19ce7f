/*
 * Decodes and validates skeletons, skinned meshes, animation clips and bone masks, and checks that
 * the latter three fit a skeleton. Each read_from follows its file layout and refuses only what it
 * cannot represent or what breaks a count limit; the validate functions then apply the rules that
 * need no second asset, and the load functions combine both steps. Whether joints, tracks or
 * weights fit the bones is known only with the skeleton at hand, so that is left to the check
 * functions, which a caller runs after loading both assets. Skeleton validation relies on parents
 * standing before their children.
 */
#include "assetfmt/skeletal.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <set>

namespace tervanix {

namespace {

// How the file marks a root bone. The value lies outside the u16 range, so it cannot be mistaken
// for a bone index; in memory a root has an empty parent instead.
constexpr uint32_t no_parent = std::numeric_limits<uint32_t>::max();
constexpr uint32_t u16_max = std::numeric_limits<uint16_t>::max();

// Smallest file records, to size reservations by what the file can hold.
constexpr uint64_t bone_transform_bytes = 40;
constexpr uint64_t smallest_string = 4;
// Name length, parent index, local bind and the sixteen floats of the inverse bind: 4 + 4 + 40 +
// 64 = 112 bytes for a bone with an empty name.
constexpr uint64_t smallest_bone = smallest_string + 4 + bone_transform_bytes + 16 * 4;
constexpr uint64_t smallest_socket = smallest_string + 4 + bone_transform_bytes;
constexpr uint64_t smallest_event = 4 + 2 * smallest_string;

// Animation samples are read as whole BoneTransform records, so the struct must match the 40 bytes
// in the file: three floats of translation, four of rotation and three of scale.
static_assert(sizeof(BoneTransform) == bone_transform_bytes && std::is_trivially_copyable_v<BoneTransform>);

// Reads `count` strings with the skeletal limits.
Result<std::vector<std::string>> read_strings(BinaryReader& reader, uint32_t count)
{
    std::vector<std::string> strings;
    strings.reserve(reader.plausible_count(count, smallest_string));
    for (uint32_t i = 0; i < count; ++i)
        strings.push_back(TRY(reader.read_binary_string()));
    return strings;
}

// The first steps of every cross-check: the record's own rules, the
// skeleton's, then the skeleton id the record names ("{kind} skeleton {} does
// not match {}").
Result<void> check_own_rules_and_id(
    Result<void> own_rules, SkeletonData const& skeleton, std::string_view kind, std::string const& skeleton_id);

} // namespace

// Matrices are stored column by column, with the element of a row and column at column * 4 + row.
// The product applies b first and then a, so a parent's matrix goes on the left. For example
// out[13], column 3 and row 1, is a[1]*b[12] + a[5]*b[13] + a[9]*b[14] + a[13]*b[15].
Mat4 multiply(Mat4 const& a, Mat4 const& b)
{
    Mat4 out {};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            out[column * 4 + row] = sum;
        }
    }
    return out;
}

// Builds translation * rotation * scale directly: each rotation column is multiplied by its scale
// and the translation fills the last column. The quaternion has w last and must have unit length,
// as it is not normalized here. A quarter turn about z, (0, 0, 0.7071, 0.7071), makes zz and wz
// about 1, so the first column becomes (0, 1, 0) times s[0]: x turns towards y.
Mat4 bone_transform_matrix(BoneTransform const& transform)
{
    auto const [x, y, z, w] = transform.rotation;
    float const x2 = x + x, y2 = y + y, z2 = z + z;
    float const xx = x * x2, xy = x * y2, xz = x * z2;
    float const yy = y * y2, yz = y * z2, zz = z * z2;
    float const wx = w * x2, wy = w * y2, wz = w * z2;
    auto const& s = transform.scale;
    auto const& t = transform.translation;
    return {
        (1 - (yy + zz)) * s[0], (xy + wz) * s[0], (xz - wy) * s[0], 0,
        (xy - wz) * s[1], (1 - (xx + zz)) * s[1], (yz + wx) * s[1], 0,
        (xz + wy) * s[2], (yz - wx) * s[2], (1 - (xx + yy)) * s[2], 0,
        t[0], t[1], t[2], 1,
    };
}

Result<void> validate_bone_transform(BoneTransform const& transform)
{
    if (!all_finite(transform.translation))
        return make_error("translation is not finite");
    if (!all_finite(transform.rotation))
        return make_error("rotation is not finite");
    if (!all_finite(transform.scale))
        return make_error("scale is not finite");
    // The finite tests have to come first: a NaN length would make the comparison below false and
    // pass. The tolerance applies to the squared length, so the length itself may be off by about
    // 0.0005. Scale is not restricted beyond being finite, so zero and negative scales pass.
    auto const [x, y, z, w] = transform.rotation;
    float const length_squared = x * x + y * y + z * z + w * w;
    if (std::fabs(length_squared - 1.0f) > 0.001f)
        return make_error(
            fmt::format("rotation quaternion is not normalized (length squared {})", float_text(length_squared)));
    return {};
}

Result<BoneTransform> read_bone_transform(BinaryReader& reader)
{
    BoneTransform transform;
    transform.translation = TRY(reader.read_vec3());
    for (float& value : transform.rotation)
        value = TRY(reader.read_f32());
    transform.scale = TRY(reader.read_vec3());
    return transform;
}

// Skeletons ---------------------------------------------------------------

Result<SkeletonData> SkeletonData::read_from(BinaryReader& reader)
{
    TRY(reader.read_binary_header("SKEL", ".skeleton"));
    SkeletonData skeleton;
    skeleton.id = TRY(reader.read_binary_string());
    uint32_t const bone_count = TRY(reader.read_count());
    uint32_t const socket_count = TRY(reader.read_count());
    // Tested before the reservation and the loop, so an oversized skeleton fails before any bone
    // is decoded.
    if (bone_count > max_skeleton_bones)
        return make_error("skeleton has too many bones for u16 indices");

    skeleton.bones.reserve(reader.plausible_count(bone_count, smallest_bone));
    for (uint32_t i = 0; i < bone_count; ++i) {
        SkeletonBone bone;
        bone.name = TRY(reader.read_binary_string());
        uint32_t const parent = TRY(reader.read_u32());
        if (parent != no_parent) {
            // Tested before narrowing, since 65536 would otherwise become parent 0. Whether the
            // parent exists and precedes this bone is left to validate_bones.
            if (parent > u16_max)
                return make_error(fmt::format("invalid parent bone index {}", parent));
            bone.parent = static_cast<uint16_t>(parent);
        }
        bone.local_bind = TRY(read_bone_transform(reader));
        for (float& value : bone.inverse_bind)
            value = TRY(reader.read_f32());
        skeleton.bones.push_back(std::move(bone));
    }

    skeleton.sockets.reserve(reader.plausible_count(socket_count, smallest_socket));
    for (uint32_t i = 0; i < socket_count; ++i) {
        SkeletonSocket socket;
        socket.name = TRY(reader.read_binary_string());
        uint32_t const bone = TRY(reader.read_u32());
        // Sockets have no counterpart to the root marker: the value that means "no parent" for a
        // bone is refused here like any other above u16.
        if (bone > u16_max)
            return make_error("socket bone index exceeds u16");
        socket.bone = static_cast<uint16_t>(bone);
        socket.transform = TRY(read_bone_transform(reader));
        skeleton.sockets.push_back(std::move(socket));
    }
    return skeleton;
}

// The rules of each bone on its own (name, unique name, parent order,
// transforms), then that some bone is a root.
static Result<void> validate_bones(SkeletonData const& skeleton)
{
    std::set<std::string_view> names;
    bool has_root = false;
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        SkeletonBone const& bone = skeleton.bones[i];
        if (bone.name.empty())
            return make_error(fmt::format("bone {} has no name", i));
        if (!names.insert(bone.name).second)
            return make_error(fmt::format("duplicate bone name {}", bone.name));
        // The strict order also rules out a bone that is its own parent, cycles and parents that
        // do not exist. Bone 0 can have no parent under this rule. validate_inverse_binds needs
        // the order to build all global matrices in one pass.
        if (bone.parent && *bone.parent >= i)
            return make_error(fmt::format("bone {} parent {} must precede the child", i, *bone.parent));
        has_root = has_root || !bone.parent;
        TRY(with_context(validate_bone_transform(bone.local_bind), fmt::format("bone {} ({}) local bind", i, bone.name)));
        if (!all_finite(bone.inverse_bind))
            return make_error(fmt::format("bone {} inverse bind is not finite", i));
    }
    if (!has_root)
        return make_error("skeleton has no root bone");
    return {};
}

// Each bone's global bind matrix times its inverse bind must be the identity.
static Result<void> validate_inverse_binds(SkeletonData const& skeleton)
{
    constexpr float tolerance = 0.002f;
    std::vector<Mat4> global_binds;
    global_binds.reserve(skeleton.bones.size());
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        SkeletonBone const& bone = skeleton.bones[i];
        Mat4 const local = bone_transform_matrix(bone.local_bind);
        // Must run after validate_bones: the parent's global matrix is already in the list only
        // because parents come first, and an unchecked parent index could read past its end.
        global_binds.push_back(bone.parent ? multiply(global_binds[*bone.parent], local) : local);
        // With a root moved by (0, 1, 0) and a child by (0, 2, 0), the child's global bind moves
        // by 3, so its inverse bind needs -3 in element 13. A value of -2.999 is within the
        // tolerance, -2.99 is not.
        Mat4 const product = multiply(global_binds.back(), bone.inverse_bind);
        for (size_t k = 0; k < product.size(); ++k) {
            if (std::fabs(product[k] - identity_mat4[k]) > tolerance)
                return make_error(
                    fmt::format("bone {} ({}) inverse bind does not invert its global bind pose", i, bone.name));
        }
    }
    return {};
}

static Result<void> validate_sockets(SkeletonData const& skeleton)
{
    // Names are unique among sockets only; a socket may share its name with a bone, and several
    // sockets may sit on one bone.
    std::set<std::string_view> names;
    for (size_t j = 0; j < skeleton.sockets.size(); ++j) {
        SkeletonSocket const& socket = skeleton.sockets[j];
        if (socket.name.empty())
            return make_error(fmt::format("socket {} has no name", j));
        if (!names.insert(socket.name).second)
            return make_error(fmt::format("duplicate socket name {}", socket.name));
        if (socket.bone >= skeleton.bones.size())
            return make_error(fmt::format("socket {} references missing bone {}", socket.name, socket.bone));
        TRY(with_context(validate_bone_transform(socket.transform), fmt::format("socket {} transform", socket.name)));
    }
    return {};
}

Result<void> validate_skeleton(SkeletonData const& skeleton)
{
    if (skeleton.id.empty())
        return make_error("skeleton has no id");
    if (skeleton.bones.empty())
        return make_error("skeleton has no bones");
    if (skeleton.bones.size() > max_skeleton_bones)
        return make_error("skeleton has too many bones for u16 indices");
    // The order matters: the inverse binds are computed from parents and transforms that
    // validate_bones has accepted.
    TRY(validate_bones(skeleton));
    TRY(validate_inverse_binds(skeleton));
    return validate_sockets(skeleton);
}

namespace {

Result<void> check_own_rules_and_id(
    Result<void> own_rules, SkeletonData const& skeleton, std::string_view kind, std::string const& skeleton_id)
{
    // The caller has already run its own validation to produce this argument, so here its error
    // merely takes precedence over the skeleton's. Once this function succeeds, both records have
    // passed their own rules and the ids match byte for byte, and the caller can go on to compare
    // bone indices.
    TRY(std::move(own_rules));
    TRY(validate_skeleton(skeleton));
    if (skeleton_id != skeleton.id)
        return make_error(fmt::format("{} skeleton {} does not match {}", kind, skeleton_id, skeleton.id));
    return {};
}

} // namespace

std::optional<uint16_t> skeleton_bone_index(SkeletonData const& skeleton, std::string_view name)
{
    // Bones beyond the limit are not searched, which keeps the returned index below
    // max_skeleton_bones. If an unvalidated skeleton repeats a name, the first bone wins.
    size_t const searchable = std::min(skeleton.bones.size(), max_skeleton_bones);
    for (size_t i = 0; i < searchable; ++i) {
        if (skeleton.bones[i].name == name)
            return static_cast<uint16_t>(i);
    }
    return std::nullopt;
}

Result<SkeletonData> load_skeleton_file(std::filesystem::path const& path)
{
    return load_binary_record<SkeletonData>(path, validate_skeleton);
}

// Skinned meshes ----------------------------------------------------------

Result<std::vector<SkinnedVertex>> read_skinned_vertices(BinaryReader& reader, uint32_t count)
{
    return reader.read_records<SkinnedVertex>(count);
}

Result<SkinnedMeshData> SkinnedMeshData::read_from(BinaryReader& reader)
{
    TRY(reader.read_binary_header("SKMS", ".skmesh"));
    SkinnedMeshData mesh;
    // The skeleton id stands before the counts, so this layout cannot share the reading code of
    // the rigid ".mesh" file.
    mesh.skeleton = TRY(reader.read_binary_string());
    uint32_t const vertex_count = TRY(reader.read_count());
    uint32_t const index_count = TRY(reader.read_count());
    uint32_t const submesh_count = TRY(reader.read_count());
    uint32_t const slot_name_count = TRY(reader.read_count());
    mesh.bounds_min = TRY(reader.read_vec3());
    mesh.bounds_max = TRY(reader.read_vec3());
    mesh.radius = TRY(reader.read_f32());
    mesh.vertices = TRY(read_skinned_vertices(reader, vertex_count));
    mesh.indices = TRY(reader.read_u32_array(index_count));
    mesh.submeshes = TRY(reader.read_records<Submesh>(submesh_count));
    // Slot names go through read_binary_string with its limits, whereas rigid meshes read theirs
    // with read_unlimited_string.
    mesh.slot_names = TRY(read_strings(reader, slot_name_count));
    return mesh;
}

// Expects the mesh's bounds and radius to be checked already. The vertex's own finite tests come
// first because comparisons with NaN are false, and the range tests further down would let it
// through.
static Result<void> validate_skinned_vertex(SkinnedMeshData const& mesh, size_t i)
{
    constexpr float epsilon = 0.0001f;
    SkinnedVertex const& v = mesh.vertices[i];
    if (!all_finite(v.pos))
        return make_error(fmt::format("vertex {} position is not finite", i));
    if (!all_finite(v.normal))
        return make_error(fmt::format("vertex {} normal is not finite", i));
    if (!all_finite(v.tangent))
        return make_error(fmt::format("vertex {} tangent is not finite", i));
    if (!all_finite(v.uv))
        return make_error(fmt::format("vertex {} uv is not finite", i));
    if (!all_finite(v.weights))
        return make_error(fmt::format("vertex {} weights are not finite", i));
    for (float weight : v.weights) {
        if (weight < 0)
            return make_error(fmt::format("vertex {} has a negative weight", i));
    }
    // Weights are not rescaled, so the file has to store them normalized: 0.5, 0.3, 0.2, 0 passes,
    // while 0.5, 0.3, 0.1, 0 sums to 0.9 and fails.
    float const weight_sum = v.weights[0] + v.weights[1] + v.weights[2] + v.weights[3];
    if (std::fabs(weight_sum - 1.0f) > 0.001f)
        return make_error(fmt::format("vertex {} weights sum to {}, expected 1", i, float_text(weight_sum)));
    auto const squared_length = [](float x, float y, float z) { return x * x + y * y + z * z; };
    // Working on the squared length saves the root; 0.002 there allows the length to be off by
    // about 0.001. A zero normal fails.
    if (std::fabs(squared_length(v.normal[0], v.normal[1], v.normal[2]) - 1.0f) > 0.002f)
        return make_error(fmt::format("vertex {} normal is not normalized", i));
    if (std::fabs(squared_length(v.tangent[0], v.tangent[1], v.tangent[2]) - 1.0f) > 0.002f)
        return make_error(fmt::format("vertex {} tangent is not normalized", i));
    // Compared exactly, as this is a sign and not a measured value; 0.9999 is refused.
    if (v.tangent[3] != -1.0f && v.tangent[3] != 1.0f)
        return make_error(fmt::format("vertex {} tangent handedness is not -1 or 1", i));
    for (size_t axis = 0; axis < 3; ++axis) {
        // The box is widened by epsilon on both sides to absorb rounding: with a maximum of 1, a
        // coordinate of 1.00005 passes and 1.001 fails.
        if (v.pos[axis] < mesh.bounds_min[axis] - epsilon || v.pos[axis] > mesh.bounds_max[axis] + epsilon)
            return make_error(fmt::format("vertex {} lies outside mesh bounds", i));
    }
    // The radius is measured from the mesh origin. Squaring both sides keeps their order because
    // the radius was found not to be negative, and epsilon is added before squaring so that it
    // stays a length.
    float const reach = mesh.radius + epsilon;
    if (squared_length(v.pos[0], v.pos[1], v.pos[2]) > reach * reach)
        return make_error(fmt::format("vertex {} lies outside mesh radius", i));
    return {};
}

Result<void> validate_skinned_mesh(SkinnedMeshData const& mesh)
{
    if (mesh.skeleton.empty())
        return make_error("skinned mesh has no skeleton id");
    if (mesh.vertices.empty())
        return make_error("skinned mesh has no vertices");
    if (!all_finite(mesh.bounds_min))
        return make_error("bounds_min is not finite");
    if (!all_finite(mesh.bounds_max))
        return make_error("bounds_max is not finite");
    // A radius of -0.0 is not below zero and passes.
    if (!std::isfinite(mesh.radius) || mesh.radius < 0)
        return make_error("invalid radius");
    // Equal minimum and maximum pass, so a flat mesh is valid. These tests come before the vertex
    // loop, which compares each position with the bounds.
    for (size_t axis = 0; axis < 3; ++axis) {
        if (mesh.bounds_max[axis] < mesh.bounds_min[axis])
            return make_error(fmt::format("bounds are inverted on axis {}", axis));
    }
    for (size_t i = 0; i < mesh.vertices.size(); ++i)
        TRY(validate_skinned_vertex(mesh, i));
    for (uint32_t index : mesh.indices) {
        if (index >= mesh.vertices.size())
            return make_error("skinned mesh has an out-of-range vertex index");
    }
    // A mesh without slot names counts as having one unnamed slot: material slot 0 is then valid
    // and slot 1 is not.
    uint64_t const slots = mesh.slot_names.empty() ? 1 : mesh.slot_names.size();
    for (size_t i = 0; i < mesh.submeshes.size(); ++i) {
        Submesh const& submesh = mesh.submeshes[i];
        // The 64-bit sum cannot wrap; in 32 bits, first 4294967290 plus count 12 would end at 6
        // and look valid.
        uint64_t const end = uint64_t(submesh.first_index) + submesh.index_count;
        if (end > std::numeric_limits<uint32_t>::max())
            return make_error("submesh index range overflow");
        if (end > mesh.indices.size())
            return make_error(fmt::format("submesh {} index range exceeds the index buffer", i));
        if (submesh.material_slot >= slots)
            return make_error(fmt::format("submesh {} has invalid material slot {}", i, submesh.material_slot));
    }
    return {};
}

Result<void> check_skinned_mesh_skeleton(SkinnedMeshData const& mesh, SkeletonData const& skeleton)
{
    TRY(check_own_rules_and_id(validate_skinned_mesh(mesh), skeleton, "mesh", mesh.skeleton));
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        // All joints of a vertex are tested whatever their weight, so an unused influence with
        // weight 0 still has to name an existing bone.
        for (uint16_t joint : mesh.vertices[i].joints) {
            if (joint >= skeleton.bones.size())
                return make_error(fmt::format("vertex {} references missing joint {}", i, joint));
        }
    }
    return {};
}

Result<SkinnedMeshData> load_skinned_mesh_file(std::filesystem::path const& path)
{
    return load_binary_record<SkinnedMeshData>(path, validate_skinned_mesh);
}

// Animation clips ---------------------------------------------------------

Result<AnimationData> AnimationData::read_from(BinaryReader& reader)
{
    TRY(reader.read_binary_header("ANIM", ".anim"));
    AnimationData animation;
    animation.skeleton = TRY(reader.read_binary_string());
    animation.duration = TRY(reader.read_f32());
    animation.sample_rate = TRY(reader.read_f32());
    animation.sample_count = TRY(reader.read_u32());
    uint32_t const looping = TRY(reader.read_u32());
    // Anything but 0 or 1 is refused instead of being read as true.
    if (looping > 1)
        return make_error(fmt::format("invalid animation looping flag {}", looping));
    animation.looping = looping == 1;
    uint32_t const track_count = TRY(reader.read_count());
    uint32_t const event_count = TRY(reader.read_count());
    uint64_t const sample_count = animation.sample_count;
    if (sample_count > binary_count_limit)
        return make_error("animation has too many samples");
    // Both factors are at most 2^24 here, so the product cannot overflow.
    if (uint64_t(track_count) * sample_count > binary_count_limit)
        return make_error("animation has too many total track samples");

    // A track takes 4 bytes for its bone index plus 40 for each sample, so 30 samples make 1204
    // bytes. The real size gives a tighter cap than the index alone.
    animation.tracks.reserve(reader.plausible_count(track_count, 4 + sample_count * bone_transform_bytes));
    for (uint32_t i = 0; i < track_count; ++i) {
        AnimationTrack track;
        uint32_t const bone = TRY(reader.read_u32());
        // Checked before the cast, which would turn 65536 into bone 0.
        if (bone > u16_max)
            return make_error("track bone index exceeds u16");
        track.bone = static_cast<uint16_t>(bone);
        // The file stores one sample count for the whole clip and none per track, so every track
        // is read with the same length.
        track.samples = TRY(reader.read_records<BoneTransform>(sample_count));
        animation.tracks.push_back(std::move(track));
    }

    animation.events.reserve(reader.plausible_count(event_count, smallest_event));
    for (uint32_t i = 0; i < event_count; ++i) {
        AnimationEvent event;
        event.time = TRY(reader.read_f32());
        event.name = TRY(reader.read_binary_string());
        event.payload = TRY(reader.read_binary_string());
        animation.events.push_back(std::move(event));
    }
    return animation;
}

// The samples must reach the end of the clip: one sample for a still pose,
// otherwise the last sample no earlier than 0.0001 s before the end.
static Result<void> validate_coverage(AnimationData const& animation)
{
    // Depends on validate_animation having refused a sample count of 0 and a rate that is not
    // positive: the subtraction below is unsigned and would wrap, and the rate is a divisor.
    if (animation.duration == 0) {
        if (animation.sample_count != 1)
            return make_error("zero-duration animation must have one sample");
        return {};
    }
    if (animation.sample_count == 1)
        return make_error("nonzero animation needs endpoint samples");
    // The first sample is at time 0, so n samples span n - 1 intervals. At 30 samples a second, 31
    // samples cover 1 s; 30 cover only about 0.967 s and fail for a clip of 1 s. Samples that run
    // past the end are accepted.
    float const covered = static_cast<float>(animation.sample_count - 1) / animation.sample_rate;
    if (covered + 0.0001f < animation.duration)
        return make_error(fmt::format(
            "samples cover {}s but duration is {}s", float_text(covered), float_text(animation.duration)));
    return {};
}

static Result<void> validate_tracks(AnimationData const& animation)
{
    // A bone may have at most one track, but not every bone needs one, and a clip without tracks
    // passes.
    std::set<uint16_t> bones;
    for (AnimationTrack const& track : animation.tracks) {
        if (!bones.insert(track.bone).second)
            return make_error(fmt::format("duplicate animation track for bone {}", track.bone));
        // Guards clips that did not come from a file, where a track can differ in length from the
        // clip's count. With equal lengths, one sample index is valid in all tracks.
        if (track.samples.size() != animation.sample_count)
            return make_error(fmt::format("bone {} has {} samples, expected {}", track.bone, track.samples.size(),
                animation.sample_count));
        for (size_t k = 0; k < track.samples.size(); ++k)
            TRY(with_context(validate_bone_transform(track.samples[k]), fmt::format("bone {} sample {}", track.bone, k)));
    }
    return {};
}

static Result<void> validate_events(AnimationData const& animation)
{
    for (size_t i = 0; i < animation.events.size(); ++i) {
        AnimationEvent const& event = animation.events[i];
        if (event.name.empty())
            return make_error(fmt::format("event {} has no name", i));
        // Must precede the range and order tests, as NaN would pass both. Both ends of the clip
        // are allowed for an event.
        if (!std::isfinite(event.time))
            return make_error(fmt::format("event {} time is not finite", i));
        if (event.time < 0 || event.time > animation.duration)
            return make_error(fmt::format("event {} is outside the clip duration", event.name));
        // Equal times are allowed: 0.2, 0.5, 0.5 passes, and 0.5 followed by 0.2 fails. Looking at
        // the previous event is enough to prove the whole list sorted.
        if (i >= 1 && event.time < animation.events[i - 1].time)
            return make_error("animation events are not sorted");
    }
    return {};
}

Result<void> validate_animation(AnimationData const& animation)
{
    if (animation.skeleton.empty())
        return make_error("animation has no skeleton id");
    // A duration of -0.0 is not below zero and passes.
    if (!std::isfinite(animation.duration) || animation.duration < 0)
        return make_error("invalid duration");
    if (!std::isfinite(animation.sample_rate) || animation.sample_rate <= 0)
        return make_error("invalid sample rate");
    if (animation.sample_count == 0)
        return make_error("animation has no samples");
    // Coverage comes after the scalar tests it divides and subtracts with; the events come last
    // and are compared with a duration already known to be finite.
    TRY(validate_coverage(animation));
    TRY(validate_tracks(animation));
    return validate_events(animation);
}

Result<void> check_animation_skeleton(AnimationData const& animation, SkeletonData const& skeleton)
{
    TRY(check_own_rules_and_id(validate_animation(animation), skeleton, "animation", animation.skeleton));
    for (AnimationTrack const& track : animation.tracks) {
        // The clip's own validation cannot see this, since a track holds only a number. Bones of
        // the skeleton that have no track are not an error.
        if (track.bone >= skeleton.bones.size())
            return make_error("animation has a track for a missing bone");
    }
    return {};
}

Result<AnimationData> load_animation_file(std::filesystem::path const& path)
{
    return load_binary_record<AnimationData>(path, validate_animation);
}

// Bone masks --------------------------------------------------------------

Result<BoneMaskData> BoneMaskData::read_from(BinaryReader& reader)
{
    TRY(reader.read_binary_header("BMSK", ".mask"));
    BoneMaskData mask;
    mask.skeleton = TRY(reader.read_binary_string());
    mask.name = TRY(reader.read_binary_string());
    uint32_t const weight_count = TRY(reader.read_count());
    // The weights are bare floats without bone indices; their position in the list is all that
    // relates them to bones.
    mask.weights = TRY(reader.read_records<float>(weight_count));
    return mask;
}

Result<void> validate_bone_mask(BoneMaskData const& mask)
{
    if (mask.skeleton.empty())
        return make_error("bone mask has no skeleton id");
    if (mask.name.empty())
        return make_error("bone mask has no name");
    if (mask.weights.empty())
        return make_error("bone mask has no weights");
    for (size_t i = 0; i < mask.weights.size(); ++i) {
        // Each weight stands alone, with 0 and 1 both allowed; unlike the weights of a skinned
        // vertex, they need not add up to 1.
        float const weight = mask.weights[i];
        // -0.0 is not below 0 and passes.
        if (!std::isfinite(weight) || weight < 0 || weight > 1)
            return make_error(fmt::format("bone mask weight {} is outside 0..=1", i));
    }
    return {};
}

Result<void> check_bone_mask_skeleton(BoneMaskData const& mask, SkeletonData const& skeleton)
{
    TRY(check_own_rules_and_id(validate_bone_mask(mask), skeleton, "mask", mask.skeleton));
    // The count has to match exactly: 40 weights for 41 bones are refused and the missing one is
    // not filled in.
    if (mask.weights.size() != skeleton.bones.size())
        return make_error(fmt::format("mask has {} weights for {} bones", mask.weights.size(), skeleton.bones.size()));
    return {};
}

Result<BoneMaskData> load_bone_mask_file(std::filesystem::path const& path)
{
    // Loading proves only the mask's own rules; check_bone_mask_skeleton is still needed before
    // the weights are paired with the bones of a skeleton.
    return load_binary_record<BoneMaskData>(path, validate_bone_mask);
}

} // namespace tervanix
