// The in-world view geometry: rotations from a heading and two tilts, turret
// transforms and the projection of world points to the screen.

#include "client/play/view_geometry.h"

#include <gtest/gtest.h>

namespace tervanix::client::play {
namespace {

// Pins the in-world view geometry to plain numbers: the columns of a rotation for one angle at a
// time, where a turret's base and barrel end up, and where a world point lands on the screen. Each
// test builds its own inputs, so no shared state or order links them.
TEST(RotationFromEuler, SingleAnglesRotateAboutTheirAxes)
{
    struct Case {
        double heading, a, b;
        int column;
        glm::vec3 expected;
    };
    // cos 0.3 is 0.9553 and sin 0.3 is 0.2955. Heading turns x towards y and b turns x towards z,
    // so both show in column 0; a leaves x alone and turns y towards z, so its row reads column 1.
    Case const cases[] = {
        { 0, 0, 0, 0, { 1, 0, 0 } },
        { 0.3, 0, 0, 0, { 0.9553f, 0.2955f, 0 } },
        { 0, 0.3, 0, 1, { 0, 0.9553f, 0.2955f } },
        { 0, 0, 0.3, 0, { 0.9553f, 0, 0.2955f } },
    };
    for (auto const& c : cases) {
        glm::mat4 const m = rotation_from_euler({ 1, 2, 3 }, c.heading, c.a, c.b);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(m[c.column][i], c.expected[i], 1e-4) << c.heading << " " << c.a << " " << c.b;
        EXPECT_EQ(glm::vec3(m[3]), glm::vec3(1, 2, 3));
    }
}

TEST(ComposeTurretTransforms, BaseAtTheMountAndBarrelAtThePivot)
{
    sim::HardpointMount mount;
    mount.local_pos = { 4, -1 };
    // The pivot one unit up becomes two at scale 2, on top of the height 0.5: the barrel stands at
    // 2.5.
    auto const [base, barrel] = compose_turret_transforms(glm::mat4(1.0f), mount, 0.5, 2.0, 0.0, { 0, 0, 1 }, 0.0);
    EXPECT_EQ(glm::vec3(base[3]), glm::vec3(4, -1, 0.5));
    EXPECT_FLOAT_EQ(base[0][0], 2.0f);
    EXPECT_EQ(glm::vec3(barrel[3]), glm::vec3(4, -1, 2.5)) << "the pivot is scaled with the turret";
}

TEST(ProjectToScreen, CentreAndBehind)
{
    engine::OrbitCamera camera;
    camera.target_x = 50;
    camera.target_y = -20;
    camera.distance = 200;
    camera.aspect = 16.0 / 9.0;
    auto const centre = project_to_screen(camera, 50, -20, 1600, 900);
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x, 800, 0.5);
    EXPECT_NEAR(centre->y, 450, 0.5);

    glm::dvec3 const eye = engine::orbit_eye_position(camera);
    // A point far behind the eye, on the plane.
    glm::dvec2 const behind = glm::dvec2(eye) + (glm::dvec2(eye) - glm::dvec2(50, -20)) * 50.0;
    EXPECT_FALSE(project_to_screen(camera, behind.x, behind.y, 1600, 900));
}

} // namespace
} // namespace tervanix::client::play
