// The CPU rules of the effect passes: planet face sizes, decal acceptance
// and runs, shield culling, packing and order, beam and flare geometry, and
// what the backdrop and gas clouds keep and where a backdrop sprite lands.

#include "engine/camera.h"
#include "tests/support/non_finite.h"
#include "engine/render_decal.h"
#include "engine/render_planet.h"
#include "engine/render_shield.h"
#include "engine/render_sprites.h"
#include "tests/engine/planet_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tervanix::engine {
namespace {


// The camera at the origin looks along +y with z up, a square view.
glm::mat4 view_proj()
{
    return camera_view_proj(camera_look_at({ 0, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, 1.0, 0.8, 0.5));
}

// Built from the same matrix that the placement test uses, so culling and projection agree: a
// point at y = 10 lies ahead of the eye and one at y = -10 behind it.
Frustum frustum() { return frustum_from_view_proj(view_proj()); }

// The pictures' check of a planet's disc: a disc lit from one side, banded
// where its maps are baked and smooth where they are not.
TEST(PlanetDiscTiles, TellSmoothPartsFromBandedOnes)
{
    constexpr int size = 192;
    constexpr double centre = 96, radius = 90;
    struct Case {
        char const* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything. That is
        // why the half baked case spells out 96 instead of using centre.
        bool (*banded)(int x);
        bool smooth_found, banded_found;
        double banded_share; // of the lit tiles
    };
    Case const cases[] = {
        { "baked all over", [](int) { return true; }, false, true, 1.0 },
        { "not baked", [](int) { return false; }, true, false, 0.0 },
        // the tiles' columns meet at the middle, where the bands start
        { "half baked", [](int x) { return x >= 96; }, true, true, 0.5 },
    };
    for (Case const& c : cases) {
        std::vector<uint8_t> rgba(size_t(size) * size * 4, 0);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Brightness changes only with x and the bands only with y, so the two cannot
                // cancel. Across the disc, light runs from 60 at x = 6 to 180 at x = 186. With 8
                // more or less from the bands it stays well inside 0 to 255, so clamping never
                // flattens a band.
                double const light = 120 + 60 * (x - centre) / radius;
                double const bands = c.banded(x) ? 8 * std::sin(0.5 * y) : 0;
                uint8_t const grey = uint8_t(std::lround(std::clamp(light + bands, 0.0, 255.0)));
                uint8_t* p = rgba.data() + (size_t(y) * size + size_t(x)) * 4;
                p[0] = p[1] = p[2] = grey;
                p[3] = 255;
            }
        // The loop fills the whole square with opaque grey, so the picture itself has no disc
        // edge. Only this mask defines the disc, and it stops at 0.9 of the radius, 81 pixels from
        // the centre.
        auto const tiles = test::disc_tiles(rgba.data(), size, size,
            [&](int x, int y) { return std::hypot(x - centre, y - centre) < 0.9 * radius; });
        // A minimum number of lit tiles keeps the share below meaningful, as it divides by this
        // count.
        EXPECT_GT(tiles.lit, 8u) << c.what;
        EXPECT_EQ(tiles.flat > 0, c.smooth_found) << c.what;
        EXPECT_EQ(tiles.banded > 0, c.banded_found) << c.what;
        // Each tile is told by where it lies: none falls between the two
        // limits, and the banded ones are those of the baked part.
        EXPECT_EQ(tiles.flat + tiles.banded, tiles.lit) << c.what;
        EXPECT_NEAR(double(tiles.banded) / double(tiles.lit), c.banded_share, 0.1) << c.what;
        // One smooth part is enough to refuse the whole disc, so the half baked case must fail
        // here even though banded tiles were found.
        EXPECT_EQ(test::banded_all_over(tiles), !c.smooth_found) << c.what;
    }
}

TEST(PlanetFaces, SizesAndMips)
{
    struct Case {
        uint32_t map_size, face, levels;
    };
    // The face is the map size rounded up to a power of two and held between 64 and 2048: 65 gives
    // 128, 8 gives 64 and 5000 gives 2048. UINT32_MAX is included because its next power of two
    // does not fit in 32 bits. The level count is log2 of the face minus 2, so 64 gives 4 and the
    // smallest level is 8 texels wide.
    for (auto c : { Case { 8, 64, 4 }, { 64, 64, 4 }, { 65, 128, 5 }, { 100, 128, 5 }, { 1024, 1024, 8 },
             { 2048, 2048, 9 }, { 5000, 2048, 9 }, { UINT32_MAX, 2048, 9 } }) {
        EXPECT_EQ(planet_face_size(c.map_size), c.face) << c.map_size;
        // Takes the expected face, not the computed one, so a wrong face size does not also show
        // up as a wrong level count.
        EXPECT_EQ(planet_mip_levels(c.face), c.levels) << c.face;
    }
}

PlanetInstance valid_planet()
{
    // Fields not set here keep the struct's own defaults. The unchanged "valid" case also proves
    // that those defaults, the spin axis among them, are drawable.
    PlanetInstance p;
    p.center = { 0, 5000, 0 };
    p.radius = 1000;
    p.map_size = 256;
    return p;
}

TEST(PlanetRecords, WhatIsSkipped)
{
    struct Case {
        char const* what;
        void (*change)(PlanetInstance&);
        bool drawable;
    };
    // Each row breaks one field of a planet that is otherwise good, so a failure names its rule.
    // The eye is the origin, 5000 from the centre, which a radius of 6000 swallows. An axis of
    // length 0.7 is refused, not normalised.
    Case const cases[] = {
        { "valid", [](PlanetInstance&) {}, true },
        { "map size 7", [](PlanetInstance& p) { p.map_size = 7; }, false },
        { "map size 8", [](PlanetInstance& p) { p.map_size = 8; }, true },
        { "eye inside", [](PlanetInstance& p) { p.radius = 6000; }, false },
        { "zero radius", [](PlanetInstance& p) { p.radius = 0; }, false },
        { "negative radius", [](PlanetInstance& p) { p.radius = -5; }, false },
        { "zero spin axis", [](PlanetInstance& p) { p.spin_axis = glm::vec3(0); }, false },
        { "short spin axis", [](PlanetInstance& p) { p.spin_axis = { 0, 0, 0.7f }; }, false },
        { "NaN spin", [](PlanetInstance& p) { p.spin = tervanix::test::nan_f; }, false },
        { "infinite cloud spin", [](PlanetInstance& p) { p.cloud_spin = tervanix::test::inf_f; }, false },
        { "NaN centre", [](PlanetInstance& p) { p.center.x = tervanix::test::nan_f; }, false },
    };
    for (auto const& c : cases) {
        PlanetInstance p = valid_planet();
        c.change(p);
        EXPECT_EQ(planet_drawable(p), c.drawable) << c.what;
    }
}

TEST(PlanetRecords, UniformAndBounds)
{
    PlanetInstance p = valid_planet();
    p.planet_class = 4; // Volcanic
    p.seed = 12345;
    p.atmosphere = 0.5f;
    PlanetUniform u = planet_uniform(p, 128);
    // This value and the glow strength below follow the planet class: class 4 gives 0.35 and 2.5,
    // while class 0 further down gives 0.5 and 0.
    EXPECT_EQ(u.cloud.w, 0.35f);
    EXPECT_EQ(u.glow.w, 2.5f);
    // Holds the class, the seed and, in w, the inner ring radius. The outer ring radius goes in
    // params2.x beside the face size. All ring values stay 0 while the planet has no rings.
    EXPECT_EQ(u.params, glm::vec4(4, 12345, 0, 0));
    EXPECT_EQ(u.params2, glm::vec4(0, 128, 0, 0));
    EXPECT_EQ(u.ring.w, 0.0f);
    // Without rings the bound is still a little larger than the planet: 1000 * 1.035 = 1035 at an
    // atmosphere of 0.5.
    EXPECT_FLOAT_EQ(planet_bounding_radius(p), 1000 * (1.02f + 0.015f));
    p.rings = PlanetRings { 1.4f, 2.2f };
    p.planet_class = 0;
    u = planet_uniform(p, 64);
    EXPECT_EQ(u.cloud.w, 0.5f);
    EXPECT_EQ(u.glow.w, 0.0f);
    EXPECT_EQ(u.params.w, 1.4f);
    EXPECT_EQ(u.params2.x, 2.2f);
    // Ring radii are multiples of the planet's radius, so the outer edge at 2.2 sets the bound:
    // 2.2 * 1000 = 2200, well past the 1035 found without rings.
    EXPECT_FLOAT_EQ(planet_bounding_radius(p), 2200);
}

glm::mat4 decal_box(glm::vec3 centre, glm::vec3 scale)
{
    // glm indexes by column first, so m[3] is the translation. With the scale on the diagonal and
    // no rotation, the determinant is simply x * y * z, which the limit cases rely on.
    glm::mat4 m = glm::mat4(1.0f);
    m[0][0] = scale.x;
    m[1][1] = scale.y;
    m[2][2] = scale.z;
    m[3] = glm::vec4(centre, 1.0f);
    return m;
}

TEST(Decals, AcceptanceAndRejection)
{
    struct Case {
        char const* what;
        glm::mat4 transform;
        bool visible;
    };
    glm::mat4 nan_entry = decal_box({ 0, 10, 0 }, glm::vec3(1));
    // An entry off the diagonal and outside the translation, so checking only scale and position
    // would miss it.
    nan_entry[1][2] = tervanix::test::nan_f;
    // The centre is 2 behind the eye, but with cube corners at 1 either way before scaling, the
    // sphere around the box has radius 2 * sqrt(3), about 3.46, and reaches in front.
    glm::mat4 behind_but_large = decal_box({ 0, -2, 0 }, glm::vec3(2));
    // The determinants bracket the limit: 1e-3 * 1e-2 * 1e-2 = 1e-7 is kept and 1e-9 is refused. A
    // flat box has determinant 0 and therefore no inverse, which packing has to store.
    Case const cases[] = {
        { "in view", decal_box({ 0, 10, 0 }, glm::vec3(1)), true },
        { "non-finite entry", nan_entry, false },
        { "zero scale on one axis", decal_box({ 0, 10, 0 }, { 1, 0, 1 }), false },
        { "determinant just above the limit", decal_box({ 0, 10, 0 }, { 1e-3f, 1e-2f, 1e-2f }), true },
        { "determinant below the limit", decal_box({ 0, 10, 0 }, { 1e-3f, 1e-3f, 1e-3f }), false },
        { "behind the eye", decal_box({ 0, -10, 0 }, glm::vec3(1)), false },
        { "behind, its sphere reaching past the eye", behind_but_large, true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(decal_visible({ c.transform, 0 }, frustum()), c.visible) << c.what;
}

TEST(Decals, RunsByMaterialInDrawListOrder)
{
    glm::mat4 const a = decal_box({ 0, 10, 0 }, glm::vec3(1));
    glm::mat4 const b = decal_box({ 1, 10, 0 }, glm::vec3(1));
    glm::mat4 const hidden = decal_box({ 0, -10, 0 }, glm::vec3(1));
    // Material 7 is listed first and last with material 3 between, so correct runs need grouping.
    // The hidden decal shares material 3 and would make that run 2 long if it were counted before
    // culling.
    std::vector<DecalInstance> const decals = { { a, 7 }, { hidden, 3 }, { decal_box({ 2, 10, 0 }, glm::vec3(1)), 3 }, { b, 7 } };
    DecalFrame frame = pack_decals(decals, frustum());
    // Each run is material, first instance, count. Material 3 takes instance 0 and material 7
    // takes instances 1 and 2, where a must stay ahead of b as in the draw list.
    EXPECT_EQ(frame.runs, (std::vector<DrawBatch> { { 3, 0, 1 }, { 7, 1, 2 } }));
    ASSERT_EQ(frame.instances.size(), 3u);
    EXPECT_EQ(frame.instances[1].transform, a);
    EXPECT_EQ(frame.instances[2].transform, b);
    glm::mat4 const product = frame.instances[2].transform * frame.instances[2].inverse;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-6f);
}

TEST(Decals, CubeFacesPointOutward)
{
    auto vertices = decal_cube_vertices();
    // Six faces of two triangles with three corners each. The loop reads in threes, so a wrong
    // count must stop the test here.
    ASSERT_EQ(vertices.size(), 36u);
    for (size_t i = 0; i < vertices.size(); i += 3) {
        // The cross product of two edges points to the side from which the corners run
        // counter-clockwise. The cube surrounds the origin, so a positive dot product with the
        // triangle's centre means that side is the outside.
        glm::vec3 normal = glm::cross(vertices[i + 1] - vertices[i], vertices[i + 2] - vertices[i]);
        glm::vec3 centre = (vertices[i] + vertices[i + 1] + vertices[i + 2]) / 3.0f;
        EXPECT_GT(glm::dot(normal, centre), 0.0f) << "triangle " << i / 3;
    }
    EXPECT_EQ(vertices[0].z, -1.0f) << "the -z face comes first";
}

ShieldInstance visible_shield(float distance)
{
    ShieldInstance s;
    s.center = { 0, distance, 0 };
    s.radius = 2;
    s.color = { 0.3f, 0.6f, 1 };
    s.charge = 1;
    s.visibility = 1;
    return s;
}

TEST(Shields, WhichAreDrawn)
{
    struct Case {
        char const* what;
        void (*change)(ShieldInstance&);
        bool visible;
    };
    // Any one of visibility, collapse and recharge above 0.001 is enough to draw the shield, and
    // exactly 0.001 does not count. A non-finite hit age or direction rejects the shield, whereas
    // packing repairs finite values that are out of range.
    Case const cases[] = {
        { "valid", [](ShieldInstance&) {}, true },
        { "all three amounts at 0.001", [](ShieldInstance& s) { s.visibility = s.collapse = s.recharge = 0.001f; }, false },
        { "only recharge above", [](ShieldInstance& s) { s.visibility = 0; s.recharge = 0.5f; }, true },
        { "zero radius", [](ShieldInstance& s) { s.radius = 0; }, false },
        { "negative colour", [](ShieldInstance& s) { s.color.g = -0.1f; }, false },
        { "NaN charge", [](ShieldInstance& s) { s.charge = tervanix::test::nan_f; }, false },
        { "infinite hit age", [](ShieldInstance& s) { s.hit_age = tervanix::test::inf_f; }, false },
        { "NaN hit direction", [](ShieldInstance& s) { s.hit_direction.y = tervanix::test::nan_f; }, false },
        { "behind the eye", [](ShieldInstance& s) { s.center.y = -20; }, false },
    };
    for (auto const& c : cases) {
        ShieldInstance s = visible_shield(20);
        c.change(s);
        EXPECT_EQ(shield_visible(s, frustum()), c.visible) << c.what;
    }
}

TEST(Shields, PackedFarthestFirst)
{
    // Sits between the other distances, so if it were not culled it would land in the middle of
    // the sorted result. The two shields at 10 show that equal distances are both kept.
    ShieldInstance hidden = visible_shield(30);
    hidden.visibility = 0;
    std::vector<ShieldInstance> const list = { visible_shield(10), hidden, visible_shield(50), visible_shield(10) };
    auto packed = order_shields(list, frustum());
    ASSERT_EQ(packed.size(), 3u);
    EXPECT_EQ(packed[0].center_radius.y, 50);
    EXPECT_EQ(packed[1].center_radius.y, 10);
    EXPECT_EQ(packed[2].center_radius.y, 10);
}

TEST(Shields, PackingClampsAndRepairs)
{
    ShieldInstance s = visible_shield(10);
    s.hit_direction = { 0, 0, 0 };
    s.hit_age = -1;
    s.charge = 1.5f;
    s.collapse = -2;
    s.recharge = 3;
    s.visibility = 0.25f;
    s.seed = 9;
    GpuShieldInstance packed = gpu_shield_instance(s);
    // The direction is in xyz and the age in w. A zero direction cannot be normalised without
    // dividing by zero, so +z stands in for it, and the age of -1 is raised to 0.
    EXPECT_EQ(packed.hit_age, glm::vec4(0, 0, 1, 0));
    EXPECT_EQ(packed.color_charge.w, 1.0f);
    // Seed, collapse, recharge, visibility: -2 is raised to 0, 3 is lowered to 1, and 0.25 is
    // already in range and passes unchanged.
    EXPECT_EQ(packed.params, glm::vec4(9, 0, 1, 0.25f));
    s.hit_direction = { 0, -4, 0 };
    // A usable direction is scaled to unit length, -4 becoming -1, while the age is still held at
    // 0.
    EXPECT_EQ(gpu_shield_instance(s).hit_age, glm::vec4(0, -1, 0, 0));
}

TEST(Shields, UnitSphere)
{
    auto vertices = shield_sphere_vertices();
    ASSERT_EQ(vertices.size(), size_t(k_shield_sphere_vertices));
    for (size_t i = 0; i < vertices.size(); i += 3) {
        EXPECT_NEAR(glm::length(vertices[i]), 1.0f, 1e-6f);
        glm::vec3 normal = glm::cross(vertices[i + 1] - vertices[i], vertices[i + 2] - vertices[i]);
        // This length is twice the triangle's area, so it drops to 0 when two corners meet at a
        // pole.
        EXPECT_GT(glm::length(normal), 1e-4f) << "no degenerate pole triangle";
        // The sum of the corners points the same way as their average. Only the sign matters, so
        // there is no division by three.
        EXPECT_GT(glm::dot(normal, vertices[i] + vertices[i + 1] + vertices[i + 2]), 0.0f) << "counter-clockwise outside";
    }
}

TEST(Beams, RibbonGeometry)
{
    // Seen across the beam, the ribbon widens perpendicular to beam and view.
    BeamInstance across { .start = { -5, 20, 0 }, .end = { 5, 20, 0 }, .width = 2 };
    glm::vec3 side = beam_side(across.start, across.end);
    // The beam runs along x and is seen along y, so the side must lie along z. Either sign gives
    // the same ribbon, hence the absolute value.
    EXPECT_NEAR(std::abs(side.z), 1.0f, 1e-6f);
    EXPECT_NEAR(side.x, 0.0f, 1e-6f);
    // Looking straight down the beam it widens along +z.
    EXPECT_EQ(beam_side({ 0, 10, 0 }, { 0, 30, 0 }), glm::vec3(0, 0, 1));
    BeamCorner first = beam_corner(across, 0);
    // The first coordinate runs from 0 at the start to 1 at the end, the second from -1 to 1
    // across the width. Corners 0 and 5 are the opposite extremes of both.
    EXPECT_EQ(first.uv, glm::vec2(0, -1));
    EXPECT_NEAR(glm::distance(first.position, across.start), 1.0f, 1e-6f) << "half the width from the start";
    BeamCorner last = beam_corner(across, 5);
    EXPECT_EQ(last.uv, glm::vec2(1, 1));
    EXPECT_NEAR(glm::distance(last.position, across.end), 1.0f, 1e-6f);
    BeamInstance thin = across;
    thin.width = 0;
    EXPECT_EQ(beam_corner(thin, 1).position, thin.start) << "zero width: a ribbon with no area";
}

TEST(Flares, GlowPerMaterialSlot)
{
    struct Case {
        uint32_t slot, offset;
        float glow;
    };
    // Slots lie 256 bytes apart, and slots past the last one share its entry: slot 5 gives offset
    // 768, and 768 / 256 = 3 picks the glow 2.0.
    for (auto c : { Case { 0, 0, 0.05f }, { 1, 256, 0.025f }, { 2, 512, 0.25f }, { 3, 768, 2.0f }, { 5, 768, 2.0f } }) {
        EXPECT_EQ(flare_slot_offset(c.slot), c.offset) << c.slot;
        EXPECT_EQ(k_flare_slot_glow[c.offset / 256], c.glow) << c.slot;
    }
    FlareInstance flare { .model = glm::mat4(2.0f), .handle = 4, .color = { 1, 0.5f, 0.2f, 3 }, .seed = 6 };
    auto packed = pack_flares(std::span(&flare, 1));
    ASSERT_EQ(packed.size(), 1u);
    EXPECT_EQ(packed[0].model, glm::mat4(2.0f));
    EXPECT_EQ(packed[0].params, glm::vec4(6, 0, 0, 0));
}

TEST(GasClouds, WhichAreUploaded)
{
    struct Case {
        float radius, fill;
        bool kept;
    };
    // An infinite radius is kept while NaN is dropped, just as a plain greater-than-zero
    // comparison would treat them. The backdrop rules below are stricter and refuse an infinite
    // trail.
    for (auto c : { Case { 10, 1, true }, { 10, 0, false }, { 0, 1, false }, { tervanix::test::nan_f, 1, false }, { 10, tervanix::test::nan_f, false },
             { tervanix::test::inf_f, 1, true } }) {
        GasCloudInstance cloud { .radius = c.radius, .fill = c.fill };
        EXPECT_EQ(gas_cloud_kept(cloud), c.kept) << c.radius << " " << c.fill;
    }
}

TEST(Backdrop, WhichAreUploaded)
{
    struct Case {
        char const* what;
        void (*change)(BackdropInstance&);
        bool kept;
    };
    Case const cases[] = {
        { "valid", [](BackdropInstance&) {}, true },
        { "size 0", [](BackdropInstance& s) { s.size = 0; }, false },
        { "negative size", [](BackdropInstance& s) { s.size = -1; }, false },
        { "zero intensity", [](BackdropInstance& s) { s.intensity = 0; }, false },
        { "negative colour", [](BackdropInstance& s) { s.color.b = -0.5f; }, false },
        { "NaN seed", [](BackdropInstance& s) { s.seed = tervanix::test::nan_f; }, false },
        { "infinite trail", [](BackdropInstance& s) { s.trail.x = tervanix::test::inf_f; }, false },
    };
    for (auto const& c : cases) {
        // Trail and seed keep their defaults, and the unchanged "valid" case shows that those are
        // accepted.
        BackdropInstance s { .position = { 0, 100, 0 }, .size = 2, .color = { 1, 1, 1 }, .intensity = 1 };
        c.change(s);
        EXPECT_EQ(backdrop_kept(s), c.kept) << c.what;
    }
}

TEST(Backdrop, Placement)
{
    glm::vec2 const viewport(200, 100);
    BackdropInstance dot { .position = { 0, 100, 0 }, .size = 0.2f, .color = { 1, 1, 1 }, .intensity = 1 };
    auto placed = backdrop_placement(dot, view_proj(), viewport);
    // Placement returns an empty result for a sprite it refuses, so this must stop the test before
    // the result is read.
    ASSERT_TRUE(placed);
    EXPECT_NEAR(placed->head_ndc.x, 0.0f, 1e-6f);
    EXPECT_EQ(placed->tail_ndc, placed->head_ndc) << "no trail: a round dot";
    // Half of the size 0.2 would be only 0.1, so the floor of 0.35 takes over.
    EXPECT_EQ(placed->half_width, 0.35f) << "the minimum half width";
    EXPECT_EQ(placed->half_segment, 0.0f);

    BackdropInstance streak = dot;
    streak.size = 4;
    // The trail is an offset from the position, so the tail lies at (10, 100, 0), to the right of
    // the head on screen.
    streak.trail = { 10, 0, 0 };
    placed = backdrop_placement(streak, view_proj(), viewport);
    ASSERT_TRUE(placed);
    EXPECT_GT(placed->tail_ndc.x, placed->head_ndc.x);
    // Normalised device coordinates span 2 units across the viewport, so one unit is 100 of its
    // 200 pixels.
    float const length_px = (placed->tail_ndc.x - placed->head_ndc.x) * viewport.x * 0.5f;
    // Half the length in pixels is divided again by 2, half of the streak's size of 4. So
    // half_segment is counted in half widths, not in pixels.
    EXPECT_NEAR(placed->half_segment, length_px * 0.5f / 2.0f, 1e-4f);
    glm::vec4 head = view_proj() * glm::vec4(streak.position, 1.0f);
    EXPECT_EQ(placed->depth, head.z / head.w) << "the streak takes the head's depth";

    BackdropInstance behind = dot;
    behind.position.y = -100;
    EXPECT_FALSE(backdrop_placement(behind, view_proj(), viewport)) << "behind the eye: not placed";
    BackdropInstance tail_behind = streak;
    // Puts the tail at y = 100 - 300 = -200. A point behind the eye has no usable projection, so
    // the sprite falls back to a dot at its head instead of being refused.
    tail_behind.trail = { 0, -300, 0 };
    placed = backdrop_placement(tail_behind, view_proj(), viewport);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->tail_ndc, placed->head_ndc) << "a tail behind the eye is dropped";
}

} // namespace
} // namespace tervanix::engine
