/*
 * Packs gas clouds, beams, backdrop sprites and mesh flares into instance records and builds the
 * pipelines that consume them. Gas, beams and backdrop share one shape: three vec4 per instance
 * and no per-vertex buffer, so their corners come from the vertex index. Flares instead draw real
 * meshes with their materials, plus a small uniform record picked by material slot. Each prepare
 * call uploads the current list, and for flares it also stores the list that the later draw walks.
 * Some functions work out beam corners and backdrop placement on the CPU.
 */
#include "engine/render_sprites.h"

#include "engine/assets.h"
#include "engine/gpu.h"
#include "engine/render_effect_pipelines.h"
#include "engine/render_effect_shaders.h"
#include "engine/render_shaders.h"

#include <algorithm>
#include <cmath>

namespace tervanix::engine {

namespace {

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Spacing of the flare slot records. Dynamic uniform offsets must be multiples of the device's
// alignment, for which 256 is a widely accepted value.
constexpr uint32_t k_slot_stride = 256;

// The per-instance buffer of the gas, beam and backdrop pipelines: three
// Float32x4 at locations 0 to 2.
std::vector<gpu::VertexBufferLayout> three_vectors()
{
    return { { 48, gpu::VertexStepMode::Instance, float4_attributes(0, 3) } };
}

// The 48 here is the size of three vec4 and must stay equal to the stride in three_vectors.
EffectInstanceBuffer create_quad_effect(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout, char const* label,
    char const* shader, std::optional<gpu::CompareFunction> compare, gpu::BlendState blend, char const* buffer_label,
    uint32_t capacity, uint32_t samples)
{
    return { create_effect_pipeline(gpu, { .label = label,
                 .text = compose_shader({ k_frame_prelude, k_billboard, shader }),
                 .layouts = { &frame_layout },
                 .buffers = three_vectors(),
                 .depth_compare = compare,
                 .blend = blend,
                 .samples = samples }),
        create_instance_buffer(gpu, buffer_label, 48, capacity) };
}

// The division happens before anything tests w, so a caller must check the returned w before using
// the position.
glm::vec2 project(glm::mat4 const& view_proj, glm::vec3 p, float& w)
{
    glm::vec4 clip = view_proj * glm::vec4(p, 1.0f);
    w = clip.w;
    return glm::vec2(clip) / clip.w;
}

} // namespace

// NaN in either value fails its comparison and drops the cloud.
bool gas_cloud_kept(GasCloudInstance const& cloud) { return cloud.fill > 0.0f && cloud.radius > 0.0f; }

bool backdrop_kept(BackdropInstance const& s)
{
    return finite(s.position) && finite(s.trail) && finite(s.color) && std::isfinite(s.seed) && std::isfinite(s.size)
        && s.size > 0.0f && std::isfinite(s.intensity) && s.intensity > 0.0f && s.color.r >= 0.0f && s.color.g >= 0.0f
        && s.color.b >= 0.0f;
}

// Kept clouds stay in list order. Their blending is order-dependent, so the caller's order decides
// how overlapping clouds combine.
std::vector<GpuGasCloudInstance> pack_gas_clouds(std::span<GasCloudInstance const> clouds)
{
    std::vector<GpuGasCloudInstance> packed;
    for (auto const& c : clouds)
        if (gas_cloud_kept(c))
            packed.push_back({ glm::vec4(c.center, c.radius), glm::vec4(c.color, c.fill), glm::vec4(c.seed, 0, 0, 0) });
    return packed;
}

std::vector<GpuBeamInstance> pack_beams(std::span<BeamInstance const> beams)
{
    std::vector<GpuBeamInstance> packed;
    for (auto const& b : beams)
        packed.push_back({ glm::vec4(b.start, b.width), glm::vec4(b.end, 0.0f), glm::vec4(b.color, b.intensity) });
    return packed;
}

// Must emit exactly one record per flare, in list order: draw_flares uses a flare's list index as
// its instance index. Filtering here alone would pair meshes with the wrong transforms.
std::vector<GpuFlareInstance> pack_flares(std::span<FlareInstance const> flares)
{
    std::vector<GpuFlareInstance> packed;
    for (auto const& f : flares)
        packed.push_back({ f.model, f.color, glm::vec4(f.seed, 0, 0, 0) });
    return packed;
}

std::vector<GpuBackdropInstance> pack_backdrop(std::span<BackdropInstance const> sprites)
{
    std::vector<GpuBackdropInstance> packed;
    for (auto const& s : sprites)
        if (backdrop_kept(s))
            packed.push_back({ glm::vec4(s.position, s.size), glm::vec4(s.trail, s.seed), glm::vec4(s.color, s.intensity) });
    return packed;
}

// Gives the direction across the beam, perpendicular both to the beam and to the line from the
// origin to its midpoint, so the ribbon faces an eye at the origin. From (10, -1, 0) to (10, 1, 0)
// the two unit vectors are y and x, and the side is (0, 0, -1).
glm::vec3 beam_side(glm::vec3 start, glm::vec3 end)
{
    glm::vec3 side = glm::cross(glm::normalize(end - start), glm::normalize((start + end) * 0.5f));
    // A beam seen end-on has nearly parallel vectors and no usable cross product, so it takes z as
    // its side.
    return glm::length(side) < 1e-4f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::normalize(side);
}

// uv.x runs from 0 at the start to 1 at the end, and uv.y is -1 or 1 across. For the beam from
// (10, -1, 0) to (10, 1, 0) with width 2, vertex 5 has uv (1, 1) and lands at (10, 1, -1).
BeamCorner beam_corner(BeamInstance const& beam, uint32_t vertex)
{
    // Two triangles sharing the edge from (0, 1) to (1, -1).
    static constexpr glm::vec2 corners[6] = { { 0, -1 }, { 0, 1 }, { 1, -1 }, { 1, -1 }, { 0, 1 }, { 1, 1 } };
    glm::vec2 const uv = corners[vertex % 6];
    glm::vec3 const p = beam.start + (beam.end - beam.start) * uv.x + beam_side(beam.start, beam.end) * (beam.width * 0.5f * uv.y);
    return { p, uv };
}

std::optional<BackdropPlacement> backdrop_placement(BackdropInstance const& s, glm::mat4 const& view_proj, glm::vec2 viewport)
{
    glm::vec4 const head_clip = view_proj * glm::vec4(s.position, 1.0f);
    // A head at or behind the eye plane has no meaningful projection, so the sprite gets no
    // placement.
    if (head_clip.w <= 0.0001f)
        return std::nullopt;
    BackdropPlacement placement;
    placement.head_ndc = glm::vec2(head_clip) / head_clip.w;
    // The tail starts out equal to the head and stays there when the trail is shorter than about
    // 0.001 or its end falls behind the eye, which leaves a round sprite without a streak.
    placement.tail_ndc = placement.head_ndc;
    placement.depth = head_clip.z / head_clip.w;
    if (glm::dot(s.trail, s.trail) > 0.000001f) {
        float w = 0.0f;
        glm::vec2 tail = project(view_proj, s.position + s.trail, w);
        if (w > 0.0001f)
            placement.tail_ndc = tail;
    }
    // NDC spans 2 units, so half the viewport converts the difference to pixels: 0.01 across a
    // 1920-pixel width is 9.6 pixels.
    float const length = glm::length((placement.tail_ndc - placement.head_ndc) * viewport * 0.5f);
    // The floor of 0.35 pixels keeps tiny sprites from shrinking to nothing; a size of 0.4 would
    // otherwise give 0.2.
    placement.half_width = std::max(s.size * 0.5f, 0.35f);
    // Expressed in half widths, not pixels: a 9.6-pixel streak with a half width of 1 gives 4.8.
    placement.half_segment = length * 0.5f / placement.half_width;
    return placement;
}

// Slots past the last record share it: slot 2 gives 512, while slots 3 and 7 both give 768, which
// keeps the 16-byte binding inside the 1024-byte buffer.
uint32_t flare_slot_offset(uint32_t slot) { return k_slot_stride * std::min(slot, 3u); }

EffectInstanceBuffer create_gas_cloud_renderer(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout, uint32_t samples)
{
    // Always lets gas through whatever depth is stored, unlike the other effects here, which must
    // pass a Greater test.
    return create_quad_effect(gpu, frame_layout, "gas", k_gas_shader, gpu::CompareFunction::Always,
        gpu::BlendState::premultiplied_alpha_blending(), "gas clouds", 16, samples);
}

EffectInstanceBuffer create_beam_renderer(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout, uint32_t samples)
{
    // Additive blending gives the same sum in whatever order beams are drawn, so they need no
    // sorting.
    return create_quad_effect(gpu, frame_layout, "beam", k_beam_shader, gpu::CompareFunction::Greater, additive_blending(),
        "beams", 64, samples);
}

EffectInstanceBuffer create_backdrop_renderer(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout, uint32_t samples)
{
    return create_quad_effect(gpu, frame_layout, "backdrop", k_backdrop_shader, gpu::CompareFunction::Greater,
        additive_blending(), "backdrop instances", 512, samples);
}

FlareRenderer create_flare_renderer(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout,
    gpu::BindGroupLayout const& material_layout, uint32_t samples)
{
    FlareRenderer flares;
    // The layout has a dynamic offset, so one bind group serves all four records and each draw
    // chooses its own.
    flares.slot_layout = gpu.device.create_bind_group_layout({ .label = "flare slot",
        .entries = { { .binding = 0, .visibility = gpu::ShaderStage::Fragment,
            .buffer = gpu::BufferBindingLayout { .has_dynamic_offset = true, .min_binding_size = 16 } } } });
    std::vector<gpu::VertexAttribute> mesh = { { gpu::VertexFormat::Float32x3, 0, 0 }, { gpu::VertexFormat::Float32x3, 12, 1 },
        { gpu::VertexFormat::Float32x4, 24, 2 }, { gpu::VertexFormat::Float32x2, 40, 3 } };
    flares.effect.pipeline = create_effect_pipeline(gpu, { .label = "flare",
        .text = compose_shader({ k_frame_prelude, k_fullscreen_prelude, k_flare_shader }),
        .layouts = { &frame_layout, &material_layout, &flares.slot_layout },
        .buffers = { { 48, gpu::VertexStepMode::Vertex, mesh },
            { sizeof(GpuFlareInstance), gpu::VertexStepMode::Instance, float4_attributes(4, 6) } },
        .depth_compare = gpu::CompareFunction::Greater,
        .blend = additive_blending(),
        .samples = samples });
    flares.effect.instances = create_instance_buffer(gpu, "flares", sizeof(GpuFlareInstance), 256);
    flares.slots = create_render_buffer(gpu, "flare slots", 4 * k_slot_stride, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst);
    // One float array covers the whole buffer. A stride of 256 bytes is 64 floats, so the glow
    // values sit at indices 0, 64, 128 and 192 and the rest stays zero.
    std::array<float, 4 * k_slot_stride / sizeof(float)> records {};
    for (uint32_t slot = 0; slot < 4; ++slot)
        records[slot * k_slot_stride / sizeof(float)] = k_flare_slot_glow[slot];
    gpu.queue.write_buffer(flares.slots, 0, std::as_bytes(std::span(records)));
    flares.slot_group = gpu.device.create_bind_group({ .label = "flare slot",
        .layout = &flares.slot_layout,
        .entries = { { .binding = 0, .buffer = gpu::BufferBinding { .buffer = &flares.slots, .offset = 0, .size = 16 } } } });
    return flares;
}

void prepare_gas_clouds(EffectInstanceBuffer& effect, GpuContext const& gpu, std::span<GasCloudInstance const> list)
{
    write_instances(effect.instances, gpu, pack_gas_clouds(list));
}

void prepare_beams(EffectInstanceBuffer& effect, GpuContext const& gpu, std::span<BeamInstance const> list)
{
    write_instances(effect.instances, gpu, pack_beams(list));
}

void prepare_backdrop(EffectInstanceBuffer& effect, GpuContext const& gpu, std::span<BackdropInstance const> list)
{
    write_instances(effect.instances, gpu, pack_backdrop(list));
}

void prepare_flares(FlareRenderer& flares, GpuContext const& gpu, std::span<FlareInstance const> list)
{
    // The copy keeps the mesh handles for draw_flares, which needs them after the caller's span
    // may have ended.
    flares.list.assign(list.begin(), list.end());
    write_instances(flares.effect.instances, gpu, pack_flares(list));
}

uint32_t draw_flares(FlareRenderer const& flares, gpu::RenderPass& pass, gpu::BindGroup const& frame_group,
    AssetStore const& assets)
{
    if (flares.list.empty())
        return 0;
    pass.set_pipeline(flares.effect.pipeline);
    pass.set_bind_group(0, frame_group);
    pass.set_vertex_buffer(1, flares.effect.instances.buffer);
    uint32_t draws = 0;
    for (uint32_t i = 0; i < flares.list.size(); ++i) {
        auto const& set = get_mesh_material_set(assets, flares.list[i].handle);
        auto const& mesh = get_mesh(assets, set.mesh);
        pass.set_vertex_buffer(0, mesh.vertex_buffer);
        pass.set_index_buffer(mesh.index_buffer, gpu::IndexFormat::Uint32);
        for (auto const& submesh : mesh.submeshes) {
            // A submesh whose slot has no entry in the material set is skipped, which also guards
            // the index into the materials below.
            if (submesh.material_slot >= set.materials.size())
                continue;
            uint32_t const offset = flare_slot_offset(submesh.material_slot);
            pass.set_bind_group(1, get_material(assets, set.materials[submesh.material_slot]).bind_group);
            pass.set_bind_group(2, flares.slot_group, std::span(&offset, 1));
            // Draws a single instance with i as the first instance, so the shader reads the record
            // packed for this flare. The result counts submesh draws, not flares.
            pass.draw_indexed(submesh.index_count, 1, submesh.first_index, 0, i);
            ++draws;
        }
    }
    return draws;
}

} // namespace tervanix::engine
