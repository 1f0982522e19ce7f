/*
 * Turns instance transforms and local lights into visible, ordered, GPU-ready records, without
 * touching the GPU itself. A view-projection matrix becomes six planes, and bounding spheres are
 * tested against them before normal matrices are computed. Sort keys then fix the draw order, and
 * neighbouring instances with the same handle are merged into batches. Nothing is held between
 * calls, but batching relies on instances arriving in their sorted, packed order.
 */
#include "engine/render_batch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace tervanix::engine {

namespace {

bool finite3(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

glm::vec4 normalised_plane(glm::vec4 plane)
{
    float length = glm::length(glm::vec3(plane));
    // A plane with almost no normal is left undivided, and sphere_in_frustum later skips it.
    return length > 1e-6f ? plane / length : plane;
}

// NaN loses to the other operand.
float max_ignoring_nan(float a, float b)
{
    if (std::isnan(a))
        return b;
    if (std::isnan(b))
        return a;
    return std::max(a, b);
}

} // namespace

Frustum frustum_from_view_proj(glm::mat4 const& m)
{
    // glm stores columns first, so a row has to be gathered across the four columns.
    auto row = [&](int r) { return glm::vec4(m[0][r], m[1][r], m[2][r], m[3][r]); };
    glm::vec4 r1 = row(0), r2 = row(1), r3 = row(2), r4 = row(3);
    Frustum frustum;
    // Each plane restates a clip test, such as -w <= x as r4 + r1. Depth runs from 0 to w, so r3
    // stands alone.
    frustum.planes = { normalised_plane(r4 + r1), normalised_plane(r4 - r1), normalised_plane(r4 + r2),
        normalised_plane(r4 - r2), normalised_plane(r3), normalised_plane(r4 - r3) };
    return frustum;
}

bool sphere_in_frustum(Frustum const& frustum, glm::vec3 center, float radius)
{
    // A NaN would fail every comparison below and pass as visible, so it is rejected first.
    if (!finite3(center) || !std::isfinite(radius) || radius < 0.0f)
        return false;
    for (auto const& plane : frustum.planes) {
        glm::vec3 normal(plane);
        if (!(glm::dot(normal, normal) > 1e-8f))
            continue;
        // With radius 2, a centre 3 units behind a plane is culled, while one 1 unit behind still
        // reaches inside.
        if (glm::dot(normal, center) + plane.w < -radius)
            return false;
    }
    return true;
}

std::optional<GpuRigidInstance> gpu_rigid_instance(glm::mat4 const& model)
{
    glm::vec3 c0(model[0]), c1(model[1]), c2(model[2]);
    float determinant = glm::dot(c0, glm::cross(c1, c2));
    if (!std::isfinite(determinant) || determinant == 0.0f)
        return std::nullopt;
    GpuRigidInstance out;
    for (int i = 0; i < 4; ++i)
        out.m[i] = model[i];
    // Cofactors over the determinant give the inverse transpose, which keeps normals perpendicular
    // under uneven scale. Scaling x by 2 gives n0 = (0.5, 0, 0).
    glm::vec3 n0 = glm::cross(c1, c2) / determinant;
    glm::vec3 n1 = glm::cross(c2, c0) / determinant;
    glm::vec3 n2 = glm::cross(c0, c1) / determinant;
    // A tiny but nonzero determinant can still overflow these divisions.
    if (!finite3(n0) || !finite3(n1) || !finite3(n2))
        return std::nullopt;
    out.n[0] = glm::vec4(n0, 0.0f);
    out.n[1] = glm::vec4(n1, 0.0f);
    out.n[2] = glm::vec4(n2, 0.0f);
    return out;
}

GpuSkinnedInstance gpu_skinned_instance(GpuRigidInstance const& rigid, glm::vec4 tint, uint32_t palette_base)
{
    GpuSkinnedInstance out;
    std::copy(std::begin(rigid.m), std::end(rigid.m), std::begin(out.m));
    std::copy(std::begin(rigid.n), std::end(rigid.n), std::begin(out.n));
    bool finite = std::isfinite(tint.x) && std::isfinite(tint.y) && std::isfinite(tint.z) && std::isfinite(tint.w);
    out.tint = finite ? glm::max(tint, glm::vec4(0.0f)) : glm::vec4(1.0f);
    out.palette_base = palette_base;
    return out;
}

float instance_radius(glm::mat4 const& model, float mesh_radius)
{
    // The longest axis bounds the scaled sphere: scales 1, 3 and 2 with mesh radius 2 give 6.
    float longest = max_ignoring_nan(max_ignoring_nan(glm::length(glm::vec3(model[0])), glm::length(glm::vec3(model[1]))),
        glm::length(glm::vec3(model[2])));
    return std::abs(mesh_radius) * longest;
}

std::optional<GpuRigidInstance> visible_instance(Frustum const& frustum, glm::mat4 const& model, float mesh_radius)
{
    // The translation is the sphere's centre, so mesh_radius must be measured from the mesh's own
    // origin.
    if (!sphere_in_frustum(frustum, glm::vec3(model[3]), instance_radius(model, mesh_radius)))
        return std::nullopt;
    return gpu_rigid_instance(model);
}

bool instance_visible(Frustum const& frustum, glm::mat4 const& model, float mesh_radius)
{
    return visible_instance(frustum, model, mesh_radius).has_value();
}

int32_t float_total_order(float value)
{
    // Integer keys give NaN a fixed place too, which keeps the sorts' ordering consistent. -0.0
    // maps to -1, just below +0.0 at 0.
    auto bits = std::bit_cast<int32_t>(value);
    // Negative floats order backwards in their bit pattern: flip their magnitude bits.
    return bits < 0 ? bits ^ std::numeric_limits<int32_t>::max() : bits;
}

void sort_opaque_keys(std::vector<OpaqueKey>& keys)
{
    std::sort(keys.begin(), keys.end(),
        [](OpaqueKey a, OpaqueKey b) { return a.handle != b.handle ? a.handle < b.handle : a.index < b.index; });
}

void sort_blend_keys(std::vector<BlendKey>& keys)
{
    // Farthest comes first for blending, and equal distances keep their incoming order.
    std::stable_sort(keys.begin(), keys.end(),
        [](BlendKey a, BlendKey b) { return float_total_order(a.distance) > float_total_order(b.distance); });
}

void append_to_batches(std::vector<DrawBatch>& batches, uint32_t handle, uint32_t packed_index)
{
    // Only the last batch is compared, so handles A, A, B, A make three batches and blend order
    // survives. Packed indices must be consecutive within a run, since only the first is stored.
    if (!batches.empty() && batches.back().handle == handle) {
        ++batches.back().instance_count;
        return;
    }
    batches.push_back({ handle, packed_index, 1 });
}

bool local_light_valid(LocalLight const& light)
{
    // A finite position can still overflow when squared: 1e20 becomes infinite, which would spoil
    // the distance key.
    if (!finite3(light.position) || !std::isfinite(glm::dot(light.position, light.position)))
        return false;
    if (!finite3(light.direction) || !finite3(light.color) || !std::isfinite(light.inner_cone)
        || !std::isfinite(light.outer_cone))
        return false;
    if (light.color.r < 0.0f || light.color.g < 0.0f || light.color.b < 0.0f)
        return false;
    if (!std::isfinite(light.intensity) || !(light.intensity > 0.0f) || !std::isfinite(light.range)
        || !(light.range > 0.0f))
        return false;
    return std::isfinite(light.source_radius) && light.source_radius >= 0.0f && std::isfinite(light.source_length)
        && light.source_length >= 0.0f;
}

std::vector<LocalLight> select_local_lights(std::span<LocalLight const> lights, Frustum const& frustum)
{
    struct Candidate {
        int32_t distance_key;
        uint32_t index;
    };
    std::vector<Candidate> kept;
    for (uint32_t i = 0; i < lights.size(); ++i) {
        auto const& light = lights[i];
        if (local_light_valid(light) && sphere_in_frustum(frustum, light.position, light.range))
            kept.push_back({ float_total_order(glm::dot(light.position, light.position)), i });
    }
    // Positions are camera-relative, so the nearest lights come first and survive the cap below.
    // The index settles ties.
    std::sort(kept.begin(), kept.end(), [](Candidate a, Candidate b) {
        return a.distance_key != b.distance_key ? a.distance_key < b.distance_key : a.index < b.index;
    });
    std::vector<LocalLight> out;
    for (size_t i = 0; i < kept.size() && i < k_max_local_lights; ++i)
        out.push_back(lights[kept[i].index]);
    return out;
}

// Rounds up to a power of two: 0 gives 1 and 5 gives 8. The count must not exceed 2^31, the
// largest power a uint32_t holds.
uint32_t grown_capacity(uint32_t count) { return std::bit_ceil(std::max(count, 1u)); }

} // namespace tervanix::engine
