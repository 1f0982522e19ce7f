#include "engine/render.h"

#include "engine/gpu.h"

namespace tervanix::engine {

Renderer create_renderer(GpuContext const&, AssetStore const&, gpu::TextureFormat output_format, uint32_t width,
    uint32_t height)
{
    return Renderer { output_format, width, height, {} };
}

void render_frame(Renderer& renderer, GpuContext const& gpu, AssetStore const&, DrawList const&,
    gpu::TextureView const& target)
{
    auto encoder = gpu.device.create_command_encoder("frame");
    {
        auto const& sky = k_fallback_environment_color;
        auto pass = encoder.begin_render_pass({
            .label = "main",
            .color_attachments = { { .view = &target, .load_op = gpu::LoadOp::Clear, .clear_value = { sky.r, sky.g, sky.b, 1.0 } } },
        });
    }
    gpu.queue.submit(encoder.finish());
    renderer.stats = RenderStats {};
}

void resize_targets(Renderer& renderer, GpuContext const&, uint32_t width, uint32_t height)
{
    renderer.width = width;
    renderer.height = height;
}

} // namespace tervanix::engine
