#pragma once
// Small worlds and a plain character for the step's tests and its benchmark:
// a flat floor, and a walled room with pillars, a crate, a ramp and a stair.

#include "character/character_controller.h"

#include <cassert>
#include <vector>

namespace tervanix::character::fixtures {

inline net::CharacterControllerConfig test_config()
{
    net::CharacterControllerConfig c;
    c.radius = 0.3f;
    c.standing_height = 1.8f;
    c.crouched_height = 1.2f;
    c.skin_width = 0.02f;
    c.max_step_height = 0.35f;
    c.min_step_width = 0.1f;
    c.max_slope_angle = 0.7853982f; // 45 degrees
    c.ground_snap = 0.3f;
    c.walk_speed = 2.0f;
    c.jog_speed = 4.0f;
    c.sprint_speed = 6.5f;
    c.crouch_speed = 1.5f;
    c.ground_acceleration = 30.0f;
    c.air_acceleration = 5.0f;
    c.braking = 20.0f;
    c.gravity = -18.0f;
    c.jump_speed = 5.5f;
    c.terminal_velocity = 30.0f;
    return c;
}

inline CharacterController test_controller()
{
    auto controller = new_character_controller(test_config());
    assert(controller.has_value());
    return *controller;
}

// The floor's top is z = 0.
inline void add_floor(CharacterCollisionWorld& world, double half_size = 50)
{
    auto floor = add_box_collider(world, { 0, 0, -0.5 }, { half_size, half_size, 0.5 });
    assert(floor.has_value());
}

inline CharacterCollisionWorld flat_world()
{
    CharacterCollisionWorld world = new_physics_world();
    add_floor(world);
    return world;
}

// A 24 m square room, walls 4 m high: two pillars, a crate, a ramp of about
// 20 degrees up to a platform, and a three-step stair, all on a mesh floor.
inline CharacterCollisionWorld fixture_room()
{
    CharacterCollisionWorld world = new_physics_world();
    std::vector<Point3> const floor { { -12, -12, 0 }, { 12, -12, 0 }, { 12, 12, 0 }, { -12, 12, 0 } };
    std::vector<TriangleIndices> const quads { { 0, 1, 2 }, { 0, 2, 3 } };
    bool ok = add_triangle_mesh_collider(world, floor, quads).has_value();
    for (double sign : { -1.0, 1.0 }) {
        ok = ok && add_box_collider(world, { sign * 12.25, 0, 2 }, { 0.25, 12.5, 2 }).has_value();
        ok = ok && add_box_collider(world, { 0, sign * 12.25, 2 }, { 12.5, 0.25, 2 }).has_value();
        ok = ok && add_box_collider(world, { sign * 4, 4, 2 }, { 0.4, 0.4, 2 }).has_value();
    }
    ok = ok && add_cuboid_collider(world, { -5, -5, 0.5 }, { 1, 0.6, 0.5 }, { 0, 0, 0.6 }).has_value();
    std::vector<Point3> const ramp { { 2, -8, 0 }, { 7, -8, 0 }, { 2, -6, 0 }, { 7, -6, 0 }, { 7, -8, 1.8 },
        { 7, -6, 1.8 } };
    ok = ok && add_convex_hull_collider(world, ramp).has_value();
    ok = ok && add_box_collider(world, { 8.5, -7, 0.9 }, { 1.5, 1, 0.9 }).has_value();
    for (int step = 0; step < 3; ++step) {
        double const top = 0.2 * (step + 1);
        ok = ok && add_box_collider(world, { -8 + 0.5 * step, 8, top / 2 }, { 0.25, 1, top / 2 }).has_value();
    }
    assert(ok);
    (void)ok;
    refresh_collision_world(world);
    return world;
}

// A living pilot standing at rest on the floor (z = 0) with a basic rifle
// holstered, 30 rounds loaded of 30 and 60 in reserve.
inline CharacterState standing_character(double x = 0, double y = 0)
{
    CharacterState s;
    s.position = { x, y, 0.0 };
    s.combat.counters = { 100, 30, 60 };
    s.weapon_profile = { 0x95, 0 };
    s.flags[GROUNDED_FLAG] = true;
    s.tick = 1000;
    return s;
}

} // namespace tervanix::character::fixtures
