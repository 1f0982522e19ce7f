/*
 * Decides whether two modules pass through each other by measuring how deeply their convex shapes
 * interpenetrate. A part's transform is split into a rigid pose and a per-axis scale; the scale
 * selects a shape from a process-wide cache, which derives it from a base solid made once from the
 * unit mesh. The cache is reached under a mutex, while contact queries run outside it with working
 * memory of their own per thread. Module boxes and then part boxes rule out distant pairs before
 * the costly query runs.
 */
#include "station_exterior/collision.h"

#include "station_exterior/geometry.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <LinearMath/btConvexHullComputer.h>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <atomic>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

namespace tervanix::station_exterior {

// A hull, or a compound that owns its convex pieces. Margins are zero so that
// contact depths are those of the exact polyhedra.
struct StructuralShape {
    std::unique_ptr<btCollisionShape> shape;
    // A compound stores bare pointers to its children, so these must live as long as the shape.
    // Empty for a single hull, which is how the piece functions below tell the two forms apart.
    std::vector<std::unique_ptr<btConvexHullShape>> pieces;
};

namespace {

// For broken internal invariants, where going on would give wrong collision answers. Conditions a
// caller can handle return a Result error instead.
[[noreturn]] void stop(char const* invariant)
{
    std::fprintf(stderr, "%s\n", invariant);
    std::abort();
}

using Points = std::vector<glm::vec3>;

// Whether the points span a volume: the farthest point from the first, the
// farthest from that line and the farthest from that plane are all apart.
bool spans_volume(Points const& points)
{
    constexpr float apart = 1e-6f;
    if (points.size() < 4)
        return false;
    glm::vec3 const p0 = points[0];
    // Dereferencing the maximum needs a nonempty list, which the size check above guarantees.
    auto farthest = [&](auto&& distance) {
        return *std::max_element(points.begin(), points.end(),
            [&](glm::vec3 a, glm::vec3 b) { return distance(a) < distance(b); });
    };
    glm::vec3 const p1 = farthest([&](glm::vec3 p) { return glm::distance(p, p0); });
    glm::vec3 const line = p1 - p0;
    if (glm::length(line) <= apart)
        return false;
    // The length of this cross product is the distance from the line times the line's length. The
    // line is fixed, so the largest value still picks the farthest point, but the threshold below
    // is compared with an area, not a distance.
    auto const off_line = [&](glm::vec3 p) { return glm::length(glm::cross(line, p - p0)); };
    glm::vec3 const p2 = farthest(off_line);
    glm::vec3 const normal = glm::cross(line, p2 - p0);
    if (glm::length(normal) <= apart)
        return false;
    // Normalised so that the dot product below is a true distance in the mesh's units.
    glm::vec3 const unit_normal = glm::normalize(normal);
    auto const off_plane = [&](glm::vec3 p) { return std::abs(glm::dot(unit_normal, p - p0)); };
    return off_plane(farthest(off_plane)) > apart;
}

// The vertices of the convex hull of the points, or none for flat input.
std::optional<Points> hull_vertices(Points const& points)
{
    if (!spans_volume(points))
        return std::nullopt;
    std::vector<float> coordinates;
    coordinates.reserve(points.size() * 3);
    for (glm::vec3 const p : points)
        coordinates.insert(coordinates.end(), { p.x, p.y, p.z });
    btConvexHullComputer computer;
    // The stride is three packed floats, 12 bytes. The two zeros turn off shrinking, so the hull
    // keeps the full extent of the points.
    computer.compute(coordinates.data(), int(3 * sizeof(float)), int(points.size()), 0, 0);
    // A closed polyhedron has at least four faces, so fewer means the hull collapsed although the
    // points passed the volume test.
    if (computer.faces.size() < 4)
        return std::nullopt;
    Points vertices;
    for (int i = 0; i < computer.vertices.size(); ++i) {
        btVector3 const& v = computer.vertices[i];
        vertices.push_back({ v.x(), v.y(), v.z() });
    }
    return vertices;
}

std::unique_ptr<btConvexHullShape> hull_shape(Points const& vertices)
{
    auto hull = std::make_unique<btConvexHullShape>();
    // Passing false postpones the bounding box update, which would otherwise run for each point;
    // recalcLocalAabb below does it once.
    for (glm::vec3 const v : vertices)
        hull->addPoint(btVector3 { v.x, v.y, v.z }, false);
    // Set before the box is computed, because the hull's local box is padded by the margin.
    hull->setMargin(0);
    hull->recalcLocalAabb();
    return hull;
}

// The unit structural shapes keep their pieces as point lists, which scaling
// multiplies component-wise; polyhedra scale exactly.
struct UnitShape {
    bool compound = false;
    std::vector<Points> pieces;
};

Points mesh_positions(MeshData const& mesh)
{
    Points points;
    points.reserve(mesh.vertices.size());
    for (Vertex const& v : mesh.vertices)
        points.push_back({ v.pos[0], v.pos[1], v.pos[2] });
    return points;
}

// Every upward-facing triangle extruded down by the mesh's thickness: the
// largest vertical extent of any column of vertices with the same x and y.
std::vector<Points> top_face_prisms(MeshData const& mesh)
{
    // Checking each index here lets the triangle loop below look up vertices without bounds
    // checks.
    bool const indexed_triangles = mesh.indices.size() % 3 == 0
        && std::ranges::all_of(mesh.indices, [&](auto index) { return index < mesh.vertices.size(); });
    if (mesh.vertices.empty() || !indexed_triangles)
        stop("procedural mesh is valid");
    std::map<std::pair<uint32_t, uint32_t>, std::pair<float, float>> columns;
    for (Vertex const& v : mesh.vertices) {
        // Comparing bit patterns puts vertices in one column only when x and y are exactly equal;
        // there is no tolerance, and 0.0 and -0.0 count as different.
        auto const key = std::pair { std::bit_cast<uint32_t>(v.pos[0]), std::bit_cast<uint32_t>(v.pos[1]) };
        auto const [it, inserted] = columns.try_emplace(key, v.pos[2], v.pos[2]);
        if (!inserted) {
            it->second.first = std::min(it->second.first, v.pos[2]);
            it->second.second = std::max(it->second.second, v.pos[2]);
        }
    }
    // A column reaching from z = -0.5 to z = 0.5 gives a thickness of 1. If no column has two
    // heights the thickness stays 0, and the first upward triangle then stops the program as a
    // flat prism.
    float thickness = 0;
    for (auto const& [key, span] : columns)
        thickness = std::max(thickness, span.second - span.first);

    std::vector<Points> prisms;
    glm::vec3 const down { 0, 0, thickness };
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        auto const position = [&](size_t k) {
            Vec3 const& p = mesh.vertices[mesh.indices[i + k]].pos;
            return glm::vec3 { p[0], p[1], p[2] };
        };
        glm::vec3 const a = position(0), b = position(1), c = position(2);
        // A positive z means the triangle is wound counter-clockwise seen from above. With a =
        // (0,0), b = (1,0) and c = (0,1) the value is 1 and it is kept; swapping b and c gives -1.
        // Vertical walls give 0 and are skipped too.
        if (glm::cross(b - a, c - a).z <= 0)
            continue;
        Points prism { a, b, c, a - down, b - down, c - down };
        // The hull is computed only as a test; the six corners are stored as they are.
        if (!hull_vertices(prism))
            stop("procedural top-face prism is nondegenerate");
        prisms.push_back(std::move(prism));
    }
    return prisms;
}

// Convex kinds become one hull. Ring and Dish are split into pieces because one hull around them
// would fill their openings.
UnitShape build_unit_shape(Shape shape)
{
    MeshData const mesh = geometry::mesh(shape);
    switch (shape) {
    case Shape::Box:
    case Shape::Chamfer:
    case Shape::Drum: {
        auto vertices = hull_vertices(mesh_positions(mesh));
        if (!vertices)
            stop("procedural solid is nondegenerate");
        return UnitShape { false, { std::move(*vertices) } };
    }
    case Shape::Ring:
    case Shape::Dish: return UnitShape { true, top_face_prisms(mesh) };
    }
    // Reached only by a value that matches none of the cases above.
    stop("kit shape is known");
}

// The base solid of every kind, built by the first caller while any other
// waits (a function-local static is initialised once).
std::map<SolidKind, UnitShape> const& base_placement_solids()
{
    // Keys use the same cast from Shape as scaled_shape, so the two must change together for
    // lookups to succeed.
    static std::map<SolidKind, UnitShape> const table = [] {
        std::map<SolidKind, UnitShape> made;
        for (Shape const shape : all_shapes)
            made.emplace(static_cast<SolidKind>(shape), build_unit_shape(shape));
        return made;
    }();
    return table;
}

// Only a tally: no other data is published through it, so relaxed ordering is enough.
std::atomic<size_t> solids_built { 0 };

// Multiplies the stored points by the scale without computing a hull again, since positive scaling
// keeps a convex set of corners convex. scaled_placement_solid checks the scale before calling.
SharedShape make_shape(UnitShape const& unit, glm::vec3 scale)
{
    solids_built.fetch_add(1, std::memory_order_relaxed);
    auto result = std::make_shared<StructuralShape>();
    auto scaled_hull = [&](Points const& piece) {
        Points points;
        points.reserve(piece.size());
        for (glm::vec3 const p : piece)
            points.push_back(p * scale);
        return hull_shape(points);
    };
    if (!unit.compound) {
        result->shape = scaled_hull(unit.pieces.front());
        return result;
    }
    // True gives the compound a bounding volume tree over its children, so a query can skip prisms
    // far from the other shape; the count reserves room for them.
    auto compound = std::make_unique<btCompoundShape>(true, int(unit.pieces.size()));
    btTransform identity;
    identity.setIdentity();
    for (Points const& piece : unit.pieces) {
        // The piece is stored first and its raw pointer handed over afterwards. Growth of the
        // vector moves the owning pointers but not the hulls, so earlier child pointers stay
        // valid.
        result->pieces.push_back(scaled_hull(piece));
        compound->addChildShape(identity, result->pieces.back().get());
    }
    compound->setMargin(0);
    compound->recalculateLocalAabb();
    result->shape = std::move(compound);
    return result;
}

btTransform pose_of(PartCollider const& collider)
{
    glm::mat3 const& r = collider.rotation;
    // glm indexes by column and then row, while Bullet takes its nine values row by row. The
    // second argument, row 0 column 1, is therefore r[1][0]; passing them in glm's order would
    // give the inverse rotation.
    btMatrix3x3 const basis { r[0][0], r[1][0], r[2][0], r[0][1], r[1][1], r[2][1], r[0][2], r[1][2], r[2][2] };
    return btTransform { basis, btVector3 { collider.translation.x, collider.translation.y, collider.translation.z } };
}

// Keeps the deepest contact that the query reports; a negative distance is an
// interpenetration of that depth.
class DeepestContact : public btManifoldResult {
public:
    DeepestContact(btCollisionObjectWrapper const* a, btCollisionObjectWrapper const* b)
        : btManifoldResult(a, b)
    {
        // Zero adds no extra reach, so the search is not widened to shapes that are a gap apart.
        m_closestPointDistanceThreshold = 0;
    }
    // Replaces the base behaviour of storing points in a manifold: position and normal are dropped
    // and only the smallest distance survives.
    void addContactPoint(btVector3 const&, btVector3 const&, btScalar depth) override
    {
        deepest = std::min(deepest, float(depth));
    }
    // Stays infinite when no contact is reported, so any real distance replaces it.
    float deepest = INFINITY;
};

// The collision dispatcher and its pools, one set per thread.
struct ContactQuery {
    // Each querying thread owns a full set of pools, so they are kept to 256 entries to limit
    // memory per thread.
    static btDefaultCollisionConstructionInfo small_pools()
    {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 256;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
        return info;
    }
    btDefaultCollisionConfiguration configuration { small_pools() };
    // Keeps a pointer to the configuration, which must therefore be declared before it and outlive
    // it.
    btCollisionDispatcher dispatcher { &configuration };
    btDispatcherInfo info;
};

bool supported(btCollisionShape const& shape) { return shape.isConvex() || shape.isCompound(); }

// The deepest signed contact distance of two posed shapes, +inf when they
// do not touch.
Result<float> deepest_contact(PartCollider const& a, PartCollider const& b)
{
    btCollisionShape const& shape_a = *a.shape->shape;
    btCollisionShape const& shape_b = *b.shape->shape;
    if (!supported(shape_a) || !supported(shape_b))
        return make_error("structural contact query cannot handle this pair of shapes");
    // A query takes memory from the dispatcher's pools and returns it, so sharing one between
    // threads would need a lock.
    thread_local ContactQuery query;
    btTransform const pose_a = pose_of(a), pose_b = pose_of(b);
    btCollisionObject object_a, object_b;
    // The query reads the shapes and never changes them.
    object_a.setCollisionShape(const_cast<btCollisionShape*>(&shape_a));
    object_b.setCollisionShape(const_cast<btCollisionShape*>(&shape_b));
    object_a.setWorldTransform(pose_a);
    object_b.setWorldTransform(pose_b);
    // The wrapper refers to the pose instead of copying it, so the pose must be a named local that
    // lives until the query ends.
    btCollisionObjectWrapper const wrap_a { nullptr, &shape_a, &object_a, pose_a, -1, -1 };
    btCollisionObjectWrapper const wrap_b { nullptr, &shape_b, &object_b, pose_b, -1, -1 };
    // No manifold is supplied, since the result object gathers the depth itself.
    btCollisionAlgorithm* algorithm = query.dispatcher.findAlgorithm(&wrap_a, &wrap_b, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
    if (algorithm == nullptr)
        return make_error("structural contact query cannot handle this pair of shapes");
    DeepestContact result { &wrap_a, &wrap_b };
    algorithm->processCollision(&wrap_a, &wrap_b, query.info, &result);
    // The algorithm sits in memory owned by the dispatcher, so it is destroyed by hand and its
    // block handed back afterwards, in that order. Omitting either step would use up pool entries
    // query by query.
    algorithm->~btCollisionAlgorithm();
    query.dispatcher.freeCollisionAlgorithm(algorithm);
    return result.deepest;
}

bool structural_paint(Paint paint)
{
    return paint == Paint::Hull || paint == Paint::Secondary || paint == Paint::Frame || paint == Paint::Dark;
}

} // namespace

bool Bounds::intersects(Bounds const& other) const
{
    return min.x <= other.max.x && other.min.x <= max.x && min.y <= other.max.y && other.min.y <= max.y
        && min.z <= other.max.z && other.min.z <= max.z;
}

Bounds Bounds::merged(Bounds const& other) const
{
    return Bounds { glm::min(min, other.min), glm::max(max, other.max) };
}

SharedShape unit_shape(Shape shape)
{
    // Unit shapes are scaled by one: the same hull or prisms, shared.
    return scaled_shape(shape, glm::vec3 { 1.0f });
}

// 1.0 becomes 0x3f800000, and the next larger float has a different key and gets its own entry.
// Exact bits give the map a strict order that float comparison lacks for NaN.
ScaledSolidKey scaled_solid_key(SolidKind kind, glm::vec3 scale)
{
    return ScaledSolidKey { kind, std::bit_cast<uint32_t>(scale.x), std::bit_cast<uint32_t>(scale.y),
        std::bit_cast<uint32_t>(scale.z) };
}

namespace {

std::mutex scaled_solid_mutex;

ScaledSolidMap& scaled_solid_map()
{
    static ScaledSolidMap map;
    return map;
}

} // namespace

// The lock is declared before the map reference and so is taken first; nothing reads the map
// unguarded.
LockedScaledSolidCache::LockedScaledSolidCache()
    : lock_ { scaled_solid_mutex }
    , map_ { scaled_solid_map() }
{
}

ScaledSolidSlot LockedScaledSolidCache::slot(ScaledSolidKey key)
{
    // Finds the first entry not below the key. If it is equal the solid exists; otherwise it is
    // exactly the entry the new one must precede, or the end for an empty map or a largest key.
    auto const position = map_.lower_bound(key);
    if (position != map_.end() && position->first == key)
        return OccupiedSolidSlot { &position->second };
    return VacantSolidSlot { key, &map_, position };
}

size_t LockedScaledSolidCache::size() const { return map_.size(); }

// The returned reference points into a map node, which later insertions do not move, but reading
// it still relies on the lock. An occupied slot returns before any check of kind or scale.
SharedShape const& scaled_placement_solid(ScaledSolidSlot slot, SolidKind kind, glm::vec3 scale)
{
    if (auto const* occupied = std::get_if<OccupiedSolidSlot>(&slot))
        return *occupied->solid;
    auto const& vacant = std::get<VacantSolidSlot>(slot);
    auto const& table = base_placement_solids();
    auto const base = table.find(kind);
    if (base == table.end())
        stop("no entry found for key");
    for (int axis = 0; axis < 3; ++axis) {
        // NaN and infinity fail the first test, zero and negative values the second, so no such
        // scale enters the cache.
        if (!std::isfinite(scale[axis]) || !(scale[axis] > 0))
            stop("polyhedral scale is valid");
    }
    SharedShape made = make_shape(base->second, scale);
    // The hint found by slot spares a second search. It is still right because the lock kept other
    // insertions out in between.
    return vacant.map->emplace_hint(vacant.position, vacant.key, std::move(made))->second;
}

size_t scaled_solids_built() { return solids_built.load(std::memory_order_relaxed); }

// The shared pointer is copied into the return value before the cache local is destroyed and
// unlocks. A missing shape is built under the lock, so two threads asking for the same scale
// cannot both build it.
SharedShape scaled_shape(Shape shape, glm::vec3 scale)
{
    auto const kind = static_cast<SolidKind>(shape);
    LockedScaledSolidCache cache;
    return scaled_placement_solid(cache.slot(scaled_solid_key(kind, scale)), kind, scale);
}

size_t shape_piece_count(StructuralShape const& shape)
{
    return shape.pieces.empty() ? 1 : shape.pieces.size();
}

// For a hull the piece number is ignored; for a compound one out of range throws. The unscaled
// points already include the part's scale, which was multiplied into them when the shape was made.
std::vector<glm::vec3> shape_piece_points(StructuralShape const& shape, size_t piece)
{
    auto const* hull = shape.pieces.empty() ? static_cast<btConvexHullShape const*>(shape.shape.get())
                                            : shape.pieces.at(piece).get();
    std::vector<glm::vec3> points;
    for (int i = 0; i < hull->getNumPoints(); ++i) {
        btVector3 const& p = hull->getUnscaledPoints()[i];
        points.push_back({ p.x(), p.y(), p.z() });
    }
    return points;
}

std::optional<PartCollider> place_exterior_solid(Part const& part)
{
    if (!structural_paint(part.paint) || !all_finite(part.transform))
        return std::nullopt;
    glm::mat3 const block { part.transform };
    // The column lengths are the scale along each local axis; dividing them out below leaves the
    // rotation.
    glm::vec3 scale { glm::length(block[0]), glm::length(block[1]), glm::length(block[2]) };
    // A mirrored block has a negative determinant. Column lengths 2, 3, 4 become -2, 3, 4, so the
    // smallest is below 0.5 and the part is refused.
    if (glm::determinant(block) < 0)
        scale.x = -scale.x;
    float const smallest = std::min({ scale.x, scale.y, scale.z });
    float const largest = std::max({ scale.x, scale.y, scale.z });
    // Scale (0.2, 4, 4) fails the first test and (0.8, 0.8, 0.8) the second, while (0.6, 0.6, 5)
    // passes. What passes is positive on each axis, so the divisions below are defined.
    if (smallest < 0.5f || largest < 1.0f)
        return std::nullopt;
    PartCollider result;
    result.rotation = glm::mat3 { block[0] / scale.x, block[1] / scale.y, block[2] / scale.z };
    result.translation = glm::vec3 { part.transform[3] };
    result.shape = scaled_shape(part.shape, scale);
    btVector3 min, max;
    // Bullet encloses the rotated local box, so the result can be larger than the shape itself.
    // That only costs extra queries and does not hide a contact.
    result.shape->shape->getAabb(pose_of(result), min, max);
    result.bounds = Bounds { { min.x(), min.y(), min.z() }, { max.x(), max.y(), max.z() } };
    return result;
}

Solid Solid::of(Module const& module)
{
    Solid solid;
    for (Part const& part : module.parts) {
        auto made = place_exterior_solid(part);
        if (!made)
            continue;
        // The first box is copied, not merged, because default bounds are a point at the origin:
        // merging x from 10 to 12 with it would give 0 to 12.
        solid.bounds = solid.parts.empty() ? made->bounds : solid.bounds.merged(made->bounds);
        solid.parts.push_back(std::move(*made));
    }
    return solid;
}

// Stops at the first pair that is deep enough, or at the first query error, which TRY passes to
// the caller.
Result<bool> Solid::overlaps(Solid const& other) const
{
    if (parts.empty() || other.parts.empty() || !bounds.intersects(other.bounds))
        return false;
    for (PartCollider const& mine : parts) {
        if (!mine.bounds.intersects(other.bounds))
            continue;
        for (PartCollider const& theirs : other.parts) {
            if (!mine.bounds.intersects(theirs.bounds))
                continue;
            float const deepest = TRY(deepest_contact(mine, theirs));
            // Distances are negative inside: -0.25 is allowed contact, -0.4 is an overlap, and
            // infinity for separate shapes never passes.
            if (deepest < -CONTACT_TOLERANCE)
                return true;
        }
    }
    return false;
}

} // namespace tervanix::station_exterior
