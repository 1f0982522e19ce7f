#pragma once
// The renderer. This build draws no scene yet: a frame clears its target to
// the fallback environment's colour, so the engine's frame, the UI over it and
// the read-back paths run end to end.

#include "engine/draw_list.h"
#include "platform/gpu/gpu.h"

#include <cstdint>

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

// Linear RGB of the sky when no environment is loaded.
inline constexpr glm::vec3 k_fallback_environment_color { 0.010f, 0.020f, 0.045f };

struct Renderer {
    gpu::TextureFormat output_format = gpu::TextureFormat::Undefined;
    uint32_t width = 0;
    uint32_t height = 0;
    RenderStats stats;
};

Renderer create_renderer(GpuContext const& gpu, AssetStore const& assets, gpu::TextureFormat output_format,
    uint32_t width, uint32_t height);
void render_frame(Renderer& renderer, GpuContext const& gpu, AssetStore const& assets, DrawList const& draw,
    gpu::TextureView const& target);
void resize_targets(Renderer& renderer, GpuContext const& gpu, uint32_t width, uint32_t height);

} // namespace tervanix::engine
