/*
 * Fills in the settings that effect pipelines have in common and provides small helpers for their
 * vertex layouts, fixed geometry and blending. A caller describes what differs, passes composed
 * shader text and gets a finished pipeline drawing into an Rgba16Float target.
 */
#include "engine/render_effect_pipelines.h"

#include "engine/gpu.h"
#include "engine/render_shaders.h"

namespace tervanix::engine {

// The order of `layouts` gives the set numbers used in the GLSL, and the order of `buffers` gives
// the vertex buffer slots.
gpu::RenderPipeline create_effect_pipeline(GpuContext const& gpu, EffectPipelineDescription const& d)
{
    auto module = create_render_module(gpu, d.label, d.text);
    auto layout = gpu.device.create_pipeline_layout({ .label = d.label, .bind_group_layouts = d.layouts });
    std::optional<gpu::DepthStencilState> depth;
    // With a compare function the pass needs a Depth32Float attachment, tested but left unwritten,
    // so effects do not hide one another through it.
    if (d.depth_compare)
        depth = gpu::DepthStencilState { .format = gpu::TextureFormat::Depth32Float,
            .depth_write_enabled = false,
            .depth_compare = *d.depth_compare };
    return render_object(gpu.device.create_render_pipeline({
                             .label = d.label,
                             .layout = &layout,
                             .vertex = { .module = &module, .entry_point = "vs_main", .buffers = d.buffers },
                             .primitive = { .front_face = gpu::FrontFace::Ccw, .cull_mode = d.cull },
                             .depth_stencil = depth,
                             .multisample = { .count = d.samples },
                             .fragment = gpu::FragmentState { .module = &module, .entry_point = "fs_main",
                                 .targets = { { .format = gpu::TextureFormat::Rgba16Float, .blend = d.blend } } },
                         }),
        "pipeline " + d.label);
}

// The attributes are packed without gaps: (1, 8) gives locations 1 to 8 at offsets 0 to 112,
// filling a 128-byte record.
std::vector<gpu::VertexAttribute> float4_attributes(uint32_t first_location, uint32_t count)
{
    std::vector<gpu::VertexAttribute> attributes;
    for (uint32_t i = 0; i < count; ++i)
        attributes.push_back({ gpu::VertexFormat::Float32x4, 16u * i, first_location + i });
    return attributes;
}

gpu::Buffer create_geometry_buffer(GpuContext const& gpu, std::string const& label, std::vector<glm::vec3> const& vertices)
{
    // A vec3 is 12 bytes, matching a Float32x3 attribute; the decal cube's 36 vertices take 432.
    auto buffer = create_render_buffer(gpu, label, vertices.size() * sizeof(glm::vec3),
        gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst);
    gpu.queue.write_buffer(buffer, 0, std::as_bytes(std::span(vertices)));
    return buffer;
}

// Adding does not depend on draw order, so such effects need no sorting.
gpu::BlendState additive_blending()
{
    return { .color = { gpu::BlendFactor::One, gpu::BlendFactor::One, gpu::BlendOperation::Add },
        .alpha = { gpu::BlendFactor::One, gpu::BlendFactor::Zero, gpu::BlendOperation::Add } };
}

} // namespace tervanix::engine
