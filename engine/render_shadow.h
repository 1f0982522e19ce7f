#pragma once
// The directional shadow: one 1536-texel depth map fitted around the camera's
// eye each frame a draw list asks for it, rendered from the frame's opaque
// rigid and skinned instances and read by the mesh shaders.

#include "engine/draw_list.h"
#include "engine/render_batch.h"
#include "platform/gpu/gpu.h"

#include <glm/glm.hpp>

#include <optional>
#include <span>

namespace tervanix::engine {

struct AssetStore;
struct GpuContext;

inline constexpr uint32_t k_shadow_map_size = 1536;

struct ShadowFrame {
    glm::mat4 view_proj { 1.0f };
    float receiver_bias = 0.0f;
    bool enabled = false;
};

// The light's view-projection for the request, or the disabled frame when
// there is none or it is invalid.
ShadowFrame fit_shadow(std::optional<DirectionalShadowSettings> const& settings);

struct DirectionalShadowMap {
    gpu::Buffer uniform;
    gpu::BindGroupLayout layout;
    gpu::BindGroup bind_group;
    gpu::RenderPipeline rigid_pipeline;
    gpu::RenderPipeline skinned_pipeline;
    gpu::Texture texture;
    gpu::TextureView view;
};

Result<DirectionalShadowMap> create_shadow_map(GpuContext const& gpu, gpu::BindGroupLayout const& palette_layout);
// Fits the light and, when enabled, writes its matrix to the uniform.
ShadowFrame update_shadow(GpuContext const& gpu, DirectionalShadowMap const& map,
    std::optional<DirectionalShadowSettings> const& settings);
// The number of draws recorded (0 when disabled).
uint32_t render_shadow_pass(DirectionalShadowMap const& map, gpu::CommandEncoder const& encoder,
    AssetStore const& assets, std::span<DrawBatch const> rigid_batches, gpu::Buffer const& rigid_instances,
    std::span<DrawBatch const> skinned_batches, gpu::Buffer const& skinned_instances,
    gpu::BindGroup const& palettes, bool enabled);

} // namespace tervanix::engine
