#pragma once
// Skeletal animation as pure functions over values: clips sampled into poses,
// poses blended (optionally through a bone mask), procedural rotations on
// named bones, model-space bone matrices and the skinning palette that a
// skinned draw carries.

#include "assetfmt/skeletal.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace tervanix::engine {


// One transform per skeleton bone, in the skeleton's bone order.
using Pose = std::vector<BoneTransform>;

Pose rest_pose(SkeletonData const& skeleton);
Pose sample_animation(AnimationData const& clip, SkeletonData const& skeleton, float time);
// Weight 0 gives a, 1 gives b; a mask weight scales the weight per bone.
// The poses must have the same length.
Pose blend_poses(Pose const& a, Pose const& b, float weight, BoneMaskData const* mask = nullptr);
BoneTransform blend_bone_transform(BoneTransform const& a, BoneTransform const& b, float t);
// Turns a named bone by `rotation` in its local frame; false (pose unchanged)
// for an unknown name or a non-finite rotation or weight.
bool rotate_pose_bone(Pose& pose, SkeletonData const& skeleton, std::string_view bone, glm::quat rotation, float weight);
std::vector<glm::mat4> compute_joint_globals(Pose const& pose, SkeletonData const& skeleton);
std::optional<glm::mat4> bone_matrix_by_name(Pose const& pose, SkeletonData const& skeleton, std::string_view bone);
std::vector<glm::mat4> build_skinning_palette(Pose const& pose, SkeletonData const& skeleton);

glm::mat4 bone_matrix(BoneTransform const& transform);

} // namespace tervanix::engine
