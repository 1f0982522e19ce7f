// Structural collision: which parts are structural, the shared shape cache,
// the contact tolerance, and modules that overlap or sit in the ring's hole.

#include "station_exterior/collision.h"

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace tervanix::station_exterior {
namespace {

glm::mat4 const identity { 1.0f };

Part part_at(Shape shape, Paint paint, glm::vec3 position, glm::vec3 size)
{
    return Part { shape, paint, glm::scale(glm::translate(identity, position), size), 0 };
}

Module module_of(std::vector<Part> parts)
{
    return Module { "Test 01", ModuleKind::Hub, identity, std::move(parts), {} };
}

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
    for (Case const c : { Case { { 0.4f, 5, 5 }, false }, Case { { 0.9f, 0.9f, 0.9f }, false },
             Case { { 0.5f, 1, 1 }, true }, Case { { -3, 3, 3 }, false }, Case { { 2, 2, 2 }, true } }) {
        auto const made = collider(part_at(Shape::Box, Paint::Hull, { 1, 2, 3 }, c.size));
        EXPECT_EQ(made.has_value(), c.structural) << c.size.x << " " << c.size.y << " " << c.size.z;
    }
    for (Paint const paint : all_paints) {
        bool const structural = paint == Paint::Hull || paint == Paint::Secondary || paint == Paint::Frame
            || paint == Paint::Dark;
        EXPECT_EQ(collider(part_at(Shape::Chamfer, paint, {}, { 4, 4, 4 })).has_value(), structural)
            << enum_variant_name(paint);
    }
    Part broken = part_at(Shape::Box, Paint::Hull, {}, { 4, 4, 4 });
    broken.transform[3].x = NAN;
    EXPECT_FALSE(collider(broken));
}

TEST(StructuralParts, ColliderPoseAndBounds)
{
    glm::mat4 const turned = glm::scale(glm::rotate(glm::translate(identity, { 5, 6, 7 }), 0.5f, { 0, 0, 1 }),
        glm::vec3 { 2, 3, 4 });
    auto const made = collider(Part { Shape::Box, Paint::Frame, turned, 0 });
    ASSERT_TRUE(made);
    EXPECT_NEAR(made->translation.x, 5, 1e-6);
    EXPECT_NEAR(made->rotation[0][0], std::cos(0.5f), 1e-6);
    EXPECT_NEAR(made->rotation[0][1], std::sin(0.5f), 1e-6);
    // The bounds enclose the turned box and stay close to it.
    float const half_x = 0.5f * (2 * std::cos(0.5f) + 3 * std::sin(0.5f));
    EXPECT_NEAR(made->bounds.max.x - 5, half_x, 1e-4);
    EXPECT_NEAR(made->bounds.max.z - 7, 2, 1e-4);
}

TEST(ShapeCache, EachShapeAndExactScaleIsScaledOnce)
{
    SharedShape const first = scaled_shape(Shape::Chamfer, { 3, 4, 5 });
    EXPECT_EQ(scaled_shape(Shape::Chamfer, { 3, 4, 5 }), first);
    EXPECT_NE(scaled_shape(Shape::Drum, { 3, 4, 5 }), first);
    EXPECT_NE(scaled_shape(Shape::Chamfer, { 3, 4, std::nextafter(5.0f, 6.0f) }), first);

    // Two modules with the same part sizes share every shape.
    Solid const a = Solid::of(kit::module(ModuleKind::Hub, identity, 0));
    Solid const b = Solid::of(kit::module(ModuleKind::Hub, glm::translate(identity, { 500, 0, 0 }), 1));
    ASSERT_EQ(a.parts.size(), b.parts.size());
    for (size_t i = 0; i < a.parts.size(); ++i)
        EXPECT_EQ(a.parts[i].shape, b.parts[i].shape);
}

TEST(ShapeCache, ThreadsAskingAtOnceShareOneShape)
{
    std::array<SharedShape, 4> seen;
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] { seen[t] = scaled_shape(Shape::Dish, { 7.25f, 7.25f, 1.5f }); });
    for (std::thread& thread : threads)
        thread.join();
    for (SharedShape const& shape : seen)
        EXPECT_EQ(shape, seen[0]);
}

TEST(ShapeCache, RingAndDishKeepTheirOpeningsAsPrismCompounds)
{
    EXPECT_EQ(shape_piece_count(*unit_shape(Shape::Box)), 1u);
    EXPECT_EQ(shape_piece_count(*unit_shape(Shape::Drum)), 1u);
    EXPECT_EQ(shape_piece_count(*unit_shape(Shape::Ring)), 128u); // two top triangles a segment
    EXPECT_EQ(shape_piece_count(*unit_shape(Shape::Dish)), 1216u); // nineteen upward triangles a segment
    EXPECT_EQ(unit_shape(Shape::Dish), unit_shape(Shape::Dish));

    // A block in the dish's cavity, above its bowl, does not touch it.
    Module const dish = module_of({ part_at(Shape::Dish, Paint::Hull, {}, { 20, 20, 4 }) });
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
        Module const b = module_of({ part_at(Shape::Box, Paint::Dark, { 10 - c.depth, 0.5f, 0 }, { 10, 8, 6 }) });
        EXPECT_EQ(overlap(a, b), c.overlaps) << "depth " << c.depth;
        EXPECT_EQ(overlap(b, a), c.overlaps) << "depth " << c.depth;
    }
}

TEST(Overlap, DetailPartsNeverCauseAnOverlap)
{
    Module const block = module_of({ part_at(Shape::Box, Paint::Hull, {}, { 10, 10, 10 }) });
    for (Paint const paint : { Paint::Solar, Paint::Lamp, Paint::Glass, Paint::Accent, Paint::Warning }) {
        Module const detail = module_of({ part_at(Shape::Box, Paint::Hull, { 20, 0, 0 }, { 2, 2, 2 }),
            part_at(Shape::Box, paint, { 0, 0, 0 }, { 8, 8, 8 }) });
        EXPECT_FALSE(overlap(block, detail)) << enum_variant_name(paint);
    }
}

TEST(Overlap, HubInsideTheRingsOpenCentre)
{
    Module const ring = kit::module(ModuleKind::Ring, identity, 0);
    EXPECT_FALSE(overlap(ring, kit::module(ModuleKind::Hub, identity, 1)));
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
    EXPECT_FALSE(a.bounds.intersects(b.bounds));
    EXPECT_EQ(a.overlaps(b), false);
    EXPECT_EQ(a.overlaps(a), true);
}

TEST(Overlap, EveryKindHasAStructuralSolid)
{
    for (ModuleKind const kind : all_module_kinds)
        EXPECT_FALSE(Solid::of(kit::module(kind, identity, 0)).parts.empty()) << kind_id(kind);
}

} // namespace
} // namespace tervanix::station_exterior
