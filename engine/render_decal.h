#pragma once
// Projected decals: a material painted onto whatever surfaces of the finished
// main pass lie inside a box. After the main pass has been resolved, each
// covered pixel's position is rebuilt from the multisampled depth and, when it
// falls inside the box, the material is blended into the resolved HDR image.
// The box projects along its local x axis: u runs along local y, v along
// local -z.

#include "engine/draw_list.h"
#include "engine/render_batch.h"
#include "engine/render_instance_buffer.h"
#include "platform/gpu/gpu.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace tervanix::engine {

struct AssetStore;
struct GpuContext;

// The per-instance vertex record: the box transform and its inverse (128 bytes).
struct GpuDecalInstance {
    glm::mat4 transform;
    glm::mat4 inverse;
};
static_assert(sizeof(GpuDecalInstance) == 128);

// Finite entries, |determinant| above 1e-8, and a bounding sphere of
// sqrt(3) x the longest axis inside the frustum.
bool decal_visible(DecalInstance const& decal, Frustum const& frustum);

struct DecalFrame {
    std::vector<GpuDecalInstance> instances;
    std::vector<DrawBatch> runs; // one per material, materials ascending, draw-list order within
};
DecalFrame pack_decals(std::span<DecalInstance const> decals, Frustum const& frustum);

// The box -1..1 as 36 vertices, faces -z, +z, -x, +x, -y, +y, counter-clockwise
// seen from outside.
std::vector<glm::vec3> decal_cube_vertices();

struct DecalRenderer {
    DecalFrame frame;
    gpu::RenderPipeline pipeline;
    gpu::BindGroupLayout layout; // "decals": the frame uniform and the main pass's depth
    gpu::BindGroup bind_group;
    gpu::Buffer cube;
    InstanceBuffer instance_buffer; // "decal instances"
};

// The decals draw after the main pass is resolved, reading its depth, which
// holds depth_samples samples a pixel.
DecalRenderer create_decal_renderer(GpuContext const& gpu, gpu::BindGroupLayout const& material_layout,
    uint32_t depth_samples);
// Points the "decals" bind group at the current targets; again after every resize.
void bind_decal_targets(DecalRenderer& decals, GpuContext const& gpu, gpu::Buffer const& frame_uniform,
    gpu::TextureView const& depth);
// The number of decals that were not uploaded.
uint32_t prepare_decals(DecalRenderer& decals, GpuContext const& gpu, std::span<DecalInstance const> list,
    Frustum const& frustum);
// Its own pass over "hdr", only when there is something to draw; the number
// of material runs drawn.
uint32_t draw_decals(DecalRenderer const& decals, gpu::CommandEncoder const& encoder, AssetStore const& assets,
    gpu::TextureView const& hdr);

} // namespace tervanix::engine
