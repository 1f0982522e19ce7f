#pragma once
// The forward HDR renderer: a directional shadow map, a 4-sample main pass
// (one sample where a caller asks, for test runs that do not look at edges)
// with physically based mesh shading under the environment's light, the
// effect passes, bloom and an ACES tonemap into the output view. Rendering is
// camera-relative with reversed depth (near 1, far 0).
//
//     Renderer renderer = create_renderer(gpu, assets, surface_format, width, height);
//     render_frame(renderer, gpu, assets, draw, surface_view); // once a frame

#include "engine/draw_list.h"
#include "engine/render_batch.h"
#include "engine/render_bloom.h"
#include "engine/render_effects.h"
#include "engine/render_shadow.h"
#include "platform/gpu/gpu.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tervanix::engine {

struct AssetStore;
struct GpuContext;

struct RenderStats {
    uint32_t draw_calls = 0;
    uint32_t instances = 0;
    uint32_t skinned_instances = 0;
    uint32_t backdrop_instances = 0;
    uint32_t shadow_draws = 0;
    uint32_t decal_draws = 0;
    uint32_t decal_instances = 0;
    uint32_t shield_instances = 0;
    uint32_t culled = 0;
    uint32_t decals_rejected = 0;
    uint32_t shields_rejected = 0;
    uint32_t planets_drawn = 0;
    uint32_t planet_faces_baked = 0;
    uint32_t planets_culled = 0;

    bool operator==(RenderStats const&) const = default;
};

// The shared group-0 record of every lit shader (288 bytes).
struct FrameUniform {
    glm::mat4 view_proj;
    glm::mat4 inv_view_proj;
    glm::mat4 shadow_view_proj;
    glm::vec4 star_dir;
    glm::vec4 star_color;
    glm::vec4 params; // exposure, time, specular max lod, bloom strength
    glm::uvec4 light_params;
    glm::vec4 shadow_params; // enabled, receiver bias, texel size, 0
    glm::vec4 viewport;      // width, height and their reciprocals
};
static_assert(sizeof(FrameUniform) == 288);

FrameUniform frame_uniform(DrawList const& draw, ShadowFrame const& shadow, uint32_t light_count,
    uint32_t specular_mip_count, uint32_t width, uint32_t height);

inline constexpr uint32_t k_main_pass_samples = 4;

// With one sample the main pass draws straight into hdr, and hdr_msaa stays
// empty.
struct RenderTargets {
    gpu::Texture hdr_msaa;
    gpu::TextureView hdr_msaa_view;
    gpu::Texture depth;
    gpu::TextureView depth_view;
    gpu::Texture hdr;
    gpu::TextureView hdr_view;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t samples = k_main_pass_samples;
};

RenderTargets create_render_targets(GpuContext const& gpu, uint32_t width, uint32_t height, uint32_t samples);

// The rigid or skinned pipelines of one kind of mesh.
struct MeshPipelines {
    gpu::RenderPipeline opaque;
    gpu::RenderPipeline opaque_double_sided;
    gpu::RenderPipeline blend;
};

// The lists a frame builds, kept between frames so their storage is reused.
struct FrameLists {
    std::vector<OpaqueKey> opaque_keys;
    std::vector<BlendKey> blend_keys;
    std::vector<GpuRigidInstance> rigid;
    std::vector<DrawBatch> rigid_opaque;
    std::vector<DrawBatch> rigid_blended;
    std::vector<GpuSkinnedInstance> skinned;
    std::vector<DrawBatch> skinned_opaque;
    std::vector<DrawBatch> skinned_blended;
    std::vector<glm::mat4> palettes;
    std::vector<GpuLocalLight> lights;
    uint32_t culled = 0;
};

// A per-frame GPU buffer that grows by powers of two and never shrinks.
struct GrowingBuffer {
    gpu::Buffer buffer;
    uint32_t capacity = 0; // records
};

// What the fallback sky shows on screen (linear RGB) with a draw list left at
// its defaults: a uniform image blooms into itself, so the tonemap sees the
// sky times (1 + bloom strength).
glm::vec3 fallback_sky_display_color();
inline glm::vec3 const k_fallback_environment_color = fallback_sky_display_color();

inline constexpr uint64_t k_fallback_environment_key = ~uint64_t(0);

struct Renderer {
    gpu::TextureFormat output_format = gpu::TextureFormat::Undefined;
    uint32_t width = 0;
    uint32_t height = 0;
    RenderTargets targets;
    gpu::BindGroupLayout frame_layout;
    gpu::Sampler env_sampler;
    gpu::Sampler shadow_sampler;
    gpu::Buffer frame_buffer;
    gpu::Buffer lights_buffer;
    gpu::BindGroupLayout material_layout;
    gpu::BindGroupLayout palette_layout;
    MeshPipelines rigid_pipelines;
    MeshPipelines skinned_pipelines;
    gpu::RenderPipeline skybox;
    DirectionalShadowMap shadow;
    GrowingBuffer instances;
    GrowingBuffer skinned_instances;
    GrowingBuffer palettes;
    gpu::BindGroup palette_group;
    BloomChain bloom;
    Tonemapper tonemap;
    EffectPasses effects;
    std::unordered_map<uint64_t, gpu::BindGroup> frame_bind_group_cache;
    FrameLists lists;
    RenderStats stats;
};

// The store must have been opened (its fallback environment and material
// layout exist).
Renderer create_renderer(GpuContext const& gpu, AssetStore const& assets, gpu::TextureFormat output_format,
    uint32_t width, uint32_t height, uint32_t main_samples = k_main_pass_samples);
void render_frame(Renderer& renderer, GpuContext const& gpu, AssetStore const& assets, DrawList const& draw,
    gpu::TextureView const& target);
void resize_targets(Renderer& renderer, GpuContext const& gpu, uint32_t width, uint32_t height);

// Culls, sorts and packs the draw list's rigid and skinned instances into
// the renderer's lists (no GPU work).
void build_frame_lists(FrameLists& lists, AssetStore const& assets, DrawList const& draw, Frustum const& frustum);

} // namespace tervanix::engine
