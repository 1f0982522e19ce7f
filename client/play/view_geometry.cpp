/*
 * Builds rotation and turret matrices with glm and maps world points to pixels, keeping no state
 * between calls.
 */
#include "client/play/view_geometry.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>

namespace tervanix::client::play {

namespace {

// A unit quaternion about one axis, from the sine and cosine of the half angle.
glm::quat half_angle_quat(float half, glm::vec3 axis)
{
    float const s = std::sin(half);
    return glm::quat(std::cos(half), axis.x * s, axis.y * s, axis.z * s);
}

} // namespace

glm::mat4 rotation_from_euler(glm::vec3 translation, double heading, double tilt_a, double tilt_b)
{
    // The rightmost factor acts first: tilt_b, then tilt_a, then heading. Rotations do not
    // commute, so the order matters.
    glm::quat const q = half_angle_quat(float(heading * 0.5), { 0, 0, 1 })
        * half_angle_quat(float(tilt_a * 0.5), { 1, 0, 0 }) * half_angle_quat(float(-tilt_b * 0.5), { 0, 1, 0 });
    glm::mat4 m = glm::mat4_cast(q);
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

std::pair<glm::mat4, glm::mat4> compose_turret_transforms(const glm::mat4& parent, const sim::HardpointMount& mount,
    double height, double scale, double yaw, glm::vec3 pivot, double pitch)
{
    glm::mat4 base = glm::translate(parent, glm::vec3(float(mount.local_pos.x), float(mount.local_pos.y), float(height)));
    base = glm::rotate(base, float(yaw), glm::vec3(0, 0, 1));
    // Scaling comes after the mount offset, which therefore stays in the parent's units, while the
    // pivot is scaled: at scale 2, a pivot of 3 lies 6 from the mount.
    base = glm::scale(base, glm::vec3(float(scale)));
    glm::mat4 barrel = glm::translate(base, pivot);
    barrel = glm::rotate(barrel, float(-pitch), glm::vec3(0, 1, 0));
    return { base, barrel };
}

std::optional<glm::vec2> project_to_screen(const engine::OrbitCamera& camera, double x, double y, uint32_t width,
    uint32_t height)
{
    glm::mat4 const view_proj = engine::orbit_view_proj(camera);
    glm::vec3 const relative = engine::orbit_relative_point(camera, x, y);
    glm::vec4 const clip = view_proj * glm::vec4(relative, 1.0f);
    // Guards the divisions below against w = 0 and against points behind the camera, which would
    // show mirrored.
    if (clip.w <= 1e-6f)
        return std::nullopt;
    float const nx = clip.x / clip.w;
    float const ny = clip.y / clip.w;
    // Flips y, since pixel rows grow downwards: on 1920 x 1080, nx = 0 and ny = 0.5 give (960,
    // 270). Nothing is clamped, so a point off screen yields a pixel outside the window.
    return glm::vec2((1.0f + nx) * 0.5f * float(width), (1.0f - ny) * 0.5f * float(height));
}

} // namespace tervanix::client::play
