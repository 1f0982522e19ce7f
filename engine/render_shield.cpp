/*
 * Turns a frame's shield list into one instanced draw of a shared unit sphere. Preparing filters
 * the list, sorts it far to near, packs it into 64-byte records and uploads them; drawing then
 * binds the sphere and those records. The packed vector stays in the renderer and supplies the
 * instance count, so preparation has to come before drawing in each frame.
 */
#include "engine/render_shield.h"

#include "engine/gpu.h"
#include "engine/render_effect_shaders.h"
#include "engine/render_effect_pipelines.h"
#include "engine/render_shaders.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tervanix::engine {

namespace {

constexpr uint32_t k_start_capacity = 256;

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Normalizes, falling back to +z where no direction can be had. A zero vector makes the inverse
// infinite, an overflowing square makes it 0, and both fail the test. (0, 3, 4) has an inverse of
// 0.2 and gives (0, 0.6, 0.8).
glm::vec3 unit_or_up(glm::vec3 v)
{
    float const inverse = 1.0f / std::sqrt(glm::dot(v, v));
    return std::isfinite(inverse) && inverse > 0.0f ? v * inverse : glm::vec3(0.0f, 0.0f, 1.0f);
}

float unit_clamp(float v) { return std::clamp(v, 0.0f, 1.0f); }

} // namespace

bool shield_visible(ShieldInstance const& s, Frustum const& frustum)
{
    bool const values_ok = finite(s.center) && std::isfinite(s.radius) && s.radius > 0.0f && finite(s.color)
        && s.color.r >= 0.0f && s.color.g >= 0.0f && s.color.b >= 0.0f && std::isfinite(s.charge)
        && std::isfinite(s.seed) && finite(s.hit_direction) && std::isfinite(s.hit_age) && std::isfinite(s.collapse)
        && std::isfinite(s.recharge) && std::isfinite(s.visibility);
    // The short circuit keeps NaN away from std::max and the frustum test, whose comparisons would
    // be meaningless with it.
    return values_ok && std::max({ s.collapse, s.recharge, s.visibility }) > 0.001f
        && sphere_in_frustum(frustum, s.center, s.radius);
}

GpuShieldInstance gpu_shield_instance(ShieldInstance const& s)
{
    return { glm::vec4(s.center, s.radius), glm::vec4(s.color, unit_clamp(s.charge)),
        glm::vec4(unit_or_up(s.hit_direction), std::max(s.hit_age, 0.0f)),
        glm::vec4(s.seed, unit_clamp(s.collapse), unit_clamp(s.recharge), unit_clamp(s.visibility)) };
}

std::vector<GpuShieldInstance> order_shields(std::span<ShieldInstance const> shields, Frustum const& frustum)
{
    // These pointers refer to the caller's span and are used up before the function returns.
    std::vector<ShieldInstance const*> kept;
    for (auto const& shield : shields)
        if (shield_visible(shield, frustum))
            kept.push_back(&shield);
    // back to front for blending, under a total order of the squared distances
    std::stable_sort(kept.begin(), kept.end(), [](ShieldInstance const* a, ShieldInstance const* b) {
        // Distance is measured from the origin, so the order is back to front when centres are
        // given relative to the eye. Premultiplied blending depends on this order where bubbles
        // overlap.
        return float_total_order(glm::dot(a->center, a->center)) > float_total_order(glm::dot(b->center, b->center));
    });
    std::vector<GpuShieldInstance> packed;
    packed.reserve(kept.size());
    for (auto const* shield : kept)
        packed.push_back(gpu_shield_instance(*shield));
    return packed;
}

// Builds a plain triangle list, two triangles per cell. 8 bands of 16 segments make 768 vertices;
// each pole band loses 16 triangles, 96 vertices in total, which leaves the 672 that draw_shields
// passes as its vertex count. Changing the bands or segments means changing that constant.
std::vector<glm::vec3> shield_sphere_vertices()
{
    constexpr int k_bands = 8;
    constexpr int k_segments = 16;
    constexpr double pi = std::numbers::pi;
    auto point = [](double lat, double lon) {
        return glm::vec3(float(std::cos(lat) * std::cos(lon)), float(std::cos(lat) * std::sin(lon)), float(std::sin(lat)));
    };
    std::vector<glm::vec3> vertices;
    vertices.reserve(k_shield_sphere_vertices);
    for (int i = 0; i < k_bands; ++i) {
        double const lat0 = -pi / 2 + i * pi / k_bands;
        double const lat1 = -pi / 2 + (i + 1) * pi / k_bands;
        for (int j = 0; j < k_segments; ++j) {
            double const lon0 = j * 2 * pi / k_segments;
            double const lon1 = (j + 1) * 2 * pi / k_segments;
            // In the first band both lat0 corners fall on the south pole, so this triangle would
            // have no area. The other one collapses in the same way at the north pole in the last
            // band.
            if (i != 0)
                vertices.insert(vertices.end(), { point(lat0, lon0), point(lat0, lon1), point(lat1, lon1) });
            if (i != k_bands - 1)
                vertices.insert(vertices.end(), { point(lat0, lon0), point(lat1, lon1), point(lat1, lon0) });
        }
    }
    return vertices;
}

ShieldRenderer create_shield_renderer(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout, uint32_t samples)
{
    ShieldRenderer shields;
    shields.pipeline = create_effect_pipeline(gpu, {
        .label = "shield",
        .text = compose_shader({ k_frame_prelude, k_shield_shader }),
        .layouts = { &frame_layout },
        .buffers = { { 12, gpu::VertexStepMode::Vertex, { { gpu::VertexFormat::Float32x3, 0, 0 } } },
            { sizeof(GpuShieldInstance), gpu::VertexStepMode::Instance, float4_attributes(1, 4) } },
        .depth_compare = gpu::CompareFunction::Greater,
        .blend = gpu::BlendState::premultiplied_alpha_blending(),
        .samples = samples,
    });
    shields.sphere = create_geometry_buffer(gpu, "shield unit sphere", shield_sphere_vertices());
    shields.instance_buffer = create_instance_buffer(gpu, "shield instances", sizeof(GpuShieldInstance), k_start_capacity);
    return shields;
}

uint32_t prepare_shields(ShieldRenderer& shields, GpuContext const& gpu, std::span<ShieldInstance const> list,
    Frustum const& frustum)
{
    // The packed copy is kept because draw_shields reads its size later, after the caller's list
    // may have gone.
    shields.instances = order_shields(list, frustum);
    write_instances(shields.instance_buffer, gpu, shields.instances);
    // Counts shields dropped for bad values, for having faded out or for lying outside the
    // frustum.
    return uint32_t(list.size() - shields.instances.size());
}

uint32_t draw_shields(ShieldRenderer const& shields, gpu::RenderPass& pass, gpu::BindGroup const& frame_group)
{
    if (shields.instances.empty())
        return 0;
    pass.set_pipeline(shields.pipeline);
    pass.set_bind_group(0, frame_group);
    pass.set_vertex_buffer(0, shields.sphere);
    pass.set_vertex_buffer(1, shields.instance_buffer.buffer);
    pass.draw(k_shield_sphere_vertices, uint32_t(shields.instances.size()));
    return uint32_t(shields.instances.size());
}

} // namespace tervanix::engine
