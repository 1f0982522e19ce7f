#pragma once
// The small shaping and matrix helpers the on-foot animation modules share:
// the human and alien poses, the weapon's hold and the death blend.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace tervanix::client {

// Slower than this over the ground, a body stands (compared squared, in the
// velocity's own precision, so the speed itself still stands).
inline constexpr double POSE_IDLE_SPEED = 0.2; // m/s
// A stick or step component this small counts as none.
inline constexpr float POSE_AXIS_EPSILON = 0.001f;

// The Hermite ease of x in [0, 1]: flat at both ends.
inline float pose_smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }

// x held to [0, 1]; NaN reads as 0, so a broken weight blends nothing in.
inline float pose_clamp01(float x) { return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f); }

// The rotation of a transform with its columns' scale divided out; a column
// of no length stays zero rather than dividing by it.
inline glm::quat pose_rotation_of(const glm::mat4& m)
{
    glm::mat3 r(1.0f);
    for (int c = 0; c < 3; ++c) {
        float const length = glm::length(glm::vec3(m[c]));
        r[c] = length > 0.0f ? glm::vec3(m[c]) / length : glm::vec3(0.0f);
    }
    return glm::normalize(glm::quat_cast(r));
}

} // namespace tervanix::client
