#pragma once

// The universe's side of the snapshot quantisation: doubles rounded into the
// narrow integers the wire carries, in the steps the wire declares beside
// QuantEntity and QuantCharacterState, saturating rather than wrapping (a
// value out of range takes the nearest bound, NaN takes 0); an angle wraps
// round the turn instead. Every snapshot the universe and the GM desk send,
// in space and on foot, is made with these.

#include "net/server_datagrams.h"
#include "net/snapshot_assembly.h"
#include "sim/flight_model.h"

#include <glm/vec2.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tervanix::test {

template<typename Int>
Int saturate(double value)
{
    if (std::isnan(value))
        return 0;
    double const rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(rounded);
}

// A heading, a turret's angle or a character's yaw, in steps of a whole turn.
inline uint16_t angle_steps(double radians)
{
    double const turns = radians / sim::two_pi;
    if (!std::isfinite(turns))
        return 0;
    // Whole turns dropped first, so that any finite angle fits the integer.
    double const steps = std::round((turns - std::floor(turns)) * net::quant_turn_steps);
    return static_cast<uint16_t>(static_cast<int64_t>(steps) & 0xffff);
}

// Metres along one axis to the wire's steps from a snapshot origin.
inline int32_t offset_steps(double metres, int64_t origin_steps)
{
    return saturate<int32_t>(std::round(metres / net::quant_position_step_m) - static_cast<double>(origin_steps));
}

// The snapshot origin that puts `position` at (0, 0).
inline net::SnapshotOrigin snapshot_origin(glm::dvec2 position)
{
    return { saturate<int64_t>(position.x / net::quant_position_step_m),
        saturate<int64_t>(position.y / net::quant_position_step_m) };
}

inline int16_t velocity_steps(double metres_per_second)
{
    return saturate<int16_t>(metres_per_second / net::quant_velocity_step_mps);
}

inline int16_t angular_velocity_steps(double radians_per_second)
{
    return saturate<int16_t>(radians_per_second / net::quant_angular_step_rps);
}

inline int16_t aim_steps(double metres)
{
    return saturate<int16_t>(metres / net::quant_aim_step_m);
}

// Metres on foot to the wire's millimetres.
inline int32_t character_position_steps(double metres)
{
    return saturate<int32_t>(metres / net::quant_character_position_step_m);
}

// Metres a second on foot to the wire's centimetres a second.
inline int16_t character_velocity_steps(double metres_per_second)
{
    return saturate<int16_t>(metres_per_second / net::quant_character_velocity_step_mps);
}

// A look pitch (radians, up positive) across the wire's steps from fully
// down to fully up.
inline uint16_t look_pitch_steps(double radians)
{
    double const limit = net::quant_look_pitch_limit_rad;
    return saturate<uint16_t>((radians + limit) / (2 * limit) * net::quant_look_pitch_steps);
}

// 0..1 as 0..255.
inline uint8_t fraction_byte(double fraction)
{
    return static_cast<uint8_t>(std::clamp(std::round(fraction * 255.0), 0.0, 255.0));
}

// The moving part of a snapshot entry, relative to the snapshot's origin; hull
// and shield start whole.
inline net::QuantEntity quantized_motion(net::NetId id, glm::dvec2 position, double heading, glm::dvec2 velocity,
    net::SnapshotOrigin origin)
{
    net::QuantEntity q;
    q.net_id = id;
    q.dx = offset_steps(position.x, origin.first);
    q.dy = offset_steps(position.y, origin.second);
    q.heading = angle_steps(heading);
    q.vx = velocity_steps(velocity.x);
    q.vy = velocity_steps(velocity.y);
    q.hp = 255;
    q.shield = 255;
    return q;
}

} // namespace tervanix::test
