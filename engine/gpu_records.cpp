/*
 * Builds plain arrays for the GPU from a pose's joint transforms and from the scene's lights,
 * reusing the storage it is given where it can.
 */
#include "engine/gpu_records.h"

#include "engine/assets.h"

#include <algorithm>
#include <cmath>

namespace tervanix::engine {

std::vector<glm::mat4> collect_palette_matrices(std::vector<glm::mat4> globals, std::span<SkeletonJoint const> joints)
{
    size_t count = std::min(globals.size(), joints.size());
    globals.resize(count);
    for (size_t i = 0; i < count; ++i)
        globals[i] = globals[i] * joints[i].inverse_bind;
    return globals;
}

namespace {

glm::vec3 unit_or_zero(glm::vec3 direction)
{
    float r = 1.0f / std::sqrt(glm::dot(direction, direction));
    // A zero vector makes r infinite, and a length that overflows makes it 0; both, like NaN, give
    // a zero direction.
    if (!std::isfinite(r) || !(r > 0.0f))
        return glm::vec3(0.0f);
    return direction * r;
}

// Negative extents become 0; NaN passes through.
float not_negative(float value) { return value < 0.0f ? 0.0f : value; }

} // namespace

void pack_local_lights(std::span<LocalLight const> lights, std::vector<GpuLocalLight>& out)
{
    // Clearing keeps the capacity, so the reserve allocates only when there are more lights than
    // it can hold.
    out.clear();
    out.reserve(lights.size());
    for (auto const& light : lights) {
        out.push_back({
            .position_range = glm::vec4(light.position, light.range),
            .direction_outer = glm::vec4(unit_or_zero(light.direction), light.outer_cone),
            .color_intensity = glm::vec4(light.color, light.intensity),
            .params = glm::vec4(light.inner_cone, static_cast<float>(light.kind), not_negative(light.source_radius),
                not_negative(light.source_length)),
        });
    }
}

} // namespace tervanix::engine
