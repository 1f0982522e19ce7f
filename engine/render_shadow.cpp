/*
 * Renders scene depth as seen from a directional light and supplies the matrix that goes with it.
 * The light settings are checked and turned into an orthographic view-projection around the
 * origin, which is written to a 64-byte uniform; a depth-only pass then draws the rigid and
 * skinned batches through that matrix. Creation comes first, then for each frame the update and
 * the pass. The update's enabled flag has to be handed on to the pass, because a disabled frame
 * leaves both the uniform and the depth texture as they were.
 */
#include "engine/render_shadow.h"

#include <cmath>

namespace tervanix::engine {

namespace {

// Each range test is written as !(x > limit) so that NaN, which fails every ordered comparison, is
// rejected too.
bool settings_valid(DirectionalShadowSettings const& s)
{
    glm::vec3 d = s.direction;
    // The squared length must exceed 0.5, a length of about 0.71, so a zero direction never
    // reaches the normalize in fit_shadow.
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z) || !(glm::dot(d, d) > 0.5f))
        return false;
    if (!(s.half_extent > 0.0f) || !std::isfinite(s.half_extent))
        return false;
    if (!(s.depth_range > 0.0f) || !std::isfinite(s.depth_range))
        return false;
    return std::isfinite(s.receiver_bias) && s.receiver_bias >= 0.0f;
}

// Builds a right-handed view matrix that looks down negative z. glm stores columns, so m[c][r]
// puts the side, up and negated forward axes in the rows, and the last column moves the eye to the
// origin. The up vector must not be parallel to the viewing direction, or the cross product has no
// length to normalize.
glm::mat4 look_at_rh(glm::vec3 eye, glm::vec3 center, glm::vec3 up)
{
    glm::vec3 f = glm::normalize(center - eye);
    glm::vec3 s = glm::normalize(glm::cross(f, up));
    glm::vec3 u = glm::cross(s, f);
    glm::mat4 m(1.0f);
    for (int c = 0; c < 3; ++c) {
        m[c][0] = s[c];
        m[c][1] = u[c];
        m[c][2] = -f[c];
    }
    m[3][0] = -glm::dot(s, eye);
    m[3][1] = -glm::dot(u, eye);
    m[3][2] = glm::dot(f, eye);
    return m;
}

} // namespace

ShadowFrame fit_shadow(std::optional<DirectionalShadowSettings> const& settings)
{
    if (!settings || !settings_valid(*settings))
        return {};
    glm::vec3 n = glm::normalize(settings->direction);
    // A light within about 18 degrees of the z axis takes y as its up vector, which keeps the
    // cross product in look_at_rh well away from zero.
    glm::vec3 up = std::abs(n.z) > 0.95f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
    // The direction points from the origin towards the light. Backing off by half the range
    // centres the depth interval on the origin: with a range of 100 the eye sits 50 units out.
    glm::vec3 eye = n * (settings->depth_range / 2.0f);
    glm::mat4 view = look_at_rh(eye, glm::vec3(0.0f), up);
    float h = settings->half_extent;
    float range = settings->depth_range;
    // Orthographic projection with the near plane at 0.1 and the far plane at the range, mapping
    // depth to 0..1. View z of -0.1 gives 0 and view z of -range gives 1, which suits the pass's
    // clear to 1.0 and its LessEqual test. Sideways, plus or minus half_extent lands on plus or
    // minus 1, so a half extent of 64 spreads the 1536 texels over 128 units, 12 per unit.
    glm::mat4 projection(0.0f);
    projection[0][0] = 1.0f / h;
    projection[1][1] = 1.0f / h;
    projection[2][2] = 1.0f / (0.1f - range);
    projection[3][2] = 0.1f / (0.1f - range);
    projection[3][3] = 1.0f;
    return ShadowFrame { projection * view, settings->receiver_bias, true };
}

} // namespace tervanix::engine

#include "engine/assets.h"
#include "engine/gpu.h"
#include "engine/render_shaders.h"

namespace tervanix::engine {

namespace {

// Consecutive vec4 attributes, 16 bytes apart: a count of 7 from location 4 fills locations 4 to
// 10 and 112 bytes.
std::vector<gpu::VertexAttribute> instance_columns(uint32_t first_location, uint32_t count)
{
    std::vector<gpu::VertexAttribute> attributes;
    for (uint32_t i = 0; i < count; ++i)
        attributes.push_back({ gpu::VertexFormat::Float32x4, 16u * i, first_location + i });
    return attributes;
}

// Builds a pipeline with a vertex stage and no fragment stage, since depth is its sole output. The
// strides, offsets and locations below must agree with the vertex and instance records the buffers
// hold and with the shader inputs.
gpu::RenderPipeline create_shadow_pipeline(GpuContext const& gpu, std::string const& label,
    std::vector<gpu::BindGroupLayout const*> layouts, bool skinned)
{
    auto module = create_render_module(gpu, label,
        skinned ? compose_shader({ k_skinning, k_mesh_inputs, k_shadow_shader }, { "TERVANIX_SKINNED", "TERVANIX_PALETTE_SET 1" })
                : compose_shader({ k_mesh_inputs, k_shadow_shader }),
        true);
    auto pipeline_layout = gpu.device.create_pipeline_layout({ .label = label, .bind_group_layouts = layouts });
    std::vector<gpu::VertexBufferLayout> buffers;
    if (skinned) {
        auto instance = instance_columns(6, 8);
        // The eight vec4 columns end at byte 128, where a single integer follows; the stride of
        // 144 rounds the resulting 132 bytes up to a multiple of 16.
        instance.push_back({ gpu::VertexFormat::Uint32, 128, 14 });
        buffers = {
            { 72, gpu::VertexStepMode::Vertex,
                { { gpu::VertexFormat::Float32x3, 0, 0 }, { gpu::VertexFormat::Float32x3, 12, 1 },
                    { gpu::VertexFormat::Float32x4, 24, 2 }, { gpu::VertexFormat::Float32x2, 40, 3 },
                    { gpu::VertexFormat::Uint16x4, 48, 4 }, { gpu::VertexFormat::Float32x4, 56, 5 } } },
            { 144, gpu::VertexStepMode::Instance, instance },
        };
    } else {
        buffers = {
            { 48, gpu::VertexStepMode::Vertex,
                { { gpu::VertexFormat::Float32x3, 0, 0 }, { gpu::VertexFormat::Float32x3, 12, 1 },
                    { gpu::VertexFormat::Float32x4, 24, 2 }, { gpu::VertexFormat::Float32x2, 40, 3 } } },
            { 112, gpu::VertexStepMode::Instance, instance_columns(4, 7) },
        };
    }
    return render_object(gpu.device.create_render_pipeline({
                             .label = label,
                             .layout = &pipeline_layout,
                             .vertex = { .module = &module, .entry_point = "vs_main", .buffers = buffers },
                             .primitive = { .cull_mode = gpu::CullMode::None },
                             .depth_stencil = gpu::DepthStencilState {
                                 .format = gpu::TextureFormat::Depth32Float,
                                 .depth_write_enabled = true,
                                 .depth_compare = gpu::CompareFunction::LessEqual,
                                 .depth_bias = 2,
                                 .depth_bias_slope_scale = 2.0f,
                                 .depth_bias_clamp = 0.0f,
                             },
                         }),
        "pipeline " + label);
}

// Records one instanced draw per submesh. A mesh with 3 submeshes and 10 instances adds 3 to the
// count, and first_instance selects the batch's slice of the shared instance buffer.
void draw_submeshes(gpu::RenderPass& pass, std::vector<Submesh> const& submeshes, DrawBatch const& batch, uint32_t& draws)
{
    for (auto const& submesh : submeshes) {
        pass.draw_indexed(submesh.index_count, batch.instance_count, submesh.first_index, 0, batch.first_instance);
        ++draws;
    }
}

} // namespace

// A failed buffer or texture creation is returned to the caller, whereas a failed pipeline stops
// the program through render_object.
Result<DirectionalShadowMap> create_shadow_map(GpuContext const& gpu, gpu::BindGroupLayout const& palette_layout)
{
    DirectionalShadowMap map;
    map.uniform = TRY(gpu.device.create_buffer({ .label = "directional shadow uniform",
        .size = 64,
        .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst }));
    // The uniform holds a defined matrix even before the first enabled update.
    glm::mat4 identity(1.0f);
    gpu.queue.write_buffer(map.uniform, 0, std::as_bytes(std::span(&identity, 1)));
    map.layout = gpu.device.create_bind_group_layout({ .label = "directional shadow",
        .entries = { { .binding = 0, .visibility = gpu::ShaderStage::Vertex, .buffer = gpu::BufferBindingLayout {} } } });
    map.bind_group = gpu.device.create_bind_group({ .label = "directional shadow",
        .layout = &map.layout,
        .entries = { { .binding = 0, .buffer = gpu::BufferBinding { .buffer = &map.uniform } } } });
    map.rigid_pipeline = create_shadow_pipeline(gpu, "rigid directional shadow", { &map.layout }, false);
    map.skinned_pipeline = create_shadow_pipeline(gpu, "skinned directional shadow", { &map.layout, &palette_layout }, true);
    map.texture = TRY(gpu.device.create_texture({
        .label = "directional shadow map",
        .size = { k_shadow_map_size, k_shadow_map_size, 1 },
        .format = gpu::TextureFormat::Depth32Float,
        .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding,
    }));
    map.view = map.texture.create_view();
    return map;
}

ShadowFrame update_shadow(GpuContext const& gpu, DirectionalShadowMap const& map,
    std::optional<DirectionalShadowSettings> const& settings)
{
    ShadowFrame frame = fit_shadow(settings);
    if (frame.enabled)
        gpu.queue.write_buffer(map.uniform, 0, std::as_bytes(std::span(&frame.view_proj, 1)));
    return frame;
}

uint32_t render_shadow_pass(DirectionalShadowMap const& map, gpu::CommandEncoder const& encoder,
    AssetStore const& assets, std::span<DrawBatch const> rigid_batches, gpu::Buffer const& rigid_instances,
    std::span<DrawBatch const> skinned_batches, gpu::Buffer const& skinned_instances,
    gpu::BindGroup const& palettes, bool enabled)
{
    // Returning before the pass begins also skips the clear, so the texture keeps its earlier
    // depths. An enabled frame with no batches still runs the pass and clears the map.
    if (!enabled)
        return 0;
    auto pass = encoder.begin_render_pass({
        .label = "directional shadow",
        .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment { .view = &map.view, .depth_clear_value = 1.0f },
    });
    uint32_t draws = 0;
    pass.set_pipeline(map.rigid_pipeline);
    pass.set_bind_group(0, map.bind_group);
    // Slot 1 holds the instances of all rigid batches and is bound once; slot 0 changes with each
    // batch's mesh.
    pass.set_vertex_buffer(1, rigid_instances);
    for (auto const& batch : rigid_batches) {
        auto const& mesh = get_mesh(assets, get_mesh_material_set(assets, batch.handle).mesh);
        pass.set_vertex_buffer(0, mesh.vertex_buffer);
        pass.set_index_buffer(mesh.index_buffer, gpu::IndexFormat::Uint32);
        draw_submeshes(pass, mesh.submeshes, batch, draws);
    }
    if (!skinned_batches.empty()) {
        pass.set_pipeline(map.skinned_pipeline);
        pass.set_bind_group(0, map.bind_group);
        pass.set_bind_group(1, palettes);
        pass.set_vertex_buffer(1, skinned_instances);
        for (auto const& batch : skinned_batches) {
            auto const& skinned = get_skinned_mesh(assets, batch.handle);
            // A batch whose skinned mesh is absent is passed over and adds nothing to the count.
            if (!skinned)
                continue;
            pass.set_vertex_buffer(0, skinned->mesh.vertex_buffer);
            pass.set_index_buffer(skinned->mesh.index_buffer, gpu::IndexFormat::Uint32);
            draw_submeshes(pass, skinned->mesh.submeshes, batch, draws);
        }
    }
    pass.end();
    return draws;
}

} // namespace tervanix::engine
