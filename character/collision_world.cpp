/*
 * Builds a Bullet collision world out of fixed colliders and answers sweeps, rays and overlap
 * tests against it. Each addition checks its f64 input, converts it to f32, builds a shape and
 * hands it to insert_collider, so a refused input returns before the world is touched. The map of
 * colliders owns the shapes, objects and mesh arrays that Bullet refers to by raw pointer, so an
 * entry must leave the Bullet world before it is destroyed. Additions and removals set a dirty
 * flag that refresh_collision_world clears. The sweep and ray queries do not refresh, so their
 * caller has to do it first.
 */
#include "character/collision_world.h"

#include "character/bullet_world.h"

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tervanix::character {

namespace ce = collider_error;

namespace {

using Checked = std::expected<btVector3, ColliderError>;

// The library's compressed mesh tree numbers triangles in 21 bits.
constexpr size_t MAX_MESH_TRIANGLES = size_t(1) << 21;

// Finite first, then within the bounds; the f32 nearest to each component.
Checked check_point(const Point3& p, std::string_view name)
{
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        return std::unexpected(ce::NonFinite { name });
    // Runs after the finite check, so the comparison never sees a NaN, which would compare false
    // and slip through.
    if (std::max({ std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2]) }) > COLLISION_WORLD_BOUND)
        return std::unexpected(ce::OutsideBounds { name });
    // Rounding is coarse far from the origin: near 100000 m neighbouring f32 values lie 1/128 m,
    // about 8 mm, apart.
    return btVector3(float(p[0]), float(p[1]), float(p[2]));
}

// Stops at the first bad point in list order; on success the result has the same length and order
// as the input, so triangle indices stay valid for it.
std::expected<std::vector<btVector3>, ColliderError> check_points(std::span<const Point3> points, std::string_view name)
{
    std::vector<btVector3> out;
    out.reserve(points.size());
    for (Point3 const& p : points) {
        auto checked = check_point(p, name);
        if (!checked)
            return std::unexpected(checked.error());
        out.push_back(*checked);
    }
    return out;
}

// A box of checked half extents placed by a checked centre and rotation.
struct PlacedBox {
    btVector3 half_extents;
    btTransform pose;
};

std::expected<PlacedBox, ColliderError> check_box(const OrientedBox& box)
{
    auto center = check_point(box.center, "center");
    if (!center)
        return std::unexpected(center.error());
    auto half = check_point(box.half_extents, "half_extents");
    if (!half)
        return std::unexpected(half.error());
    auto rotation = check_point(box.rotation, "rotation");
    if (!rotation)
        return std::unexpected(rotation.error());
    // Tests the converted f32 values, so a tiny positive f64 such as 1e-50, which rounds to 0, is
    // refused too.
    if (!(half->x() > 0 && half->y() > 0 && half->z() > 0))
        return std::unexpected(ce::NonPositiveHalfExtents {});
    btQuaternion turn = btQuaternion::getIdentity();
    // The vector's length is the angle and its direction the axis: { 0, 0, 1.5708 } is a quarter
    // turn about z. A zero vector has no direction, and dividing by its length would give NaN, so
    // it keeps the identity.
    float const angle = rotation->length();
    if (angle > 0)
        turn = btQuaternion(*rotation / angle, angle);
    return PlacedBox { *half, btTransform(turn, *center) };
}

// The hull's corner points, or TooFewHullPoints when the points span no
// volume (all in one plane, on one line or at one place). The flatness test
// is relative to the points' own spread, so it holds at every scale.
std::expected<std::vector<btVector3>, ColliderError> hull_corners(std::span<const Point3> points)
{
    if (points.size() < 4)
        return std::unexpected(ce::TooFewHullPoints {});
    auto checked = check_points(points, "convex point");
    if (!checked)
        return std::unexpected(checked.error());
    std::vector<btVector3> const& p = *checked;
    // The farthest point from the first, the farthest from that line, the
    // farthest from that plane: a tetrahedron of real volume, or none.
    auto farthest = [&](auto&& distance) {
        size_t best = 0;
        // Starts below every real distance, so even a point at distance 0 is picked. The strict
        // comparison lets the earliest of equally far points win.
        float best_distance = -1;
        for (size_t i = 0; i < p.size(); ++i) {
            float const d = distance(p[i]);
            if (d > best_distance) {
                best_distance = d;
                best = i;
            }
        }
        return std::pair { best, best_distance };
    };
    // Worked example, the corners of a 1 m cube starting at the origin: the farthest is (1, 1, 1)
    // with spread 1.732, the tolerance becomes about 0.000017, the greatest distance from that
    // diagonal is 0.816 and from the resulting plane 0.707, so the cube passes.
    auto const [b, spread] = farthest([&](const btVector3& q) { return (q - p[0]).length(); });
    // Zero spread means that all points coincide; returning here also keeps the division by spread
    // below valid.
    if (!(spread > 0))
        return std::unexpected(ce::TooFewHullPoints {});
    float const tolerance = spread * 1e-5f;
    btVector3 const axis = (p[b] - p[0]) / spread;
    // With a unit axis the cross product's length is the distance from the line through p[0] and
    // p[b].
    auto const [c, off_line] = farthest([&](const btVector3& q) { return (q - p[0]).cross(axis).length(); });
    if (!(off_line > tolerance))
        return std::unexpected(ce::TooFewHullPoints {});
    // The off-line test above guarantees a cross product that is not zero, so it can be
    // normalised.
    btVector3 const normal = (p[b] - p[0]).cross(p[c] - p[0]).normalized();
    auto const [d, off_plane] = farthest([&](const btVector3& q) { return std::fabs((q - p[0]).dot(normal)); });
    if (!(off_plane > tolerance))
        return std::unexpected(ce::TooFewHullPoints {});

    btConvexHullComputer hull;
    // The stride steps over the padding float in btVector3, and the two zeros ask for the hull
    // without shrinking it.
    hull.compute(&p[0].x(), sizeof(btVector3), int(p.size()), 0, 0);
    if (hull.vertices.size() < 4)
        return std::unexpected(ce::TooFewHullPoints {});
    std::vector<btVector3> corners;
    corners.reserve(size_t(hull.vertices.size()));
    for (int i = 0; i < hull.vertices.size(); ++i)
        corners.push_back(hull.vertices[i]);
    return corners;
}

// Needs at least one corner, since it takes the address of the first; hull_corners returns four or
// more. Bullet copies the points, so the vector may go away afterwards.
std::unique_ptr<btCollisionShape> hull_shape(const std::vector<btVector3>& corners)
{
    auto shape = std::make_unique<btConvexHullShape>(&corners[0].x(), int(corners.size()), int(sizeof(btVector3)));
    shape->optimizeConvexHull();
    return shape;
}

// The common tail of every addition: the collider joins the world fixed in
// place and takes the next id.
StaticColliderId insert_collider(CharacterCollisionWorld::Impl& w, StaticCollider collider, const btTransform& pose)
{
    if (w.next_id == std::numeric_limits<StaticColliderId>::max())
        throw std::logic_error("static collider id overflow"); // unreachable at one id per addition
    collider.object = std::make_unique<btCollisionObject>();
    // Shape and pose are set before the object is added, because adding computes its bounding box
    // from both.
    collider.object->setCollisionShape(collider.shape.get());
    collider.object->setWorldTransform(pose);
    collider.object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    w.world.addCollisionObject(collider.object.get());
    StaticColliderId const id = w.next_id++;
    // Moving the collider into the map leaves the heap objects and vector buffers where they are,
    // so the pointers Bullet already holds stay valid.
    w.colliders.emplace(id, std::move(collider));
    w.dirty = true;
    return id;
}

// The length of the cross product is the parallelogram's area: a right triangle with legs of 1 m
// gives 1, not 0.5. The caller only compares it with zero, so halving is not needed.
float triangle_area_twice(const btVector3& a, const btVector3& b, const btVector3& c)
{
    return (b - a).cross(c - a).length();
}

} // namespace

CharacterCollisionWorld::Impl::Impl()
    : dispatcher(&configuration)
    , broadphase(&pairs)
    , world(&dispatcher, &broadphase, &configuration)
{
}

CharacterCollisionWorld::Impl::~Impl()
{
    // Bullet's world keeps raw pointers to the objects and visits those still listed when it is
    // destroyed, so they are taken out while they are still alive.
    for (auto& [id, collider] : colliders)
        world.removeCollisionObject(collider.object.get());
}

CharacterCollisionWorld::CharacterCollisionWorld()
    : impl_(std::make_unique<Impl>())
{
}
// Defaulted here and not in the header because unique_ptr needs the complete Impl to delete it. A
// moved-from world holds no Impl and may only be assigned to or destroyed.
CharacterCollisionWorld::~CharacterCollisionWorld() = default;
CharacterCollisionWorld::CharacterCollisionWorld(CharacterCollisionWorld&&) noexcept = default;
CharacterCollisionWorld& CharacterCollisionWorld::operator=(CharacterCollisionWorld&&) noexcept = default;

std::string collider_error_text(const ColliderError& error)
{
    struct Text {
        std::string operator()(const ce::NonFinite& e) const { return fmt::format("{} is not finite", e.name); }
        std::string operator()(const ce::OutsideBounds& e) const
        {
            return fmt::format("{} lies outside the local collision-world bounds", e.name);
        }
        std::string operator()(const ce::NonPositiveHalfExtents&) const
        {
            return "cuboid half extents must all be positive";
        }
        std::string operator()(const ce::EmptyTriangleMesh&) const
        {
            return "triangle mesh must contain vertices and triangles";
        }
        std::string operator()(const ce::TriangleIndexOutOfRange& e) const
        {
            return fmt::format("triangle index {} is outside {} vertices", e.index, e.vertex_count);
        }
        std::string operator()(const ce::InvalidTriangleMesh& e) const
        {
            return fmt::format("invalid triangle mesh: {}", e.reason);
        }
        std::string operator()(const ce::TooFewHullPoints&) const
        {
            return "convex hull must contain at least four usable points";
        }
        std::string operator()(const ce::EmptyCompound&) const { return "compound collider must contain a part"; }
    };
    // There is one overload per alternative, so a new error type without its text fails to
    // compile.
    return std::visit(Text {}, error);
}

CharacterCollisionWorld new_physics_world()
{
    return CharacterCollisionWorld {};
}

std::expected<StaticColliderId, ColliderError> add_triangle_mesh_collider(
    CharacterCollisionWorld& world, std::span<const Point3> vertices, std::span<const TriangleIndices> triangles)
{
    if (vertices.empty() || triangles.empty())
        return std::unexpected(ce::EmptyTriangleMesh {});
    auto points = check_points(vertices, "vertex");
    if (!points)
        return std::unexpected(points.error());
    for (TriangleIndices const& t : triangles)
        for (uint32_t index : t)
            if (index >= vertices.size())
                return std::unexpected(ce::TriangleIndexOutOfRange { index, vertices.size() });
    // Bullet counts in int. These limits keep the int casts below from wrapping, the indices
    // included, since each is already below the vertex count.
    if (vertices.size() > size_t(std::numeric_limits<int>::max())
        || triangles.size() > size_t(std::numeric_limits<int>::max() / 3))
        return std::unexpected(ce::InvalidTriangleMesh { "too many vertices or triangles" });

    StaticCollider collider;
    // The points move into the collider first because the mesh built below refers to this storage.
    collider.vertices = std::move(*points);
    for (TriangleIndices const& t : triangles) {
        auto const& v = collider.vertices;
        // Measured on the f32 points, so a triangle whose corners merge in rounding is dropped as
        // well: x = 100000 and x = 100000.001 become the same value.
        if (triangle_area_twice(v[t[0]], v[t[1]], v[t[2]]) > 0)
            collider.indices.insert(collider.indices.end(), { int(t[0]), int(t[1]), int(t[2]) });
    }
    if (collider.indices.empty())
        return std::unexpected(ce::InvalidTriangleMesh { "every triangle has zero area" });
    // Counts the triangles kept, so dropped ones do not use up the limit; exactly 2097152 is
    // accepted.
    if (collider.indices.size() / 3 > MAX_MESH_TRIANGLES)
        return std::unexpected(ce::InvalidTriangleMesh { fmt::format("more than {} triangles", MAX_MESH_TRIANGLES) });

    // The array stores pointers into the collider's two vectors and copies nothing, so neither may
    // be resized or freed while the shape lives.
    collider.mesh = std::make_unique<btTriangleIndexVertexArray>(int(collider.indices.size() / 3),
        collider.indices.data(), int(3 * sizeof(int)), int(collider.vertices.size()), collider.vertices[0].m_floats,
        int(sizeof(btVector3)));
    // The flag turns on the compressed tree, which is what imposes the 21-bit triangle limit.
    collider.shape = std::make_unique<btBvhTriangleMeshShape>(collider.mesh.get(), true);
    return insert_collider(world.impl(), std::move(collider), btTransform::getIdentity());
}

std::expected<StaticColliderId, ColliderError> add_convex_hull_collider(
    CharacterCollisionWorld& world, std::span<const Point3> points)
{
    auto corners = hull_corners(points);
    if (!corners)
        return std::unexpected(corners.error());
    StaticCollider collider;
    collider.shape = hull_shape(*corners);
    // The corners are already in world coordinates, hence the identity pose; a cuboid instead
    // carries its placement in the pose.
    return insert_collider(world.impl(), std::move(collider), btTransform::getIdentity());
}

std::expected<StaticColliderId, ColliderError> add_cuboid_collider(
    CharacterCollisionWorld& world, const Point3& center, const Point3& half_extents, const Point3& rotation)
{
    auto box = check_box(OrientedBox { center, half_extents, rotation });
    if (!box)
        return std::unexpected(box.error());
    StaticCollider collider;
    collider.shape = std::make_unique<btBoxShape>(box->half_extents);
    return insert_collider(world.impl(), std::move(collider), box->pose);
}

std::expected<StaticColliderId, ColliderError> add_box_collider(
    CharacterCollisionWorld& world, const Point3& center, const Point3& half_extents)
{
    return add_cuboid_collider(world, center, half_extents, { 0, 0, 0 });
}

std::expected<StaticColliderId, ColliderError> add_compound_collider(
    CharacterCollisionWorld& world, std::span<const CompoundPart> parts)
{
    if (parts.empty())
        return std::unexpected(ce::EmptyCompound {});
    StaticCollider collider;
    // The second argument only reserves room for children. The cap keeps the value within int, and
    // a longer list still grows past it.
    auto compound = std::make_unique<btCompoundShape>(true, int(std::min<size_t>(parts.size(), 1u << 20)));
    for (CompoundPart const& part : parts) {
        if (auto const* box = std::get_if<OrientedBox>(&part)) {
            auto placed = check_box(*box);
            if (!placed)
                return std::unexpected(placed.error());
            // The compound keeps a raw pointer to each child, so the collider owns them. Growing
            // this vector moves the owning pointers, not the shapes.
            collider.children.push_back(std::make_unique<btBoxShape>(placed->half_extents));
            compound->addChildShape(placed->pose, collider.children.back().get());
        } else {
            auto corners = hull_corners(std::get<ConvexHullPoints>(part).points);
            // A bad part abandons everything built so far; nothing has joined the world yet.
            if (!corners)
                return std::unexpected(corners.error());
            collider.children.push_back(hull_shape(*corners));
            compound->addChildShape(btTransform::getIdentity(), collider.children.back().get());
        }
    }
    collider.shape = std::move(compound);
    return insert_collider(world.impl(), std::move(collider), btTransform::getIdentity());
}

bool remove_static_collider(CharacterCollisionWorld& world, StaticColliderId id)
{
    auto& w = world.impl();
    auto const found = w.colliders.find(id);
    if (found == w.colliders.end())
        return false;
    // Must come before the erase, which destroys the object that Bullet still lists.
    w.world.removeCollisionObject(found->second.object.get());
    w.colliders.erase(found);
    w.dirty = true;
    return true;
}

void refresh_collision_world(CharacterCollisionWorld& world)
{
    auto& w = world.impl();
    if (!w.dirty)
        return;
    // Rebalances the broad phase's trees; no pairs are kept.
    w.broadphase.calculateOverlappingPairs(&w.dispatcher);
    w.dirty = false;
}

bool collision_world_dirty(const CharacterCollisionWorld& world)
{
    return world.impl().dirty;
}

size_t static_collider_count(const CharacterCollisionWorld& world)
{
    return world.impl().colliders.size();
}

bool capsule_overlaps_world(CharacterCollisionWorld& world, const Point3& feet, double radius, double height)
{
    auto const base = check_point(feet, "feet");
    // Bad values answer true, so a caller asking for room gets a refusal. A height of exactly
    // twice the radius is accepted and makes a sphere.
    if (!base || !std::isfinite(radius) || !std::isfinite(height) || !(radius > 0) || !(height >= 2 * radius)
        || height > COLLISION_WORLD_BOUND)
        return true;
    refresh_collision_world(world);
    // Bullet's capsule height is the distance between the cap centres: a 1.8 m capsule of radius
    // 0.3 passes 1.2, and its centre sits 0.9 above the feet.
    btCapsuleShapeZ capsule(float(radius), float(height - 2 * radius));
    btVector3 const center = *base + btVector3(0, 0, float(height / 2));
    // With tolerance 0 any positive depth overlaps, while exact touching does not.
    return deepest_penetration(world.impl(), capsule, center, 0).has_value();
}

// ---- queries ----

namespace {

// Keeps the nearest contact that opposes the motion. Walking level over a floor gives a normal of
// (0, 0, 1) and a dot product of 0, so the floor underfoot does not block the step.
struct FirstHeadOnHit : btCollisionWorld::ConvexResultCallback {
    explicit FirstHeadOnHit(const btVector3& direction)
        : direction(direction)
    {
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normal_in_world) override
    {
        // Bullet may report the normal in the collider's own frame; a rotated box then needs its
        // basis applied before the comparison with the world-space direction.
        btVector3 normal = normal_in_world
            ? result.m_hitNormalLocal
            : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        float const length = normal.length();
        // Ignored contacts return the closest fraction unchanged, which keeps the search open for
        // a farther surface that does block.
        if (!(length > 0))
            return m_closestHitFraction;
        normal /= length;
        // Grazing or receding contacts do not stop a move.
        if (normal.dot(direction) > -1e-3f)
            return m_closestHitFraction;
        // The fraction starts at 1, the full motion, so a contact exactly at the end is not
        // recorded as a hit.
        if (result.m_hitFraction < m_closestHitFraction) {
            m_closestHitFraction = result.m_hitFraction;
            hit = SweepHit { result.m_hitFraction, normal, result.m_hitPointLocal };
        }
        return m_closestHitFraction;
    }
    btVector3 direction;
    std::optional<SweepHit> hit;
};

// Bullet calls this for each contact point; the deepest one beyond the tolerance is kept, with the
// direction that pushes the probe out.
struct DeepestContact : btCollisionWorld::ContactResultCallback {
    explicit DeepestContact(const btCollisionObject* self, float tolerance)
        : self(self)
        , tolerance(tolerance)
    {
    }
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
        const btCollisionObjectWrapper*, int, int) override
    {
        // Bullet reports overlap as a negative distance: -0.02 is a depth of 0.02 m, and separated
        // points give a negative depth that a tolerance of zero or more rejects.
        float const depth = -point.getDistance();
        if (depth > tolerance && (!deepest || depth > deepest->depth)) {
            // The normal points from the second body to the first.
            btVector3 const out = a->getCollisionObject() == self ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
            if (out.length2() > 0)
                deepest = Penetration { depth, out.normalized() };
        }
        return 0;
    }
    // Tells which side of the contact the probe is on, since Bullet may pass it as either body.
    const btCollisionObject* self;
    float tolerance;
    std::optional<Penetration> deepest;
};

} // namespace

std::optional<SweepHit> sweep_convex(const CharacterCollisionWorld::Impl& world, const btConvexShape& shape,
    const btVector3& from, const btVector3& motion)
{
    float const length = motion.length();
    // Without motion there is no direction to divide by or compare normals with; written this way
    // the test also catches NaN.
    if (!(length > 0))
        return std::nullopt;
    FirstHeadOnHit result(motion / length);
    // Both ends share the identity rotation, so the shape slides without turning.
    btTransform const start(btQuaternion::getIdentity(), from);
    btTransform const end(btQuaternion::getIdentity(), from + motion);
    world.world.convexSweepTest(&shape, start, end, result, 0);
    return result.hit;
}

std::optional<RayHit> ray_hit(const CharacterCollisionWorld::Impl& world, const btVector3& from, const btVector3& to)
{
    btCollisionWorld::ClosestRayResultCallback result(from, to);
    world.world.rayTest(from, to, result);
    // A hit whose normal has no length cannot be normalised and counts as no hit.
    if (!result.hasHit() || !(result.m_hitNormalWorld.length2() > 0))
        return std::nullopt;
    return RayHit { result.m_hitPointWorld, result.m_hitNormalWorld.normalized() };
}

// Takes the world as non-const because Bullet's contactTest is not const, unlike its sweep and ray
// tests.
std::optional<Penetration> deepest_penetration(
    CharacterCollisionWorld::Impl& world, btCollisionShape& shape, const btVector3& at, float tolerance)
{
    // The probe is never added to the world, so it cannot meet itself and leaves nothing to
    // remove.
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
    DeepestContact result(&probe, tolerance);
    world.world.contactTest(&probe, result);
    return result.deepest;
}

} // namespace tervanix::character
