// The flight model: input clamps, heading wrap, acceleration limit, sideways
// drag, push-out from circles, and turret aiming within mount limits.

#include "sim/flight_model.h"
#include "tests/support/non_finite.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace tervanix::sim {
namespace {

// The step used by most tests. With an acceleration of 30 it lets the velocity change by at most
// 30 / 30 = 1.
constexpr double dt = 1.0 / 30.0;

// With dt, a drag of 1.5 takes 1.5 / 30 = 0.05 of the sideways velocity per step. Tests that need
// one effect alone overwrite the others.
HullStats stats()
{
    return { .max_speed = 100, .accel = 30, .drag = 1.5, .turn_rate = 2, .boost_mult = 1.5, .collision_radius = 5 };
}

// The result lies above -pi and up to pi, so the two names of the backward direction become one:
// -pi gives pi.
TEST(FlightModel, WrapAngle)
{
    struct Case {
        double in, out;
    };
    for (Case const c : { Case { pi, pi }, Case { -pi, pi }, Case { 0, 0 }, Case { 3 * pi, pi }, Case { -0.5, -0.5 },
             Case { two_pi + 0.25, 0.25 } })
        EXPECT_NEAR(wrap_angle(c.in), c.out, 1e-12) << c.in;
    // Exact, where the loop allows a tolerance: the edge must land on pi itself. An infinite angle
    // has no direction and gives NaN.
    EXPECT_EQ(wrap_angle(-pi), pi);
    EXPECT_TRUE(std::isnan(wrap_angle(std::numeric_limits<double>::infinity())));
}

TEST(FlightModel, InputsAreClamped)
{
    struct Case {
        float throttle, turn;
        double speed;   // along +x after one step from rest (limited by accel)
        double yaw_rate;
    };
    float const fnan = std::numeric_limits<float>::quiet_NaN();
    // Throttle is held to 0..1 and turn to -1..1, with NaN acting as 0. A turn of 3 thus gives the
    // full turn_rate of 2 at once, as no acceleration limits it. Throttle 0.5 aims at speed 50 but
    // reaches only 1 in this step.
    for (Case const c : { Case { 2.5f, 3, 1, 2 }, Case { -1, -3, 0, -2 }, Case { fnan, fnan, 0, 0 }, Case { 0.5f, 0.5f, 1, 1 } }) {
        ShipPose pose;
        ShipMotion motion;
        step_ship_flight(pose, motion, { .throttle = c.throttle, .turn = c.turn }, stats(), dt);
        EXPECT_DOUBLE_EQ(motion.angular_velocity, c.yaw_rate) << c.throttle;
        EXPECT_NEAR(glm::length(motion.velocity), c.speed, 1e-9) << c.throttle;
    }
}

// The target speed is throttle * max_speed * boost_mult, here 1 * 100 * 1.5 = 150. Boost without
// throttle gives 0, so it scales thrust and adds none by itself.
TEST(FlightModel, BoostAndAccelerationLimit)
{
    HullStats s = stats();
    s.accel = 1e9; // reach the target in one step
    s.drag = 0;
    ShipPose pose;
    ShipMotion motion;
    step_ship_flight(pose, motion, { .throttle = 1, .boost = true }, s, dt);
    EXPECT_DOUBLE_EQ(motion.velocity.x, 150);
    motion = {};
    step_ship_flight(pose, motion, { .throttle = 0, .boost = true }, s, dt);
    EXPECT_DOUBLE_EQ(motion.velocity.x, 0);

    // A change exactly accel * dt long is applied as it is.
    s.accel = 30;
    // From 99 to the target 100 is a change of 1, just what accel * dt allows.
    motion = { { 100 - 30 * dt, 0 }, 0 };
    pose = {};
    step_ship_flight(pose, motion, { .throttle = 1 }, s, dt);
    EXPECT_DOUBLE_EQ(motion.velocity.x, 100);
}

// The target is 100, yet the speed stays 10. A limit of -1 taken as it is could push the ship away
// from its target.
TEST(FlightModel, NegativeAccelerationActsAsZero)
{
    HullStats s = stats();
    s.accel = -30;
    ShipPose pose;
    ShipMotion motion { { 10, 0 }, 0 };
    step_ship_flight(pose, motion, { .throttle = 1 }, s, dt);
    EXPECT_DOUBLE_EQ(motion.velocity.x, 10);
}

// Heading 0 makes x the forward and y the sideways direction. Zero acceleration keeps the thrust
// from hiding the drag.
TEST(FlightModel, DragDecaysOnlyTheSidewaysVelocity)
{
    HullStats s = stats();
    s.accel = 0;
    ShipPose pose;
    ShipMotion motion { { 20, 10 }, 0 };
    step_ship_flight(pose, motion, {}, s, dt);
    EXPECT_DOUBLE_EQ(motion.velocity.x, 20);
    EXPECT_DOUBLE_EQ(motion.velocity.y, 10 * (1 - dt * 1.5));
    // The position moves with the velocity already updated in this step, 9.5 and not 10.
    EXPECT_DOUBLE_EQ(pose.position.y, motion.velocity.y * dt);

    // Uncapped, 1000 / 30 would give the factor 1 - 33.3 and throw the ship the other way.
    s.drag = 1000; // more than 1 per step: all sideways velocity goes
    motion = { { 20, 10 }, 0 };
    step_ship_flight(pose, motion, {}, s, dt);
    EXPECT_DOUBLE_EQ(motion.velocity.y, 0);
    s.drag = tervanix::test::nan_d; // counts as 1 as well
    motion = { { 20, 10 }, 0 };
    step_ship_flight(pose, motion, {}, s, dt);
    EXPECT_DOUBLE_EQ(motion.velocity.y, 0);
}

TEST(FlightModel, HeadingWrapsAcrossPi)
{
    ShipPose pose { .heading = 3.13 };
    ShipMotion motion;
    HullStats s = stats();
    // The turn rate is 0.72, and 0.72 / 30 = 0.024. The heading 3.13 + 0.024 = 3.154 passes pi and
    // comes out near -3.129.
    s.turn_rate = 0.012 * 30 * 2; // 0.024 rad in one step
    step_ship_flight(pose, motion, { .turn = 1 }, s, dt);
    EXPECT_LT(pose.heading, 0);
    EXPECT_NEAR(pose.heading, 3.154 - two_pi, 1e-12);
}

TEST(FlightModel, PushOutOfCircles)
{
    {
        // At the very centre there is no direction to push along, so +x is taken: 5 + 10 + 2 = 17.
        // Only the inward part of the velocity goes; the part along the edge stays.
        glm::dvec2 p { 5, 5 }, v { -2, 1 };
        std::vector<ObstacleCircle> const circles { { { 5, 5 }, 10 } };
        push_out_of_circles(p, v, 2, circles);
        EXPECT_EQ(p, (glm::dvec2 { 17, 5 }));
        EXPECT_EQ(v, (glm::dvec2 { 0, 1 }));
    }
    {
        // The reach is 10 + 5 = 15 and the distance 12, so the push is 3 along -x.
        glm::dvec2 p { -12, 0 }, v { 3, 4 };
        std::vector<ObstacleCircle> const circles { { { 0, 0 }, 10 } };
        push_out_of_circles(p, v, 5, circles);
        EXPECT_EQ(p, (glm::dvec2 { -15, 0 }));
        EXPECT_EQ(v, (glm::dvec2 { 0, 4 }));
        v = { -3, 4 }; // pointing away: unchanged
        push_out_of_circles(p, v, 5, circles);
        EXPECT_EQ(v, (glm::dvec2 { -3, 4 }));
    }
    {
        glm::dvec2 p { 0, 0 }, v { -1, -1 };
        // Both depths are measured from the starting position. Measured again after the first
        // push, from (2, 0), the second direction would be slanted and the result not exactly (2,
        // 3).
        std::vector<ObstacleCircle> const circles { { { -10, 0 }, 8 }, { { 0, -10 }, 9 } };
        push_out_of_circles(p, v, 4, circles);
        EXPECT_EQ(p, (glm::dvec2 { 2, 3 })); // depth 2 along +x plus depth 3 along +y
        EXPECT_EQ(v, (glm::dvec2 { 0, 0 }));
    }
}

// The limits count from rest_yaw, not from the ship's nose; with a rest yaw of 0 the two agree.
HardpointMount limited_mount()
{
    return { .name = "nose", .local_pos = { 0, 0 }, .rest_yaw = 0, .yaw_min = -pi / 2, .yaw_max = pi / 2 };
}

TEST(FlightModel, DesiredYaw)
{
    ShipPose const pose;
    HardpointMount const mount = limited_mount();
    EXPECT_EQ(turret_desired_yaw(pose, mount, { 0.0005, 0 }), 0); // within a millimetre: rest
    EXPECT_NEAR(turret_desired_yaw(pose, mount, { 10, 10 }), pi / 4, 1e-12);
    // The bearings here and in the next line are almost the same direction but fall on either side
    // of the wrap, so they clamp to opposite limits.
    EXPECT_EQ(turret_desired_yaw(pose, mount, { -10, -0.001 }), -pi / 2); // just right of behind
    EXPECT_EQ(turret_desired_yaw(pose, mount, { -10, 0 }), pi / 2);       // bearing pi
    // Limits of -pi and pi leave the bearing unclamped.
    HardpointMount free_mount = mount;
    free_mount.yaw_min = -pi;
    free_mount.yaw_max = pi;
    EXPECT_EQ(turret_desired_yaw(pose, free_mount, { -10, 0 }), pi);
}

TEST(FlightModel, AimTurretsThroughTheAllowedArc)
{
    ShipPose const pose;
    std::vector<HardpointMount> const mounts { limited_mount() };
    std::vector<double> yaws { 80 * degrees_to_radians };
    std::vector<double> const rates { 1.0 };
    glm::dvec2 const target { std::cos(-80 * degrees_to_radians) * 100, std::sin(-80 * degrees_to_radians) * 100 };
    aim_turrets(yaws, mounts, rates, pose, target, 0.1);
    // The rate allows 1.0 * 0.1 = 0.1 radians of the 160 degrees to go.
    EXPECT_NEAR(yaws[0], 80 * degrees_to_radians - 0.1, 1e-12); // clockwise, through 0
}

// The plain difference from 3.0 to -3.0 is -6, but wrapped it is about 0.283, so the turret moves
// up by 0.1.
TEST(FlightModel, FreeTurretTakesTheShortWayAcrossPi)
{
    ShipPose const pose;
    HardpointMount mount = limited_mount();
    mount.yaw_min = -pi;
    mount.yaw_max = pi;
    std::vector<double> yaws { 3.0 };
    std::vector<double> const rates { 1.0 };
    aim_turrets(yaws, std::span(&mount, 1), rates, pose, { std::cos(-3.0) * 50, std::sin(-3.0) * 50 }, 0.1);
    EXPECT_NEAR(yaws[0], 3.1, 1e-12);
}

TEST(FlightModel, AimTurretsEdgeCases)
{
    ShipPose const pose;
    std::vector<HardpointMount> const mounts { limited_mount(), limited_mount() };
    // Three yaws against two mounts and two rates: the extra yaw has no partner and must not be
    // touched.
    std::vector<double> yaws { 0.5, 0.5, 0.5 };
    aim_turrets(yaws, mounts, std::vector<double> { 0.0, 1.0 }, pose, { 0, -100 }, 0.1);
    EXPECT_EQ(yaws[0], 0.5); // slew rate 0
    EXPECT_NEAR(yaws[1], 0.4, 1e-12);
    EXPECT_EQ(yaws[2], 0.5); // beyond the shortest list

    // Broken data: reversed limits, negative and NaN slew rates never fault.
    HardpointMount reversed = limited_mount();
    std::swap(reversed.yaw_min, reversed.yaw_max);
    std::vector<double> more { 0.2, 0.2 };
    std::vector<HardpointMount> const broken { reversed, reversed };
    // Neither rate gives a limit above 0, so both turrets stay where they are.
    aim_turrets(more, broken, std::vector<double> { -1.0, tervanix::test::nan_d }, pose, { 0, -100 }, 0.1);
    EXPECT_EQ(more[0], 0.2);
    EXPECT_EQ(more[1], 0.2);
}

// aim_turrets takes the bearings of a group of turrets before it turns them;
// every yaw must come out bit for bit as the one-turret-at-a-time rule built
// from the public pieces gives it, on ordinary and on broken input.
double one_turret_step(double yaw, const HardpointMount& mount, double rate, const ShipPose& pose, glm::dvec2 target,
    double dt)
{
    double const limit = rate * dt;
    double const desired = turret_desired_yaw(pose, mount, target);
    // A free mount takes the short way round. A limited one measures both angles from its rest
    // yaw, so it never crosses the back: with limits of 170 degrees either way, going from 160 to
    // -160 is -320 through the front, not +40.
    double const difference = mount_turns_freely(mount)
        ? wrap_angle(desired - yaw)
        : wrap_angle(desired - mount.rest_yaw) - wrap_angle(yaw - mount.rest_yaw);
    // The test also turns away a NaN limit, and std::clamp needs its low bound not above its high
    // one.
    double const step = limit > 0 ? std::clamp(difference, -limit, limit) : 0;
    return wrap_angle(yaw + step);
}

// Bit for bit, -0 included; a NaN's sign and payload follow the operand
// order the compiler picks, so any NaN matches any NaN.
bool same_bits(double a, double b)
{
    // The bit comparison tells -0.0 from 0.0, which == holds equal.
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

TEST(FlightModel, AimTurretsAgreesWithTheOneTurretRule)
{
    // The fixed seed repeats the same rounds, so a failing round number can be found again with
    // the same standard library.
    std::mt19937_64 random(5);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    double const odd[] = { tervanix::test::nan_d, -0.0, 0.0, pi, -pi, 1e-300, 7 * pi, std::numeric_limits<double>::infinity() };
    auto pick = [&](double low, double high) {
        return random() % 16 == 0 ? odd[random() % std::size(odd)] : uniform(low, high);
    };
    for (int round = 0; round < 2'000; ++round) {
        size_t const count = random() % 20; // more than one group of turrets
        std::vector<HardpointMount> mounts;
        std::vector<double> yaws, rates;
        for (size_t i = 0; i < count; ++i) {
            // Braced lists evaluate from left to right, which keeps the order of the random draws
            // fixed.
            HardpointMount mount { .name = "m", .local_pos = { pick(-8, 8), pick(-8, 8) }, .rest_yaw = pick(-pi, pi) };
            if (random() % 3 == 0) {
                mount.yaw_min = -pi;
                mount.yaw_max = pi;
            } else {
                // The two ranges overlap between -0.5 and 0.5, so reversed limits such as 0.4 and
                // -0.3 occur.
                mount.yaw_min = pick(-pi, 0.5);
                mount.yaw_max = pick(-0.5, pi);
            }
            mounts.push_back(mount);
            yaws.push_back(pick(-pi, pi));
            rates.push_back(pick(-1, 4));
        }
        ShipPose const pose { { pick(-6000, 6000), pick(-6000, 6000) }, pick(-pi, pi) };
        // Now and then a target on a mount: the mount's rest yaw.
        glm::dvec2 const target = count > 0 && random() % 8 == 0
            ? hardpoint_world_position(pose, mounts[0])
            : glm::dvec2 { pick(-6000, 6000), pick(-6000, 6000) };
        double const step = random() % 8 == 0 ? pick(-1, 1) : dt;
        // The expected values are worked out first, because aim_turrets overwrites yaws in place.
        std::vector<double> expected = yaws;
        for (size_t i = 0; i < count; ++i)
            expected[i] = one_turret_step(yaws[i], mounts[i], rates[i], pose, target, step);
        aim_turrets(yaws, mounts, rates, pose, target, step);
        for (size_t i = 0; i < count; ++i)
            ASSERT_TRUE(same_bits(yaws[i], expected[i]))
                << "round " << round << " turret " << i << ": " << yaws[i] << " " << expected[i];
    }
}

// Degrees become radians, but the limits stay relative: yaw_min is -45 degrees and not 90 - 45.
// Turrets start at their rest yaw.
TEST(FlightModel, MountsFromDefinitions)
{
    HullDef hull;
    hull.hardpoints = { { .name = "a", .local_pos = { 2, 1 }, .local_yaw_deg = 90, .yaw_limits_deg = { -45, 45 } } };
    auto const mounts = hull_mounts_from_def(hull);
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].rest_yaw, 90 * degrees_to_radians);
    EXPECT_EQ(mounts[0].yaw_min, -45 * degrees_to_radians);
    EXPECT_EQ(initial_turret_yaws(mounts), std::vector<double> { 90 * degrees_to_radians });
    // A quarter turn takes the local (2, 1) to (-1, 2), and the ship's position adds 10 to x,
    // giving (9, 2).
    ShipPose const pose { { 10, 0 }, pi / 2 };
    glm::dvec2 const world = hardpoint_world_position(pose, mounts[0]);
    EXPECT_NEAR(world.x, 9, 1e-12);
    EXPECT_NEAR(world.y, 2, 1e-12);
}

} // namespace
} // namespace tervanix::sim
