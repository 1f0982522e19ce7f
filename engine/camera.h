#pragma once
// Cameras in double precision and the single-precision matrices the renderer
// uploads. World axes are right-handed with z up; the view looks along -z;
// clip depth is reversed (near maps to 1) and the perspective has no far
// plane. Rendering is camera-relative: the view carries rotation only.

#include <glm/glm.hpp>

#include <cstdint>

#include <optional>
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

// An orthographic view looking down on a point from a fixed diagonal.
struct FollowCamera {
    double aspect = 16.0 / 9.0;
    double view_height = 24.0; // vertical extent in world units
    glm::dvec3 target { 0.0 };
};

struct Ray {
    glm::dvec3 origin { 0.0 };
    glm::dvec3 direction { 0.0, 0.0, -1.0 }; // unit
};

// A perspective camera; forward and up are divided by their lengths unchecked.
Camera camera_look_at(glm::dvec3 eye, glm::dvec3 target, glm::dvec3 up, double aspect, double fov_y, double near);
glm::dmat4 camera_mul_view(glm::dmat4 const& projection, glm::dmat4 const& view);

// The world ray through a screen point (pixels, origin top-left); none for
// any non-finite or degenerate input.
std::optional<Ray> camera_screen_ray(Camera const& camera, double x, double y, double width, double height);
// Where that ray meets the plane z = h, at or in front of its origin.
std::optional<glm::dvec3> ray_plane_hit(Camera const& camera, double x, double y, double width, double height, double h);

glm::mat4 orbit_view_proj(OrbitCamera const& orbit);
// The ground point (z = 0) under a screen point.
std::optional<glm::dvec2> orbit_screen_ray(OrbitCamera const& orbit, double x, double y, double width, double height);
glm::vec3 orbit_relative_point(OrbitCamera const& orbit, double x, double y);
glm::vec3 orbit_relative_position(OrbitCamera const& orbit, glm::dvec3 point);
// Positive steps move the eye closer; the distance stays within 30..900.
// A non-finite step count changes nothing.
double zoom_orbit_camera(OrbitCamera& orbit, double steps);
// Sets the pitch the view eases toward, within 30..85 degrees.
void set_orbit_pitch(OrbitCamera& orbit, double degrees);

Camera default_camera_looking_at(FollowCamera const& follow);
void zoom_follow_camera(FollowCamera& follow, double steps);
// max(width, 1) / max(height, 1), stored and returned.
double aspect_ratio(double& aspect, uint32_t width, uint32_t height);
// The heading of the follow camera's horizontal view direction (pi / 4).
double default_camera_yaw();

} // namespace tervanix::engine
