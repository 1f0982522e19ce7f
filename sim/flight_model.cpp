#include "sim/flight_model.h"

#include <algorithm>
#include <cmath>

namespace tervanix::sim {

namespace {

// The free-turning threshold: a full turn less a nanoradian.
constexpr double free_turn_span = two_pi - 1e-9;

// Clamped as a 32-bit value; NaN gives 0.
double clamp_input(float value, float low, float high)
{
    if (std::isnan(value))
        return 0;
    return static_cast<double>(std::clamp(value, low, high));
}

// [-limit, limit] for a limit that may be negative or NaN (broken data): the
// bounds are never reversed and a NaN limit lets nothing through.
double clamp_step(double difference, double limit)
{
    if (!(limit > 0))
        return 0;
    return std::clamp(difference, -limit, limit);
}

} // namespace

double wrap_angle(double angle)
{
    // The remainder is exact, so below one turn it is the angle itself; the
    // library call is only needed past it (or for a value that is not finite).
    double r = std::fabs(angle) < two_pi ? angle : std::fmod(angle, two_pi);
    if (r < 0)
        r = r + two_pi;
    if (r > pi)
        r = r - two_pi;
    return r;
}

glm::dvec2 ship_heading_vector(const ShipPose& pose)
{
    return { std::cos(pose.heading), std::sin(pose.heading) };
}

void step_ship_flight(ShipPose& pose, ShipMotion& motion, const ShipInput& input, const HullStats& stats, double dt)
{
    double const throttle = clamp_input(input.throttle, 0.0f, 1.0f);
    double const turn = clamp_input(input.turn, -1.0f, 1.0f);

    double const yaw_rate = turn * stats.turn_rate;
    motion.angular_velocity = yaw_rate;
    pose.heading = wrap_angle(yaw_rate * dt + pose.heading);
    glm::dvec2 const direction { std::cos(pose.heading), std::sin(pose.heading) };

    double const boost = input.boost ? stats.boost_mult : 1.0;
    double const target_speed = throttle * (boost * stats.max_speed);
    glm::dvec2 const target_velocity { target_speed * direction.x, target_speed * direction.y };

    glm::dvec2 delta = target_velocity - motion.velocity;
    // A negative acceleration limits like 0; scaled by it, the change would
    // point backwards.
    double limit = stats.accel * dt;
    if (limit < 0)
        limit = 0;
    double const length_squared = delta.x * delta.x + delta.y * delta.y;
    if (length_squared > limit * limit) {
        double const length = std::sqrt(length_squared);
        delta = glm::dvec2 { delta.x / length * limit, delta.y / length * limit };
    }
    motion.velocity += delta;

    double damping = dt * stats.drag;
    if (damping > 1 || std::isnan(damping))
        damping = 1;
    double const forward = motion.velocity.x * direction.x + motion.velocity.y * direction.y;
    glm::dvec2 const forward_part { forward * direction.x, forward * direction.y };
    glm::dvec2 const sideways = motion.velocity - forward_part;
    motion.velocity = glm::dvec2 { motion.velocity.x - damping * sideways.x, motion.velocity.y - damping * sideways.y };

    pose.position = glm::dvec2 { pose.position.x + motion.velocity.x * dt, pose.position.y + motion.velocity.y * dt };
}

void push_out_of_circles(glm::dvec2& position, glm::dvec2& velocity, double ship_radius,
    std::span<const ObstacleCircle> circles)
{
    glm::dvec2 const start = position;
    glm::dvec2 total { 0, 0 };
    // Normals are kept on the stack for the usual handful of obstacles.
    constexpr size_t inline_normals = 16;
    glm::dvec2 normals_inline[inline_normals];
    std::vector<glm::dvec2> normals_heap;
    size_t normal_count = 0;
    auto const record = [&](glm::dvec2 normal) {
        if (normal_count < inline_normals)
            normals_inline[normal_count] = normal;
        else
            normals_heap.push_back(normal);
        ++normal_count;
    };
    auto const normal_at = [&](size_t i) { return i < inline_normals ? normals_inline[i] : normals_heap[i - inline_normals]; };

    for (ObstacleCircle const& circle : circles) {
        glm::dvec2 const offset = start - circle.center;
        double const distance = std::sqrt(offset.x * offset.x + offset.y * offset.y);
        double const depth = (circle.radius + ship_radius) - distance;
        if (!(depth > 0))
            continue;
        glm::dvec2 const normal = distance > 1e-9 ? glm::dvec2 { offset.x / distance, offset.y / distance }
                                                   : glm::dvec2 { 1, 0 };
        record(normal);
        total = glm::dvec2 { total.x + depth * normal.x, total.y + depth * normal.y };
    }
    position = start + total;
    for (size_t i = 0; i < normal_count; ++i) {
        glm::dvec2 const n = normal_at(i);
        double const inward = velocity.x * n.x + velocity.y * n.y;
        if (inward < 0)
            velocity = glm::dvec2 { velocity.x - inward * n.x, velocity.y - inward * n.y };
    }
}

bool mount_turns_freely(const HardpointMount& mount)
{
    return mount.yaw_max - mount.yaw_min >= free_turn_span;
}

namespace {

// The mount's world position with the heading's cosine and sine given.
glm::dvec2 mount_position(const ShipPose& pose, const HardpointMount& mount, double c, double s)
{
    double const x = mount.local_pos.x;
    double const y = mount.local_pos.y;
    return { pose.position.x + (x * c - y * s), pose.position.y + (x * s + y * c) };
}

// The direction from the mount to the target in the world frame, or none
// when the target lies on the mount (a flag says so: the angle itself may be
// NaN on broken input).
struct TargetBearing {
    double angle = 0;
    bool at_mount = false;
};

TargetBearing target_bearing(const ShipPose& pose, const HardpointMount& mount, glm::dvec2 target, double c, double s)
{
    glm::dvec2 const v = target - mount_position(pose, mount, c, s);
    if (v.x * v.x + v.y * v.y < 1e-6)
        return { 0, true };
    return { std::atan2(v.y, v.x), false };
}

double desired_yaw_toward(const ShipPose& pose, const HardpointMount& mount, TargetBearing world)
{
    if (world.at_mount)
        return mount.rest_yaw;
    double const bearing = wrap_angle(world.angle - pose.heading);
    if (mount_turns_freely(mount))
        return bearing;
    double t = wrap_angle(bearing - mount.rest_yaw);
    // Limits from broken data (min above max, NaN) must not reach std::clamp:
    // the same two-sided test, low bound first, is total on any input.
    if (t < mount.yaw_min)
        t = mount.yaw_min;
    else if (t > mount.yaw_max)
        t = mount.yaw_max;
    return wrap_angle(t + mount.rest_yaw);
}

double desired_yaw(const ShipPose& pose, const HardpointMount& mount, glm::dvec2 target, double c, double s)
{
    return desired_yaw_toward(pose, mount, target_bearing(pose, mount, target, c, s));
}

} // namespace

glm::dvec2 hardpoint_world_position(const ShipPose& pose, const HardpointMount& mount)
{
    return mount_position(pose, mount, std::cos(pose.heading), std::sin(pose.heading));
}

double turret_desired_yaw(const ShipPose& pose, const HardpointMount& mount, glm::dvec2 target)
{
    return desired_yaw(pose, mount, target, std::cos(pose.heading), std::sin(pose.heading));
}

void aim_turrets(std::span<double> yaws, std::span<const HardpointMount> mounts, std::span<const double> slew_rates,
    const ShipPose& pose, glm::dvec2 target, double dt)
{
    size_t const n = std::min({ yaws.size(), mounts.size(), slew_rates.size() });
    // One heading for every turret: its cosine and sine are taken once.
    double const c = std::cos(pose.heading);
    double const s = std::sin(pose.heading);
    // The library's atan2 is the slow part. The bearings of a group of turrets
    // are taken first, back to back, so that the processor overlaps them; the
    // branchy wrap and limit arithmetic that depends on them follows, and a
    // branch it mispredicts no longer throws away an atan2 under way.
    constexpr size_t group = 8;
    for (size_t first = 0; first < n; first += group) {
        size_t const count = std::min(group, n - first);
        TargetBearing bearings[group];
        for (size_t k = 0; k < count; ++k)
            bearings[k] = target_bearing(pose, mounts[first + k], target, c, s);
        for (size_t k = 0; k < count; ++k) {
            size_t const i = first + k;
            HardpointMount const& mount = mounts[i];
            double const limit = slew_rates[i] * dt;
            double const desired = desired_yaw_toward(pose, mount, bearings[k]);
            double const difference = mount_turns_freely(mount)
                ? wrap_angle(desired - yaws[i])
                : wrap_angle(desired - mount.rest_yaw) - wrap_angle(yaws[i] - mount.rest_yaw);
            yaws[i] = wrap_angle(yaws[i] + clamp_step(difference, limit));
        }
    }
}

HardpointMount hardpoint_mount_from_def(const HardpointDef& def)
{
    return HardpointMount {
        .name = def.name,
        .local_pos = { def.local_pos[0], def.local_pos[1] },
        .rest_yaw = def.local_yaw_deg * degrees_to_radians,
        .yaw_min = def.yaw_limits_deg[0] * degrees_to_radians,
        .yaw_max = def.yaw_limits_deg[1] * degrees_to_radians,
    };
}

std::vector<HardpointMount> hull_mounts_from_def(const HullDef& hull)
{
    std::vector<HardpointMount> mounts;
    mounts.reserve(hull.hardpoints.size());
    for (HardpointDef const& def : hull.hardpoints)
        mounts.push_back(hardpoint_mount_from_def(def));
    return mounts;
}

std::vector<double> initial_turret_yaws(std::span<const HardpointMount> mounts)
{
    std::vector<double> yaws;
    yaws.reserve(mounts.size());
    for (HardpointMount const& mount : mounts)
        yaws.push_back(mount.rest_yaw);
    return yaws;
}

} // namespace tervanix::sim
