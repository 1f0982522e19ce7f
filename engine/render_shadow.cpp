#include "engine/render_shadow.h"

#include <cmath>

namespace tervanix::engine {

namespace {

bool settings_valid(DirectionalShadowSettings const& s)
{
    glm::vec3 d = s.direction;
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z) || !(glm::dot(d, d) > 0.5f))
        return false;
    if (!(s.half_extent > 0.0f) || !std::isfinite(s.half_extent))
        return false;
    if (!(s.depth_range > 0.0f) || !std::isfinite(s.depth_range))
        return false;
    return std::isfinite(s.receiver_bias) && s.receiver_bias >= 0.0f;
}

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
    glm::vec3 up = std::abs(n.z) > 0.95f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
    glm::vec3 eye = n * (settings->depth_range / 2.0f);
    glm::mat4 view = look_at_rh(eye, glm::vec3(0.0f), up);
    float h = settings->half_extent;
    float range = settings->depth_range;
    glm::mat4 projection(0.0f);
    projection[0][0] = 1.0f / h;
    projection[1][1] = 1.0f / h;
    projection[2][2] = 1.0f / (0.1f - range);
    projection[3][2] = 0.1f / (0.1f - range);
    projection[3][3] = 1.0f;
    return ShadowFrame { projection * view, settings->receiver_bias, true };
}

} // namespace tervanix::engine
