#pragma once
// The skeletal family of binary asset files: skeletons (".skeleton", "SKEL"),
// skinned meshes (".skmesh", "SKMS"), animation clips (".anim", "ANIM") and
// bone masks (".mask", "BMSK"), with their validations and the cross-checks of
// a skinned mesh, clip or mask against the skeleton it names.
//
// Counts are limited to binary_count_limit and strings to binary_string_limit,
// each tested as soon as it is read; records are read field by field.

#include "assetfmt/binary_file.h"
#include "assetfmt/mesh_file.h"
#include "common/record.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix {

// A 4 x 4 matrix of column-major f32: row r, column c at 4c + r; the
// translation at 12, 13, 14.
using Mat4 = std::array<float, 16>;

inline constexpr Mat4 identity_mat4 = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

Mat4 multiply(Mat4 const& a, Mat4 const& b);

// Translation, rotation and scale of a bone, 40 bytes in every file. Shared by
// skeletons, animation samples and the ground weapon mounts.
struct BoneTransform {
    Vec3 translation {};
    std::array<float, 4> rotation { 0, 0, 0, 1 }; // unit quaternion x, y, z, w
    Vec3 scale { 1, 1, 1 };
    bool operator==(BoneTransform const&) const = default;
};
TERVANIX_RECORD(BoneTransform,
    field("translation", &BoneTransform::translation),
    field("rotation", &BoneTransform::rotation),
    field("scale", &BoneTransform::scale));

// translation x rotation x scale.
Mat4 bone_transform_matrix(BoneTransform const& transform);

// Finite parts and a unit quaternion (|q - 1| <= 0.001 on the squared length).
Result<void> validate_bone_transform(BoneTransform const& transform);

Result<BoneTransform> read_bone_transform(BinaryReader& reader);

struct SkeletonBone {
    std::string name;
    std::optional<uint16_t> parent; // none for a root; always below the bone's own number
    BoneTransform local_bind;       // relative to the parent, or to the model for a root
    Mat4 inverse_bind = identity_mat4;
    bool operator==(SkeletonBone const&) const = default;
};
TERVANIX_RECORD(SkeletonBone,
    field("name", &SkeletonBone::name),
    field("parent", &SkeletonBone::parent),
    field("local_bind", &SkeletonBone::local_bind),
    field("inverse_bind", &SkeletonBone::inverse_bind));

struct SkeletonSocket {
    std::string name;
    uint16_t bone = 0;
    BoneTransform transform; // relative to the bone
    bool operator==(SkeletonSocket const&) const = default;
};
TERVANIX_RECORD(SkeletonSocket,
    field("name", &SkeletonSocket::name),
    field("bone", &SkeletonSocket::bone),
    field("transform", &SkeletonSocket::transform));

inline constexpr size_t max_skeleton_bones = 65'536; // every bone number fits u16

struct SkeletonData {
    std::string id;
    std::vector<SkeletonBone> bones; // index = bone number
    std::vector<SkeletonSocket> sockets;

    // Decodes a skeleton file from any byte source, without validating it.
    static Result<SkeletonData> read_from(BinaryReader& reader);

    bool operator==(SkeletonData const&) const = default;
};
TERVANIX_RECORD(SkeletonData,
    field("id", &SkeletonData::id),
    field("bones", &SkeletonData::bones),
    field("sockets", &SkeletonData::sockets));

Result<void> validate_skeleton(SkeletonData const& skeleton);

// The number of the first bone named exactly `name` (a linear scan), or none.
std::optional<uint16_t> skeleton_bone_index(SkeletonData const& skeleton, std::string_view name);

Result<SkeletonData> load_skeleton_file(std::filesystem::path const& path);

// A vertex that follows up to four bones of a skeleton; 72 bytes in the file.
struct SkinnedVertex {
    Vec3 pos {};
    Vec3 normal {};
    std::array<float, 4> tangent {}; // w: bitangent sign, -1 or 1
    std::array<float, 2> uv {};
    std::array<uint16_t, 4> joints {};
    std::array<float, 4> weights {}; // non-negative, summing to 1
    bool operator==(SkinnedVertex const&) const = default;
};
TERVANIX_RECORD(SkinnedVertex,
    field("pos", &SkinnedVertex::pos),
    field("normal", &SkinnedVertex::normal),
    field("tangent", &SkinnedVertex::tangent),
    field("uv", &SkinnedVertex::uv),
    field("joints", &SkinnedVertex::joints),
    field("weights", &SkinnedVertex::weights));
static_assert(sizeof(SkinnedVertex) == 72 && std::is_trivially_copyable_v<SkinnedVertex>,
    "SkinnedVertex is the file's 72-byte record");

struct SkinnedMeshData {
    std::string skeleton; // asset id of the skeleton the joints refer to
    std::vector<SkinnedVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<Submesh> submeshes;
    std::vector<std::string> slot_names;
    Vec3 bounds_min {};
    Vec3 bounds_max {};
    float radius = 0;

    static Result<SkinnedMeshData> read_from(BinaryReader& reader);

    bool operator==(SkinnedMeshData const&) const = default;
};
TERVANIX_RECORD(SkinnedMeshData,
    field("skeleton", &SkinnedMeshData::skeleton),
    field("vertices", &SkinnedMeshData::vertices),
    field("indices", &SkinnedMeshData::indices),
    field("submeshes", &SkinnedMeshData::submeshes),
    field("slot_names", &SkinnedMeshData::slot_names),
    field("bounds_min", &SkinnedMeshData::bounds_min),
    field("bounds_max", &SkinnedMeshData::bounds_max),
    field("radius", &SkinnedMeshData::radius));

// The vertex block of a skinned mesh, read in one request.
Result<std::vector<SkinnedVertex>> read_skinned_vertices(BinaryReader& reader, uint32_t count);

Result<void> validate_skinned_mesh(SkinnedMeshData const& mesh);
// Both validations, then the skeleton id and every joint against the bones.
Result<void> check_skinned_mesh_skeleton(SkinnedMeshData const& mesh, SkeletonData const& skeleton);
Result<SkinnedMeshData> load_skinned_mesh_file(std::filesystem::path const& path);

struct AnimationTrack {
    uint16_t bone = 0;
    std::vector<BoneTransform> samples; // sample k at k / sample_rate seconds
    bool operator==(AnimationTrack const&) const = default;
};
TERVANIX_RECORD(AnimationTrack,
    field("bone", &AnimationTrack::bone),
    field("samples", &AnimationTrack::samples));

struct AnimationEvent {
    float time = 0; // seconds from the clip's start
    std::string name;
    std::string payload; // carried with the event, never interpreted here
    bool operator==(AnimationEvent const&) const = default;
};
TERVANIX_RECORD(AnimationEvent,
    field("time", &AnimationEvent::time),
    field("name", &AnimationEvent::name),
    field("payload", &AnimationEvent::payload));

struct AnimationData {
    std::string skeleton;
    float duration = 0;    // seconds
    float sample_rate = 0; // samples a second
    uint32_t sample_count = 0; // samples in every track
    bool looping = false;
    std::vector<AnimationTrack> tracks; // at most one a bone
    std::vector<AnimationEvent> events; // ordered by time

    static Result<AnimationData> read_from(BinaryReader& reader);

    bool operator==(AnimationData const&) const = default;
};
TERVANIX_RECORD(AnimationData,
    field("skeleton", &AnimationData::skeleton),
    field("duration", &AnimationData::duration),
    field("sample_rate", &AnimationData::sample_rate),
    field("sample_count", &AnimationData::sample_count),
    field("looping", &AnimationData::looping),
    field("tracks", &AnimationData::tracks),
    field("events", &AnimationData::events));

Result<void> validate_animation(AnimationData const& animation);
Result<void> check_animation_skeleton(AnimationData const& animation, SkeletonData const& skeleton);
Result<AnimationData> load_animation_file(std::filesystem::path const& path);

struct BoneMaskData {
    std::string skeleton;
    std::string name;
    std::vector<float> weights; // bone i at position i, each within 0..=1

    static Result<BoneMaskData> read_from(BinaryReader& reader);

    bool operator==(BoneMaskData const&) const = default;
};
TERVANIX_RECORD(BoneMaskData,
    field("skeleton", &BoneMaskData::skeleton),
    field("name", &BoneMaskData::name),
    field("weights", &BoneMaskData::weights));

Result<void> validate_bone_mask(BoneMaskData const& mask);
Result<void> check_bone_mask_skeleton(BoneMaskData const& mask, SkeletonData const& skeleton);
Result<BoneMaskData> load_bone_mask_file(std::filesystem::path const& path);

} // namespace tervanix
