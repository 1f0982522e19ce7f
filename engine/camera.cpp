#include "engine/camera.h"

#include <cmath>

namespace tervanix::engine {

glm::dmat4 camera_projection(Camera const& camera)
{
    glm::dmat4 m(0.0);
    if (auto const* perspective = std::get_if<Perspective>(&camera.projection)) {
        double f = std::cos(perspective->fov_y / 2.0) / std::sin(perspective->fov_y / 2.0);
        m[0][0] = f / camera.aspect;
        m[1][1] = f;
        m[2][3] = -1.0;
        m[3][2] = perspective->near;
        return m;
    }
    auto const& ortho = std::get<Orthographic>(camera.projection);
    double hh = ortho.height / 2.0;
    double hw = camera.aspect * hh;
    m[0][0] = 1.0 / hw;
    m[1][1] = 1.0 / hh;
    m[2][2] = 1.0 / (ortho.far - ortho.near);
    m[3][2] = ortho.far / (ortho.far - ortho.near);
    m[3][3] = 1.0;
    return m;
}

glm::dmat4 camera_view_rotation(Camera const& camera)
{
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
    return glm::mat4(glm::inverse(camera_projection(camera) * camera_view_rotation(camera)));
}

glm::dvec3 orbit_eye_position(OrbitCamera const& orbit)
{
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
