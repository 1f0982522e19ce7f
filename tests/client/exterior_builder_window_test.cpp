// The exterior builder window driven headless: its layouts, the palette, the
// toolbar's enabled states, the close confirmation and the tools panel's
// branch buttons. Leaves pictures under artifacts/exterior_builder/.

#include "client/player_station/exterior/exterior_builder_window.h"

#include "tests/client/ui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace tervanix::client::exterior {
namespace {

// The tests drive the builder window frame by frame without a display and check both what it draws
// and what it changes. The fixture opens one builder on a hub core with a habitat on its "out"
// socket. Frames drawn through the callback from draw() act on that shared builder and leave their
// free area and any action in the fixture, where the tests read them back. Clicks need a frame
// drawn beforehand, so each test draws a few frames first, then clicks and looks at the builder or
// the log.
Document window_test_document()
{
    Document document = station_exterior::create_document(ModuleKind::Hub);
    document.additions.push_back({ 0, "out", ModuleKind::Habitat, "in", 0 });
    return document;
}

class ExteriorBuilderWindowTest : public ::testing::Test {
protected:
    ExteriorBuilderWindowTest()
    {
        auto opened = open_exterior_builder(net::StationId { 7 }, "Quell Spire 7", window_test_document(), { 120.5f, 60 });
        EXPECT_TRUE(opened);
        builder = std::move(*opened);
    }

    std::function<void()> draw()
    {
        // An action stays recorded once a frame reports it, because later frames without one do
        // not clear it, while the free area always belongs to the latest frame. The callback holds
        // the fixture's pointer, so it must not outlive the test.
        return [this] {
            auto shown = show_exterior_builder_window(builder, ui.context(), keys, {});
            free_area = shown.free_area;
            if (shown.action)
                action = shown.action;
        };
    }

    test::UiHarness ui { 1280, 800 };
    ExteriorBuilder builder;
    ExteriorBuilderKeys keys;
    ScreenRect free_area;
    std::optional<ExteriorBuilderAction> action;
};

TEST_F(ExteriorBuilderWindowTest, WideLayoutShowsThePaletteAndTools)
{
    auto const frame = draw();
    ui.frames(3, frame, true);
    for (ModuleKind const kind : station_exterior::all_module_kinds)
        EXPECT_TRUE(ui.item(module_kind_label(kind))) << module_kind_label(kind);
    // The core and the habitat make 2 modules, and the 120.5 given at opening is a half extent, so
    // the width shown is 2 * 120.5 = 241 m.
    EXPECT_TRUE(ui.log().has_text("2 / 64 modules   241 x 241 m"));
    EXPECT_TRUE(ui.log().has_text("Draft saved"));
    EXPECT_EQ(free_area.max.x, 1280 - 300) << "the side panel is 300 points wide";
    ASSERT_TRUE(ui.item("Publish"));
    EXPECT_TRUE(ui.item("Publish")->enabled);
    EXPECT_FALSE(ui.item("Save Draft")->enabled);

    ASSERT_TRUE(ui.click("Habitat", frame, true));
    EXPECT_TRUE(builder.editor.placing);
    EXPECT_EQ(builder.editor.armed_kind, ModuleKind::Habitat);
    ui.frames(2, frame, true);
    EXPECT_TRUE(ui.log().has_text("Mount: in"));
    EXPECT_TRUE(ui.log().has_text("0 degrees"));
    ui.save_picture("exterior_builder", "window_wide");

    ASSERT_TRUE(ui.click("Select", frame, true));
    EXPECT_FALSE(builder.editor.placing);
}

TEST_F(ExteriorBuilderWindowTest, CompactBelow760Points)
{
    // The two widths sit on either side of the limit: 759 is compact, 760 is already wide.
    for (auto const& [width, compact] : { std::pair { 759.0f, true }, std::pair { 760.0f, false } }) {
        test::UiHarness narrow { width, 800 };
        auto shown = ExteriorBuilderWindowResult {};
        narrow.frames(2, [&] { shown = show_exterior_builder_window(builder, narrow.context(), {}, {}); }, true);
        // The layout is read from the free area: when compact it reaches the full window width,
        // otherwise the side panel cuts it short.
        EXPECT_EQ(shown.free_area.max.x == width, compact) << width;
    }
}

TEST_F(ExteriorBuilderWindowTest, ClosingADirtyBuilderAsksFirst)
{
    auto const frame = draw();
    ui.frames(2, frame, true);
    Document changed = builder.editor.document;
    changed.name = "Renamed";
    auto built = apply_document_edit(builder.editor, changed);
    ASSERT_TRUE(built);
    ui.frames(2, frame, true);
    EXPECT_TRUE(ui.item("Save Draft")->enabled);
    EXPECT_FALSE(ui.item("Publish")->enabled) << "publishing needs a saved draft";
    EXPECT_TRUE(ui.log().has_text("Unsaved changes"));

    ASSERT_TRUE(ui.click("##close", frame, true));
    // Since recorded actions are never cleared, this covers every frame drawn so far, not just the
    // click.
    EXPECT_FALSE(action) << "a dirty builder asks first";
    EXPECT_TRUE(builder.close_confirm);
    ui.frames(2, frame, true);
    // The draft is still dirty here, so it is the open confirmation that disables the button.
    EXPECT_FALSE(ui.item("Save Draft")->enabled);
    ui.save_picture("exterior_builder", "close_confirm");
    // The confirmation wears the panel look: an ink title bar, not the toolkit's blue.
    EXPECT_EQ(ui.title_bar_colour("Unsaved exterior changes###station_exterior_close_confirm"),
        (std::array<uint8_t, 3> { 7, 8, 11 }));
    ASSERT_TRUE(ui.click("Keep Editing", frame, true));
    EXPECT_FALSE(builder.close_confirm);
    ASSERT_TRUE(ui.click("##close", frame, true));
    // The reopened confirmation gets a frame of its own before its button is clicked.
    ui.frames(1, frame, true);
    ASSERT_TRUE(ui.click("Discard Changes", frame, true));
    ASSERT_TRUE(action);
    EXPECT_TRUE(std::holds_alternative<builder_action::Close>(*action));
}

TEST_F(ExteriorBuilderWindowTest, BranchButtonsNeedANonCoreSelection)
{
    auto const frame = draw();
    ui.frames(2, frame, true);
    ASSERT_TRUE(ui.item("##rotate_branch"));
    EXPECT_FALSE(ui.item("##rotate_branch")->enabled) << "the core is selected";
    EXPECT_FALSE(ui.item("##remove_branch")->enabled);
    // Index 0 is the core and index 1 the habitat.
    builder.selection = 1;
    ui.frames(2, frame, true);
    EXPECT_TRUE(ui.item("##rotate_branch")->enabled);
    ASSERT_TRUE(ui.click("##remove_branch", frame, true));
    ui.frames(1, frame, true);
    // The habitat carries no further modules, so its branch counts 1.
    ASSERT_TRUE(ui.click("Remove 1 modules", frame, true));
    EXPECT_EQ(builder.assembly.modules.size(), 1u);
    // Index 1 no longer exists after the removal, so the selection must not keep it.
    EXPECT_FALSE(builder.selection);
}

TEST_F(ExteriorBuilderWindowTest, OpenSocketsLeaveOutUsedOnes)
{
    std::vector<OpenSocket> const open = collect_open_sockets(builder.assembly);
    for (OpenSocket const& socket : open) {
        // One addition uses up a socket at both ends: "out" on module 0 and "in" on module 1.
        EXPECT_FALSE(socket.module == 0 && socket.name == "out") << "the core's out holds the habitat";
        EXPECT_FALSE(socket.module == 1 && socket.name == "in");
    }
    // Without this check an empty list would pass the loop above.
    EXPECT_TRUE(std::ranges::any_of(open, [](const OpenSocket& s) { return s.module == 1 && s.name == "out"; }));
}

} // namespace
} // namespace tervanix::client::exterior
