/*
 * Samples animation clips into poses, mixes and adjusts those poses, and turns them into matrices
 * for skinning. Every sampled pose starts as the skeleton's rest pose and is overwritten by the
 * clip's tracks. Transforms relative to the parent become model-space matrices in
 * compute_joint_globals, on which both the palette and the lookup by name rest. Nothing is kept
 * between calls; a length mismatch between poses, or between pose and skeleton, ends the process
 * there.
 */
#include "engine/animation.h"

#include "common/saturating.h"
#include "engine/assets.h"
#include "engine/gpu_records.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tervanix::engine {

namespace {

[[noreturn]] void fail(char const* what)
{
    std::fprintf(stderr, "animation: %s\n", what);
    std::abort();
}

// Stored rotations are x, y, z, w while glm's constructor takes w first: the identity { 0, 0, 0, 1
// } becomes quat(1, 0, 0, 0).
glm::quat to_quat(std::array<float, 4> const& q) { return glm::quat(q[3], q[0], q[1], q[2]); }
std::array<float, 4> from_quat(glm::quat q) { return { q.x, q.y, q.z, q.w }; }

// Spherical interpolation along the shorter arc; near-parallel inputs blend linearly.
glm::quat slerp_short(glm::quat a, glm::quat b, float t)
{
    float d = glm::dot(a, b);
    // q and -q are the same rotation; negating one when the dot product is negative picks the
    // shorter way round.
    if (d < 0.0f) {
        b = -b;
        d = -d;
    }
    // Near 1 the sine of the angle goes to 0 and the division below would break down; rounding can
    // even put the dot product above 1, where acos gives NaN.
    if (d > 1.0f - 1.1920929e-7f)
        return glm::normalize(a * (1.0f - t) + b * t);
    float angle = std::acos(d);
    return (a * std::sin((1.0f - t) * angle) + b * std::sin(t * angle)) / std::sin(angle);
}

glm::vec3 lerp3(Vec3 const& a, Vec3 const& b, float t)
{
    return glm::vec3(a[0], a[1], a[2]) * (1.0f - t) + glm::vec3(b[0], b[1], b[2]) * t;
}

bool finite(float v) { return std::isfinite(v); }

} // namespace

glm::mat4 bone_matrix(BoneTransform const& transform)
{
    auto m = bone_transform_matrix(transform);
    return glm::make_mat4(m.data());
}

BoneTransform blend_bone_transform(BoneTransform const& a, BoneTransform const& b, float t)
{
    BoneTransform out;
    glm::quat q = glm::normalize(slerp_short(to_quat(a.rotation), to_quat(b.rotation), t));
    out.rotation = from_quat(q);
    glm::vec3 translation = lerp3(a.translation, b.translation, t);
    glm::vec3 scale = lerp3(a.scale, b.scale, t);
    out.translation = { translation.x, translation.y, translation.z };
    out.scale = { scale.x, scale.y, scale.z };
    return out;
}

Pose rest_pose(SkeletonData const& skeleton)
{
    Pose pose;
    pose.reserve(skeleton.bones.size());
    for (auto const& bone : skeleton.bones)
        pose.push_back(bone.local_bind);
    return pose;
}

Pose sample_animation(AnimationData const& clip, SkeletonData const& skeleton, float time)
{
    Pose pose = rest_pose(skeleton);
    // With no samples, sample_count - 1 would wrap round; the negated test also turns away a NaN
    // rate.
    if (clip.sample_count == 0 || !(clip.sample_rate > 0.0f))
        return pose;
    float duration = clip.duration > 0.0f ? clip.duration : 0.0f;
    float local = 0.0f;
    if (duration > 0.0f && clip.looping) {
        local = std::fmod(time, duration);
        // fmod keeps the sign of time, so a negative result moves up by one duration: -0.25 in a
        // clip of 2 seconds becomes 1.75.
        if (local < 0.0f)
            local += duration;
    } else {
        local = std::clamp(time, 0.0f, duration);
    }
    float position = clip.sample_rate * local;
    uint32_t last = clip.sample_count - 1;
    uint32_t index = std::min(saturating_u32(std::floor(position)), last);
    // At 30 samples a second, 0.05 s is position 1.5: samples 1 and 2, half each. The index stops
    // at the last sample, so even a looping clip never blends from its end to its start.
    uint32_t next = std::min(index + 1, last);
    float fraction = std::clamp(position - float(index), 0.0f, 1.0f);
    // clamp passes NaN through, which an infinite time in a looping clip leads to.
    if (!std::isfinite(fraction))
        fraction = 0.0f;
    for (auto const& track : clip.tracks) {
        if (index >= track.samples.size() || track.bone >= pose.size())
            continue;
        auto const& a = track.samples[index];
        auto const& b = next < track.samples.size() ? track.samples[next] : a;
        pose[track.bone] = blend_bone_transform(a, b, fraction);
    }
    return pose;
}

Pose blend_poses(Pose const& a, Pose const& b, float weight, BoneMaskData const* mask)
{
    if (a.size() != b.size())
        fail("blended poses differ in length");
    float w = std::clamp(weight, 0.0f, 1.0f);
    if (std::isnan(w))
        w = 0.0f;
    Pose out;
    out.reserve(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // Bones past the end of the mask count as 1. A mask weight of 0.5 with a weight of 0.5
        // takes the bone a quarter of the way to b.
        float m = mask && i < mask->weights.size() ? mask->weights[i] : 1.0f;
        m = std::clamp(m, 0.0f, 1.0f);
        if (std::isnan(m))
            m = 0.0f;
        out.push_back(blend_bone_transform(a[i], b[i], m * w));
    }
    return out;
}

bool rotate_pose_bone(Pose& pose, SkeletonData const& skeleton, std::string_view bone, glm::quat rotation, float weight)
{
    auto index = skeleton_bone_index(skeleton, bone);
    if (!index)
        return false;
    if (!finite(rotation.x) || !finite(rotation.y) || !finite(rotation.z) || !finite(rotation.w) || !finite(weight))
        return false;
    if (*index >= pose.size())
        return false;
    glm::quat extra = slerp_short(glm::quat(1, 0, 0, 0), glm::normalize(rotation), std::clamp(weight, 0.0f, 1.0f));
    auto& joint = pose[*index];
    // Multiplying on the right applies the extra turn before the bone's own rotation, hence in its
    // local frame.
    joint.rotation = from_quat(glm::normalize(glm::normalize(to_quat(joint.rotation)) * extra));
    return true;
}

std::vector<glm::mat4> compute_joint_globals(Pose const& pose, SkeletonData const& skeleton)
{
    if (pose.size() != skeleton.bones.size())
        fail("pose and skeleton differ in length");
    std::vector<glm::mat4> globals;
    globals.reserve(pose.size());
    for (size_t i = 0; i < pose.size(); ++i) {
        glm::mat4 local = bone_matrix(pose[i]);
        auto const& parent = skeleton.bones[i].parent;
        // globals holds i entries here, so this also catches a bone that is its own parent.
        // Parents must come first for a single pass to be enough.
        if (parent && *parent >= globals.size())
            fail("a bone's parent follows it");
        globals.push_back(parent ? globals[*parent] * local : local);
    }
    return globals;
}

std::optional<glm::mat4> bone_matrix_by_name(Pose const& pose, SkeletonData const& skeleton, std::string_view bone)
{
    auto index = skeleton_bone_index(skeleton, bone);
    if (!index)
        return std::nullopt;
    auto globals = compute_joint_globals(pose, skeleton);
    if (*index >= globals.size())
        return std::nullopt;
    return globals[*index];
}

std::vector<glm::mat4> build_skinning_palette(Pose const& pose, SkeletonData const& skeleton)
{
    // Entry i here and matrix i of the globals belong to the same bone, as both follow
    // skeleton.bones.
    std::vector<SkeletonJoint> joints;
    joints.reserve(skeleton.bones.size());
    for (auto const& bone : skeleton.bones)
        joints.push_back({ glm::make_mat4(bone.inverse_bind.data()) });
    return collect_palette_matrices(compute_joint_globals(pose, skeleton), joints);
}

} // namespace tervanix::engine
