#pragma once
// Structural collision: do two modules pass through each other? Each module
// gets a conservative solid of convex shapes made from the very unit meshes
// that are rendered, built only from its structural parts (glass, lamps,
// solar panels, stripes and thin or small details are left out). Two solids
// overlap only when they interpenetrate by more than CONTACT_TOLERANCE, so
// mated modules may touch.
//
//     Solid const a = Solid::of(assembly.modules[i]);
//     bool const blocked = TRY(a.overlaps(Solid::of(assembly.modules[j])));
//
// The physics library stays behind StructuralShape; shapes are immutable and
// shared, and the scaled shape cache is the kit's only shared state.

#include "common/error.h"
#include "station_exterior/kit.h"

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace tervanix::station_exterior {

// Metres of interpenetration two solids may have without overlapping.
inline constexpr float CONTACT_TOLERANCE = 0.3f;

// A physics shape: a convex hull, or a compound of convex pieces.
struct StructuralShape;
using SharedShape = std::shared_ptr<StructuralShape const>;

// An axis-aligned box in the assembly frame. Boxes that only touch intersect.
struct Bounds {
    glm::vec3 min { 0.0f };
    glm::vec3 max { 0.0f };
    bool intersects(Bounds const& other) const;
    Bounds merged(Bounds const& other) const;
};

// One structural part: its scaled shape at a rigid pose.
struct PartCollider {
    glm::vec3 translation { 0.0f };
    glm::mat3 rotation { 1.0f };
    SharedShape shape;
    Bounds bounds; // of the shape at the pose
};

// The structural solid of one module.
struct Solid {
    std::vector<PartCollider> parts; // in the module's part order
    Bounds bounds;                   // the union of the parts' boxes

    // Every module the kit builds has at least one structural part.
    static Solid of(Module const& module);

    // Whether the two solids interpenetrate by more than CONTACT_TOLERANCE
    // anywhere. A pair of shapes the contact query cannot handle is an error,
    // never taken for an overlap.
    Result<bool> overlaps(Solid const& other) const;
};

// The collider of a structural part; none for a part that is not structural:
// a detail paint (Accent, Glass, Lamp, Solar, Warning), a smallest scale below
// 0.5 or a largest below 1.0 (thin plates, rods, small or mirrored parts), or
// a transform that is not finite. The part's shape comes from the scaled
// solid cache, so placing the same layout again builds no new shape.
std::optional<PartCollider> place_exterior_solid(Part const& part);

// The kind of a base solid: the value of its Shape, 0 to 4.
using SolidKind = uint8_t;

// A scale's identity in the cache: the kind and the scale's exact bit
// patterns, ordered kind first, then x, y and z as unsigned integers.
struct ScaledSolidKey {
    SolidKind kind = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
    auto operator<=>(ScaledSolidKey const&) const = default;
};
ScaledSolidKey scaled_solid_key(SolidKind kind, glm::vec3 scale);

using ScaledSolidMap = std::map<ScaledSolidKey, SharedShape>;

// Where a key's solid is in the cache: already there, or the place where it
// goes.
struct OccupiedSolidSlot {
    SharedShape const* solid = nullptr;
};
struct VacantSolidSlot {
    ScaledSolidKey key;
    ScaledSolidMap* map = nullptr;
    ScaledSolidMap::iterator position; // the entry after the key's place
};
using ScaledSolidSlot = std::variant<OccupiedSolidSlot, VacantSolidSlot>;

// The process-wide cache of scaled solids, held locked for the life of this
// value. Entries are never removed or replaced.
class LockedScaledSolidCache {
public:
    LockedScaledSolidCache();
    ScaledSolidSlot slot(ScaledSolidKey key);
    size_t size() const;

private:
    std::unique_lock<std::mutex> lock_;
    ScaledSolidMap& map_;
};

// The cache's solid for the slot's key; a vacant slot gets the base solid of
// the kind scaled per axis by the scale. The caller holds the cache locked,
// built the slot from the same kind and scale, and clones the handle before
// unlocking.
SharedShape const& scaled_placement_solid(ScaledSolidSlot slot, SolidKind kind, glm::vec3 scale);

// How many scaled solids the process has built so far.
size_t scaled_solids_built();

// The shared unit shape scaled non-uniformly; each (shape, exact scale bits)
// is scaled once per process. The scale must be finite and positive.
SharedShape scaled_shape(Shape shape, glm::vec3 scale);

// The shared unit structural shape: a convex hull for Box, Chamfer and Drum; a
// compound of extruded top-face prisms for Ring and Dish, which keeps the
// ring's hole and the dish's cavity open.
SharedShape unit_shape(Shape shape);

// The number of pieces of a shape: 1 for a hull, the children of a compound.
size_t shape_piece_count(StructuralShape const& shape);

// The hull points of one piece of a shape, in the order the hull keeps them.
std::vector<glm::vec3> shape_piece_points(StructuralShape const& shape, size_t piece);

} // namespace tervanix::station_exterior
