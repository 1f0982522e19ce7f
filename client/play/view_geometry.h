#pragma once
// Small pure functions of the in-world view: a ship's rotation from its
// heading and two tilts, a turret's base and barrel transforms, and the
// projection of a world point to the screen. Matrices are 4x4 f32,
// column-major, for column vectors; inputs arrive as f64 and are narrowed.

#include "engine/camera.h"
#include "sim/flight_model.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <optional>
#include <utility>

namespace tervanix::client::play {

// Rz(heading) * Rx(tilt_a) * Ry(-tilt_b) with `translation` in the fourth
// column; radians.
glm::mat4 rotation_from_euler(glm::vec3 translation, double heading, double tilt_a, double tilt_b);

// base = parent * T(mount x, mount y, height) * Rz(yaw) * S(scale);
// barrel = base * T(pivot) * Ry(-pitch). Returns (base, barrel).
std::pair<glm::mat4, glm::mat4> compose_turret_transforms(const glm::mat4& parent, const sim::HardpointMount& mount,
    double height, double scale, double yaw, glm::vec3 pivot, double pitch);

// The pixel (origin top-left) where the world point (x, y, 0) shows; none
// behind or at the camera.
std::optional<glm::vec2> project_to_screen(const engine::OrbitCamera& camera, double x, double y, uint32_t width,
    uint32_t height);

} // namespace tervanix::client::play
