#pragma once
// Cameras in double precision and the single-precision matrices the renderer
// uploads. World axes are right-handed with z up; the view looks along -z;
// clip depth is reversed (near maps to 1) and the perspective has no far
// plane. Rendering is camera-relative: the view carries rotation only.

#include <glm/glm.hpp>

#include <variant>

namespace tervanix::engine {

struct Perspective {
    double fov_y = 0.0; // radians
    double near = 0.0;
};

struct Orthographic {
    double height = 0.0; // full vertical extent in world units
    double near = 0.0;
    double far = 0.0;
};

using Projection = std::variant<Perspective, Orthographic>;

struct Camera {
    Projection projection = Perspective {};
    glm::dvec3 eye { 0.0 };
    glm::dvec3 forward { 0.0, 1.0, 0.0 }; // unit
    glm::dvec3 up { 0.0, 0.0, 1.0 };      // unit
    double aspect = 1.0;
};

// The engine's default camera: it circles a point of the ground plane z = 0.
struct OrbitCamera {
    double target_x = 0.0;
    double target_y = 0.0;
    double distance = 100.0;
    double aspect = 1.0;
    double yaw = 0.0;         // radians
    double pitch = 60.0;      // degrees above the ground plane
    double pitch_goal = 60.0; // degrees; the game eases pitch towards it
};

inline constexpr double k_orbit_fov_y = 0.8726646259971648; // 50 degrees
inline constexpr double k_orbit_near = 0.5;

glm::dmat4 camera_projection(Camera const& camera);
glm::dmat4 camera_view_rotation(Camera const& camera);
glm::mat4 camera_view_proj(Camera const& camera);
glm::mat4 camera_inv_view_proj(Camera const& camera);

glm::dvec3 orbit_eye_position(OrbitCamera const& orbit);
Camera orbit_camera(OrbitCamera const& orbit);

} // namespace tervanix::engine
