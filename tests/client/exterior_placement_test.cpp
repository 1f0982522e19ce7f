// The exterior builder's geometry: the structural overlap between two
// modules, the part and socket pickers, the orbit camera's framing and the
// scene it hands the renderer.

#include "client/player_station/exterior/exterior_builder_scene.h"
#include "client/player_station/exterior/exterior_placement.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace tervanix::client::exterior {
namespace {

namespace se = station_exterior;

// A module of one part of `shape` and `paint`, scaled and centred at `at`.
Module placement_module(std::string name, se::Shape shape, se::Paint paint, glm::vec3 scale, glm::vec3 at = {})
{
    Module module;
    module.name = std::move(name);
    // The scale applies before the translation, so `at` stays in metres whatever the size: a box
    // scaled by 10 at the origin spans -5 to 5 on each axis.
    module.parts.push_back(
        se::Part { shape, paint, glm::scale(glm::translate(glm::mat4(1.0f), at), scale), 0 });
    return module;
}

TEST(ExteriorPlacement, OverlapNeedsMoreThanTheContactTolerance)
{
    // A 10 m block and a smaller one pushed into its +x face by the depth.
    Module const left = placement_module("Left", se::Shape::Box, se::Paint::Hull, glm::vec3 { 10.0f });
    auto const pushed_in = [](float depth, se::Paint paint = se::Paint::Dark) {
        // Left's +x face is at x = 5 and this block's near face at 5 - depth, so a depth of 0.31
        // puts it at 4.69 and a depth of -1 leaves a 1 m gap. In y it spans -3.5 to 4.5 and in z
        // -3 to 3, both within Left, so x alone decides the depth.
        return placement_module("B", se::Shape::Box, paint, { 10, 8, 6 }, { 10 - depth, 0.5f, 0 });
    };
    struct Case {
        const char* name;
        Module other;
        bool overlaps;
    };
    // The rows at 0.29 and 0.31 m enclose the tolerance. The glass and accent rows go just as deep
    // as "deep" and differ only in paint. The last three sit at the origin, well inside Left, so
    // only their size can decide: 0.49 on one axis rules a part out even with 2 on the others, and
    // 0.9 on all three does too.
    Case const cases[] = {
        { "apart", pushed_in(-1.0f), false },
        { "touching", pushed_in(0.0f), false },
        { "0.29 m in", pushed_in(0.29f), false },
        { "0.31 m in", pushed_in(0.31f), true },
        { "deep", pushed_in(3.0f), true },
        { "a paint-only module", pushed_in(3.0f, se::Paint::Glass), false },
        { "an accent module", pushed_in(3.0f, se::Paint::Accent), false },
        { "scale (0.5, 1, 0.5) counts", placement_module("B", se::Shape::Box, se::Paint::Frame, { 0.5f, 1.0f, 0.5f }), true },
        { "scale (0.49, 2, 2) is a thin detail", placement_module("B", se::Shape::Box, se::Paint::Hull, { 0.49f, 2, 2 }), false },
        { "scale (0.9, 0.9, 0.9) is a small part", placement_module("B", se::Shape::Box, se::Paint::Hull, glm::vec3 { 0.9f }), false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test_exterior_placement(left, c.other), c.overlaps);
        // The answer must not depend on which module comes first, so the rules for paint and size
        // have to hold for either argument.
        EXPECT_EQ(test_exterior_placement(c.other, left), c.overlaps);
    }
}

TEST(ExteriorPlacement, ARingKeepsItsHoleOpen)
{
    // The ring is 40 m across, so its outer edge lies 20 m from the centre. A test on bounding
    // boxes alone would report the rod through the hole as an overlap.
    Module const ring = placement_module("Ring", se::Shape::Ring, se::Paint::Hull, { 40.0f, 40.0f, 4.0f });
    Module const through = placement_module("Rod", se::Shape::Box, se::Paint::Hull, { 4.0f, 4.0f, 30.0f });
    EXPECT_FALSE(test_exterior_placement(ring, through)) << "through the middle of the ring";
    // Centred at x = 19 and 4 m wide, the rod spans 17 to 21 and so crosses the outer edge at 20.
    Module const wall = placement_module("Rod", se::Shape::Box, se::Paint::Hull, { 4.0f, 4.0f, 30.0f }, { 19.0f, 0, 0 });
    EXPECT_TRUE(test_exterior_placement(ring, wall)) << "through the ring's wall";
}

// Looks along +y at the origin from 100 m away; 1000 by 500 points.
engine::Camera picking_camera()
{
    // The aspect of 2.0 has to match the 1000 by 500 viewport that the picking tests pass in.
    return engine::camera_look_at({ 0, -100, 0 }, { 0, 0, 0 }, { 0, 0, 1 }, 2.0, 38.0 * M_PI / 180.0, 0.5);
}

TEST(ExteriorPicking, PartsAtTheEdgesAndInTies)
{
    engine::Camera const camera = picking_camera();
    // Far comes first in the list although its front face is at y = 15, behind the y = -5 of the
    // other two, so a picker that took the first hit would return 0. Near and Same coincide
    // exactly and settle the tie rule.
    std::vector<Module> const modules {
        placement_module("Far", se::Shape::Box, se::Paint::Hull, glm::vec3 { 10.0f }, { 0, 20, 0 }),
        placement_module("Near", se::Shape::Box, se::Paint::Hull, glm::vec3 { 10.0f }),
        placement_module("Same", se::Shape::Box, se::Paint::Hull, glm::vec3 { 10.0f }),
    };
    EXPECT_EQ(pick_exterior_part(modules, camera, 500, 250, 1000, 500), 1u) << "nearest, then the earlier of a tie";
    EXPECT_EQ(pick_exterior_part(modules, camera, 100, 20, 1000, 500), std::nullopt) << "empty space";
    // NaN fails every ordered comparison, so a bounds check written as "less than 0 or greater
    // than width" would let it through.
    EXPECT_EQ(pick_exterior_part(modules, camera, NAN, 250, 1000, 500), std::nullopt);
    EXPECT_EQ(pick_exterior_part(modules, camera, 500, 250, 0, 500), std::nullopt) << "an empty viewport";

    // A module that fills the whole view is hit at every edge of the viewport.
    std::vector<Module> const wall { placement_module("Wall", se::Shape::Box, se::Paint::Hull, { 400.0f, 1.0f, 400.0f }) };
    EXPECT_EQ(pick_exterior_part(wall, camera, 1000, 500, 1000, 500), 0u) << "x = width, y = height";
    EXPECT_EQ(pick_exterior_part(wall, camera, -0.0f, 0, 1000, 500), 0u) << "-0.0 counts as 0";
    // The wall covers the whole view, so a miss here can only come from the bounds check: both
    // ends of the range count as inside, and half a point beyond does not.
    EXPECT_EQ(pick_exterior_part(wall, camera, 1000.5f, 250, 1000, 500), std::nullopt);
    EXPECT_EQ(pick_exterior_part(wall, camera, -0.5f, 250, 1000, 500), std::nullopt);
}

TEST(ExteriorPicking, SocketsByScreenDistanceThenDepth)
{
    engine::Camera const camera = picking_camera();
    // Both on the view axis: they project onto the viewport's centre (500, 250).
    std::vector<glm::vec3> const sockets { { 0, 30, 0 }, { 0, 0, 0 }, { 0, -150, 0 } };
    // The camera is at y = -100, so the sockets are 130 m ahead, 100 m ahead and 50 m behind. The
    // last would also project onto the centre if the perspective divide were applied to it, so
    // screen distance alone cannot rule it out.
    EXPECT_EQ(pick_exterior_socket(sockets, camera, 500, 250, 1000, 500, 18), 1u)
        << "equal distances: the socket nearer the camera; the one behind it is never picked";
    // The radius is inclusive: 518 - 500 is exactly 18.
    EXPECT_EQ(pick_exterior_socket(sockets, camera, 518, 250, 1000, 500, 18), 1u) << "18 points away";
    EXPECT_EQ(pick_exterior_socket(sockets, camera, 518.01f, 250, 1000, 500, 18), std::nullopt) << "18.01 points away";
    // The pointer is right on the sockets at distance 0, so the negative and NaN radii themselves
    // must cause the refusal.
    EXPECT_EQ(pick_exterior_socket(sockets, camera, 500, 250, 1000, 500, -1), std::nullopt);
    EXPECT_EQ(pick_exterior_socket(sockets, camera, 500, 250, 1000, 500, NAN), std::nullopt);
}

ScreenRect framing_rect(float x0, float y0, float x1, float y1)
{
    // The arguments are two corners, not a corner and a size: (0, 46, 980, 720) is 980 wide and
    // 674 high.
    return ScreenRect { { x0, y0 }, { x1, y1 } };
}

// Where a world point lands on a screen rectangle.
glm::vec2 framed_point(const engine::Camera& camera, ScreenRect screen, glm::dvec3 point)
{
    // The view-projection matrix expects positions relative to the eye. The subtraction is done in
    // double before the narrowing to float, which keeps precision.
    glm::vec4 const clip = engine::camera_view_proj(camera) * glm::vec4(glm::vec3(point - camera.eye), 1.0f);
    glm::vec2 const size = screen.max - screen.min;
    // Clip space has y up and the screen has y down, hence 1 - y. A point at clip (0, 0) on a 1280
    // by 720 screen lands at (640, 360).
    return { screen.min.x + (clip.x / clip.w + 1) * 0.5f * size.x, screen.min.y + (1 - clip.y / clip.w) * 0.5f * size.y };
}

TEST(ExteriorBuilderCamera, TheOriginSitsAtTheCentreOfTheFreeArea)
{
    ScreenRect const screen = framing_rect(0, 0, 1280, 720);
    struct Case {
        const char* name;
        ScreenRect free_area;
        double yaw, pitch;
    };
    // The second and third rows expect the origin at (490, 383), the middle of the free area,
    // rather than at the screen's (640, 360). The plan view's pitch of 1.565 stops just short of
    // pi / 2, about 1.5708.
    Case const cases[] = {
        { "the whole screen", screen, -0.95, 0.75 },
        { "left of a side panel", framing_rect(0, 46, 980, 720), -0.95, 0.75 },
        { "plan view", framing_rect(0, 46, 980, 720), -M_PI / 2, 1.565 },
        { "above stacked panels", framing_rect(0, 46, 1280, 400), 0.3, 0.2 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Camera const camera = orbit_exterior_builder_camera(c.yaw, c.pitch, 1.05, 282.8f, screen, c.free_area);
        glm::vec2 const origin = framed_point(camera, screen, { 0, 0, 0 });
        glm::vec2 const centre = (c.free_area.min + c.free_area.max) * 0.5f;
        EXPECT_NEAR(origin.x, centre.x, 0.05);
        EXPECT_NEAR(origin.y, centre.y, 0.05);
    }
    engine::Camera const closer = orbit_exterior_builder_camera(-0.95, 0.75, 2.1, 282.8f, screen, screen);
    engine::Camera const farther = orbit_exterior_builder_camera(-0.95, 0.75, 1.05, 282.8f, screen, screen);
    // The orbit is centred on the origin, so the length of the eye vector is the distance. Both
    // cameras use the same rectangles, which leaves the zoom, 2.1 against 1.05, as the only
    // difference.
    EXPECT_NEAR(glm::length(closer.eye) * 2, glm::length(farther.eye), 1e-6) << "zoom 2x halves the distance";

    // A width of 0 makes a ratio with the width as divisor infinite or NaN, and that would spread
    // into the eye and the aspect.
    engine::Camera const zero = orbit_exterior_builder_camera(-0.95, 0.75, 1.05, 282.8f, framing_rect(0, 0, 0, 720),
        framing_rect(0, 0, 0, 720));
    EXPECT_TRUE(std::isfinite(zero.eye.x) && std::isfinite(zero.eye.y) && std::isfinite(zero.eye.z))
        << "a zero-width screen still gives a finite camera";
    EXPECT_TRUE(std::isfinite(zero.aspect));
}

// Handles 1 to 45 for the kit parts, 100 + shape for invalid and 200 + shape
// for valid ghosts.
ExteriorKitAssets fake_kit_assets()
{
    ExteriorKitAssets kit;
    // The three handle ranges do not overlap, so a test can tell from an instance's handle alone
    // whether it is a kit part, an invalid ghost or a valid one.
    uint32_t next = 1;
    for (se::Shape const shape : se::all_shapes) {
        for (se::Paint const paint : se::all_paints)
            kit.parts[{ shape, paint }] = next++;
        // The invalid ghost comes first in the pair, the valid one second.
        kit.previews[shape] = { 100 + uint32_t(shape), 200 + uint32_t(shape) };
    }
    return kit;
}

TEST(ExteriorBuilderScene, DrawListOfTheBuilder)
{
    ExteriorKitAssets const kit = fake_kit_assets();
    // A repeated shape and paint pair would overwrite its entry and make the map smaller than 45.
    EXPECT_EQ(kit.parts.size(), 45u);
    Document document = se::create_document(ModuleKind::Hub);
    document.additions.push_back({ 0, "out", ModuleKind::Habitat, "in", 0 });
    auto opened = open_exterior_builder(net::StationId { 7 }, "Quell Spire 7", document, { 120.0f, 60.0f });
    ASSERT_TRUE(opened);
    ExteriorBuilder builder = std::move(*opened);
    // A selected module has its frame parts drawn in the warning paint, so the selection is
    // cleared to get a plain baseline.
    builder.selection.reset();
    engine::Camera const camera = orbit_exterior_builder_camera(-0.95, 0.75, 1.05, 170, framing_rect(0, 0, 1280, 720),
        framing_rect(0, 46, 980, 720));

    engine::DrawList draw;
    render_exterior_builder_scene(builder, camera, draw, kit);
    size_t parts = 0;
    for (Module const& module : builder.assembly.modules)
        parts += module.parts.size();
    EXPECT_EQ(draw.rigid.size(), parts);
    // This stops the test on a wrong count, because the lines below index up to beam 43.
    ASSERT_EQ(draw.beams.size(), 50u) << "42 grid beams, then 4 outline beams and 4 posts";
    EXPECT_EQ(draw.beams[0].color, glm::vec3(0.25f, 0.16f, 0.2f));
    // The grid takes indices 0 to 41, so 42 is the first beam after it, and the next one already
    // has another colour.
    EXPECT_EQ(draw.beams[42].color, glm::vec3(1.1f, 0.3f, 0.63f));
    EXPECT_EQ(draw.beams[43].color, glm::vec3(0.35f, 0.22f, 0.35f));
    // Beams are stored relative to the eye, so adding it back gives the world position. The
    // extents of 120 and 60 passed at opening put the grid's corner at (-120, -120, -60).
    glm::vec3 const grid_start = draw.beams[0].start + glm::vec3(camera.eye);
    EXPECT_NEAR(grid_start.x, -120, 1e-3);
    EXPECT_NEAR(grid_start.y, -120, 1e-3);
    EXPECT_NEAR(grid_start.z, -60, 1e-3);
    ASSERT_TRUE(draw.shadow);
    EXPECT_FLOAT_EQ(draw.exposure, 1.05f);

    uint32_t const warning_box = kit.parts.at({ se::Shape::Box, se::Paint::Warning });
    // Each match adds 1. Handles are unique per shape and paint, so an instance is counted at most
    // once.
    auto const warning_count = [&](const engine::DrawList& list) {
        size_t count = 0;
        for (auto const& instance : list.rigid)
            for (se::Shape const shape : se::all_shapes)
                count += instance.handle == kit.parts.at({ shape, se::Paint::Warning });
        return count;
    };
    // Modules may have warning parts of their own, so the selection is measured against this count
    // and not against zero.
    size_t const own_warning = warning_count(draw);
    size_t frames_of_core = 0;
    for (se::Part const& part : builder.assembly.modules[0].parts)
        frames_of_core += part.paint == se::Paint::Frame;
    // With no frame parts in the core, the comparison below would pass even if selecting changed
    // nothing.
    ASSERT_GT(frames_of_core, 0u);
    builder.selection = 0;
    engine::DrawList selected;
    render_exterior_builder_scene(builder, camera, selected, kit);
    // The exact sum also shows that the habitat's frame parts keep their paint while the core is
    // selected.
    EXPECT_EQ(warning_count(selected), own_warning + frames_of_core) << "the selected module's frame parts";
    (void)warning_box;

    // The kind is armed first, since the preview is for the armed kind on the hub's "port" socket.
    select_palette_module_kind(builder.editor, ModuleKind::Connector);
    update_attachment_preview(builder.editor, builder.assembly, 0, "port");
    ASSERT_TRUE(builder.editor.preview);
    builder.editor.preview->document.reset(); // drawn as refused
    engine::DrawList ghost;
    render_exterior_builder_scene(builder, camera, ghost, kit);
    size_t const ghost_parts = builder.editor.preview->module.parts.size();
    // The ghost's parts come after the modules' own, so the loops below start at index `parts`.
    // Module 0 is still selected, which changes some handles but not the number of instances.
    ASSERT_EQ(ghost.rigid.size(), parts + ghost_parts);
    for (size_t i = parts; i < ghost.rigid.size(); ++i)
        EXPECT_GE(ghost.rigid[i].handle, 100u) << "every ghost part in the invalid material";
    // Together the two bounds pin the handles to 100 to 199: kit parts end at 45 and valid ghosts
    // start at 200.
    for (size_t i = parts; i < ghost.rigid.size(); ++i)
        EXPECT_LT(ghost.rigid[i].handle, 200u);
}

TEST(ExteriorBuilderScene, EditorMaterialsAreTranslucent)
{
    assetfmt::MaterialDef const valid = editor_preview_material(true);
    assetfmt::MaterialDef const invalid = editor_preview_material(false);
    EXPECT_EQ(valid.blend, assetfmt::BlendMode::Blend);
    // Both ghosts share the alpha of 0.36 and differ in hue: red for a refused placement, green
    // for a valid one.
    EXPECT_EQ(invalid.base_color_factor, (std::array { 0.86f, 0.12f, 0.08f, 0.36f }));
    EXPECT_EQ(valid.base_color_factor, (std::array { 0.15f, 0.66f, 0.35f, 0.36f }));
    EXPECT_FLOAT_EQ(valid.roughness_factor, 0.72f);
}

} // namespace
} // namespace tervanix::client::exterior
