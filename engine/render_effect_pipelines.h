#pragma once
// How the effect passes build their pipelines: one description per pipeline
// with the settings they share spelled once (Rgba16Float target with all
// channels written, counter-clockwise triangles, no depth writes, "vs_main"
// and "fs_main" unless told otherwise).

#include "platform/gpu/gpu.h"

#include <glm/glm.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tervanix::engine {

struct GpuContext;

struct EffectPipelineDescription {
    std::string label; // of the module, the layout and the pipeline
    std::string text;  // the composed GLSL
    std::vector<gpu::BindGroupLayout const*> layouts;
    std::vector<gpu::VertexBufferLayout> buffers;
    std::optional<gpu::CompareFunction> depth_compare; // none: no depth attachment
    gpu::BlendState blend;
    uint32_t samples = 4;
    gpu::CullMode cull = gpu::CullMode::None;
};

gpu::RenderPipeline create_effect_pipeline(GpuContext const& gpu, EffectPipelineDescription const& description);

// `count` Float32x4 attributes at offsets 0, 16, ... from `first_location` on.
std::vector<gpu::VertexAttribute> float4_attributes(uint32_t first_location, uint32_t count);

// A vertex buffer of fixed geometry (three floats a vertex), filled at once.
gpu::Buffer create_geometry_buffer(GpuContext const& gpu, std::string const& label, std::vector<glm::vec3> const& vertices);

// Colour one, one, add; alpha set to the source (one, zero, add).
gpu::BlendState additive_blending();

} // namespace tervanix::engine
