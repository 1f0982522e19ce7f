#pragma once
// The static geometry a character walks in: floors, walls, props, doors and
// parked ships of one character world visit, held as fixed colliders of the
// physics library and queried by the character controller. Every collider
// gets an id so that doors and parked ships can be taken out or replaced.
//
//   CharacterCollisionWorld world = new_physics_world();
//   auto floor = add_box_collider(world, { 0, 0, -0.5 }, { 20, 20, 0.5 });
//   if (!floor) log(collider_error_text(floor.error()));
//   refresh_collision_world(world); // before querying after changes
//
// Units are metres, z up. Inputs are f64 and stored as the nearest f32. Every
// input is checked before the library sees it, so a bad collider is refused
// with its reason and leaves the world as it was.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::character {

// Handed out from 1 in strictly increasing order, never reused.
using StaticColliderId = uint64_t;

using Point3 = std::array<double, 3>;
using TriangleIndices = std::array<uint32_t, 3>;

// Every component of every input vector must lie within this magnitude
// (the value itself is accepted).
inline constexpr double COLLISION_WORLD_BOUND = 100000.0;

namespace collider_error {

struct NonFinite { // "vertex", "convex point", "center", "half_extents" or "rotation"
    std::string_view name;
    bool operator==(const NonFinite&) const = default;
};
struct OutsideBounds {
    std::string_view name;
    bool operator==(const OutsideBounds&) const = default;
};
struct NonPositiveHalfExtents {
    bool operator==(const NonPositiveHalfExtents&) const = default;
};
struct EmptyTriangleMesh {
    bool operator==(const EmptyTriangleMesh&) const = default;
};
struct TriangleIndexOutOfRange {
    uint32_t index = 0;
    size_t vertex_count = 0;
    bool operator==(const TriangleIndexOutOfRange&) const = default;
};
struct InvalidTriangleMesh {
    std::string reason;
    bool operator==(const InvalidTriangleMesh&) const = default;
};
struct TooFewHullPoints { // fewer than four points, or all of them in one plane
    bool operator==(const TooFewHullPoints&) const = default;
};
struct EmptyCompound {
    bool operator==(const EmptyCompound&) const = default;
};

} // namespace collider_error

using ColliderError = std::variant<collider_error::NonFinite, collider_error::OutsideBounds,
    collider_error::NonPositiveHalfExtents, collider_error::EmptyTriangleMesh,
    collider_error::TriangleIndexOutOfRange, collider_error::InvalidTriangleMesh, collider_error::TooFewHullPoints,
    collider_error::EmptyCompound>;

// "vertex lies outside the local collision-world bounds", "triangle index 3 is
// outside 3 vertices", ...
std::string collider_error_text(const ColliderError& error);

// A box centred at `center`, turned about its centre by the rotation vector
// `rotation` (axis = its direction, angle = its length in radians).
struct OrientedBox {
    Point3 center {};
    Point3 half_extents {};
    Point3 rotation {};
    bool operator==(const OrientedBox&) const = default;
};

struct ConvexHullPoints {
    std::vector<Point3> points;
    bool operator==(const ConvexHullPoints&) const = default;
};

// One piece of a compound collider, placed in world space.
using CompoundPart = std::variant<OrientedBox, ConvexHullPoints>;

// Owns the library's collision world; movable, not copyable. Built on one
// thread and handed to another is fine; it has one owner at a time.
class CharacterCollisionWorld {
public:
    CharacterCollisionWorld();
    ~CharacterCollisionWorld();
    CharacterCollisionWorld(CharacterCollisionWorld&&) noexcept;
    CharacterCollisionWorld& operator=(CharacterCollisionWorld&&) noexcept;

    // The library side, for the controller's queries (character/bullet_world.h).
    struct Impl;
    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Empty: no colliders, the next id 1, not dirty.
CharacterCollisionWorld new_physics_world();

// A fixed triangle mesh. Refused: no vertices or no triangles; a vertex not
// finite or out of bounds (the first in order); an index not below the vertex
// count (the first in order); a mesh without any triangle of non-zero area,
// or with more than 2^21 of them (the most the library's mesh tree can number).
// Triangles of zero area are left out of the built mesh.
std::expected<StaticColliderId, ColliderError> add_triangle_mesh_collider(
    CharacterCollisionWorld& world, std::span<const Point3> vertices, std::span<const TriangleIndices> triangles);

// The convex hull of the points. Refused below four points, for a point not
// finite or out of bounds, and when the points span no volume.
std::expected<StaticColliderId, ColliderError> add_convex_hull_collider(
    CharacterCollisionWorld& world, std::span<const Point3> points);

// Checks centre, then half extents, then rotation (each finite before in
// bounds), then that every half extent is above zero.
std::expected<StaticColliderId, ColliderError> add_cuboid_collider(
    CharacterCollisionWorld& world, const Point3& center, const Point3& half_extents, const Point3& rotation);

// add_cuboid_collider without rotation.
std::expected<StaticColliderId, ColliderError> add_box_collider(
    CharacterCollisionWorld& world, const Point3& center, const Point3& half_extents);

// One collider made of several boxes and hulls, removed together by its id.
// Each part is checked as its own addition would be, in list order.
std::expected<StaticColliderId, ColliderError> add_compound_collider(
    CharacterCollisionWorld& world, std::span<const CompoundPart> parts);

// True when the id was live and its collider is gone; false (nothing changes)
// for an id that is not live.
bool remove_static_collider(CharacterCollisionWorld& world, StaticColliderId id);

// Brings the library's acceleration structures up to date after additions
// and removals; does nothing when nothing changed since the last refresh.
void refresh_collision_world(CharacterCollisionWorld& world);

bool collision_world_dirty(const CharacterCollisionWorld& world);
size_t static_collider_count(const CharacterCollisionWorld& world);

// Whether a Z-up capsule standing with its bottom at `feet` (total height
// `height`, radius `radius`, metres) overlaps any collider. Values not finite
// or out of bounds, or a capsule with height below twice its radius, count as
// overlapping. Refreshes a dirty world first.
bool capsule_overlaps_world(CharacterCollisionWorld& world, const Point3& feet, double radius, double height);

} // namespace tervanix::character
