#pragma once
// Engine records turned into the records the GPU reads: the skinning palette
// of a pose and the shader's local light records.

#include "engine/draw_list.h"

#include <glm/glm.hpp>

#include <span>
#include <vector>

namespace tervanix::engine {

struct SkeletonJoint;

// palette[i] = global[i] x inverse bind of joint i, for as many pairs as both
// lists have; built in place over the consumed global transforms.
std::vector<glm::mat4> collect_palette_matrices(std::vector<glm::mat4> globals, std::span<SkeletonJoint const> joints);

// The shader's record of a local light (binding 6 of group 0, `local_lights`).
struct GpuLocalLight {
    glm::vec4 position_range;
    glm::vec4 direction_outer;
    glm::vec4 color_intensity;
    glm::vec4 params; // inner cone, kind, source radius, source length
};
static_assert(sizeof(GpuLocalLight) == 64);

// One record per light, in order, written into `out` (cleared first); the
// caller keeps `out` between frames so packing takes no new memory.
void pack_local_lights(std::span<LocalLight const> lights, std::vector<GpuLocalLight>& out);

} // namespace tervanix::engine
