#pragma once
// Whether the on-foot view sees a point of a character world: the client's
// follow camera looks down from a fixed diagonal, so a wall or a piece of
// furniture between the point and the camera hides it.
//
//   EXPECT_TRUE(seen_by_the_on_foot_view(world, { crate.x, crate.y, crate.z }));

#include "character/collision_world.h"
#include "engine/camera.h"

#include <glm/vec3.hpp>

namespace tervanix::client {

// True when the line from `point` back towards the camera, 40 m of it
// (metres, z up), meets no collider of `world`: small balls 5 cm apart, each
// 4 cm across, are tested along it.
inline bool seen_by_the_on_foot_view(character::CharacterCollisionWorld& world, glm::dvec3 point)
{
    engine::FollowCamera follow;
    follow.target = point;
    glm::dvec3 const towards_the_camera = -engine::default_camera_looking_at(follow).forward;
    constexpr double ball = 0.02;
    for (double along = 0.05; along < 40; along += 0.05) {
        glm::dvec3 const at = point + towards_the_camera * along;
        if (character::capsule_overlaps_world(world, { at.x, at.y, at.z - ball }, ball, 2 * ball))
            return false;
    }
    return true;
}

} // namespace tervanix::client
