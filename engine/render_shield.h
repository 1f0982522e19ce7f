#pragma once
// Shields: translucent bubbles around ships, a unit sphere scaled to each
// shield's radius and shaded with a hexagonal cell pattern, a rim glow, an
// expanding impact ring, a recharge band and a collapse flicker. Culled and
// sorted back to front on the CPU, drawn with one instanced draw in the main
// pass after the blended meshes.

#include "engine/draw_list.h"
#include "engine/render_batch.h"
#include "engine/render_instance_buffer.h"
#include "platform/gpu/gpu.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace tervanix::engine {

struct GpuContext;

// The per-instance vertex record (64 bytes).
struct GpuShieldInstance {
    glm::vec4 center_radius;
    glm::vec4 color_charge; // charge clamped to 0..1
    glm::vec4 hit_age;      // unit hit direction ((0, 0, 1) when it has none), age at least 0
    glm::vec4 params;       // seed, collapse, recharge, visibility (each clamped to 0..1 but the seed)
};
static_assert(sizeof(GpuShieldInstance) == 64);

inline constexpr uint32_t k_shield_sphere_vertices = 672;

// Finite values, a positive radius, colours at least 0, one of collapse,
// recharge and visibility above 0.001, and a sphere inside the frustum.
bool shield_visible(ShieldInstance const& shield, Frustum const& frustum);
GpuShieldInstance gpu_shield_instance(ShieldInstance const& shield);
// The visible shields packed farthest first (equal distances keep their
// draw-list order).
std::vector<GpuShieldInstance> order_shields(std::span<ShieldInstance const> shields, Frustum const& frustum);
// The latitude-longitude unit sphere: 8 bands, 16 segments, pole triangles
// left out, counter-clockwise seen from outside.
std::vector<glm::vec3> shield_sphere_vertices();

struct ShieldRenderer {
    std::vector<GpuShieldInstance> instances;
    gpu::RenderPipeline pipeline;
    gpu::Buffer sphere;
    InstanceBuffer instance_buffer; // "shield instances"
};

ShieldRenderer create_shield_renderer(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout, uint32_t samples);
// The number of shields that were not uploaded.
uint32_t prepare_shields(ShieldRenderer& shields, GpuContext const& gpu, std::span<ShieldInstance const> list,
    Frustum const& frustum);
// The number of shields drawn (all in one draw call).
uint32_t draw_shields(ShieldRenderer const& shields, gpu::RenderPass& pass, gpu::BindGroup const& frame_group);

} // namespace tervanix::engine
