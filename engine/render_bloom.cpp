/*
 * Builds the pipelines, textures and bind groups of the two post passes and records them into an
 * encoder. The create functions run once, the rebuild functions run again whenever the HDR target
 * or the level textures are replaced, and the run functions use what both left in BloomChain and
 * Tonemapper. Within a frame run_bloom comes before run_tonemap, because the tonemap samples the
 * bloom that the chain has gathered by then. The passes share one helper that draws a triangle
 * with one bind group; a CPU adapter gets shader variants chosen at creation.
 */
#include "engine/render_bloom.h"

#include <algorithm>
#include <optional>
#include <span>

namespace tervanix::engine {

// A ratio of two quadratics: at x = 1 it gives 2.54 / 3.16, about 0.80. For large x the ratio
// tends to 2.51 / 2.43, just above 1, which is why the result is clamped too. With x not negative
// the denominator is at least 0.14, so black divides cleanly to 0.
glm::vec3 aces_tonemap(glm::vec3 x)
{
    x = glm::max(x, glm::vec3(0.0f)); // the curve turns negative input bright: clamp it to black first
    return glm::clamp((x * (2.51f * x + 0.03f)) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
}

// For 1920 x 1080 the levels are 960 x 540, 480 x 270, 240 x 135, 120 x 67, 60 x 33 and 30 x 16;
// odd sides round down.
std::vector<BloomSize> bloom_chain_sizes(uint32_t width, uint32_t height)
{
    std::vector<BloomSize> sizes;
    // A zero side, as a minimised window may report, counts as 1.
    uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
    // The test looks at the size before halving, so a side of 16 still yields a level of 8: 100 x
    // 20 gives 50 x 10 and stops there.
    while (sizes.size() < 6 && w >= 16 && h >= 16) {
        w /= 2;
        h /= 2;
        sizes.push_back({ w, h });
    }
    // Halving 1 gives 0 in integers, and a texture needs at least one texel: 10 x 1 becomes 5 x 1.
    if (sizes.empty())
        sizes.push_back({ std::max(w / 2, 1u), std::max(h / 2, 1u) });
    return sizes;
}

} // namespace tervanix::engine

#include "engine/gpu.h"
#include "engine/render_shaders.h"

namespace tervanix::engine {

namespace {

// Shared by the level textures and the pipelines that draw into them; a pipeline's target format
// has to match its attachment.
constexpr auto k_hdr_format = gpu::TextureFormat::Rgba16Float;

// A software rasteriser pays for every texel a full-screen pass reads, on the
// same cores that run the game: it takes the cheaper forms of the passes.
bool software_rasteriser(GpuContext const& gpu) { return gpu.adapter.info().device_type == gpu::DeviceType::Cpu; }

// Linear filtering lets one tap between texels blend up to four of them. The chain keeps its
// levels in separate textures, not in mips, so nothing is blended between mips.
gpu::Sampler create_post_sampler(GpuContext const& gpu, std::string const& label)
{
    return gpu.device.create_sampler({
        .label = label,
        .mag_filter = gpu::FilterMode::Linear,
        .min_filter = gpu::FilterMode::Linear,
        .mipmap_filter = gpu::FilterMode::Nearest,
    });
}

// `piece` follows the shared prelude and pass, so it can use what they declare. No vertex buffer
// is described: the vertex stage has to make its positions from the vertex index. Without `blend`
// the output replaces the target; `defines` select a variant of the same piece.
gpu::RenderPipeline create_fullscreen_pipeline(GpuContext const& gpu, std::string const& label,
    gpu::BindGroupLayout const& layout, char const* piece, gpu::TextureFormat format, std::optional<gpu::BlendState> blend,
    std::initializer_list<char const*> defines = {})
{
    auto module = create_render_module(gpu, label, compose_shader({ k_fullscreen_prelude, k_fullscreen_pass, piece }, defines));
    auto pipeline_layout = gpu.device.create_pipeline_layout({ .label = label, .bind_group_layouts = { &layout } });
    return render_object(gpu.device.create_render_pipeline({
                             .label = label,
                             .layout = &pipeline_layout,
                             .vertex = { .module = &module, .entry_point = "vs_main" },
                             .fragment = gpu::FragmentState { .module = &module, .entry_point = "fs_main",
                                 .targets = { { .format = format, .blend = blend } } },
                         }),
        "pipeline " + label);
}

// The binding numbers given to these three helpers must agree with the shader's declarations and
// with the entries of the bind groups made later.
gpu::BindGroupLayoutEntry fragment_texture(uint32_t binding)
{
    return { .binding = binding, .visibility = gpu::ShaderStage::Fragment, .texture = gpu::TextureBindingLayout {} };
}

gpu::BindGroupLayoutEntry fragment_sampler(uint32_t binding)
{
    return { .binding = binding, .visibility = gpu::ShaderStage::Fragment, .sampler = gpu::SamplerBindingLayout {} };
}

gpu::BindGroupLayoutEntry fragment_uniform(uint32_t binding)
{
    return { .binding = binding, .visibility = gpu::ShaderStage::Fragment, .buffer = gpu::BufferBindingLayout {} };
}

// `load` decides whether the pass starts from black (Clear, where the clear value applies) or on
// top of the existing contents (Load), which the additive upsample needs.
void fullscreen_pass(gpu::CommandEncoder const& encoder, std::string const& label, gpu::TextureView const& target,
    gpu::LoadOp load, gpu::RenderPipeline const& pipeline, gpu::BindGroup const& group)
{
    auto pass = encoder.begin_render_pass({
        .label = label,
        .color_attachments = { { .view = &target, .load_op = load, .clear_value = { 0, 0, 0, 1 } } },
    });
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    // Three vertices make one triangle that covers the whole target.
    pass.draw(3);
}

} // namespace

// Leaves `levels` empty; until rebuild_bloom_levels fills it, run_bloom records nothing.
BloomChain create_bloom(GpuContext const& gpu)
{
    BloomChain bloom;
    bloom.layout = gpu.device.create_bind_group_layout(
        { .label = "bloom", .entries = { fragment_texture(0), fragment_sampler(1), fragment_uniform(2) } });
    bloom.down = create_fullscreen_pipeline(gpu, "bloom down", bloom.layout, k_bloom_down_shader, k_hdr_format, std::nullopt);
    // Colour adds to what the downsample left in the level; alpha takes the source's value instead
    // of growing with each pass.
    gpu::BlendState additive {
        .color = { gpu::BlendFactor::One, gpu::BlendFactor::One, gpu::BlendOperation::Add },
        .alpha = { gpu::BlendFactor::One, gpu::BlendFactor::Zero, gpu::BlendOperation::Add },
    };
    bloom.up = create_fullscreen_pipeline(gpu, "bloom up", bloom.layout, k_bloom_up_shader, k_hdr_format, additive);
    // The variants use the same layout as the full pipelines, so one set of bind groups serves
    // both. Elsewhere they stay empty, which is what run_bloom tests.
    if (software_rasteriser(gpu)) {
        bloom.down_few_taps = create_fullscreen_pipeline(gpu, "bloom down", bloom.layout, k_bloom_down_shader, k_hdr_format,
            std::nullopt, { "TERVANIX_BLOOM_FEW_TAPS" });
        bloom.up_few_taps = create_fullscreen_pipeline(gpu, "bloom up", bloom.layout, k_bloom_up_shader, k_hdr_format,
            additive, { "TERVANIX_BLOOM_FEW_TAPS" });
    }
    bloom.sampler = create_post_sampler(gpu, "bloom");
    return bloom;
}

// Every call makes its own small uniform buffer, so passes recorded in one encoder keep separate
// parameters. The buffer's local handle ends here, so the bind group has to hold on to the buffer.
gpu::BindGroup create_bloom_bind_group(BloomChain const& bloom, GpuContext const& gpu, gpu::TextureView const& source,
    float texel_x, float texel_y, float radius)
{
    BloomParams params { { texel_x, texel_y }, radius, 0.0f };
    auto buffer = create_render_buffer(gpu, "bloom params", sizeof(params), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst);
    gpu.queue.write_buffer(buffer, 0, std::as_bytes(std::span(&params, 1)));
    return gpu.device.create_bind_group({
        .label = "bloom",
        .layout = &bloom.layout,
        .entries = {
            { .binding = 0, .texture_view = &source },
            { .binding = 1, .sampler = &bloom.sampler },
            { .binding = 2, .buffer = gpu::BufferBinding { .buffer = &buffer } },
        },
    });
}

// Works in two loops because a level's upsample reads the next smaller level, whose view must
// exist first. The second loop no longer grows the vector, so its references into it stay valid.
void rebuild_bloom_levels(BloomChain& bloom, GpuContext const& gpu, gpu::TextureView const& hdr, uint32_t hdr_width,
    uint32_t hdr_height, std::vector<BloomSize> const& sizes)
{
    // Drops the old textures and bind groups. A tonemap bind group that points at an old level
    // view has to be rebuilt afterwards.
    bloom.levels.clear();
    for (auto const& size : sizes) {
        BloomLevel level;
        level.texture = render_object(gpu.device.create_texture({
                                          .label = "bloom",
                                          .size = { size.width, size.height, 1 },
                                          .format = k_hdr_format,
                                          .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding,
                                      }),
            "bloom level");
        level.view = level.texture.create_view();
        level.width = size.width;
        level.height = size.height;
        bloom.levels.push_back(std::move(level));
    }
    for (size_t i = 0; i < bloom.levels.size(); ++i) {
        auto& level = bloom.levels[i];
        gpu::TextureView const& source = i == 0 ? hdr : bloom.levels[i - 1].view;
        uint32_t source_width = i == 0 ? hdr_width : bloom.levels[i - 1].width;
        uint32_t source_height = i == 0 ? hdr_height : bloom.levels[i - 1].height;
        // The step is one texel of the source: level 0 under a 1920 x 1080 image gets 1/1920 and
        // 1/1080. The max keeps a zero size from dividing by zero.
        level.down = create_bloom_bind_group(bloom, gpu, source, 1.0f / float(std::max(source_width, 1u)),
            1.0f / float(std::max(source_height, 1u)), 1.0f);
        // Here the step is one texel of the level being written, which is about half a texel of
        // the smaller source. The last level has nothing below it and keeps `up` empty.
        if (i + 1 < bloom.levels.size())
            level.up = create_bloom_bind_group(bloom, gpu, bloom.levels[i + 1].view,
                1.0f / float(std::max(level.width, 1u)), 1.0f / float(std::max(level.height, 1u)), 1.0f);
    }
}

// With three levels the passes are hdr to 0, 0 to 1, 1 to 2, then 2 to 1 and 1 to 0, so level 0
// ends up holding the sum. The order matters: an upsample adds to a level that its downsample has
// already filled.
void run_bloom(BloomChain const& bloom, gpu::CommandEncoder const& encoder)
{
    // Level 0 holds four times the texels of all the others together.
    auto const few_taps = [&](size_t i) { return i == 0 && bloom.down_few_taps; };
    for (size_t i = 0; i < bloom.levels.size(); ++i)
        fullscreen_pass(encoder, "bloom", bloom.levels[i].view, gpu::LoadOp::Clear,
            few_taps(i) ? bloom.down_few_taps : bloom.down, bloom.levels[i].down);
    // Testing before the decrement lets the unsigned index count down to 0 and skips the loop when
    // there are no levels.
    for (size_t i = bloom.levels.size(); i-- > 0;) {
        auto const& level = bloom.levels[i];
        if (level.up)
            fullscreen_pass(encoder, "bloom", level.view, gpu::LoadOp::Load, few_taps(i) ? bloom.up_few_taps : bloom.up,
                level.up);
    }
}

Tonemapper create_tonemap(GpuContext const& gpu, gpu::TextureFormat output_format)
{
    Tonemapper tonemap;
    tonemap.layout = gpu.device.create_bind_group_layout({ .label = "tonemap",
        .entries = { fragment_texture(0), fragment_texture(1), fragment_sampler(2), fragment_uniform(3) } });
    // Both forms share the layout, so the bind group does not depend on the choice.
    tonemap.pipeline = software_rasteriser(gpu)
        ? create_fullscreen_pipeline(gpu, "tonemap", tonemap.layout, k_tonemap_shader, output_format, std::nullopt,
              { "TERVANIX_HDR_FETCH" })
        : create_fullscreen_pipeline(gpu, "tonemap", tonemap.layout, k_tonemap_shader, output_format, std::nullopt);
    tonemap.sampler = create_post_sampler(gpu, "post linear");
    // 16 bytes hold the four floats that run_tonemap writes.
    tonemap.post = create_render_buffer(gpu, "post", 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst);
    return tonemap;
}

// Needed again when either view is replaced; new exposure values need no rebuild, since they go
// into the same `post` buffer.
void rebuild_tonemap_bind_group(Tonemapper& tonemap, GpuContext const& gpu, gpu::TextureView const& hdr,
    gpu::TextureView const& bloom)
{
    tonemap.bind_group = gpu.device.create_bind_group({
        .label = "tonemap",
        .layout = &tonemap.layout,
        .entries = {
            { .binding = 0, .texture_view = &hdr },
            { .binding = 1, .texture_view = &bloom },
            { .binding = 2, .sampler = &tonemap.sampler },
            { .binding = 3, .buffer = gpu::BufferBinding { .buffer = &tonemap.post } },
        },
    });
}

void run_tonemap(Tonemapper const& tonemap, GpuContext const& gpu, gpu::CommandEncoder const& encoder,
    gpu::TextureView const& target, float exposure, float bloom_strength)
{
    float const post[4] = { exposure, bloom_strength, 0.0f, 0.0f };
    // Written through the queue, not the encoder, into one shared buffer: a later call overwrites
    // the values of an earlier one.
    gpu.queue.write_buffer(tonemap.post, 0, std::as_bytes(std::span(post)));
    fullscreen_pass(encoder, "tonemap", target, gpu::LoadOp::Clear, tonemap.pipeline, tonemap.bind_group);
}

} // namespace tervanix::engine
