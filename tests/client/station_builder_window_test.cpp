// The "Station Builder" and "Layout History" windows driven headless with the
// cooked station kit: the palette picks tools, clicks on the isometric grid
// lay floors, walls, a room and props, the toolbar undoes, and the draft bar
// returns the request the owner asked for. Pictures go to
// artifacts/builder/.

#include "client/player_station/builder/station_builder_window.h"
#include "client/player_station/builder/station_kit_drawing.h"
#include "tests/client/ui_harness.h"
#include "tests/support/station_samples.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace tervanix::client {
namespace {

using net::StationCell;
using net::StationGridAxis;
using net::StationGridEdge;

// Five floor cells, a two by two block at x 7 to 8 and y 0 to 1 plus (7, 2), with one fabricator
// standing on (7, 2) and no edges. The counts expected in the tests build on these numbers, so a
// change here shifts them.
net::StationLayout sbw_starter_layout()
{
    net::StationLayout layout;
    for (StationCell cell : { StationCell { 7, 0 }, StationCell { 8, 0 }, StationCell { 7, 1 }, StationCell { 8, 1 },
             StationCell { 7, 2 } })
        (void)layout.floors.push_back(cell);
    (void)layout.props.push_back({ { 7, 2 }, net::StationPropKind::PartsFabricator });
    return layout;
}

class StationBuilderWindowTest : public ::testing::Test {
protected:
    // The builder starts from a hand-made draft at revision 2 over layout revision 1, so no server
    // is needed. The kit is loaded first because the builder is handed it on creation.
    StationBuilderWindowTest()
    {
        net::StationDraftView draft;
        draft.station = net::StationId { 5 };
        draft.draft_revision = net::StationDraftRevision { 2 };
        draft.base_layout_revision = net::StationLayoutRevision { 1 };
        draft.layout = sbw_starter_layout();
        kit = load_station_kit_materials(std::filesystem::path(TERVANIX_BUILD_DIR) / "assets");
        builder = new_interior_layout_builder(draft, "Kestrel Yard", kit);
    }

    // Gives the harness a callback that draws one frame of both windows. An action other than None
    // is kept in last_action, so an idle frame after a click cannot wipe out what the click asked
    // for. The callback captures this and must not outlive the fixture.
    std::function<void()> draw()
    {
        return [this] {
            BuilderWindowAction const action = show_station_builder_windows(builder, ui.context());
            if (!std::holds_alternative<builder_action::None>(action))
                last_action = action;
        };
    }

    // Rebuilds the grid's projection from the rectangle the harness recorded for it, passing
    // width, height and centre, so a frame must have been drawn first. A missing grid is reported
    // with EXPECT, since ASSERT cannot be used in a function that returns a value, and an empty
    // rectangle is used instead.
    GridProjection projection() const
    {
        const UiItemRecord* grid = ui.item("station_builder_grid");
        EXPECT_NE(grid, nullptr);
        UiRect const r = grid ? grid->rect : UiRect {};
        return grid_projection(r.x1 - r.x0, r.y1 - r.y0, { (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2 });
    }

    // Plays a click as three frames, hover, press and release, because an immediate-mode window
    // notices pointer changes only when it is drawn.
    void click_at(GridPoint p)
    {
        ui.move_pointer(p.x, p.y);
        ui.frame(draw(), true);
        ui.pointer_down(true);
        ui.frame(draw(), true);
        ui.pointer_down(false);
        ui.frame(draw(), true);
    }
    void click_cell(StationCell cell) { click_at(cell_centre(projection(), cell)); }
    // Aims at the middle of the edge's segment, as far as possible from its two ends, where other
    // edges meet it.
    void click_edge(StationGridEdge edge)
    {
        auto const [a, b] = edge_segment(projection(), edge);
        click_at({ (a.x + b.x) / 2, (a.y + b.y) / 2 });
    }
    // A failed ASSERT leaves only this helper, so the calling test runs on after a label that
    // could not be clicked.
    void click(std::string_view label) { ASSERT_TRUE(ui.click(label, draw(), true)) << label; }

    test::UiHarness ui { 1280, 800 };
    std::shared_ptr<const LoadedStationKit> kit;
    InteriorLayoutBuilder builder;
    BuilderWindowAction last_action = builder_action::None {};
};

TEST_F(StationBuilderWindowTest, TheCookedKitLoadsWithAColourForEveryMaterial)
{
    // Fatal, because the loop below dereferences the kit.
    ASSERT_TRUE(kit);
    for (std::string_view id : assetfmt::station_kit_material_ids(kit->kit))
        EXPECT_TRUE(kit->colours.contains(std::string(id))) << id;
    EXPECT_TRUE(kit_style_colour(kit.get(), 0, "deck"));
    EXPECT_TRUE(kit_finish_colour(kit.get(), 3));
}

TEST_F(StationBuilderWindowTest, PaletteAndGridLayFloorsWallsARoomAndProps)
{
    ui.frames(3, draw(), true);
    EXPECT_TRUE(ui.log().has_text("DRAFT SAVED"));
    EXPECT_TRUE(ui.log().has_text("5 floors \u00b7 0 edges \u00b7 1 props"));
    ASSERT_TRUE(ui.item("Commit Layout"));
    // The draft is unchanged since it was loaded: it can be committed, but there is nothing to
    // save or undo.
    EXPECT_TRUE(ui.item("Commit Layout")->enabled);
    EXPECT_FALSE(ui.item("Save Draft")->enabled);
    EXPECT_FALSE(ui.item("Undo")->enabled);

    click("Deck panel");
    EXPECT_EQ(builder.tool, BuilderTool::Floor);
    // Seven new cells complete rows 2 and 3 from x 6 to 9; (7, 2) is left out because the starter
    // layout has it. 5 + 7 gives the 12 floors.
    for (StationCell cell : { StationCell { 6, 2 }, StationCell { 8, 2 }, StationCell { 6, 3 }, StationCell { 7, 3 },
             StationCell { 8, 3 }, StationCell { 9, 3 }, StationCell { 9, 2 } })
        click_cell(cell);
    EXPECT_EQ(builder.layout.floors.size(), 12u);

    click("Bulkhead");
    // The vertical edges at x 6 and x 10 bound the four cells 6 to 9 at both ends of rows 2 and 3.
    for (StationGridEdge edge : { StationGridEdge { 6, 2, StationGridAxis::Vertical },
             StationGridEdge { 6, 3, StationGridAxis::Vertical }, StationGridEdge { 10, 2, StationGridAxis::Vertical },
             StationGridEdge { 10, 3, StationGridAxis::Vertical } })
        click_edge(edge);
    // This fifth edge is refused with a message, so the count below stays at four.
    click_edge({ 7, 0, StationGridAxis::Horizontal });
    EXPECT_EQ(builder.layout.edges.size(), 4u);
    EXPECT_TRUE(ui.log().has_text("The airlock entrance must stay open"));

    click("Rooms");
    click("Lounge");
    ui.hover("Lounge", draw(), true);
    EXPECT_TRUE(ui.log().has_hover_text("Lounge \u00b7 3 \u00d7 3 \u00b7 four-meter clear aisles"));
    // The lounge brings nine floors and four props: 12 + 9 = 21, which also shows that none of its
    // tiles fell on an existing one, and 1 + 4 = 5.
    click_cell({ 6, 4 });
    EXPECT_EQ(builder.layout.floors.size(), 21u);
    EXPECT_EQ(builder.layout.props.size(), 5u);

    click("Furniture");
    click("Service console");
    click_cell({ 9, 3 });
    click("Cargo crate");
    click_cell({ 6, 2 });
    EXPECT_EQ(builder.layout.props.size(), 7u);
    EXPECT_TRUE(ui.log().has_text("UNSAVED DRAFT"));
    ASSERT_TRUE(ui.item("Commit Layout"));
    EXPECT_FALSE(ui.item("Commit Layout")->enabled);
    ui.hover("Commit Layout", draw(), true);
    EXPECT_TRUE(ui.log().has_hover_text("Save the draft before committing"));

    // A hover over the grid with a room tool shows its footprint.
    click("Rooms");
    click("Storage");
    // The pointer only hovers, without a press, so no room is laid. The Undo below bears this out:
    // it takes back the crate, from 7 props to 6.
    ui.move_pointer(cell_centre(projection(), { 10, 2 }).x, cell_centre(projection(), { 10, 2 }).y);
    ui.frames(2, draw(), true);
    ui.save_picture("builder", "station_builder_edited");

    click("Undo");
    EXPECT_EQ(builder.layout.props.size(), 6u);
    ASSERT_TRUE(ui.item("Redo"));
    click("Save Draft");
    // The pointer looks into last_action, so it must be read before a later frame replaces the
    // action.
    auto const* save = std::get_if<builder_action::SaveDraft>(&last_action);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->layout, builder.layout);
    // The test does not set busy itself; it was raised during the click on Save Draft.
    EXPECT_TRUE(builder.busy);
    ui.frame(draw(), true);
    ASSERT_TRUE(ui.item("Storage"));
    EXPECT_FALSE(ui.item("Storage")->enabled) << "a request in flight disables editing";
    ASSERT_TRUE(ui.item("Exit Build Mode"));
    // Leaving stays possible while the request is in flight, and its Close then replaces SaveDraft
    // in last_action.
    EXPECT_TRUE(ui.item("Exit Build Mode")->enabled);
    click("Exit Build Mode");
    EXPECT_TRUE(std::holds_alternative<builder_action::Close>(last_action));
}

TEST_F(StationBuilderWindowTest, HistoryPreviewsAndRestoresEarlierLayouts)
{
    net::StationLayoutHistoryView history;
    history.station = builder.station;
    history.current_revision = net::StationLayoutRevision { 3 };
    net::StationLayout older = sbw_starter_layout();
    older.appearance = { net::StationStyle::Alien, net::StationFinish::Yellow };
    // Revisions 1 and 2 share the older yellow alien layout; revision 3, the current one, has the
    // sample layout.
    for (uint64_t revision : { 1u, 2u, 3u }) {
        net::StationLayoutRevisionView entry;
        entry.revision = net::StationLayoutRevision { revision };
        entry.layout = revision == 3 ? net::samples::station_layout() : older;
        (void)history.revisions.push_back(entry);
    }
    take_builder_history(builder, history);
    ui.frames(3, draw(), true);
    EXPECT_TRUE(ui.log().has_text("Revision 3"));
    ASSERT_TRUE(ui.item("Restore"));
    // Rows share their button labels, and a lookup by label yields the one drawn last. The Preview
    // click below therefore lands on revision 1 too.
    EXPECT_TRUE(ui.item("Restore")->enabled) << "the last row drawn is revision 1";
    ui.save_picture("builder", "station_builder_history");
    // Both windows wear the panel look of the other in-game windows: an ink
    // title bar, not the toolkit's blue.
    std::array<uint8_t, 3> const ink { 7, 8, 11 };
    EXPECT_EQ(ui.title_bar_colour("Station Builder###player_station_builder"), ink);
    EXPECT_EQ(ui.title_bar_colour("Layout History###player_station_layout_history"), ink);

    click("Preview");
    // Choosing a preview also closes the history window.
    EXPECT_FALSE(builder.history_open);
    ASSERT_TRUE(builder.preview);
    EXPECT_EQ(builder.preview->revision, 1u);
    ui.frames(2, draw(), true);
    EXPECT_TRUE(ui.log().has_text("PREVIEW r1"));
    // A preview cannot be edited: saving and the palette are off, while History stays available.
    EXPECT_FALSE(ui.item("Save Draft")->enabled);
    EXPECT_FALSE(ui.item("Deck panel")->enabled);
    EXPECT_TRUE(ui.item("History")->enabled);
    ui.save_picture("builder", "station_builder_preview");
    click("Return");
    EXPECT_FALSE(builder.preview);
}

} // namespace
} // namespace tervanix::client
