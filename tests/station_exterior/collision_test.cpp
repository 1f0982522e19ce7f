// Structural collision: which parts are structural, the shared shape cache,
// the contact tolerance, and modules that overlap or sit in the ring's hole.

#include "station_exterior/collision.h"

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <variant>
#include <thread>

namespace tervanix::station_exterior {
namespace {

glm::mat4 const identity { 1.0f };

// The scale is applied before the translation, so position stays the centre and size is the full
// edge length along each axis: size 10 at the origin spans -5 to 5.
Part part_at(Shape shape, Paint paint, glm::vec3 position, glm::vec3 size)
{
    return Part { shape, paint, glm::scale(glm::translate(identity, position), size), 0 };
}

// The module transform is the identity, so the part transforms given here are already the final
// poses.
Module module_of(std::vector<Part> parts)
{
    return Module { "Test 01", ModuleKind::Hub, identity, std::move(parts), {} };
}

// EXPECT_TRUE records a failed check without leaving the function, which ASSERT_TRUE could not do
// here because it returns a value. The false that follows would satisfy callers expecting no
// overlap, so this recorded failure is what fails the test.
bool overlap(Module const& a, Module const& b)
{
    auto const result = Solid::of(a).overlaps(Solid::of(b));
    EXPECT_TRUE(result) << result.error().one_line();
    return result.value_or(false);
}

TEST(StructuralParts, ThinSmallMirroredAndDetailPartsAreLeftOut)
{
    struct Case {
        glm::vec3 size;
        bool structural;
    };
    // Thickness alone does not decide, and neither does volume: the 0.9 cube is refused although
    // it is thicker than the accepted 0.5 by 1 by 1 slab and holds 0.729 against 0.5.
    for (Case const c : { Case { { 0.4f, 5, 5 }, false }, Case { { 0.9f, 0.9f, 0.9f }, false },
             Case { { 0.5f, 1, 1 }, true }, Case { { -3, 3, 3 }, false }, Case { { 2, 2, 2 }, true } }) {
        auto const made = place_exterior_solid(part_at(Shape::Box, Paint::Hull, { 1, 2, 3 }, c.size));
        EXPECT_EQ(made.has_value(), c.structural) << c.size.x << " " << c.size.y << " " << c.size.z;
    }
    // At size 4 the paint is the only thing that varies. A paint newly added to all_paints is
    // expected to be non-structural until it is named here.
    for (Paint const paint : all_paints) {
        bool const structural = paint == Paint::Hull || paint == Paint::Secondary || paint == Paint::Frame
            || paint == Paint::Dark;
        EXPECT_EQ(place_exterior_solid(part_at(Shape::Chamfer, paint, {}, { 4, 4, 4 })).has_value(), structural)
            << enum_variant_name(paint);
    }
    Part broken = part_at(Shape::Box, Paint::Hull, {}, { 4, 4, 4 });
    // Column 3 holds the translation, so the size is still a valid 4 and the refusal has to come
    // from the position.
    broken.transform[3].x = NAN;
    EXPECT_FALSE(place_exterior_solid(broken));
}

TEST(StructuralParts, ColliderPoseAndBounds)
{
    // Read from the inside out: scale, then turn about z, then move. Another order would shear the
    // box or move its centre away from 5, 6, 7.
    glm::mat4 const turned = glm::scale(glm::rotate(glm::translate(identity, { 5, 6, 7 }), 0.5f, { 0, 0, 1 }),
        glm::vec3 { 2, 3, 4 });
    auto const made = place_exterior_solid(Part { Shape::Box, Paint::Frame, turned, 0 });
    ASSERT_TRUE(made);
    EXPECT_NEAR(made->translation.x, 5, 1e-6);
    // Column 0 is the turned x axis, (cos, sin, 0). The factor 2 of the scale must be gone from
    // it, since the collider pose carries rotation and translation while the size belongs to the
    // shape.
    EXPECT_NEAR(made->rotation[0][0], std::cos(0.5f), 1e-6);
    EXPECT_NEAR(made->rotation[0][1], std::sin(0.5f), 1e-6);
    // The bounds enclose the turned box and stay close to it.
    float const half_x = 0.5f * (2 * std::cos(0.5f) + 3 * std::sin(0.5f));
    // With sides 2 and 3 turned by 0.5 radians, half_x is 0.5 * (1.755 + 1.438), about 1.597. The
    // check is two-sided, so bounds that are too loose fail as well as bounds that cut a corner
    // off.
    EXPECT_NEAR(made->bounds.max.x - 5, half_x, 1e-4);
    EXPECT_NEAR(made->bounds.max.z - 7, 2, 1e-4);
}

TEST(ShapeCache, EachShapeAndExactScaleIsScaledOnce)
{
    SharedShape const first = scaled_shape(Shape::Chamfer, { 3, 4, 5 });
    EXPECT_EQ(scaled_shape(Shape::Chamfer, { 3, 4, 5 }), first);
    EXPECT_NE(scaled_shape(Shape::Drum, { 3, 4, 5 }), first);
    // nextafter gives the closest float above 5, so the cache must match scales exactly and not
    // within a tolerance.
    EXPECT_NE(scaled_shape(Shape::Chamfer, { 3, 4, std::nextafter(5.0f, 6.0f) }), first);

    // Two modules with the same part sizes share every shape.
    Solid const a = Solid::of(kit::module(ModuleKind::Hub, identity, 0));
    Solid const b = Solid::of(kit::module(ModuleKind::Hub, glm::translate(identity, { 500, 0, 0 }), 1));
    // Fatal on purpose, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(a.parts.size(), b.parts.size());
    for (size_t i = 0; i < a.parts.size(); ++i)
        EXPECT_EQ(a.parts[i].shape, b.parts[i].shape);
}

TEST(ShapeCache, ThreadsAskingAtOnceShareOneShape)
{
    // Each thread writes its own element, so the array needs no lock; it is read only after the
    // joins.
    std::array<SharedShape, 4> seen;
    std::vector<std::thread> threads;
    // The index is captured by value because t changes while the threads start.
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] { seen[t] = scaled_shape(Shape::Dish, { 7.25f, 7.25f, 1.5f }); });
    // Joining makes the threads' writes visible here, and destroying a thread that is still
    // joinable would end the program.
    for (std::thread& thread : threads)
        thread.join();
    for (SharedShape const& shape : seen)
        EXPECT_EQ(shape, seen[0]);
}

// Scales no other test asks for, so each test sees its own entries arrive.
TEST(ShapeCache, SlotsShareOneSolidPerKindAndExactScale)
{
    glm::vec3 const scale { 3.25f, 1.75f, 6.5f };
    glm::vec3 const one_ulp_apart { 3.25f, std::nextafter(1.75f, 2.0f), 6.5f };
    // The cache object dies when the lambda returns and the shape handle outlives it. No two of
    // these cache objects are alive at once anywhere in this test.
    auto solid_for = [](SolidKind kind, glm::vec3 s) {
        LockedScaledSolidCache cache;
        return scaled_placement_solid(cache.slot(scaled_solid_key(kind, s)), kind, s);
    };
    auto entries = [] { return LockedScaledSolidCache {}.size(); };

    // Both counters may already hold entries from earlier tests, so the checks below compare
    // growth and not totals.
    size_t const entries_before = entries();
    size_t const built_before = scaled_solids_built();
    SharedShape const first = solid_for(1, scale);
    EXPECT_EQ(entries(), entries_before + 1);
    EXPECT_EQ(scaled_solids_built(), built_before + 1);

    {
        LockedScaledSolidCache cache;
        ScaledSolidSlot const slot = cache.slot(scaled_solid_key(1, scale));
        // A second request for the same key must find the slot occupied. Filling from it then
        // returns the first solid, and neither counter moves.
        ASSERT_TRUE(std::holds_alternative<OccupiedSolidSlot>(slot));
        EXPECT_EQ(scaled_placement_solid(slot, 1, scale), first);
    }
    EXPECT_EQ(entries(), entries_before + 1);
    EXPECT_EQ(scaled_solids_built(), built_before + 1);

    // One ulp in y makes a new entry, and so does another kind at the same scale: with the first
    // solid that is three in total.
    SharedShape const apart = solid_for(1, one_ulp_apart);
    SharedShape const other_kind = solid_for(2, scale);
    EXPECT_NE(apart, first);
    EXPECT_NE(other_kind, first);
    EXPECT_EQ(entries(), entries_before + 3);
    EXPECT_EQ(scaled_solids_built(), built_before + 3);
}

TEST(ShapeCache, KeysOrderByKindThenScaleBitPatterns)
{
    ScaledSolidKey const key = scaled_solid_key(2, { 1.0f, -2.0f, 0.5f });
    EXPECT_EQ(key.kind, 2u);
    // The float 1.0 has biased exponent 127, and 127 shifted left by 23 bits is 0x3f800000; for
    // 0.5 the exponent is 126, giving 0x3f000000.
    EXPECT_EQ(key.x, 0x3f800000u);
    EXPECT_EQ(key.y, 0xc0000000u); // the sign bit makes a negative scale sort after every positive one
    EXPECT_EQ(key.z, 0x3f000000u);
    // Kind outranks scale, and x outranks y and z: the larger later values on the left must not
    // matter.
    EXPECT_LT(scaled_solid_key(1, { 9, 9, 9 }), scaled_solid_key(2, { 1, 1, 1 }));
    EXPECT_LT(scaled_solid_key(1, { 1, 9, 9 }), scaled_solid_key(1, { 2, 1, 1 }));
    // y decides before z is looked at: -1 has the pattern 0xbf800000, above 0x3f800000 for 1,
    // although it is the smaller number.
    EXPECT_LT(scaled_solid_key(1, { 1, 1, 2 }), scaled_solid_key(1, { 1, -1, 1 }));
}

TEST(ShapeCache, ReTestingALayoutBuildsNoNewSolid)
{
    Module const hub = kit::module(ModuleKind::Hub, identity, 0);
    Module const ring = kit::module(ModuleKind::Ring, glm::translate(identity, { 0, 0, 40 }), 1);
    // Checks that the test ran without an error, not that the modules overlap. This first run also
    // fills the cache, so the baseline count must be taken after it.
    ASSERT_TRUE(Solid::of(hub).overlaps(Solid::of(ring)));
    size_t const built = scaled_solids_built();
    for (int again = 0; again < 3; ++again)
        ASSERT_TRUE(Solid::of(hub).overlaps(Solid::of(ring)));
    EXPECT_EQ(scaled_solids_built(), built);
}

TEST(ShapeCache, ScaledBoxHullVertices)
{
    // The unit box reaches 0.5 either way, so the corners are at 1, 1.5 and 0.375. Floats hold
    // these exactly, which allows the exact comparison below.
    SharedShape const box = scaled_shape(Shape::Box, { 2.0f, 3.0f, 0.75f });
    ASSERT_EQ(shape_piece_count(*box), 1u);
    std::vector<glm::vec3> points = shape_piece_points(*box, 0);
    auto const by_coordinates = [](glm::vec3 a, glm::vec3 b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    };
    // Sorting removes any dependence on the order in which the hull lists its corners.
    std::ranges::sort(points, by_coordinates);
    std::vector<glm::vec3> const expected { { -1.0f, -1.5f, -0.375f }, { -1.0f, -1.5f, 0.375f },
        { -1.0f, 1.5f, -0.375f }, { -1.0f, 1.5f, 0.375f }, { 1.0f, -1.5f, -0.375f }, { 1.0f, -1.5f, 0.375f },
        { 1.0f, 1.5f, -0.375f }, { 1.0f, 1.5f, 0.375f } };
    EXPECT_EQ(points, expected);
}

TEST(ShapeCache, ScaledSolidIsTheBaseSolidTimesTheScaleExactly)
{
    // These factors have no exact float form, so the products are rounded. Equality holds only if
    // each point is the unit point multiplied once, with the point order kept.
    glm::vec3 const scale { 7.1f, 0.6f, 2.3f };
    for (Shape const shape : { Shape::Chamfer, Shape::Drum, Shape::Ring }) {
        SharedShape const base = unit_shape(shape);
        SharedShape const scaled = scaled_shape(shape, scale);
        ASSERT_EQ(shape_piece_count(*scaled), shape_piece_count(*base));
        for (size_t piece = 0; piece < shape_piece_count(*base); ++piece) {
            std::vector<glm::vec3> const unit_points = shape_piece_points(*base, piece);
            std::vector<glm::vec3> const scaled_points = shape_piece_points(*scaled, piece);
            ASSERT_EQ(scaled_points.size(), unit_points.size());
            for (size_t i = 0; i < unit_points.size(); ++i)
                EXPECT_EQ(scaled_points[i], unit_points[i] * scale) << enum_variant_name(shape) << " " << i;
        }
    }
}

TEST(ShapeCache, RingAndDishKeepTheirOpeningsAsPrismCompounds)
{
    EXPECT_EQ(shape_piece_count(*unit_shape(Shape::Box)), 1u);
    EXPECT_EQ(shape_piece_count(*unit_shape(Shape::Drum)), 1u);
    // Both counts come from 64 segments: 64 * 2 is 128 for the ring and 64 * 19 is 1216 for the
    // dish.
    EXPECT_EQ(shape_piece_count(*unit_shape(Shape::Ring)), 128u); // two top triangles a segment
    EXPECT_EQ(shape_piece_count(*unit_shape(Shape::Dish)), 1216u); // nineteen upward triangles a segment
    EXPECT_EQ(unit_shape(Shape::Dish), unit_shape(Shape::Dish));

    // A block in the dish's cavity, above its bowl, does not touch it.
    Module const dish = module_of({ part_at(Shape::Dish, Paint::Hull, {}, { 20, 20, 4 }) });
    // This block spans z 0 to 1 and the one below spans -2 to -1. A single convex hull would fill
    // the cavity and report both.
    Module const inside = module_of({ part_at(Shape::Box, Paint::Hull, { 0, 0, 0.5f }, { 4, 4, 1 }) });
    EXPECT_FALSE(overlap(dish, inside));
    Module const through = module_of({ part_at(Shape::Box, Paint::Hull, { 0, 0, -1.5f }, { 4, 4, 1 }) });
    EXPECT_TRUE(overlap(dish, through));
}

TEST(Overlap, ContactToleranceLetsModulesTouch)
{
    struct Case {
        float depth;
        bool overlaps;
    };
    for (Case const c : { Case { -1.0f, false }, Case { 0.0f, false }, Case { 0.2f, false }, Case { 0.29f, false },
             Case { 0.31f, true }, Case { 0.5f, true }, Case { 3.0f, true } }) {
        Module const a = module_of({ part_at(Shape::Box, Paint::Hull, {}, { 10, 10, 10 }) });
        // The near face of b lies at x = 5 - depth against a's face at 5, so depth 0.31 puts it at
        // 4.69. In y and z the boxes overlap by far more, which leaves x as the shallow axis.
        Module const b = module_of({ part_at(Shape::Box, Paint::Dark, { 10 - c.depth, 0.5f, 0 }, { 10, 8, 6 }) });
        EXPECT_EQ(overlap(a, b), c.overlaps) << "depth " << c.depth;
        // The answer must not depend on which module is asked.
        EXPECT_EQ(overlap(b, a), c.overlaps) << "depth " << c.depth;
    }
}

TEST(Overlap, DetailPartsNeverCauseAnOverlap)
{
    Module const block = module_of({ part_at(Shape::Box, Paint::Hull, {}, { 10, 10, 10 }) });
    for (Paint const paint : { Paint::Solar, Paint::Lamp, Paint::Glass, Paint::Accent, Paint::Warning }) {
        // The small hull box, 15 or so clear of the block, gives the module a structural part. The
        // detail box lies wholly inside the block, so counting it would be noticed at once.
        Module const detail = module_of({ part_at(Shape::Box, Paint::Hull, { 20, 0, 0 }, { 2, 2, 2 }),
            part_at(Shape::Box, paint, { 0, 0, 0 }, { 8, 8, 8 }) });
        EXPECT_FALSE(overlap(block, detail)) << enum_variant_name(paint);
    }
}

TEST(Overlap, HubInsideTheRingsOpenCentre)
{
    Module const ring = kit::module(ModuleKind::Ring, identity, 0);
    EXPECT_FALSE(overlap(ring, kit::module(ModuleKind::Hub, identity, 1)));
    // Moved 76 sideways, the hub runs into the ring's band; moved 200 along the axis below, it is
    // clear of it.
    EXPECT_TRUE(overlap(ring, kit::module(ModuleKind::Hub, glm::translate(identity, { 76, 0, 0 }), 1)));
    EXPECT_FALSE(overlap(ring, kit::module(ModuleKind::Hub, glm::translate(identity, { 0, 0, 200 }), 1)));
}

TEST(Overlap, RingBandsCrossingOneAnother)
{
    Module const ring = kit::module(ModuleKind::Ring, identity, 0);
    EXPECT_TRUE(overlap(ring, kit::module(ModuleKind::Ring, glm::translate(identity, { 100, 0, 0 }), 1)));
    EXPECT_FALSE(overlap(ring, kit::module(ModuleKind::Ring, glm::translate(identity, { 0, 0, 30 }), 1)));
    // Mated fore to aft, the collars meet face to face and the rings only touch.
    Module const next = kit::module(ModuleKind::Ring, glm::translate(identity, { 176, 0, 0 }), 1);
    EXPECT_FALSE(overlap(ring, next));
}

TEST(Overlap, SolidsFarApartDoNotOverlap)
{
    Solid const a = Solid::of(kit::module(ModuleKind::Dock, identity, 0));
    Solid const b = Solid::of(kit::module(ModuleKind::Dock, glm::translate(identity, { 0, 300, 0 }), 1));
    // Disjoint bounds are the cheap case; comparing a solid with itself is the opposite extreme.
    EXPECT_FALSE(a.bounds.intersects(b.bounds));
    EXPECT_EQ(a.overlaps(b), false);
    EXPECT_EQ(a.overlaps(a), true);
}

// A kind without structural parts could never be reported as overlapping, so it could be placed
// inside anything.
TEST(Overlap, EveryKindHasAStructuralSolid)
{
    for (ModuleKind const kind : all_module_kinds)
        EXPECT_FALSE(Solid::of(kit::module(kind, identity, 0)).parts.empty()) << kind_id(kind);
}

} // namespace
} // namespace tervanix::station_exterior
