#pragma once
// The ship flight model shared with the server: one fixed step of flight,
// the push-out from circular obstacles and the aiming of the turrets. No
// state of its own; every operation works on records the caller owns.
//
// Space is the x/y plane, angles in radians, a heading of 0 along +x and
// positive angles counter-clockwise; stored angles lie in (-pi, pi].

#include "sim/hull_defs.h"

#include <glm/vec2.hpp>

#include <span>
#include <string>
#include <vector>

namespace tervanix::sim {

inline constexpr double pi = 3.141592653589793;
inline constexpr double two_pi = 6.283185307179586;
inline constexpr double degrees_to_radians = 0.017453292519943295;

struct ShipPose {
    glm::dvec2 position { 0, 0 };
    double heading = 0;
};

struct ShipMotion {
    glm::dvec2 velocity { 0, 0 };
    double angular_velocity = 0; // the yaw rate of the last step
};

// What the model reads of the pilot's input.
struct ShipInput {
    float throttle = 0; // 0 to 1
    float turn = 0;     // -1 to 1, positive counter-clockwise
    bool boost = false;
    glm::dvec2 aim_point { 0, 0 }; // world position the turrets aim at
};

struct ObstacleCircle {
    glm::dvec2 center { 0, 0 };
    double radius = 0;
};

// A turret mount: position in the hull frame (x along the heading, y to its
// left), rest direction relative to the hull, and the turn allowed either side
// of it.
struct HardpointMount {
    std::string name;
    glm::dvec2 local_pos { 0, 0 };
    double rest_yaw = 0;
    double yaw_min = 0;
    double yaw_max = 0;
};

// Into (-pi, pi]: pi stays pi, -pi becomes pi. A value that is not finite
// gives NaN (the remainder of infinity is NaN) and never loops.
double wrap_angle(double angle);

glm::dvec2 ship_heading_vector(const ShipPose& pose);

// Advances pose and motion by one step of dt seconds.
void step_ship_flight(ShipPose& pose, ShipMotion& motion, const ShipInput& input, const HullStats& stats, double dt);

// Moves the position out of every circle it overlaps (every overlap measured
// from the position on entry) and removes the velocity pointing into them.
void push_out_of_circles(glm::dvec2& position, glm::dvec2& velocity, double ship_radius,
    std::span<const ObstacleCircle> circles);

bool mount_turns_freely(const HardpointMount& mount);
glm::dvec2 hardpoint_world_position(const ShipPose& pose, const HardpointMount& mount);
// The hull-relative yaw at which the turret points at the target, within limits.
double turret_desired_yaw(const ShipPose& pose, const HardpointMount& mount, glm::dvec2 target);

// Turns each of the first n turrets (n the shortest list) toward its desired
// yaw by at most slew rate * dt.
void aim_turrets(std::span<double> yaws, std::span<const HardpointMount> mounts, std::span<const double> slew_rates,
    const ShipPose& pose, glm::dvec2 target, double dt);

HardpointMount hardpoint_mount_from_def(const HardpointDef& def);
std::vector<HardpointMount> hull_mounts_from_def(const HullDef& hull);
std::vector<double> initial_turret_yaws(std::span<const HardpointMount> mounts);

} // namespace tervanix::sim
