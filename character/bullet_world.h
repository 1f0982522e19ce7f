#pragma once
// The physics library's side of the character collision world, and the two
// queries the controller is built on: a convex sweep that reports the first
// surface met head-on, and the contacts of a shape at rest. Only the
// character library's own sources include this header.

#include "character/collision_world.h"

#include <btBulletCollisionCommon.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tervanix::character {

// One live collider and everything its shape points into.
struct StaticCollider {
    std::unique_ptr<btCollisionObject> object;
    std::unique_ptr<btCollisionShape> shape;
    std::vector<std::unique_ptr<btCollisionShape>> children; // of a compound
    std::vector<btVector3> vertices;                          // of a triangle mesh
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> mesh;
};

struct CharacterCollisionWorld::Impl {
    Impl();
    ~Impl();

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    // Static colliders never pair with each other; the broad phase keeps no
    // pairs, only its trees.
    btNullPairCache pairs;
    btDbvtBroadphase broadphase;
    btCollisionWorld world;
    std::map<StaticColliderId, StaticCollider> colliders;
    StaticColliderId next_id = 1;
    bool dirty = false;
};

struct SweepHit {
    float fraction = 1; // of the motion, where the shapes meet
    btVector3 normal;   // unit, from the surface towards the moving shape
    btVector3 point;    // where they touch, world space
};

// The first surface the shape meets moving by `motion` from `from` whose
// normal opposes the motion; surfaces met edge-on or from behind (the floor
// under a shape moving sideways) do not stop it. Nothing for a zero motion.
std::optional<SweepHit> sweep_convex(const CharacterCollisionWorld::Impl& world, const btConvexShape& shape,
    const btVector3& from, const btVector3& motion);

// The first surface a ray from `from` to `to` meets: where, and its face
// normal (unit).
struct RayHit {
    btVector3 point;
    btVector3 normal;
};
std::optional<RayHit> ray_hit(const CharacterCollisionWorld::Impl& world, const btVector3& from, const btVector3& to);

// The deepest penetration of the shape resting at `at`: the distance (above
// zero) and the unit direction that frees it. Nothing when no contact is
// deeper than `tolerance`.
struct Penetration {
    float depth = 0;
    btVector3 direction;
};
std::optional<Penetration> deepest_penetration(
    CharacterCollisionWorld::Impl& world, btCollisionShape& shape, const btVector3& at, float tolerance);

} // namespace tervanix::character
