#pragma once
// The capsule move under the character step: from a start and a wanted
// translation to the translation made, sliding along what it meets, stepping
// up low obstacles, refusing slopes that are too steep and keeping to the
// ground when walking down. Built on the collision world's convex sweeps and
// contact tests; everything is single precision, as the library is.

#include "character/bullet_world.h"

#include <cstdint>

namespace tervanix::character {

struct CapsuleMoveSettings {
    float radius = 0;
    float height = 0;          // total, at least twice the radius
    float skin_width = 0;      // gap kept from every surface
    float max_step_height = 0; // 0: no stepping up
    float min_step_width = 0;  // free room needed beyond a step
    float max_slope_angle = 0; // radians; steeper ground is a wall and slides
    float ground_snap = 0;     // how far down a walking character is kept on the ground
};

struct CapsuleMove {
    btVector3 translation; // made
    bool grounded = false; // ends standing on walkable ground
    uint32_t collisions = 0;
};

// `center` is the capsule's centre. `was_grounded` allows stepping up and
// snapping down; a move with an upward part never snaps.
CapsuleMove move_capsule(CharacterCollisionWorld::Impl& world, const CapsuleMoveSettings& settings,
    const btVector3& center, const btVector3& wanted, bool was_grounded);

} // namespace tervanix::character
