// Cameras: matrices, screen rays and the orbit and follow views' edge values.

#include "engine/camera.h"
#include "tests/support/non_finite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tervanix::engine {
namespace {


// Checks camera results against numbers worked out by hand, from projection and pixel rays to
// plane hits and the orbit and follow views. The plain-camera tests share this view from z = 10
// down to the origin, with aspect 1, a field of view of 1 radian and near distance 0.5. The orbit
// and follow tests start from default-constructed cameras, so changing those defaults changes
// their expected values. Bad input must give an empty result or leave the stored state as it was.
Camera axis_camera() { return camera_look_at({ 0, 0, 10 }, { 0, 0, 0 }, { 0, 1, 0 }, 1.0, 1.0, 0.5); }

TEST(Camera, ReversedInfiniteDepth)
{
    auto view_proj = camera_view_proj(axis_camera());
    auto depth = [&](float distance) {
        // The matrix works relative to the eye, so the point is given without the eye's z = 10.
        // Depth is near / distance: 0.5 / 0.5 = 1 at the near plane, 0.5 / 5 = 0.1, and towards 0
        // far away.
        glm::vec4 clip = view_proj * glm::vec4(0, 0, -distance, 1);
        return clip.z / clip.w;
    };
    EXPECT_NEAR(depth(0.5f), 1.0f, 1e-6);
    EXPECT_NEAR(depth(5.0f), 0.1f, 1e-6);
    EXPECT_LT(depth(1e6f), 1e-5f);
    auto ray = camera_screen_ray(axis_camera(), 50, 50, 100, 100);
    ASSERT_TRUE(ray);
    EXPECT_NEAR(ray->direction.z, -1.0, 1e-9);
    EXPECT_EQ(ray->origin, glm::dvec3(0, 0, 10));
}

TEST(Camera, ScreenRayRefusesInvalidInput)
{
    struct Case {
        char const* name;
        Camera camera;
        double x, y, width, height;
    };
    // Changes a copy of the valid camera, so a refusal can only come from the one value the case
    // spoils.
    auto with = [](auto change) {
        Camera camera = axis_camera();
        change(camera);
        return camera;
    };
    Case const cases[] = {
        { "zero width", axis_camera(), 1, 1, 0, 100 },
        { "zero height", axis_camera(), 1, 1, 100, 0 },
        { "NaN x", axis_camera(), tervanix::test::nan_d, 1, 100, 100 },
        { "infinite height", axis_camera(), 1, 1, 100, tervanix::test::inf_d },
        { "zero aspect", with([](Camera& c) { c.aspect = 0; }), 1, 1, 100, 100 },
        { "fov pi", with([](Camera& c) { c.projection = Perspective { 3.141592653589793, 0.5 }; }), 1, 1, 100, 100 },
        { "near 0", with([](Camera& c) { c.projection = Perspective { 1.0, 0.0 }; }), 1, 1, 100, 100 },
        { "ortho far <= near", with([](Camera& c) { c.projection = Orthographic { 10, 5, 5 }; }), 1, 1, 100, 100 },
        { "forward parallel to up", with([](Camera& c) { c.up = c.forward; }), 1, 1, 100, 100 },
        { "NaN eye", with([](Camera& c) { c.eye.x = tervanix::test::nan_d; }), 1, 1, 100, 100 },
    };
    for (auto const& c : cases)
        EXPECT_FALSE(camera_screen_ray(c.camera, c.x, c.y, c.width, c.height)) << c.name;
}

TEST(Camera, PlaneHits)
{
    // Looking straight down from z = 10: the centre ray hits z = 0 at the origin.
    auto hit = ray_plane_hit(axis_camera(), 50, 50, 100, 100, 0.0);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->x, 0, 1e-9);
    EXPECT_NEAR(hit->z, 0, 1e-9);
    // A plane behind the origin is no hit; t exactly 0 counts.
    EXPECT_FALSE(ray_plane_hit(axis_camera(), 50, 50, 100, 100, 20.0));
    // The ray starts at z = 10 and points down: plane 20 would need t = -10, plane 10 is met at t
    // = 0.
    auto at_origin = ray_plane_hit(axis_camera(), 50, 50, 100, 100, 10.0);
    ASSERT_TRUE(at_origin);
    EXPECT_NEAR(at_origin->z, 10.0, 1e-9);
    EXPECT_FALSE(ray_plane_hit(axis_camera(), 50, 50, 100, 100, tervanix::test::nan_d));
    // A horizontal view never meets a horizontal plane.
    auto level = camera_look_at({ 0, 0, 10 }, { 0, 10, 10 }, { 0, 0, 1 }, 1.0, 1.0, 0.5);
    EXPECT_FALSE(ray_plane_hit(level, 50, 50, 100, 100, 0.0));
}

TEST(OrbitCamera, EyeAndGroundPoint)
{
    OrbitCamera orbit;
    auto eye = orbit_eye_position(orbit);
    // Distance 100 at pitch 60 degrees puts the eye at y = -100 cos 60 = -50 and z = 100 sin 60 =
    // 86.6.
    EXPECT_NEAR(eye.x, 0, 1e-9);
    EXPECT_NEAR(eye.y, -50, 1e-9);
    EXPECT_NEAR(eye.z, 86.60254037844386, 1e-9);
    auto ground = orbit_screen_ray(orbit, 400, 300, 800, 600);
    ASSERT_TRUE(ground);
    EXPECT_NEAR(ground->x, 0, 1e-6);
    EXPECT_NEAR(ground->y, 0, 1e-6);
    glm::vec3 relative = orbit_relative_point(orbit, 0, 0);
    EXPECT_NEAR(relative.z, -86.60254f, 1e-4);
    // Relative positions are the world position minus the eye, so the eye itself maps to exactly
    // zero.
    EXPECT_EQ(orbit_relative_position(orbit, eye), glm::vec3(0.0f));
    EXPECT_EQ(orbit_relative_position(orbit, eye + glm::dvec3(1e9, 0, 0)), glm::vec3(1e9f, 0, 0));
}

TEST(OrbitCamera, ZoomAndPitchLimits)
{
    struct Zoom {
        double distance;
        double steps;
        double expected;
    };
    // A step in divides the distance by 1.15, and the result is held to 30..900 even for zero
    // steps. Infinite steps are ignored, while a huge finite count goes to a limit.
    Zoom const zooms[] = {
        { 100, 0, 100 }, { 1000, 0, 900 }, { 10, 0, 30 }, { 100, 1e6, 30 }, { 100, -1e6, 900 },
        { 100, 1, 100 / 1.15 }, { 100, tervanix::test::nan_d, 100 }, { 100, tervanix::test::inf_d, 100 }, { 100, -tervanix::test::inf_d, 100 },
    };
    for (auto const& z : zooms) {
        OrbitCamera orbit;
        orbit.distance = z.distance;
        EXPECT_NEAR(zoom_orbit_camera(orbit, z.steps), z.expected, 1e-9) << z.distance << " " << z.steps;
        EXPECT_NEAR(orbit.distance, z.expected, 1e-9);
    }
    struct Pitch {
        double degrees;
        double goal;
    };
    // The goal is held to 30..85 degrees, and non-finite input keeps the old goal of 60. Only the
    // goal moves here; the current pitch stays at 60.
    Pitch const pitches[] = { { 90, 85 }, { 10, 30 }, { 45, 45 }, { tervanix::test::nan_d, 60 }, { -tervanix::test::inf_d, 60 } };
    for (auto const& p : pitches) {
        OrbitCamera orbit;
        set_orbit_pitch(orbit, p.degrees);
        EXPECT_EQ(orbit.pitch_goal, p.goal) << p.degrees;
        EXPECT_EQ(orbit.pitch, 60.0);
    }
}

TEST(FollowCamera, DiagonalViewZoomAndAspect)
{
    FollowCamera follow;
    auto camera = default_camera_looking_at(follow);
    // Equal x and y make the view diagonal: 49.14 along the ground and 34.41 up is 60 units from
    // the origin.
    EXPECT_NEAR(camera.eye.x, -34.75, 0.01);
    EXPECT_NEAR(camera.eye.y, -34.75, 0.01);
    EXPECT_NEAR(camera.eye.z, 34.41, 0.01);
    ASSERT_TRUE(camera_screen_ray(camera, 10, 10, 100, 100));

    // Positive steps shrink the view height, down to 10; negative ones grow it, up to 80.
    zoom_follow_camera(follow, 100);
    EXPECT_EQ(follow.view_height, 10);
    zoom_follow_camera(follow, tervanix::test::nan_d);
    EXPECT_EQ(follow.view_height, 10);
    zoom_follow_camera(follow, -100);
    EXPECT_EQ(follow.view_height, 80);

    double aspect = 0;
    EXPECT_EQ(aspect_ratio(aspect, 0, 0), 1.0);
    // A zero height counts as 1, giving 1600 / 1, and the result is also stored through the first
    // argument.
    EXPECT_EQ(aspect_ratio(aspect, 1600, 0), 1600.0);
    EXPECT_EQ(aspect, 1600.0);
    EXPECT_NEAR(default_camera_yaw(), 0.7853981633974483, 1e-15);
}

} // namespace
} // namespace tervanix::engine
