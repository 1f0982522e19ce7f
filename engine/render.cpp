/*
 * Draws one frame from a draw list: culls and sorts the mesh instances, uploads them, renders
 * shadows, the HDR scene and its effects, then applies decals, bloom and tonemapping into the
 * caller's view. create_renderer builds the GPU objects once, resize_targets replaces those that
 * depend on the output size, and render_frame does the rest each frame. FrameLists carries the CPU
 * side of a frame from culling to drawing and is reused to save allocations. Bind groups refer to
 * particular buffers and views, so whoever replaces one of those has to rebuild the groups that
 * name it.
 */
#include "engine/render.h"

#include "engine/assets.h"
#include "engine/gpu.h"
#include "engine/render_shaders.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tervanix::engine {

namespace {

constexpr auto k_hdr_format = gpu::TextureFormat::Rgba16Float;
constexpr uint32_t k_rigid_start_capacity = 4096;
constexpr uint32_t k_skinned_start_capacity = 256;
constexpr uint32_t k_palette_start_capacity = 4096;
// Sized once for the largest light count, so the buffer is never replaced and cached frame groups
// can go on referring to it.
constexpr uint64_t k_lights_buffer_bytes = k_max_local_lights * sizeof(GpuLocalLight);

// A side of zero is raised to 1, because a texture cannot have an empty extent.
gpu::Texture create_target_texture(GpuContext const& gpu, std::string const& label, uint32_t width, uint32_t height,
    uint32_t samples, gpu::TextureFormat format, uint32_t usage)
{
    return render_object(gpu.device.create_texture({
                             .label = label,
                             .size = { std::max(width, 1u), std::max(height, 1u), 1 },
                             .sample_count = samples,
                             .format = format,
                             .usage = usage,
                         }),
        "target " + label);
}

gpu::BindGroupLayoutEntry texture_entry(uint32_t binding, gpu::TextureViewDimension dimension,
    gpu::TextureSampleType type = gpu::TextureSampleType::Float)
{
    return { .binding = binding, .visibility = gpu::ShaderStage::Fragment,
        .texture = gpu::TextureBindingLayout { type, dimension, false } };
}

// The binding numbers are a contract with frame_bind_group below and with the shaders. Changing
// one here means changing it in both places, or group creation or drawing fails.
void create_frame_bind_group_layout(Renderer& r, GpuContext const& gpu)
{
    using Type = gpu::BufferBindingLayout::Type;
    r.frame_layout = gpu.device.create_bind_group_layout({ .label = "frame",
        .entries = {
            { .binding = 0, .visibility = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment, .buffer = gpu::BufferBindingLayout {} },
            texture_entry(1, gpu::TextureViewDimension::Cube),
            texture_entry(2, gpu::TextureViewDimension::Cube),
            texture_entry(3, gpu::TextureViewDimension::D2),
            { .binding = 4, .visibility = gpu::ShaderStage::Fragment, .sampler = gpu::SamplerBindingLayout {} },
            texture_entry(5, gpu::TextureViewDimension::Cube),
            { .binding = 6, .visibility = gpu::ShaderStage::Fragment, .buffer = gpu::BufferBindingLayout { .type = Type::ReadOnlyStorage } },
            texture_entry(7, gpu::TextureViewDimension::D2, gpu::TextureSampleType::Depth),
            { .binding = 8, .visibility = gpu::ShaderStage::Fragment, .sampler = gpu::SamplerBindingLayout { .comparison = true } },
        } });
    r.env_sampler = gpu.device.create_sampler({ .label = "env",
        .mag_filter = gpu::FilterMode::Linear,
        .min_filter = gpu::FilterMode::Linear,
        .mipmap_filter = gpu::FilterMode::Linear });
    // Compares instead of returning depth: a sample passes where the reference is less than or
    // equal to the stored value, and linear filtering blends neighbouring results. It fits the
    // comparison entry at binding 8 and the depth texture at 7.
    r.shadow_sampler = gpu.device.create_sampler({ .label = "directional shadow comparison",
        .mag_filter = gpu::FilterMode::Linear,
        .min_filter = gpu::FilterMode::Linear,
        .mipmap_filter = gpu::FilterMode::Nearest,
        .compare = gpu::CompareFunction::LessEqual });
    r.frame_buffer = create_render_buffer(gpu, "frame", sizeof(FrameUniform), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst);
    r.lights_buffer = create_render_buffer(gpu, "local lights", k_lights_buffer_bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst);
}

// Describes consecutive vec4 fields, 16 bytes and one shader location apart. A first location of 4
// and a count of 7 give locations 4 to 10 at offsets 0 to 96, 112 bytes in all.
std::vector<gpu::VertexAttribute> float4_columns(uint32_t first_location, uint32_t count)
{
    std::vector<gpu::VertexAttribute> attributes;
    for (uint32_t i = 0; i < count; ++i)
        attributes.push_back({ gpu::VertexFormat::Float32x4, 16u * i, first_location + i });
    return attributes;
}

// Offsets, strides and locations have to match the mesh files' vertex layout, the packed instance
// records and the shader inputs, since nothing here checks them against each other. Slot 0
// advances per vertex and slot 1 per instance. A rigid vertex takes 12 + 12 + 16 + 8 = 48 bytes.
std::vector<gpu::VertexBufferLayout> mesh_vertex_buffers(bool skinned)
{
    std::vector<gpu::VertexAttribute> vertex = { { gpu::VertexFormat::Float32x3, 0, 0 }, { gpu::VertexFormat::Float32x3, 12, 1 },
        { gpu::VertexFormat::Float32x4, 24, 2 }, { gpu::VertexFormat::Float32x2, 40, 3 } };
    if (!skinned)
        return { { 48, gpu::VertexStepMode::Vertex, vertex }, { 112, gpu::VertexStepMode::Instance, float4_columns(4, 7) } };
    // Skinning adds 8 bytes of joint indices and 16 of weights, which takes the vertex from 48 to
    // 72 bytes and moves the instance columns from location 4 to 6.
    vertex.push_back({ gpu::VertexFormat::Uint16x4, 48, 4 });
    vertex.push_back({ gpu::VertexFormat::Float32x4, 56, 5 });
    auto instance = float4_columns(6, 8); // model, normal matrix, tint
    // The eight columns fill 128 bytes and this integer, the palette base, follows them. The
    // stride is 144 and not 132, so each record starts on a multiple of 16.
    instance.push_back({ gpu::VertexFormat::Uint32, 128, 14 });
    return { { 72, gpu::VertexStepMode::Vertex, vertex }, { 144, gpu::VertexStepMode::Instance, instance } };
}

// Depth is reversed: nearer is greater, and the main pass clears to 0. Blended meshes still test
// against opaque depth but do not write it, so they cannot hide what is drawn behind them later.
gpu::RenderPipeline create_mesh_pipeline(GpuContext const& gpu, std::string const& label, gpu::ShaderModule const& module,
    gpu::PipelineLayout const& layout, bool skinned, gpu::CullMode cull, bool blended, uint32_t samples)
{
    return render_object(gpu.device.create_render_pipeline({
                             .label = label,
                             .layout = &layout,
                             .vertex = { .module = &module, .entry_point = "vs_main", .buffers = mesh_vertex_buffers(skinned) },
                             .primitive = { .front_face = gpu::FrontFace::Ccw, .cull_mode = cull },
                             .depth_stencil = gpu::DepthStencilState { .format = gpu::TextureFormat::Depth32Float,
                                 .depth_write_enabled = !blended,
                                 .depth_compare = gpu::CompareFunction::Greater },
                             .multisample = { .count = samples },
                             .fragment = gpu::FragmentState { .module = &module, .entry_point = "fs_main",
                                 .targets = { { .format = k_hdr_format,
                                     .blend = blended ? std::optional(gpu::BlendState::alpha_blending()) : std::nullopt } } },
                         }),
        "pipeline " + label);
}

// Both variants share one shader source; the skinned one adds the skinning part and reads its
// palettes from group 2, which is why the palette layout has to come third in `layouts`. The
// result is filled by position: opaque, double-sided, blend.
MeshPipelines create_mesh_pipelines(GpuContext const& gpu, std::vector<gpu::BindGroupLayout const*> layouts, bool skinned,
    uint32_t samples)
{
    std::string const prefix = skinned ? "skinned " : "";
    auto module = create_render_module(gpu, prefix + "pbr",
        skinned ? compose_shader({ k_frame_prelude, k_skinning, k_mesh_inputs, k_mesh_shader }, { "TERVANIX_SKINNED", "TERVANIX_PALETTE_SET 2" })
                : compose_shader({ k_frame_prelude, k_mesh_inputs, k_mesh_shader }));
    auto layout = gpu.device.create_pipeline_layout({ .label = prefix + "pbr", .bind_group_layouts = layouts });
    return {
        create_mesh_pipeline(gpu, prefix + "pbr opaque", module, layout, skinned, gpu::CullMode::Back, false, samples),
        create_mesh_pipeline(gpu, prefix + "pbr opaque double-sided", module, layout, skinned, gpu::CullMode::None, false,
            samples),
        create_mesh_pipeline(gpu, prefix + "unlit blend", module, layout, skinned, gpu::CullMode::None, true, samples),
    };
}

// Has no vertex buffers; the shader makes its positions from the vertex index. GreaterEqual lets a
// fragment at the cleared depth of 0 pass, which Greater would reject, so the sky can fill the
// pixels that no surface has covered.
gpu::RenderPipeline create_skybox_pipeline(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout, uint32_t samples)
{
    auto module = create_render_module(gpu, "skybox", compose_shader({ k_frame_prelude, k_fullscreen_prelude, k_fullscreen_pass, k_skybox_shader }));
    auto layout = gpu.device.create_pipeline_layout({ .label = "skybox", .bind_group_layouts = { &frame_layout } });
    return render_object(gpu.device.create_render_pipeline({
                             .label = "skybox",
                             .layout = &layout,
                             .vertex = { .module = &module, .entry_point = "vs_main" },
                             .depth_stencil = gpu::DepthStencilState { .format = gpu::TextureFormat::Depth32Float,
                                 .depth_write_enabled = false,
                                 .depth_compare = gpu::CompareFunction::GreaterEqual },
                             .multisample = { .count = samples },
                             .fragment = gpu::FragmentState { .module = &module, .entry_point = "fs_main",
                                 .targets = { { .format = k_hdr_format } } },
                         }),
        "pipeline skybox");
}

// The group names one particular buffer, so this has to run each time ensure_capacity replaces the
// palettes.
void rebuild_palette_group(Renderer& r, GpuContext const& gpu)
{
    r.palette_group = gpu.device.create_bind_group({ .label = "skinning palettes",
        .layout = &r.palette_layout,
        .entries = { { .binding = 0, .buffer = gpu::BufferBinding { .buffer = &r.palettes.buffer } } } });
}

// Grows the buffer to hold `count` records; true when it was replaced.
bool ensure_capacity(GrowingBuffer& target, GpuContext const& gpu, std::string const& label, uint64_t record_size,
    size_t count, uint32_t usage)
{
    // Testing the buffer as well as the count makes the very first call allocate, even for a count
    // of zero.
    if (target.buffer && count <= target.capacity)
        return false;
    uint32_t needed = count > UINT32_MAX ? UINT32_MAX : uint32_t(count);
    // Capacity never shrinks, so a busy frame followed by quiet ones does not cause repeated
    // allocation. The old contents are not copied over, so the caller has to upload its whole list
    // afterwards.
    target.capacity = std::max(grown_capacity(needed), target.capacity);
    target.buffer = create_render_buffer(gpu, label, target.capacity * record_size, usage);
    return true;
}

// Writes from the start of the buffer, which must already be large enough. An empty list leaves
// old records in place, and they go unread because no batch refers to them.
template<typename Record>
void upload(GpuContext const& gpu, gpu::Buffer const& buffer, std::vector<Record> const& records)
{
    if (!records.empty())
        gpu.queue.write_buffer(buffer, 0, std::as_bytes(std::span(records)));
}

// Bloom comes first because the tonemap group binds the view of its first level. Both also bind
// the HDR view, so this has to follow every replacement of the targets.
void rebuild_target_bindings(Renderer& r, GpuContext const& gpu)
{
    rebuild_bloom_levels(r.bloom, gpu, r.targets.hdr_view, r.targets.width, r.targets.height,
        bloom_chain_sizes(r.targets.width, r.targets.height));
    rebuild_tonemap_bind_group(r.tonemap, gpu, r.targets.hdr_view, r.bloom.levels.front().view);
}

bool blended(assetfmt::BlendMode mode) { return mode != assetfmt::BlendMode::Opaque; }

// Packs one surviving instance and its matrices. Palettes of all instances lie end to end in one
// list, and each record stores where its own begins: after palettes of 30 and 20 matrices, the
// third instance gets base 50.
void append_skinned(FrameLists& lists, DrawList const& draw, AssetStore const& assets, uint32_t index,
    std::optional<GpuRigidInstance> const& record)
{
    auto const& instance = draw.skinned[index];
    auto const& mesh = get_skinned_mesh(assets, instance.handle);
    if (!mesh) {
        std::fputs("renderer: batching met a skinned mesh that culling skipped as unloaded\n", stderr);
        std::abort();
    }
    // A palette whose length differs from the mesh's falls back to the rest pose; otherwise the
    // shader's joint indices could reach into the next instance's matrices.
    auto const& palette = instance.palette.size() == mesh->rest_palette.size() ? instance.palette : mesh->rest_palette;
    uint32_t base = uint32_t(lists.palettes.size());
    lists.palettes.insert(lists.palettes.end(), palette.begin(), palette.end());
    lists.skinned.push_back(gpu_skinned_instance(*record, instance.tint, base));
}

// Culls the instances (records[i] is the packed record of each survivor)
// and sorts the survivors' keys; `bounds` gives an instance's mesh bounds, or
// none to skip it without counting it.
template<typename Instance, typename Bounds>
void cull_and_sort(FrameLists& lists, std::vector<Instance> const& instances, Frustum const& frustum,
    std::vector<std::optional<GpuRigidInstance>>& records, Bounds bounds)
{
    // Rigid and skinned instances take turns with the same key lists, so one kind has to be packed
    // before the other is culled.
    lists.opaque_keys.clear();
    lists.blend_keys.clear();
    // Keeps one slot per instance, so a key's index finds both the instance and its packed record.
    // Skipped and culled ones stay empty, but no key refers to them.
    records.assign(instances.size(), std::nullopt);
    for (uint32_t i = 0; i < instances.size(); ++i) {
        auto const& instance = instances[i];
        std::optional<MeshBounds> mesh = bounds(instance);
        if (!mesh)
            continue;
        records[i] = visible_instance(frustum, instance.model, mesh->radius);
        if (!records[i])
            ++lists.culled;
        else if (mesh->blended)
            lists.blend_keys.push_back({ glm::length(glm::vec3(instance.model[3])), i });
        else
            lists.opaque_keys.push_back({ instance.handle, i });
    }
    sort_opaque_keys(lists.opaque_keys);
    sort_blend_keys(lists.blend_keys);
}

// Packs the sorted instances: opaque ones into batches of equal handles, then
// one draw per blended instance; `append` packs one and returns its position.
template<typename Instance, typename Append>
void pack_in_order(FrameLists const& lists, std::vector<Instance> const& instances, std::vector<DrawBatch>& opaque,
    std::vector<DrawBatch>& blended_draws, Append append)
{
    // Sorting has put equal handles side by side, and each append goes to the end of the list, so
    // a batch can describe its instances by a first position and a count.
    for (auto const& key : lists.opaque_keys)
        append_to_batches(opaque, key.handle, append(key.index));
    // Neighbours with the same handle are not merged here: each blended instance keeps its own
    // draw and so its place in the sorted order.
    for (auto const& key : lists.blend_keys)
        blended_draws.push_back({ instances[key.index].handle, append(key.index), 1 });
}

// Multisampled, the pass resolves into hdr and drops its samples; with one
// sample it draws into hdr itself.
gpu::RenderPassColorAttachment main_colour_attachment(RenderTargets const& targets)
{
    if (targets.samples > 1)
        return { .view = &targets.hdr_msaa_view, .resolve_target = &targets.hdr_view, .load_op = gpu::LoadOp::Clear,
            .store_op = gpu::StoreOp::Discard, .clear_value = { 0, 0, 0, 1 } };
    return { .view = &targets.hdr_view, .load_op = gpu::LoadOp::Clear, .store_op = gpu::StoreOp::Store,
        .clear_value = { 0, 0, 0, 1 } };
}

} // namespace

glm::vec3 fallback_sky_display_color() { return aces_tonemap(k_fallback_sky_color * (1.0f + DrawList {}.bloom_strength)); }

RenderTargets create_render_targets(GpuContext const& gpu, uint32_t width, uint32_t height, uint32_t samples)
{
    RenderTargets t;
    t.width = std::max(width, 1u);
    t.height = std::max(height, 1u);
    t.samples = samples;
    // With one sample these two stay empty, and main_colour_attachment then draws into hdr
    // directly.
    if (samples > 1) {
        t.hdr_msaa = create_target_texture(gpu, "hdr msaa", t.width, t.height, samples, k_hdr_format,
            gpu::TextureUsage::RenderAttachment);
        t.hdr_msaa_view = t.hdr_msaa.create_view();
    }
    // The depth texture takes the main pass's sample count, as attachments of one pass have to
    // agree. It can also be bound as a texture, because the effects read it. hdr below keeps a
    // single sample, since it is the resolve target and the input to bloom.
    t.depth = create_target_texture(gpu, "depth", t.width, t.height, samples, gpu::TextureFormat::Depth32Float,
        gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding);
    t.hdr = create_target_texture(gpu, "hdr", t.width, t.height, 1, k_hdr_format,
        gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding);
    t.depth_view = t.depth.create_view();
    t.hdr_view = t.hdr.create_view();
    return t;
}

// Packs the per-frame constants in the layout the shaders read. A star direction of zero, or one
// that is not finite, becomes the zero vector, so no NaN reaches the lighting.
FrameUniform frame_uniform(DrawList const& draw, ShadowFrame const& shadow, uint32_t light_count,
    uint32_t specular_mip_count, uint32_t width, uint32_t height)
{
    float inverse_length = 1.0f / glm::length(draw.star_dir);
    glm::vec3 star = std::isfinite(inverse_length) && inverse_length > 0.0f ? draw.star_dir * inverse_length : glm::vec3(0.0f);
    float w = float(std::max(width, 1u));
    float h = float(std::max(height, 1u));
    // The third field of params is the last mip index and not the count: 6 mips give 5, and 0 or 1
    // give 0. A viewport of 1920 by 1080 is stored with its reciprocals, which the raised minimum
    // of 1 keeps finite.
    return FrameUniform {
        .view_proj = draw.view_proj,
        .inv_view_proj = draw.inv_view_proj,
        .shadow_view_proj = shadow.view_proj,
        .star_dir = glm::vec4(star, 0.0f),
        .star_color = glm::vec4(draw.star_color, 0.0f),
        .params = glm::vec4(draw.exposure, draw.time, float(std::max(specular_mip_count, 1u) - 1), draw.bloom_strength),
        .light_params = glm::uvec4(light_count, 0, 0, 0),
        .shadow_params = glm::vec4(shadow.enabled ? 1.0f : 0.0f, shadow.receiver_bias, 1.0f / float(k_shadow_map_size), 0.0f),
        .viewport = glm::vec4(w, h, 1.0f / w, 1.0f / h),
    };
}

// The order follows the dependencies: layouts before the pipelines that use them, targets before
// the groups that bind their views, and each buffer before its group.
Renderer create_renderer(GpuContext const& gpu, AssetStore const& assets, gpu::TextureFormat output_format,
    uint32_t width, uint32_t height, uint32_t main_samples)
{
    // The material layout goes into the mesh pipelines, and the fallback environment stands in for
    // each one that is not ready, so nothing can be drawn without either.
    if (!assets.material_layout.layout || !assets.fallback_environment.skybox.view) {
        std::fputs("renderer: the asset store was never opened\n", stderr);
        std::abort();
    }
    Renderer r;
    r.output_format = output_format;
    r.width = width;
    r.height = height;
    r.targets = create_render_targets(gpu, width, height, main_samples);
    create_frame_bind_group_layout(r, gpu);
    r.material_layout = assets.material_layout.layout;
    r.rigid_pipelines = create_mesh_pipelines(gpu, { &r.frame_layout, &r.material_layout }, false, main_samples);
    r.palette_layout = gpu.device.create_bind_group_layout({ .label = "skinning palettes",
        .entries = { { .binding = 0, .visibility = gpu::ShaderStage::Vertex,
            .buffer = gpu::BufferBindingLayout { .type = gpu::BufferBindingLayout::Type::ReadOnlyStorage } } } });
    r.skinned_pipelines = create_mesh_pipelines(gpu, { &r.frame_layout, &r.material_layout, &r.palette_layout }, true,
        main_samples);
    r.shadow = render_object(create_shadow_map(gpu, r.palette_layout), "directional shadow map");
    r.effects = create_effect_passes(gpu, r.frame_layout, r.material_layout, main_samples);
    bind_effect_targets(r.effects, gpu, r.frame_buffer, r.targets.depth_view);
    // Allocated before its group is built, since the group takes a reference to the buffer. The
    // starting capacities spare ordinary scenes from growing their buffers during the first
    // frames.
    ensure_capacity(r.palettes, gpu, "skinning palettes", sizeof(glm::mat4), k_palette_start_capacity,
        gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst);
    rebuild_palette_group(r, gpu);
    r.skybox = create_skybox_pipeline(gpu, r.frame_layout, main_samples);
    r.tonemap = create_tonemap(gpu, output_format);
    r.bloom = create_bloom(gpu);
    rebuild_target_bindings(r, gpu);
    ensure_capacity(r.instances, gpu, "instances", sizeof(GpuRigidInstance), k_rigid_start_capacity,
        gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst);
    ensure_capacity(r.skinned_instances, gpu, "skinned instances", sizeof(GpuSkinnedInstance), k_skinned_start_capacity,
        gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst);
    return r;
}

// The new targets have to exist before the two rebinding calls, which take their views. Pipelines
// survive because format and sample count stay the same, and cached frame groups survive because
// they bind no target.
void resize_targets(Renderer& renderer, GpuContext const& gpu, uint32_t width, uint32_t height)
{
    renderer.width = width;
    renderer.height = height;
    renderer.targets = create_render_targets(gpu, width, height, renderer.targets.samples);
    rebuild_target_bindings(renderer, gpu);
    bind_effect_targets(renderer.effects, gpu, renderer.frame_buffer, renderer.targets.depth_view);
}

// Fills the lists in two rounds, rigid then skinned, each culling, sorting and packing. The
// positions returned while packing are the positions in the instance buffers, so the lists must be
// uploaded in the order they have here.
void build_frame_lists(FrameLists& lists, AssetStore const& assets, DrawList const& draw, Frustum const& frustum)
{
    lists.opaque_keys.clear();
    lists.blend_keys.clear();
    lists.rigid.clear();
    lists.rigid_opaque.clear();
    lists.rigid_blended.clear();
    lists.skinned.clear();
    lists.skinned_opaque.clear();
    lists.skinned_blended.clear();
    lists.palettes.clear();
    lists.culled = 0;

    // Shared by both rounds and refilled by the second cull_and_sort, so the rigid records have to
    // be packed before it runs.
    std::vector<std::optional<GpuRigidInstance>> records;
    cull_and_sort(lists, draw.rigid, frustum, records, [&](RigidInstance const& instance) {
        auto const& set = get_mesh_material_set(assets, instance.handle);
        return std::optional(MeshBounds { get_mesh(assets, set.mesh).radius, blended(set.blend) });
    });
    // Only survivors have keys, so the record looked up here is present.
    pack_in_order(lists, draw.rigid, lists.rigid_opaque, lists.rigid_blended, [&](uint32_t index) {
        lists.rigid.push_back(*records[index]);
        return uint32_t(lists.rigid.size() - 1);
    });

    cull_and_sort(lists, draw.skinned, frustum, records, [&](SkinnedInstance const& instance) {
        auto const& mesh = get_skinned_mesh(assets, instance.handle);
        // A mesh still loading: neither drawn nor counted.
        return mesh ? std::optional(MeshBounds { mesh->mesh.radius, blended(mesh->blend) }) : std::nullopt;
    });
    pack_in_order(lists, draw.skinned, lists.skinned_opaque, lists.skinned_blended, [&](uint32_t index) {
        append_skinned(lists, draw, assets, index, records[index]);
        return uint32_t(lists.skinned.size() - 1);
    });
}

namespace {

// Caches one group per environment. The frame and light buffers keep their identity while their
// contents change, so a cached group stays usable from frame to frame.
gpu::BindGroup const& frame_bind_group(Renderer& r, GpuContext const& gpu, AssetStore const& assets, DrawList const& draw)
{
    bool ready = draw.environment && environment_ready(assets, *draw.environment);
    // An environment still loading uses the fallback's key and not its own. Once it is ready its
    // own key misses, and a group with the real textures is built instead of the fallback being
    // kept for good.
    uint64_t key = ready ? uint64_t(*draw.environment) : k_fallback_environment_key;
    if (auto found = r.frame_bind_group_cache.find(key); found != r.frame_bind_group_cache.end())
        return found->second;
    auto const& environment = environment_or_fallback(assets, ready ? draw.environment : std::nullopt);
    auto group = gpu.device.create_bind_group({ .label = "frame",
        .layout = &r.frame_layout,
        .entries = {
            { .binding = 0, .buffer = gpu::BufferBinding { .buffer = &r.frame_buffer } },
            { .binding = 1, .texture_view = &environment.irradiance.view },
            { .binding = 2, .texture_view = &environment.specular.view },
            { .binding = 3, .texture_view = &environment.brdf_lut.view },
            { .binding = 4, .sampler = &r.env_sampler },
            { .binding = 5, .texture_view = &environment.skybox.view },
            { .binding = 6, .buffer = gpu::BufferBinding { .buffer = &r.lights_buffer } },
            { .binding = 7, .texture_view = &r.shadow.view },
            { .binding = 8, .sampler = &r.shadow_sampler },
        } });
    return r.frame_bind_group_cache.emplace(key, std::move(group)).first->second;
}

// Returns how many lights were written. The count travels to the shader in light_params, because
// entries beyond it can be left over from an earlier frame.
uint32_t upload_local_lights(Renderer& r, GpuContext const& gpu, DrawList const& draw, Frustum const& frustum)
{
    auto chosen = select_local_lights(draw.lights, frustum);
    pack_local_lights(chosen, r.lists.lights);
    upload(gpu, r.lights_buffer, r.lists.lights);
    return uint32_t(r.lists.lights.size());
}

// Borrows from the asset store for the length of one batch and owns nothing, which lets
// draw_batches treat rigid and skinned meshes alike.
struct MeshDraw {
    gpu::Buffer const* vertices;
    gpu::Buffer const* indices;
    std::vector<Submesh> const* submeshes;
    std::vector<AssetHandle> const* materials;
};

MeshDraw rigid_mesh(AssetStore const& assets, uint32_t handle)
{
    auto const& set = get_mesh_material_set(assets, handle);
    auto const& mesh = get_mesh(assets, set.mesh);
    return { &mesh.vertex_buffer, &mesh.index_buffer, &mesh.submeshes, &set.materials };
}

// Dereferences without a check: culling has already dropped the instances whose mesh was not
// loaded, so no batch carries such a handle.
MeshDraw skinned_mesh(AssetStore const& assets, uint32_t handle)
{
    auto const& mesh = get_skinned_mesh(assets, handle);
    return { &mesh->mesh.vertex_buffer, &mesh->mesh.index_buffer, &mesh->mesh.submeshes, &mesh->slot_materials };
}

// The groups every mesh draw binds after its pipeline (the GPU layer binds
// groups against the current pipeline's layout).
struct MeshGroups {
    gpu::BindGroup const* frame;
    // Null for rigid draws, whose pipeline layout has no third group.
    gpu::BindGroup const* palettes; // skinned draws only
};

// Draws the batches' submeshes; `blend` forces the blend pipeline.
template<typename Lookup>
uint32_t draw_batches(gpu::RenderPass& pass, AssetStore const& assets, std::vector<DrawBatch> const& batches,
    MeshPipelines const& pipelines, MeshGroups groups, bool blend, Lookup lookup)
{
    // Counts the draws issued, one per submesh and not per instance.
    uint32_t draws = 0;
    for (auto const& batch : batches) {
        MeshDraw mesh = lookup(assets, batch.handle);
        pass.set_vertex_buffer(0, *mesh.vertices);
        pass.set_index_buffer(*mesh.indices, gpu::IndexFormat::Uint32);
        for (auto const& submesh : *mesh.submeshes) {
            // A submesh whose slot lies beyond the material list is left out and not counted; the
            // rest of the mesh is still drawn.
            if (submesh.material_slot >= mesh.materials->size())
                continue;
            auto const& material = get_material(assets, (*mesh.materials)[submesh.material_slot]);
            // Blending decides before double-sidedness, and loses nothing by it, since the blend
            // pipeline does not cull either side.
            pass.set_pipeline(blend ? pipelines.blend : material.double_sided ? pipelines.opaque_double_sided : pipelines.opaque);
            pass.set_bind_group(0, *groups.frame);
            pass.set_bind_group(1, material.bind_group);
            if (groups.palettes)
                pass.set_bind_group(2, *groups.palettes);
            // The caller has bound the instance buffer to slot 1, and first_instance picks the
            // batch's part of it: a first of 10 and a count of 3 read records 10 to 12.
            pass.draw_indexed(submesh.index_count, batch.instance_count, submesh.first_index, 0, batch.first_instance);
            ++draws;
        }
    }
    return draws;
}

void add(RenderStats& stats, EffectCounts counts) { stats.draw_calls += counts.draws; }

} // namespace

// Works in three stages: build and upload all data, record the passes, submit once. The order of
// the passes decides the picture, as each later one draws over or reads the results of those
// before it.
void render_frame(Renderer& r, GpuContext const& gpu, AssetStore const& assets, DrawList const& draw,
    gpu::TextureView const& target)
{
    Frustum const frustum = frustum_from_view_proj(draw.view_proj);
    auto& lists = r.lists;
    build_frame_lists(lists, assets, draw, frustum);

    // Growing comes before uploading, because a replaced buffer starts without the old data. The
    // two instance buffers need no rebuilding step, as each pass binds them anew; the palettes are
    // reached through a bind group and do.
    ensure_capacity(r.instances, gpu, "instances", sizeof(GpuRigidInstance), lists.rigid.size(),
        gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst);
    upload(gpu, r.instances.buffer, lists.rigid);
    ensure_capacity(r.skinned_instances, gpu, "skinned instances", sizeof(GpuSkinnedInstance), lists.skinned.size(),
        gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst);
    upload(gpu, r.skinned_instances.buffer, lists.skinned);
    if (ensure_capacity(r.palettes, gpu, "skinning palettes", sizeof(glm::mat4), lists.palettes.size(),
            gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst))
        rebuild_palette_group(r, gpu);
    upload(gpu, r.palettes.buffer, lists.palettes);

    RenderStats stats;
    stats.decals_rejected = prepare_decals(r.effects, gpu, assets, draw, frustum);
    prepare_flares(r.effects, gpu, draw.flares);
    prepare_beams(r.effects, gpu, draw.beams);
    prepare_particles(r.effects, gpu, draw.particles);
    prepare_backdrop(r.effects, gpu, draw.backdrop);
    prepare_gas_clouds(r.effects, gpu, draw.gas_clouds);
    stats.shields_rejected = prepare_shields(r.effects, gpu, draw.shields, frustum);

    // Repeats the readiness test of frame_bind_group so that the mip count in the uniform belongs
    // to the environment actually bound.
    bool ready = draw.environment && environment_ready(assets, *draw.environment);
    auto const& environment = environment_or_fallback(assets, ready ? draw.environment : std::nullopt);
    uint32_t light_count = upload_local_lights(r, gpu, draw, frustum);
    // Has to precede frame_uniform, which copies the shadow matrix and bias that the main pass
    // uses to look up this frame's shadow map.
    ShadowFrame shadow = update_shadow(gpu, r.shadow, draw.shadow);
    FrameUniform uniform = frame_uniform(draw, shadow, light_count, environment.specular_mip_count, r.targets.width,
        r.targets.height);
    // Queue writes take effect before the commands submitted after them, so one write serves every
    // pass of the frame. A second write before the submit would replace the values for all of
    // them.
    gpu.queue.write_buffer(r.frame_buffer, 0, std::as_bytes(std::span(&uniform, 1)));
    gpu::BindGroup const frame_group = frame_bind_group(r, gpu, assets, draw);

    auto encoder = gpu.device.create_command_encoder("frame");
    // Takes the encoder itself, so it has to run outside any render pass and before the main pass
    // draws the planets.
    PlanetCounts planets = update_planets(r.effects, gpu, encoder, draw.planets, frustum);
    stats.planet_faces_baked = planets.faces_baked;
    stats.planets_culled = planets.culled;
    // Only opaque lists are passed, so blended meshes cast no shadow. The batches index the same
    // instance buffers as the main pass, which is why the uploads come first.
    stats.shadow_draws = render_shadow_pass(r.shadow, encoder, assets, lists.rigid_opaque, r.instances.buffer,
        lists.skinned_opaque, r.skinned_instances.buffer, r.palette_group, shadow.enabled);
    {
        // Depth clears to 0, the far end under the Greater test, so the first surface on each
        // pixel passes.
        auto pass = encoder.begin_render_pass({
            .label = "main",
            .color_attachments = { main_colour_attachment(r.targets) },
            .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment { .view = &r.targets.depth_view,
                .depth_clear_value = 0.0f },
        });
        MeshGroups const rigid_groups { &frame_group, nullptr };
        MeshGroups const skinned_groups { &frame_group, &r.palette_group };
        // Slot 1 is shared by both instance layouts, so it is bound again at each switch between
        // rigid and skinned draws.
        pass.set_vertex_buffer(1, r.instances.buffer);
        stats.draw_calls += draw_batches(pass, assets, lists.rigid_opaque, r.rigid_pipelines, rigid_groups, false, rigid_mesh);
        pass.set_vertex_buffer(1, r.skinned_instances.buffer);
        stats.draw_calls += draw_batches(pass, assets, lists.skinned_opaque, r.skinned_pipelines, skinned_groups, false, skinned_mesh);
        auto surfaces = draw_planet_surfaces(r.effects, pass, frame_group);
        add(stats, surfaces);
        stats.planets_drawn = surfaces.instances;
        // The sky follows the opaque surfaces, so covered pixels fail its depth test and are not
        // shaded twice. It precedes everything blended, which needs the sky behind it already in
        // place.
        pass.set_pipeline(r.skybox);
        pass.set_bind_group(0, frame_group);
        pass.draw(3);
        auto backdrop = draw_backdrop(r.effects, pass, frame_group);
        add(stats, backdrop);
        stats.backdrop_instances = backdrop.instances;
        add(stats, draw_planet_shells(r.effects, pass, frame_group));
        // Blended meshes come in two separate groups: each is sorted within itself, but skinned
        // ones always draw after rigid ones whatever their distance.
        pass.set_vertex_buffer(1, r.instances.buffer);
        stats.draw_calls += draw_batches(pass, assets, lists.rigid_blended, r.rigid_pipelines, rigid_groups, true, rigid_mesh);
        pass.set_vertex_buffer(1, r.skinned_instances.buffer);
        stats.draw_calls += draw_batches(pass, assets, lists.skinned_blended, r.skinned_pipelines, skinned_groups, true, skinned_mesh);
        auto shields = draw_shields(r.effects, pass, frame_group);
        add(stats, shields);
        stats.shield_instances = shields.instances;
        add(stats, draw_gas_clouds(r.effects, pass, frame_group));
        add(stats, draw_flares(r.effects, pass, frame_group, assets));
        add(stats, draw_beams(r.effects, pass, frame_group));
        add(stats, draw_particles(r.effects, pass, frame_group));
        pass.end();
    }
    // Decals wait for the main pass to end, when hdr holds the resolved image and depth is no
    // longer an attachment. Drawing them before bloom lets them add to the glow.
    auto decals = draw_decals(r.effects, encoder, assets, r.targets.hdr_view);
    stats.decal_draws = decals.draws;
    stats.decal_instances = decals.instances;
    // Bloom reads the finished HDR image, and tonemapping then joins the two into the caller's
    // view, so neither step can move ahead of the other.
    run_bloom(r.bloom, encoder);
    run_tonemap(r.tonemap, gpu, encoder, target, draw.exposure, draw.bloom_strength);
    gpu.queue.submit(encoder.finish());

    // Counts only instances that survived culling; the rejected ones are in culled, and skinned
    // meshes still loading are in neither. Shadow and decal draws have fields of their own and are
    // not part of draw_calls.
    stats.instances = uint32_t(lists.rigid.size() + lists.skinned.size());
    stats.skinned_instances = uint32_t(lists.skinned.size());
    stats.culled = lists.culled;
    r.stats = stats;
}

} // namespace tervanix::engine
