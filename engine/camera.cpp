/*
 * Turns camera descriptions into matrices, and screen positions into world rays and ground hits.
 * Orbit and follow settings are first converted to a Camera, whose projection and view rotation
 * are multiplied in double precision. The view holds no translation, so points must have the eye
 * subtracted before they meet these matrices. Picking runs the same product backwards:
 * camera_screen_ray checks the camera, inverts the matrix and builds a ray, which ray_plane_hit
 * intersects with a horizontal plane. Z is up, and depth is reversed.
 */
#include "engine/camera.h"

#include <algorithm>
#include <cmath>

namespace tervanix::engine {

glm::dmat4 camera_projection(Camera const& camera)
{
    glm::dmat4 m(0.0);
    if (auto const* perspective = std::get_if<Perspective>(&camera.projection)) {
        double f = std::cos(perspective->fov_y / 2.0) / std::sin(perspective->fov_y / 2.0);
        m[0][0] = f / camera.aspect;
        m[1][1] = f;
        // Clip w becomes the distance in front of the eye and clip z stays at near, so depth is
        // near / distance: 1 on the near plane, 0.5 at twice near, approaching 0 at infinity.
        // There is no far plane.
        m[2][3] = -1.0;
        m[3][2] = perspective->near;
        return m;
    }
    auto const& ortho = std::get<Orthographic>(camera.projection);
    double hh = ortho.height / 2.0;
    double hw = camera.aspect * hh;
    m[0][0] = 1.0 / hw;
    m[1][1] = 1.0 / hh;
    // Reversed like the perspective case: view z of -near gives (far - near) / (far - near) = 1,
    // and -far gives 0.
    m[2][2] = 1.0 / (ortho.far - ortho.near);
    m[3][2] = ortho.far / (ortho.far - ortho.near);
    m[3][3] = 1.0;
    return m;
}

glm::dmat4 camera_view_rotation(Camera const& camera)
{
    // forward must have unit length, because the second and third rows inherit its length. up need
    // not be perpendicular to it, only not parallel, or the normalize divides by zero.
    glm::dvec3 f = camera.forward;
    glm::dvec3 s = glm::normalize(glm::cross(f, camera.up));
    glm::dvec3 u = glm::cross(s, f);
    glm::dmat4 m(1.0);
    for (int column = 0; column < 3; ++column) {
        m[column][0] = s[column];
        m[column][1] = u[column];
        m[column][2] = -f[column];
    }
    return m;
}

glm::mat4 camera_view_proj(Camera const& camera)
{
    return glm::mat4(camera_projection(camera) * camera_view_rotation(camera));
}

glm::mat4 camera_inv_view_proj(Camera const& camera)
{
    // Inverted in double and narrowed last; the result maps clip space to positions relative to
    // the eye, not to world positions.
    return glm::mat4(glm::inverse(camera_projection(camera) * camera_view_rotation(camera)));
}

glm::dvec3 orbit_eye_position(OrbitCamera const& orbit)
{
    // pitch is in degrees while yaw is in radians. With yaw 0, pitch 30 and distance 100, the eye
    // sits at about (0, -86.6, 50) from the target, which lies on z = 0.
    double p = orbit.pitch * 0.017453292519943295;
    double a = orbit.yaw - M_PI / 2.0;
    return { orbit.target_x + orbit.distance * std::cos(p) * std::cos(a),
        orbit.target_y + orbit.distance * std::cos(p) * std::sin(a), orbit.distance * std::sin(p) };
}

Camera orbit_camera(OrbitCamera const& orbit)
{
    Camera camera;
    camera.eye = orbit_eye_position(orbit);
    camera.forward = glm::normalize(glm::dvec3(orbit.target_x, orbit.target_y, 0.0) - camera.eye);
    camera.up = { 0.0, 0.0, 1.0 };
    camera.projection = Perspective { k_orbit_fov_y, k_orbit_near };
    camera.aspect = orbit.aspect;
    return camera;
}

} // namespace tervanix::engine

namespace tervanix::engine {

namespace {

constexpr double k_epsilon = 2.220446049250313e-16;
constexpr double k_pi = 3.141592653589793;

bool finite3(glm::dvec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool camera_valid_for_rays(Camera const& camera)
{
    if (!finite3(camera.eye) || !finite3(camera.forward) || !finite3(camera.up))
        return false;
    // Written as a negated greater-than so that NaN fails too. The cross product below then
    // rejects an up parallel to forward, which would leave the view without a side axis.
    if (!(glm::dot(camera.forward, camera.forward) > k_epsilon) || !(glm::dot(camera.up, camera.up) > k_epsilon))
        return false;
    glm::dvec3 side = glm::cross(camera.forward, camera.up);
    if (!(glm::dot(side, side) > k_epsilon))
        return false;
    if (!(camera.aspect > 0.0) || !std::isfinite(camera.aspect))
        return false;
    if (auto const* p = std::get_if<Perspective>(&camera.projection))
        return p->fov_y > 0.0 && p->fov_y < k_pi && p->near > 0.0 && std::isfinite(p->near);
    auto const& o = std::get<Orthographic>(camera.projection);
    return o.height > 0.0 && std::isfinite(o.height) && o.near > 0.0 && std::isfinite(o.near) && std::isfinite(o.far)
        && o.far > o.near;
}

std::optional<glm::dvec3> unproject(glm::dmat4 const& inverse, double x, double y, double depth)
{
    glm::dvec4 p = inverse * glm::dvec4(x, y, depth, 1.0);
    glm::dvec3 point = glm::dvec3(p) / p.w;
    if (!finite3(point))
        return std::nullopt;
    return point;
}

std::optional<glm::dvec3> hit_plane(Ray const& ray, double h)
{
    // A nearly level ray would hit absurdly far away or divide by zero. A negative t below means
    // the plane is behind the origin.
    if (!std::isfinite(h) || std::abs(ray.direction.z) <= 1e-9)
        return std::nullopt;
    double t = (h - ray.origin.z) / ray.direction.z;
    if (!std::isfinite(t) || t < 0.0)
        return std::nullopt;
    glm::dvec3 hit = ray.origin + t * ray.direction;
    if (!finite3(hit))
        return std::nullopt;
    return hit;
}

double clamp_finite(double value, double low, double high) { return std::clamp(value, low, high); }

} // namespace

Camera camera_look_at(glm::dvec3 eye, glm::dvec3 target, glm::dvec3 up, double aspect, double fov_y, double near)
{
    Camera camera;
    camera.eye = eye;
    camera.forward = (target - eye) / glm::length(target - eye);
    camera.up = up / glm::length(up);
    camera.aspect = aspect;
    camera.projection = Perspective { fov_y, near };
    return camera;
}

glm::dmat4 camera_mul_view(glm::dmat4 const& projection, glm::dmat4 const& view) { return projection * view; }

std::optional<Ray> camera_screen_ray(Camera const& camera, double x, double y, double width, double height)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !(width > 0.0) || !std::isfinite(width) || !(height > 0.0)
        || !std::isfinite(height))
        return std::nullopt;
    if (!camera_valid_for_rays(camera))
        return std::nullopt;
    double ndc_x = 2.0 * x / width - 1.0;
    // Pixel y grows downwards and clip y upwards, hence the flip: at height 600, y = 0 gives 1 and
    // y = 600 gives -1.
    double ndc_y = 1.0 - 2.0 * y / height;
    if (!std::isfinite(ndc_x) || !std::isfinite(ndc_y))
        return std::nullopt;
    glm::dmat4 inverse = glm::inverse(camera_mul_view(camera_projection(camera), camera_view_rotation(camera)));
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            if (!std::isfinite(inverse[column][row]))
                return std::nullopt;
    // Depth 1 is the near plane. The second point uses 0.5 rather than 0, since depth 0 is at
    // infinity in perspective and would make w zero.
    auto near_point = unproject(inverse, ndc_x, ndc_y, 1.0);
    auto mid_point = unproject(inverse, ndc_x, ndc_y, 0.5);
    if (!near_point || !mid_point)
        return std::nullopt;
    Ray ray;
    glm::dvec3 direction;
    if (std::holds_alternative<Perspective>(camera.projection)) {
        // Perspective rays all leave the eye, and near_point is already relative to it, so it
        // serves directly as the direction.
        ray.origin = camera.eye;
        direction = *near_point;
    } else {
        // Orthographic rays are parallel and start at different points on the near plane; adding
        // the eye turns the relative point into a world position.
        ray.origin = camera.eye + *near_point;
        direction = *mid_point - *near_point;
    }
    double reciprocal = 1.0 / glm::length(direction);
    // Rejects a zero-length direction, whose reciprocal is infinite, and an infinite one, whose
    // reciprocal is 0.
    if (!(reciprocal > 0.0) || !std::isfinite(reciprocal))
        return std::nullopt;
    ray.direction = direction * reciprocal;
    return ray;
}

std::optional<glm::dvec3> ray_plane_hit(Camera const& camera, double x, double y, double width, double height, double h)
{
    if (!std::isfinite(h))
        return std::nullopt;
    auto ray = camera_screen_ray(camera, x, y, width, height);
    if (!ray)
        return std::nullopt;
    return hit_plane(*ray, h);
}

glm::mat4 orbit_view_proj(OrbitCamera const& orbit) { return camera_view_proj(orbit_camera(orbit)); }

std::optional<glm::dvec2> orbit_screen_ray(OrbitCamera const& orbit, double x, double y, double width, double height)
{
    auto hit = ray_plane_hit(orbit_camera(orbit), x, y, width, height, 0.0);
    if (!hit)
        return std::nullopt;
    return glm::dvec2(hit->x, hit->y);
}

glm::vec3 orbit_relative_point(OrbitCamera const& orbit, double x, double y)
{
    // Subtracting in double before narrowing keeps small offsets exact far from the world origin;
    // near 100000 a float can only step by about 0.008.
    return glm::vec3(glm::dvec3(x, y, 0.0) - orbit_eye_position(orbit));
}

glm::vec3 orbit_relative_position(OrbitCamera const& orbit, glm::dvec3 point)
{
    return glm::vec3(point - orbit_eye_position(orbit));
}

double zoom_orbit_camera(OrbitCamera& orbit, double steps)
{
    if (!std::isfinite(steps))
        return orbit.distance;
    // Positive steps move closer: one step from 300 gives 300 / 1.15, about 260.9.
    orbit.distance = clamp_finite(orbit.distance * std::pow(1.15, -steps), 30.0, 900.0);
    return orbit.distance;
}

// Changes only pitch_goal. orbit_eye_position reads pitch, so this call alone does not move the
// view. The 85 degree limit keeps the goal short of straight down, where forward would be parallel
// to up.
void set_orbit_pitch(OrbitCamera& orbit, double degrees)
{
    if (std::isfinite(degrees))
        orbit.pitch_goal = std::clamp(degrees, 30.0, 85.0);
}

Camera default_camera_looking_at(FollowCamera const& follow)
{
    // Looks 35 degrees below the horizon along the +X +Y diagonal. The projection is orthographic,
    // so the distance of 60 does not affect apparent size; view_height does.
    glm::dvec3 d = glm::normalize(glm::dvec3(0.5792279653395692, 0.5792279653395692, -0.573576436351046));
    Camera camera;
    camera.eye = follow.target - 60.0 * d;
    camera.forward = d;
    camera.up = { 0.0, 0.0, 1.0 };
    camera.aspect = follow.aspect;
    camera.projection = Orthographic { follow.view_height, 0.1, 2000.0 };
    return camera;
}

void zoom_follow_camera(FollowCamera& follow, double steps)
{
    if (std::isfinite(steps))
        follow.view_height = std::clamp(follow.view_height * std::pow(1.15, -steps), 10.0, 80.0);
}

double aspect_ratio(double& aspect, uint32_t width, uint32_t height)
{
    // A zero dimension counts as 1, which keeps the ratio finite and positive, as with a window of
    // no height.
    aspect = double(std::max(width, 1u)) / double(std::max(height, 1u));
    return aspect;
}

double default_camera_yaw() { return std::atan2(0.7071067811865476, 0.7071067811865476); }

} // namespace tervanix::engine
