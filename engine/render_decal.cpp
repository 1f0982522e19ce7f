/*
 * Turns a list of decal boxes into instanced cube draws that blend materials over the resolved HDR
 * image. prepare_decals culls, sorts by material and uploads; draw_decals then replays the
 * resulting runs, so it must come after prepare_decals in a frame and after bind_decal_targets has
 * supplied the depth view. The kept instances and their runs live in DecalRenderer::frame, and a
 * run's first_instance indexes the uploaded buffer, so the two must come from the same packing.
 */
#include "engine/render_decal.h"

#include "engine/assets.h"
#include "engine/gpu.h"
#include "engine/render_effect_pipelines.h"
#include "engine/render_effect_shaders.h"
#include "engine/render_shaders.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tervanix::engine {

namespace {

// In records of 128 bytes, so the buffer starts at 8 KiB.
constexpr uint32_t k_start_capacity = 64;

// One NaN or infinity among the 16 entries is enough to reject the matrix.
bool finite(glm::mat4 const& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

} // namespace

bool decal_visible(DecalInstance const& decal, Frustum const& frustum)
{
    auto const& m = decal.transform;
    // Written as a negated comparison so that a NaN determinant is rejected too. The limit also
    // keeps pack_decals from inverting a flat box: half-sides of 0.001 give 1e-9 and are dropped,
    // 0.01 give 1e-6 and pass.
    if (!finite(m) || !(std::abs(glm::determinant(m)) > 1e-8f))
        return false;
    // With perpendicular axes a corner lies at most sqrt(3) times the longest axis from the
    // centre. Half-sides 2, 1, 1 put it at about 2.45, inside the radius of 3.46.
    float const longest = std::max({ glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2])) });
    return sphere_in_frustum(frustum, glm::vec3(m[3]), 1.7320508f * longest);
}

// `kept` points into the caller's span and is used within this call only; the frame holds copies.
DecalFrame pack_decals(std::span<DecalInstance const> decals, Frustum const& frustum)
{
    std::vector<DecalInstance const*> kept;
    for (auto const& decal : decals)
        if (decal_visible(decal, frustum))
            kept.push_back(&decal);
    // Equal materials must be neighbours for append_to_batches to join them. Materials 5, 2, 5
    // become 2, 5, 5 and give the runs (2, first 0, count 1) and (5, first 1, count 2). A stable
    // sort keeps overlapping decals of one material in list order.
    std::stable_sort(kept.begin(), kept.end(), [](auto const* a, auto const* b) { return a->material < b->material; });
    DecalFrame frame;
    for (auto const* decal : kept) {
        // Called before the push, so the current size is the index the new record will get.
        append_to_batches(frame.runs, decal->material, uint32_t(frame.instances.size()));
        frame.instances.push_back({ decal->transform, glm::inverse(decal->transform) });
    }
    return frame;
}

std::vector<glm::vec3> decal_cube_vertices()
{
    std::vector<glm::vec3> vertices;
    // each face as (normal axis, sign); u x v points out of the cube
    for (auto [axis, sign] : { std::pair { 2, -1.0f }, { 2, 1.0f }, { 0, -1.0f }, { 0, 1.0f }, { 1, -1.0f }, { 1, 1.0f } }) {
        glm::vec3 n(0.0f);
        n[axis] = sign;
        glm::vec3 u(0.0f);
        u[(axis + 1) % 3] = 1.0f;
        // For axis 2 and sign +1, n is +z, u is +x and v becomes +y; the corners then run
        // counter-clockwise seen from +z. The pipeline's front-face culling relies on this
        // winding.
        glm::vec3 v = glm::cross(n, u);
        glm::vec3 const corners[4] = { n - u - v, n + u - v, n + u + v, n - u + v };
        // Two triangles sharing the diagonal 0-2; six faces of six vertices make the 36 that
        // draw_decals asks for.
        for (int i : { 0, 1, 2, 0, 2, 3 })
            vertices.push_back(corners[i]);
    }
    return vertices;
}

// `depth_samples` has to equal the sample count of the depth view bound later: it sets both the
// layout's multisampled flag and the shader's texture type.
DecalRenderer create_decal_renderer(GpuContext const& gpu, gpu::BindGroupLayout const& material_layout,
    uint32_t depth_samples)
{
    DecalRenderer decals;
    std::string const depth_samples_define = "TERVANIX_DEPTH_SAMPLES " + std::to_string(depth_samples);
    decals.layout = gpu.device.create_bind_group_layout({ .label = "decals",
        .entries = {
            { .binding = 0, .visibility = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment, .buffer = gpu::BufferBindingLayout {} },
            { .binding = 1, .visibility = gpu::ShaderStage::Fragment,
                .texture = gpu::TextureBindingLayout { gpu::TextureSampleType::Depth, gpu::TextureViewDimension::D2,
                    depth_samples > 1 } },
        } });
    // Vertex location 0 is the cube corner; locations 1 to 8 are the columns of the transform and
    // then of its inverse, in GpuDecalInstance's order. No depth compare is set: the shader
    // samples the depth instead of testing against it.
    decals.pipeline = create_effect_pipeline(gpu, {
        .label = "projected decals",
        .text = compose_shader({ k_decal_shader }, { depth_samples_define.c_str() }),
        .layouts = { &decals.layout, &material_layout },
        .buffers = { { 12, gpu::VertexStepMode::Vertex, { { gpu::VertexFormat::Float32x3, 0, 0 } } },
            { sizeof(GpuDecalInstance), gpu::VertexStepMode::Instance, float4_attributes(1, 8) } },
        .blend = gpu::BlendState::alpha_blending(),
        .samples = 1,
        .cull = gpu::CullMode::Front, // the far side: still covers the screen from inside the box
    });
    decals.cube = create_geometry_buffer(gpu, "decal cube", decal_cube_vertices());
    decals.instance_buffer = create_instance_buffer(gpu, "decal instances", sizeof(GpuDecalInstance), k_start_capacity);
    return decals;
}

void bind_decal_targets(DecalRenderer& decals, GpuContext const& gpu, gpu::Buffer const& frame_uniform,
    gpu::TextureView const& depth)
{
    decals.bind_group = gpu.device.create_bind_group({ .label = "decals",
        .layout = &decals.layout,
        .entries = { { .binding = 0, .buffer = gpu::BufferBinding { .buffer = &frame_uniform } },
            { .binding = 1, .texture_view = &depth } } });
}

// Replaces the previous frame's packing. Ten decals of which seven survive give 3.
uint32_t prepare_decals(DecalRenderer& decals, GpuContext const& gpu, std::span<DecalInstance const> list,
    Frustum const& frustum)
{
    decals.frame = pack_decals(list, frustum);
    write_instances(decals.instance_buffer, gpu, decals.frame.instances);
    return uint32_t(list.size() - decals.frame.instances.size());
}

uint32_t draw_decals(DecalRenderer const& decals, gpu::CommandEncoder const& encoder, AssetStore const& assets,
    gpu::TextureView const& hdr)
{
    if (decals.frame.runs.empty())
        return 0;
    // Load keeps the image already rendered; the decals blend over it.
    auto pass = encoder.begin_render_pass({ .label = "projected decals",
        .color_attachments = { { .view = &hdr, .load_op = gpu::LoadOp::Load, .store_op = gpu::StoreOp::Store } } });
    pass.set_pipeline(decals.pipeline);
    pass.set_bind_group(0, decals.bind_group);
    pass.set_vertex_buffer(0, decals.cube);
    pass.set_vertex_buffer(1, decals.instance_buffer.buffer);
    for (auto const& run : decals.frame.runs) {
        pass.set_bind_group(1, get_material(assets, run.handle).bind_group);
        // The first instance offsets the per-instance buffer, so one binding of it serves all
        // runs.
        pass.draw(36, run.instance_count, 0, run.first_instance);
    }
    pass.end();
    return uint32_t(decals.frame.runs.size());
}

} // namespace tervanix::engine
