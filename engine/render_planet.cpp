/*
 * Bakes each planet's appearance into two cube maps, spread over several frames, and draws the
 * finished planets as instanced billboards. update_planets runs once a frame before the draws: it
 * finds or creates cache entries, lists the visible and ready planets, evicts old entries, records
 * a little bake work and uploads the instances. draw_planet_surfaces and draw_planet_shells then
 * walk that same list inside the main pass. The cache, keyed by cache_key, holds the textures,
 * bind groups and bake progress that tie these steps together.
 */
#include "engine/render_planet.h"

#include "common/logging.h"
#include "common/saturating.h"
#include "engine/gpu.h"
#include "engine/render_effect_shaders.h"
#include "engine/render_shaders.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tervanix::engine {

namespace {

constexpr auto k_surface_format = gpu::TextureFormat::Rgba8UnormSrgb;
constexpr auto k_aux_format = gpu::TextureFormat::Rg8Unorm;
constexpr uint32_t k_start_capacity = 8;
// Index of the volcanic class, the same numbering as k_cloud_targets below; planet_uniform gives
// this class alone a glow strength.
constexpr uint8_t k_volcanic = 4;
// The cloud-coverage target of each class (Terran, Desert, Ice, Barren,
// Volcanic, GasGiant); other values draw as gas giants.
constexpr float k_cloud_targets[6] = { 0.5f, 0.2f, 0.1f, 0.0f, 0.35f, 0.0f };

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

gpu::ColorTargetState target(gpu::TextureFormat format) { return { .format = format }; }

// Pipeline of a pass that writes a whole map face: no vertex buffers, depth or blending, since its
// three vertices come from the shader. The caller's targets must match the formats of the
// attachments the pass is begun with.
gpu::RenderPipeline fullscreen_pipeline(GpuContext const& gpu, std::string const& label, gpu::ShaderModule const& module,
    gpu::BindGroupLayout const& layout, std::vector<gpu::ColorTargetState> targets)
{
    auto pipeline_layout = gpu.device.create_pipeline_layout({ .label = label, .bind_group_layouts = { &layout } });
    return render_object(gpu.device.create_render_pipeline({
                             .label = label,
                             .layout = &pipeline_layout,
                             .vertex = { .module = &module, .entry_point = "vs_main" },
                             .fragment = gpu::FragmentState { .module = &module, .entry_point = "fs_main",
                                 .targets = std::move(targets) },
                         }),
        "pipeline " + label);
}

// Shared by the surface and shell pipelines. Surfaces are opaque and write depth; shells blend
// with premultiplied alpha and only test depth, so they do not hide what is drawn behind them
// later. The attributes at offsets 0, 16 and 32 mirror the three vectors that gpu_planet_instance
// fills.
gpu::RenderPipeline draw_pipeline(GpuContext const& gpu, std::string const& label, gpu::ShaderModule const& module,
    gpu::PipelineLayout const& layout, std::string const& vertex_entry, std::string const& fragment_entry, bool shell,
    uint32_t samples)
{
    return render_object(gpu.device.create_render_pipeline({
                             .label = label,
                             .layout = &layout,
                             .vertex = { .module = &module, .entry_point = vertex_entry,
                                 .buffers = { { sizeof(GpuPlanetInstance), gpu::VertexStepMode::Instance,
                                     { { gpu::VertexFormat::Float32x4, 0, 0 }, { gpu::VertexFormat::Float32x4, 16, 1 },
                                         { gpu::VertexFormat::Float32x4, 32, 2 } } } } },
                             .depth_stencil = gpu::DepthStencilState { .format = gpu::TextureFormat::Depth32Float,
                                 .depth_write_enabled = !shell,
                                 .depth_compare = gpu::CompareFunction::Greater },
                             .multisample = { .count = samples },
                             .fragment = gpu::FragmentState { .module = &module, .entry_point = fragment_entry,
                                 .targets = { { .format = gpu::TextureFormat::Rgba16Float,
                                     .blend = shell ? std::optional(gpu::BlendState::premultiplied_alpha_blending())
                                                    : std::nullopt } } },
                         }),
        "pipeline " + label);
}

PlanetPipelines create_planet_pipelines(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout, uint32_t samples)
{
    using Stage = gpu::ShaderStage;
    // The maps are sampled by direction as cubes, though the bake and mip passes address the same
    // textures one layer at a time.
    auto cube = [](uint32_t binding) {
        return gpu::BindGroupLayoutEntry { .binding = binding, .visibility = Stage::Fragment,
            .texture = gpu::TextureBindingLayout { .view_dimension = gpu::TextureViewDimension::Cube } };
    };
    PlanetPipelines p;
    p.bake_layout = gpu.device.create_bind_group_layout({ .label = "planet bake",
        .entries = { { .binding = 0, .visibility = Stage::Fragment, .buffer = gpu::BufferBindingLayout {} } } });
    p.mip_layout = gpu.device.create_bind_group_layout({ .label = "planet mip",
        .entries = { { .binding = 0, .visibility = Stage::Fragment, .texture = gpu::TextureBindingLayout {} },
            { .binding = 1, .visibility = Stage::Fragment, .sampler = gpu::SamplerBindingLayout {} } } });
    p.draw_layout = gpu.device.create_bind_group_layout({ .label = "planet",
        .entries = { { .binding = 0, .visibility = Stage::Vertex | Stage::Fragment, .buffer = gpu::BufferBindingLayout {} },
            cube(1), cube(2), { .binding = 3, .visibility = Stage::Fragment, .sampler = gpu::SamplerBindingLayout {} } } });

    // The bake has no frame group, so the planet record sits in set 0 here, while the draw module
    // below moves it to set 1 behind the frame group.
    auto bake_module = create_render_module(gpu, "planet bake",
        compose_shader({ k_planet_uniform, k_planet_noise, k_fullscreen_prelude, k_fullscreen_pass, k_planet_bake_shader },
            { "TERVANIX_PLANET_SET 0", "TERVANIX_PLANET_ZERO 2" }));
    p.bake = fullscreen_pipeline(gpu, "planet bake", bake_module, p.bake_layout,
        { target(k_surface_format), target(k_aux_format) });
    // One shader serves both maps, but a pipeline is tied to its target format, so the surface and
    // aux maps each need their own.
    auto mip_module = create_render_module(gpu, "planet mip",
        compose_shader({ k_fullscreen_prelude, k_fullscreen_pass, k_planet_mip_shader }));
    p.mip_surface = fullscreen_pipeline(gpu, "planet mip surface", mip_module, p.mip_layout, { target(k_surface_format) });
    p.mip_aux = fullscreen_pipeline(gpu, "planet mip aux", mip_module, p.mip_layout, { target(k_aux_format) });

    // All five entry points live in one module, from which the three draw pipelines below pick
    // their pairs. The noise library is included here as well as in the bake.
    auto draw_module = render_object(gpu.device.create_shader_module({ .label = "planet",
                                         .glsl = compose_shader({ k_frame_prelude, k_billboard, k_planet_uniform, k_planet_noise,
                                                                    k_planet_draw_shader },
                                             { "TERVANIX_PLANET_SET 1", "TERVANIX_PLANET_ZERO 4" }),
                                         .entry_points = { { gpu::ShaderStageKind::Vertex, "vs_surface" },
                                             { gpu::ShaderStageKind::Vertex, "vs_shell" },
                                             { gpu::ShaderStageKind::Fragment, "fs_surface" },
                                             { gpu::ShaderStageKind::Fragment, "fs_surface_without_rings" },
                                             { gpu::ShaderStageKind::Fragment, "fs_shell" } } }),
        "module planet");
    auto draw_layout = gpu.device.create_pipeline_layout({ .label = "planet",
        .bind_group_layouts = { &frame_layout, &p.draw_layout } });
    p.surface = draw_pipeline(gpu, "planet surface", draw_module, draw_layout, "vs_surface", "fs_surface", false, samples);
    p.surface_without_rings = draw_pipeline(gpu, "planet surface without rings", draw_module, draw_layout, "vs_surface",
        "fs_surface_without_rings", false, samples);
    p.shell = draw_pipeline(gpu, "planet shell", draw_module, draw_layout, "vs_shell", "fs_shell", true, samples);
    p.sampler = gpu.device.create_sampler({ .label = "planet",
        .mag_filter = gpu::FilterMode::Linear,
        .min_filter = gpu::FilterMode::Linear,
        .mipmap_filter = gpu::FilterMode::Linear,
        .lod_min_clamp = 0.0f,
        .lod_max_clamp = 32.0f,
        .max_anisotropy = 4 });
    // Each mip pass binds a view with a single level, so there is nothing to filter between
    // levels; linear minification does the averaging within the source.
    p.mip_sampler = gpu.device.create_sampler({ .label = "planet mip",
        .mag_filter = gpu::FilterMode::Linear,
        .min_filter = gpu::FilterMode::Linear,
        .mipmap_filter = gpu::FilterMode::Nearest });
    return p;
}

// A planet's maps and buffers are made while the game runs, as many as it
// lists: the device may refuse their memory, which the caller reports.
Result<gpu::Texture> create_face_texture(GpuContext const& gpu, std::string const& label, uint32_t face_size,
    gpu::TextureFormat format)
{
    // Six layers, one for each cube face. The texture is both an attachment and a sampled binding
    // because the mip passes read one level while they write the next.
    return gpu.device.create_texture({
        .label = label,
        .size = { face_size, face_size, 6 },
        .mip_level_count = planet_mip_levels(face_size),
        .format = format,
        .usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment,
    });
}

// A view of exactly one level and one layer. That narrowness lets record_planet_mips sample level
// - 1 and render into level of the same texture without the two views overlapping.
gpu::TextureView face_view(gpu::Texture const& texture, uint32_t face, uint32_t level)
{
    return texture.create_view({ .dimension = gpu::TextureViewDimension::D2,
        .base_mip_level = level,
        .mip_level_count = 1,
        .base_array_layer = face,
        .array_layer_count = 1 });
}

Result<gpu::Buffer> uniform_buffer(GpuContext const& gpu, std::string const& label, PlanetUniform const& uniform)
{
    auto buffer = TRY(gpu.device.create_buffer(
        { .label = label, .size = sizeof(PlanetUniform), .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst }));
    gpu.queue.write_buffer(buffer, 0, std::as_bytes(std::span(&uniform, 1)));
    return buffer;
}

gpu::RenderPassColorAttachment cleared(gpu::TextureView const& view)
{
    // The whole face is drawn over, so the clear colour is not meant to be seen; clearing spares
    // loading the old contents.
    return { .view = &view, .load_op = gpu::LoadOp::Clear, .store_op = gpu::StoreOp::Store, .clear_value = { 0, 0, 0, 1 } };
}

// The planet's cache entry, made at the face size it asks for when it has
// none; nothing when the device refuses the memory, reported once while the
// refusals last.
BakedPlanet* find_or_create(PlanetRenderer& planets, GpuContext const& gpu, PlanetInstance const& planet)
{
    // A hit returns the entry as it was created: a changed planet description has no effect on the
    // baked maps until it arrives under another cache_key or the entry has been evicted.
    if (auto found = planets.cache.find(planet.cache_key); found != planets.cache.end())
        return &found->second;
    auto baked = create_baked_planet(planets.pipelines, gpu, planet, planet_face_size(planet.map_size));
    if (!baked) {
        // insert reports whether the key was new, so a planet refused on every frame is logged the
        // first time only. Creation is still tried again on each call.
        if (planets.refused.insert(planet.cache_key).second)
            TLOG_ERROR("engine::render", "planet not baked key={} face_size={} message=\"{}\"", planet.cache_key,
                planet_face_size(planet.map_size), baked.error().one_line());
        return nullptr;
    }
    // Success clears the mark, so a refusal after a later eviction is logged again.
    planets.refused.erase(planet.cache_key);
    baked->entered = planets.frame;
    // The pointer leads into the cache and is valid only while the entry stays there;
    // update_planets is done with it before evict_stale runs.
    return &planets.cache.emplace(planet.cache_key, std::move(*baked)).first->second;
}

void evict_stale(PlanetRenderer& planets)
{
    // The next iterator is taken before the erase, which invalidates the current one.
    for (auto it = planets.cache.begin(); it != planets.cache.end();) {
        auto next = std::next(it);
        // An entry asked for in this frame has a difference of 0 and stays. Planets outside the
        // frustum also count as asked for, because update_planets stamps last_used before it
        // culls.
        if (planets.frame - it->second.last_used > k_planet_evict_after_frames)
            planets.cache.erase(it);
        it = next;
    }
}

// Records the frame's bake work (plan_planet_bakes); returns the faces baked.
uint32_t run_bake_schedule(PlanetRenderer& planets, GpuContext const& gpu, gpu::CommandEncoder const& encoder)
{
    // The planner gets a plain copy of the progress, so it needs no GPU objects and the cache can
    // be changed while its steps are carried out.
    std::vector<PlanetBakeProgress> progress;
    progress.reserve(planets.cache.size());
    for (auto const& [key, entry] : planets.cache)
        progress.push_back({ key, entry.faces_baked, entry.ready });
    uint32_t faces = 0;
    for (PlanetBakeStep const step : plan_planet_bakes(progress)) {
        auto found = planets.cache.find(step.key);
        // The keys were copied from this cache just above and nothing erases in between, so a
        // missing one means a broken invariant, and the program stops.
        if (found == planets.cache.end()) {
            std::fputs("renderer: pending key exists\n", stderr);
            std::abort();
        }
        if (step.kind == PlanetBakeKind::Face) {
            record_planet_face(planets.pipelines, encoder, found->second);
            ++faces;
        } else {
            record_planet_mips(planets.pipelines, gpu, encoder, found->second);
        }
    }
    return faces;
}

// One draw a planet, in the order of the draw list; `pipeline` (draw) picks
// the pipeline of each.
template<typename Pick>
uint32_t draw_planets(PlanetRenderer const& planets, gpu::RenderPass& pass, gpu::BindGroup const& frame_group,
    Pick const& pipeline)
{
    // Returns before touching the pass, so a frame without visible planets changes no state.
    if (planets.draws.empty())
        return 0;
    pass.set_vertex_buffer(0, planets.instance_buffer.buffer);
    uint32_t draws = 0;
    for (auto const& draw : planets.draws) {
        auto found = planets.cache.find(draw.key);
        if (found == planets.cache.end())
            continue;
        // The groups are bound after the pipeline, through its layout.
        pass.set_pipeline(pipeline(draw));
        pass.set_bind_group(0, frame_group);
        pass.set_bind_group(1, found->second.draw_group);
        // Six vertices for one instance. The first-instance argument picks the planet's record
        // from the shared buffer, which therefore is bound once for all the draws.
        pass.draw(6, 1, 0, draw.instance);
        ++draws;
    }
    return draws;
}

} // namespace

// Clamps first and then rounds up to a power of two, so that each mip level halves evenly: a
// map_size of 1000 becomes 1024, and 1024 stays as it is.
uint32_t planet_face_size(uint32_t map_size)
{
    return std::bit_ceil(std::clamp(map_size, k_planet_min_face, k_planet_max_face));
}

uint32_t planet_mip_levels(uint32_t face_size)
{
    // log2 of a power of two from 64 to 2048, taken through the checked conversion
    uint32_t const log2 = saturating_u32(std::log2(double(std::max(face_size, 8u))) + 0.5);
    // The chain stops at 8 texels instead of 1. A face of 64 has log2 6 and so 4 levels: 64, 32,
    // 16 and 8; a face of 2048 has 9. Raising smaller sizes to 8 above keeps the result at 1 or
    // more.
    return log2 - 2;
}

// Packs the description into four-float vectors, with a scalar in the fourth component where there
// is one. The record starts zeroed, so bake stays 0 until create_baked_planet sets the face
// number.
PlanetUniform planet_uniform(PlanetInstance const& p, uint32_t face_size)
{
    float const ring_inner = p.rings ? p.rings->inner : 0.0f;
    float const ring_outer = p.rings ? p.rings->outer : 0.0f;
    PlanetUniform u {};
    u.liquid = glm::vec4(p.liquid_color, p.sea_level);
    for (int i = 0; i < 4; ++i)
        u.land[i] = glm::vec4(p.land_colors[i], 0.0f);
    // The class is checked before it indexes the table, which has six entries; a higher value gets
    // no cloud cover, like a gas giant.
    u.cloud = glm::vec4(p.cloud_color, p.planet_class < 6 ? k_cloud_targets[p.planet_class] : 0.0f);
    u.atmosphere = glm::vec4(p.atmosphere_color, p.atmosphere);
    // The fourth component tells whether there are rings, as the radii of a planet without them
    // are merely 0.
    u.ring = glm::vec4(p.ring_color, p.rings ? 1.0f : 0.0f);
    u.glow = glm::vec4(p.glow_color, p.planet_class == k_volcanic ? 2.5f : 0.0f);
    u.params = glm::vec4(float(p.planet_class), float(p.seed), p.feature_scale, ring_inner);
    u.params2 = glm::vec4(ring_outer, float(face_size), 0.0f, 0.0f);
    return u;
}

// Rejects what the later steps cannot handle. The axis must have a squared length above 0.5, so
// the normalize in gpu_planet_instance does not divide by something near zero. The last test needs
// the coordinate origin outside the sphere: a centre 50 away with a radius of 60 is refused. A NaN
// fails the finite checks, so it does not reach the GPU.
bool planet_drawable(PlanetInstance const& p)
{
    return finite(p.center) && std::isfinite(p.radius) && p.radius > 0.0f && finite(p.spin_axis)
        && glm::dot(p.spin_axis, p.spin_axis) > 0.5f && std::isfinite(p.spin) && std::isfinite(p.cloud_spin)
        && p.map_size >= 8 && glm::length(p.center) > p.radius;
}

float planet_bounding_radius(PlanetInstance const& p)
{
    float const body = p.radius * (1.02f + 0.03f * p.atmosphere);
    return std::max(body, p.rings ? p.rings->outer * p.radius : 0.0f);
}

// Expects a planet that passed planet_drawable, since the axis is normalized without a check. The
// layout must agree with the attributes in draw_pipeline.
GpuPlanetInstance gpu_planet_instance(PlanetInstance const& p)
{
    return { glm::vec4(p.center, p.radius), glm::vec4(glm::normalize(p.spin_axis), p.spin),
        glm::vec4(p.cloud_spin, planet_bounding_radius(p), 0.0f, 0.0f) };
}

// Limits a frame to one newly baked face over all planets. Finished planets are left out, and the
// rest are served one after another, so the lowest key is completed before the next begins. With
// key 3 at six faces, key 5 at five and key 9 at none, the steps are mips for 3, a face for 5,
// then mips for 5; key 9 waits.
std::vector<PlanetBakeStep> plan_planet_bakes(std::span<PlanetBakeProgress const> entries)
{
    std::vector<PlanetBakeProgress> pending;
    for (auto const& entry : entries)
        if (!entry.ready)
            pending.push_back(entry);
    // Sorting by key makes the plan independent of the order in which the cache is iterated, and
    // so keeps the work on one planet until it is done.
    std::sort(pending.begin(), pending.end(), [](auto const& a, auto const& b) { return a.key < b.key; });
    std::vector<PlanetBakeStep> steps;
    for (auto const& entry : pending) {
        // All faces exist but the mips were not recorded yet. This does not use up the frame's
        // face, so the loop goes on to the next planet.
        if (entry.faces_baked >= 6) {
            steps.push_back({ entry.key, PlanetBakeKind::Mips });
            continue;
        }
        steps.push_back({ entry.key, PlanetBakeKind::Face });
        // The sixth face is followed by the mips in the same plan; their order matters, because
        // the mips read the face just baked.
        if (entry.faces_baked + 1 == 6)
            steps.push_back({ entry.key, PlanetBakeKind::Mips });
        // The face for this frame is spent, and the remaining planets wait.
        break;
    }
    return steps;
}

PlanetRenderer create_planet_renderer(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout, uint32_t samples)
{
    PlanetRenderer planets;
    planets.pipelines = create_planet_pipelines(gpu, frame_layout, samples);
    planets.instance_buffer = create_instance_buffer(gpu, "planet instances", sizeof(GpuPlanetInstance), k_start_capacity);
    return planets;
}

// Allocates the maps, uniforms and bind groups but draws nothing; the faces follow through
// run_bake_schedule. The first refused allocation returns its error at once, so a caller gets a
// complete entry or none.
Result<BakedPlanet> create_baked_planet(PlanetPipelines const& pipelines, GpuContext const& gpu,
    PlanetInstance const& planet, uint32_t face_size)
{
    BakedPlanet baked;
    baked.face_size = face_size;
    baked.surface = TRY(create_face_texture(gpu, "planet surface", face_size, k_surface_format));
    baked.aux = TRY(create_face_texture(gpu, "planet aux", face_size, k_aux_format));
    baked.surface_cube = baked.surface.create_view({ .dimension = gpu::TextureViewDimension::Cube });
    baked.aux_cube = baked.aux.create_view({ .dimension = gpu::TextureViewDimension::Cube });
    PlanetUniform uniform = planet_uniform(planet, face_size);
    // Written before the loop below changes bake.x, so the record used for drawing keeps 0 there.
    baked.uniform = TRY(uniform_buffer(gpu, "planet uniform", uniform));
    baked.draw_group = gpu.device.create_bind_group({ .label = "planet",
        .layout = &pipelines.draw_layout,
        .entries = { { .binding = 0, .buffer = gpu::BufferBinding { .buffer = &baked.uniform } },
            { .binding = 1, .texture_view = &baked.surface_cube },
            { .binding = 2, .texture_view = &baked.aux_cube },
            { .binding = 3, .sampler = &pipelines.sampler } } });
    // Each face has its own buffer and group, differing only in bake.x. Passes for different faces
    // can then be recorded without rewriting a uniform that an earlier one still needs.
    for (uint32_t face = 0; face < 6; ++face) {
        uniform.bake.x = float(face);
        baked.bake_uniforms[face] = TRY(uniform_buffer(gpu, "planet bake uniform", uniform));
        baked.bake_groups[face] = gpu.device.create_bind_group({ .label = "planet bake",
            .layout = &pipelines.bake_layout,
            .entries = { { .binding = 0, .buffer = gpu::BufferBinding { .buffer = &baked.bake_uniforms[face] } } } });
    }
    return baked;
}

void record_planet_face(PlanetPipelines const& pipelines, gpu::CommandEncoder const& encoder, BakedPlanet& planet)
{
    // The progress counter doubles as the index of the next face, which must be below 6;
    // plan_planet_bakes sees to that by planning no face for an entry that has six.
    uint32_t const face = planet.faces_baked;
    auto surface = face_view(planet.surface, face, 0);
    auto aux = face_view(planet.aux, face, 0);
    // Surface and aux are written together in one pass, in the order of the targets the bake
    // pipeline was made with.
    auto pass = encoder.begin_render_pass({ .label = "planet bake", .color_attachments = { cleared(surface), cleared(aux) } });
    pass.set_pipeline(pipelines.bake);
    pass.set_bind_group(0, planet.bake_groups[face]);
    pass.draw(3);
    pass.end();
    ++planet.faces_baked;
}

// Fills the lower levels of both maps, one pass for each face and level. A face size of 512 has 7
// levels, hence 6 * 6 * 2 = 72 small passes, all recorded in the frame that completes the planet.
// All six base faces must have been recorded before.
void record_planet_mips(PlanetPipelines const& pipelines, GpuContext const& gpu, gpu::CommandEncoder const& encoder,
    BakedPlanet& planet)
{
    uint32_t const levels = planet_mip_levels(planet.face_size);
    for (auto [texture, pipeline] : { std::pair { &planet.surface, &pipelines.mip_surface }, { &planet.aux, &pipelines.mip_aux } }) {
        // Levels go upwards from 1 because each is made from the one before it; the faces within a
        // level do not depend on each other.
        for (uint32_t level = 1; level < levels; ++level) {
            for (uint32_t face = 0; face < 6; ++face) {
                auto source = face_view(*texture, face, level - 1);
                auto destination = face_view(*texture, face, level);
                // The source view changes with every pass, so each needs a bind group of its own.
                auto group = gpu.device.create_bind_group({ .label = "planet mip",
                    .layout = &pipelines.mip_layout,
                    .entries = { { .binding = 0, .texture_view = &source }, { .binding = 1, .sampler = &pipelines.mip_sampler } } });
                auto pass = encoder.begin_render_pass({ .label = "planet mip", .color_attachments = { cleared(destination) } });
                pass.set_pipeline(*pipeline);
                pass.set_bind_group(0, group);
                pass.draw(3);
                pass.end();
            }
        }
    }
    // Set when the work is recorded, not when the GPU has finished it; update_planets starts
    // listing the planet for drawing on its next call.
    planet.ready = true;
}

PlanetFrameCounts update_planets(PlanetRenderer& planets, GpuContext const& gpu, gpu::CommandEncoder const& encoder,
    std::span<PlanetInstance const> list, Frustum const& frustum)
{
    PlanetFrameCounts counts;
    // Advanced before any entry is stamped, so last_used and entered both carry the number of the
    // current frame.
    ++planets.frame;
    planets.instances.clear();
    planets.draws.clear();
    for (auto const& planet : list) {
        // Comes before the cache lookup, so a planet with bad values allocates nothing and appears
        // in none of the counts. An entry it already has is not stamped either and ages towards
        // eviction.
        if (!planet_drawable(planet))
            continue;
        BakedPlanet* const baked = find_or_create(planets, gpu, planet);
        if (!baked) {
            ++counts.refused;
            continue;
        }
        auto& entry = *baked;
        // Stamped ahead of the culling, so turning away from a planet neither evicts it nor stops
        // its baking.
        entry.last_used = planets.frame;
        if (!sphere_in_frustum(frustum, planet.center, planet_bounding_radius(planet))) {
            ++counts.culled;
            continue;
        }
        // Ready before this frame's bake: a planet whose sixth face is baked
        // below is drawn from the next frame.
        if (!entry.ready)
            continue;
        // The index is the size before the push below, which is the slot the record is about to
        // take. Keep the two pushes together, or the draws will pick another planet's record.
        planets.draws.push_back({ planet.cache_key, uint32_t(planets.instances.size()), planet.rings.has_value() });
        planets.instances.push_back(gpu_planet_instance(planet));
    }
    // Evicting before the schedule keeps bake work off entries that are about to vanish. Listed
    // planets were stamped above, so their draws still find them in the cache.
    evict_stale(planets);
    counts.faces_baked = run_bake_schedule(planets, gpu, encoder);
    // Uploaded once the list is complete, and also when it is empty, so that the buffer's count
    // follows this frame.
    write_instances(planets.instance_buffer, gpu, planets.instances);
    return counts;
}

uint32_t draw_planet_surfaces(PlanetRenderer const& planets, gpu::RenderPass& pass, gpu::BindGroup const& frame_group)
{
    // The reference return type is spelled out because a lambda would otherwise return the
    // pipeline by value. Planets without rings get the fragment entry point made for them.
    return draw_planets(planets, pass, frame_group, [&](PlanetDraw const& draw) -> gpu::RenderPipeline const& {
        return draw.rings ? planets.pipelines.surface : planets.pipelines.surface_without_rings;
    });
}

uint32_t draw_planet_shells(PlanetRenderer const& planets, gpu::RenderPass& pass, gpu::BindGroup const& frame_group)
{
    // Goes through the same draws and instance records as the surfaces, in a separate call so that
    // the caller can place other effects between the two. The result counts one draw a planet.
    return draw_planets(planets, pass, frame_group,
        [&](PlanetDraw const&) -> gpu::RenderPipeline const& { return planets.pipelines.shell; });
}

} // namespace tervanix::engine
