// Weapon mounts on a posed skeleton: anchor order and fallbacks, a socket on
// a bone the skeleton lacks, the held and stowed choice and the three-tick
// blend around the equip and holster switch ticks.

#include "client/ground/character_weapon.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>

namespace tervanix::client {
namespace {

// root -> pelvis (1 m up) -> hand (0.5 m along +x); a socket "grip" on the
// hand 0.1 m along +y.
SkeletonData test_skeleton()
{
    SkeletonData skeleton;
    skeleton.id = "test";
    skeleton.bones.push_back({ "root", std::nullopt, {}, identity_mat4 });
    skeleton.bones.push_back({ "pelvis", uint16_t(0), { { 0, 0, 1 }, { 0, 0, 0, 1 }, { 1, 1, 1 } }, identity_mat4 });
    skeleton.bones.push_back({ "hand", uint16_t(1), { { 0.5f, 0, 0 }, { 0, 0, 0, 1 }, { 1, 1, 1 } }, identity_mat4 });
    skeleton.sockets.push_back({ "grip", 2, { { 0, 0.1f, 0 }, { 0, 0, 0, 1 }, { 1, 1, 1 } } });
    return skeleton;
}

CharacterWeaponMount mount(std::vector<std::string> anchors, Vec3 translation = { 0, 0, 0.01f })
{
    return { std::move(anchors), { translation, { 0, 0, 0, 1 }, { 1, 1, 1 } } };
}

glm::vec3 origin_of(const glm::mat4& m) { return glm::vec3(m[3]); }

TEST(WeaponMount, AnchorsResolveInOrderWithSocketsBeforeBones)
{
    SkeletonData const skeleton = test_skeleton();
    engine::Pose const pose = engine::rest_pose(skeleton);
    struct Case {
        std::string what;
        std::vector<std::string> anchors;
        std::optional<glm::vec3> origin;
    };
    Case const cases[] = {
        { "socket", { "grip" }, glm::vec3(0.5f, 0.1f, 1.01f) },
        { "bone", { "hand" }, glm::vec3(0.5f, 0.0f, 1.01f) },
        { "unknown first, bone next", { "weapon_r", "pelvis" }, glm::vec3(0.0f, 0.0f, 1.01f) },
        { "unknown first, socket next", { "nothing", "grip", "hand" }, glm::vec3(0.5f, 0.1f, 1.01f) },
        { "none resolves", { "nothing", "weapon_r" }, std::nullopt },
    };
    for (const Case& c : cases) {
        auto placed = weapon_mount_matrix(mount(c.anchors), skeleton, pose);
        ASSERT_EQ(placed.has_value(), c.origin.has_value()) << c.what;
        if (placed) {
            glm::vec3 const at = origin_of(*placed);
            EXPECT_NEAR(at.x, c.origin->x, 1e-5) << c.what;
            EXPECT_NEAR(at.y, c.origin->y, 1e-5) << c.what;
            EXPECT_NEAR(at.z, c.origin->z, 1e-5) << c.what;
        }
    }
}

TEST(WeaponMount, SocketOnABoneOutsideTheSkeletonMakesTheMountUnresolvable)
{
    SkeletonData skeleton = test_skeleton();
    skeleton.sockets.push_back({ "broken", 7, {} });
    engine::Pose const pose = engine::rest_pose(skeleton);
    // A later anchor would resolve; the broken socket is never read past.
    EXPECT_FALSE(weapon_mount_matrix(mount({ "broken", "hand" }), skeleton, pose));
    // An anchor before it still wins.
    EXPECT_TRUE(weapon_mount_matrix(mount({ "hand", "broken" }), skeleton, pose));
    // A pose that does not fit the skeleton places nothing.
    EXPECT_FALSE(weapon_mount_matrix(mount({ "hand" }), skeleton, engine::Pose(2)));
}

TEST(WeaponMount, MountTransformFollowsTheAnchorsRotation)
{
    SkeletonData const skeleton = test_skeleton();
    engine::Pose pose = engine::rest_pose(skeleton);
    // The pelvis turned a quarter about z: the hand and its socket swing round.
    glm::quat const quarter = glm::angleAxis(1.5707964f, glm::vec3(0, 0, 1));
    pose[1].rotation = { quarter.x, quarter.y, quarter.z, quarter.w };
    auto placed = weapon_mount_matrix(mount({ "grip" }, { 0.2f, 0, 0 }), skeleton, pose);
    ASSERT_TRUE(placed);
    glm::vec3 const at = origin_of(*placed);
    EXPECT_NEAR(at.x, -0.1f, 1e-5);
    EXPECT_NEAR(at.y, 0.7f, 1e-5);
    EXPECT_NEAR(at.z, 1.0f, 1e-5);
}

character::CharacterState acting(net::CharacterActionKind action, uint64_t elapsed, bool held_flag)
{
    character::CharacterState state;
    state.action = action;
    state.action_start_tick = 100;
    state.tick = 100 + elapsed;
    state.weapon_held = held_flag;
    state.flags[character::WEAPON_HELD_FLAG] = held_flag;
    return state;
}

TEST(WeaponMount, BlendWeightsAroundTheSwitchTicks)
{
    using net::CharacterActionKind;
    struct Case {
        CharacterActionKind action;
        uint64_t elapsed;
        std::optional<float> held_weight;
    };
    Case const cases[] = {
        { CharacterActionKind::Equip, 15, std::nullopt },
        { CharacterActionKind::Equip, 16, 0.15625f },
        { CharacterActionKind::Equip, 17, 0.5f },
        { CharacterActionKind::Equip, 18, 0.84375f },
        { CharacterActionKind::Equip, 19, std::nullopt },
        { CharacterActionKind::Holster, 37, std::nullopt },
        { CharacterActionKind::Holster, 38, 0.84375f },
        { CharacterActionKind::Holster, 39, 0.5f },
        { CharacterActionKind::Holster, 40, 0.15625f },
        { CharacterActionKind::Holster, 41, std::nullopt },
        { CharacterActionKind::Reload, 17, std::nullopt },
    };
    for (const Case& c : cases) {
        auto weight = mount_blend_weight(acting(c.action, c.elapsed, c.action == CharacterActionKind::Holster));
        ASSERT_EQ(weight.has_value(), c.held_weight.has_value()) << c.elapsed;
        if (weight) {
            EXPECT_FLOAT_EQ(*weight, *c.held_weight) << c.elapsed;
        }
    }
    // An action stamped after the state's tick blends nothing.
    character::CharacterState early = acting(CharacterActionKind::Equip, 0, false);
    early.tick = 90;
    EXPECT_FALSE(mount_blend_weight(early));
}

TEST(WeaponMount, HeldOrStowedOutsideTheBlendAndBlendedWithin)
{
    SkeletonData const skeleton = test_skeleton();
    engine::Pose const pose = engine::rest_pose(skeleton);
    CharacterWeaponVisual visual;
    visual.prefab = "rifle";
    visual.held = mount({ "hand" });
    visual.stowed = mount({ "pelvis" });
    using net::CharacterActionKind;
    // Outside the window the weapon sits wholly on one mount: the stowed one
    // at 15 ticks into an equip, the held one at 19.
    EXPECT_NEAR(origin_of(*held_weapon_matrix(visual, skeleton, pose, acting(CharacterActionKind::Equip, 15, false))).x, 0.0f, 1e-6);
    EXPECT_NEAR(origin_of(*held_weapon_matrix(visual, skeleton, pose, acting(CharacterActionKind::Equip, 19, false))).x, 0.5f, 1e-6);
    EXPECT_NEAR(origin_of(*held_weapon_matrix(visual, skeleton, pose, acting(CharacterActionKind::Equip, 16, false))).x, 0.078125f, 1e-6);
    EXPECT_NEAR(origin_of(*held_weapon_matrix(visual, skeleton, pose, acting(CharacterActionKind::Holster, 38, true))).x, 0.421875f, 1e-6);
    // Within the window both mounts must resolve.
    CharacterWeaponVisual broken = visual;
    broken.stowed = mount({ "nothing" });
    EXPECT_FALSE(held_weapon_matrix(broken, skeleton, pose, acting(CharacterActionKind::Equip, 17, false)));
    EXPECT_TRUE(held_weapon_matrix(broken, skeleton, pose, acting(CharacterActionKind::Equip, 19, false)));
}

TEST(WeaponMount, BlendTakesTheShorterArcAcrossHemispheres)
{
    glm::quat const a = glm::angleAxis(0.2f, glm::vec3(0, 0, 1));
    glm::quat const b = -glm::angleAxis(0.6f, glm::vec3(0, 0, 1)); // the same turn, other hemisphere
    glm::quat const half = slerp_shorter(a, b, 0.5f);
    glm::quat const expected = glm::angleAxis(0.4f, glm::vec3(0, 0, 1));
    EXPECT_NEAR(std::fabs(glm::dot(half, expected)), 1.0f, 1e-6);
    glm::mat4 const from = glm::mat4_cast(a);
    glm::mat4 to = glm::mat4_cast(b);
    to[3] = glm::vec4(2, 0, 0, 1);
    glm::mat4 const blended = blend_affine(from, to, 0.5f);
    glm::vec3 const x(blended[0]);
    EXPECT_NEAR(std::atan2(x.y, x.x), 0.4f, 1e-5);
    EXPECT_NEAR(blended[3].x, 1.0f, 1e-6);
    // Nearly parallel rotations blend linearly and stay unit length.
    glm::quat const close = slerp_shorter(a, glm::angleAxis(0.2f + 1e-6f, glm::vec3(0, 0, 1)), 0.5f);
    EXPECT_NEAR(glm::length(close), 1.0f, 1e-6);
}

} // namespace
} // namespace tervanix::client
