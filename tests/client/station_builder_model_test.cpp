// The interior Station Builder's model: the grid's projection and picking,
// the tools' edits with their refusals, undo and redo, the canonical order,
// and the requests the builder's actions queue through the session.

#include "client/player_station/builder/interior_layout_builder.h"
#include "client/player_station/builder/station_builder_window.h"
#include "client/player_station/player_station_session.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tervanix::client {
namespace {

namespace sel = builder_selection;
namespace psm = net::player_station_message;
using net::StationCell;
using net::StationGridAxis;
using net::StationGridEdge;
using net::StationLayout;
using Kind = net::StationRequestKind;

// The two by two block of floors from (7, 0) to (8, 1) that the tests start from. The builder
// treats these cells specially: they cannot be deleted and take no props, so tests that need a
// prop lay further floors first.
StationLayout sbm_starter_layout()
{
    StationLayout layout;
    for (StationCell cell : { StationCell { 7, 0 }, StationCell { 8, 0 }, StationCell { 7, 1 }, StationCell { 8, 1 } })
        (void)layout.floors.push_back(cell);
    return layout;
}

// The two revisions differ by default, 3 for the draft and 2 for the layout it is based on, so a
// request that mixes them up is noticed.
net::StationDraftView sbm_draft(StationLayout layout, uint64_t draft_revision = 3, uint64_t base = 2)
{
    net::StationDraftView draft;
    draft.station = net::StationId { 5 };
    draft.draft_revision = net::StationDraftRevision { draft_revision };
    draft.base_layout_revision = net::StationLayoutRevision { base };
    draft.layout = std::move(layout);
    return draft;
}

// Opens a builder on a draft equal to its layout, so it starts without unsaved changes and with an
// empty undo stack.
InteriorLayoutBuilder sbm_builder(StationLayout layout = sbm_starter_layout())
{
    return new_interior_layout_builder(sbm_draft(std::move(layout)), "Kestrel", nullptr);
}

// A row of floors (x0..x1, y) joined to the starter block through (7..8, 2).
void sbm_lay_floors(InteriorLayoutBuilder& b, std::initializer_list<StationCell> cells)
{
    // The tool stays on Floor afterwards, so callers choose their own tool after this call. Each
    // new floor is an edit of its own and leaves one undo snapshot.
    b.tool = BuilderTool::Floor;
    for (StationCell cell : cells)
        apply_cell_edit(b, cell);
}

GridPoint sbm_mid(GridPoint a, GridPoint b) { return { (a.x + b.x) / 2, (a.y + b.y) / 2 }; }

// ---- projection ----

TEST(StationBuilderGrid, ProjectionScalesAndPlacesTheGrid)
{
    struct Case {
        float w, h, scale;
    };
    // The scale fits 588 by 294 points into the area less 32 points each way, held between 0.1 and
    // 1.35. 620 x 326 leaves exactly 588 x 294, giving 1; 326 x 620 is limited by its width, 294 /
    // 588 = 0.5; the other two reach the limits.
    for (Case c : { Case { 620, 326, 1.0f }, Case { 5000, 4000, 1.35f }, Case { 40, 40, 0.1f },
             Case { 326, 620, (326.0f - 32) / 588 } }) {
        GridProjection const p = grid_projection(c.w, c.h, { 500, 300 });
        EXPECT_FLOAT_EQ(p.scale, c.scale) << c.w << " x " << c.h;
    }
    GridProjection const p = grid_projection(620, 326, { 500, 300 });
    // The grid is drawn as a diamond with (0, 0) at its top. At scale 1 a step in x moves 21 right
    // and 10.5 down, a step in y 21 left and 10.5 down. The 28 steps of both sides span 588 by 294
    // around (500, 300), so the left end is at 206 and the top at 206 + 12 * 21 = 458, 300 - 147 =
    // 153.
    EXPECT_EQ(grid_point(p, 0, 0), (GridPoint { 458, 153 }));
    GridPoint const right = grid_point(p, 16, 0), bottom = grid_point(p, 16, 12), left = grid_point(p, 0, 12);
    EXPECT_FLOAT_EQ(right.x - left.x, 588);             // the whole grid spans 588 by 294
    EXPECT_FLOAT_EQ(bottom.y - grid_point(p, 0, 0).y, 294);
    // The centre lies half a step along both axes: the sideways parts cancel out and the downward
    // ones add up to 10.5.
    EXPECT_EQ(cell_centre(p, { 0, 0 }), (GridPoint { 458, 163.5f }));
}

// ---- picking ----

TEST(StationBuilderGrid, EdgeToolsTakeAnEdgeWithinSevenPointsAndTheCellBeyond)
{
    GridProjection const p = grid_projection(620, 326, { 500, 300 });
    // A horizontal edge (x, y) runs from grid point (x, y) to (x + 1, y), so this one separates
    // cell (3, 4) from cell (3, 5).
    StationGridEdge const edge { 3, 5, StationGridAxis::Horizontal };
    auto const [a, b] = edge_segment(p, edge);
    // From the foot of the cell centre on the edge into cell (3, 5), which
    // lies below the edge on screen: every other edge stays farther away.
    float const dx = b.x - a.x, dy = b.y - a.y, length = std::sqrt(dx * dx + dy * dy);
    GridPoint const centre = cell_centre(p, { 3, 5 });
    // Projects the cell's centre onto the edge. Here the edge runs by (21, 10.5) and the centre
    // lies 10.5 straight below its start, so t = 110.25 / 551.25 = 0.2.
    float const t = ((centre.x - a.x) * dx + (centre.y - a.y) * dy) / (length * length);
    GridPoint const foot { a.x + t * dx, a.y + t * dy };
    // The edge turned by a quarter, which on screen points down and left into cell (3, 5). It
    // relies on the segment running from the smaller x to the larger; the other way round it would
    // point into cell (3, 4).
    GridPoint const normal { -dy / length, dx / length };
    auto const along = [&](float d) { return GridPoint { foot.x + normal.x * d, foot.y + normal.y * d }; };

    // Seven points still count as on the edge, and just beyond that the cell is taken. The cell's
    // centre is about 9.4 points from the edge, so both probes lie inside cell (3, 5).
    EXPECT_EQ(hover_target(p, BuilderTool::Wall, along(7.0f)), HoverTarget { edge });
    EXPECT_EQ(hover_target(p, BuilderTool::Wall, along(7.01f)), (HoverTarget { StationCell { 3, 5 } }));
    EXPECT_EQ(hover_target(p, BuilderTool::Select, along(7.0f)), HoverTarget { edge });
    // The Floor tool works on cells and ignores edges, even one that is a single point away.
    EXPECT_EQ(hover_target(p, BuilderTool::Floor, along(1.0f)), (HoverTarget { StationCell { 3, 5 } }));

    InteriorLayoutBuilder walls = sbm_builder();
    walls.tool = BuilderTool::Wall;
    // The pointer is over a cell here, and walls ignore cells, so neither the layout nor the undo
    // stack changes.
    click_grid(walls, p, along(7.01f));
    EXPECT_TRUE(walls.layout.edges.empty());
    EXPECT_TRUE(walls.undo_stack.empty());
    // The wall is stored although there is no floor on either side of it; the edit itself does not
    // ask for one.
    click_grid(walls, p, along(7.0f));
    ASSERT_EQ(walls.layout.edges.size(), 1u);
    EXPECT_EQ(walls.layout.edges[0].edge, edge);
}

TEST(StationBuilderGrid, BordersBelongToTheFirstCellAndTiesToTheFirstEdge)
{
    GridProjection const p = grid_projection(620, 326, { 500, 300 });
    // The middle of the border between (3, 5) and (4, 5): both contain it.
    GridPoint const border = sbm_mid(grid_point(p, 4, 5), grid_point(p, 4, 6));
    // Cells are tried in order and the first that contains the point wins, so a shared border goes
    // to (3, 5) and not to (4, 5).
    EXPECT_EQ(pick_cell(p, border), (StationCell { 3, 5 }));
    // A grid corner is as near to two horizontal and two vertical edges.
    EdgePick const corner = nearest_edge(p, grid_point(p, 4, 5));
    // Horizontal edges (3, 5) and (4, 5) and vertical edges (4, 4) and (4, 5) all meet here at
    // distance 0. A tie keeps the edge found first, and horizontal ones come first.
    EXPECT_EQ(corner.edge, (StationGridEdge { 3, 5, StationGridAxis::Horizontal }));
    EXPECT_FLOAT_EQ(corner.distance, 0);
    // Outside the diamond of the whole grid nothing is picked.
    EXPECT_EQ(pick_cell(p, { 0, 0 }), std::nullopt);
    EXPECT_EQ(hover_target(p, BuilderTool::Floor, { 0, 0 }), HoverTarget {});
}

TEST(StationBuilderGrid, SelectClickOnAnEmptyEdgeSelectsTheCellUnderThePointer)
{
    GridProjection const p = grid_projection(620, 326, { 500, 300 });
    InteriorLayoutBuilder b = sbm_builder();
    GridPoint const near_edge = sbm_mid(grid_point(p, 7, 1), grid_point(p, 8, 1));
    // Three points straight down is about 2.7 points from the slanted edge, well within the seven
    // that pick an edge, and already inside cell (7, 1).
    GridPoint const pointer { near_edge.x, near_edge.y + 3 };
    click_grid(b, p, pointer);
    // The edge is in reach, but the layout stores nothing on it, so the click selects the floor
    // beneath the pointer instead.
    EXPECT_EQ(b.selection, (BuilderSelection { sel::Floor { { 7, 1 } } }));

    b.tool = BuilderTool::Wall;
    apply_interior_edge_edit(b, { 7, 1, StationGridAxis::Horizontal });
    b.tool = BuilderTool::Select;
    // Placing the wall has already selected its edge. Clearing the selection makes sure the next
    // one comes from the click.
    b.selection.reset();
    click_grid(b, p, pointer);
    EXPECT_EQ(b.selection, (BuilderSelection { sel::Edge { { 7, 1, StationGridAxis::Horizontal } } }));
}

// ---- edit rules ----

TEST(StationBuilderEdits, OnlyOnePartsFabricatorStands)
{
    InteriorLayoutBuilder b = sbm_builder();
    // The fabricator needs floors outside the starter block, because starter cells take no props.
    sbm_lay_floors(b, { { 7, 2 }, { 8, 2 } });
    b.tool = BuilderTool::PartsFabricator;
    apply_cell_edit(b, { 7, 2 });
    size_t const snapshots = b.undo_stack.size();
    apply_cell_edit(b, { 7, 2 }); // the same cell: replaced, nothing new
    EXPECT_EQ(b.undo_stack.size(), snapshots);
    EXPECT_FALSE(b.status_line);
    // A second fabricator on another cell is refused with a message; the first stays where it is
    // and no snapshot is added.
    apply_cell_edit(b, { 8, 2 });
    EXPECT_EQ(b.status_line, "One Parts Fabricator per station");
    ASSERT_EQ(b.layout.props.size(), 1u);
    EXPECT_EQ(b.layout.props[0].cell, (StationCell { 7, 2 }));
    EXPECT_EQ(b.undo_stack.size(), snapshots);
}

TEST(StationBuilderEdits, TheAirlockEntranceStaysOpen)
{
    // The outer border of starter cell (7, 0), at the top of the grid.
    StationGridEdge const entrance { 7, 0, StationGridAxis::Horizontal };
    for (BuilderTool tool : { BuilderTool::Wall, BuilderTool::Opening, BuilderTool::Rail }) {
        InteriorLayoutBuilder b = sbm_builder();
        b.tool = tool;
        // A selection elsewhere is set first, so that a refused edit which still moved the
        // selection would show.
        b.selection = sel::Floor { { 8, 1 } };
        apply_interior_edge_edit(b, entrance);
        EXPECT_EQ(b.status_line, "The airlock entrance must stay open");
        EXPECT_TRUE(b.layout.edges.empty());
        EXPECT_EQ(b.selection, (BuilderSelection { sel::Floor { { 8, 1 } } }));
    }
    // The Select tool may pick the entrance, since selecting changes nothing in the layout. Called
    // directly, the edge edit selects it although nothing is stored there; falling back to the
    // cell happens for clicks on the grid.
    InteriorLayoutBuilder b = sbm_builder();
    b.tool = BuilderTool::Select;
    apply_interior_edge_edit(b, entrance);
    EXPECT_EQ(b.selection, (BuilderSelection { sel::Edge { entrance } }));
}

TEST(StationBuilderEdits, StarterCellsKeepTheirFloorAndTakeNoProps)
{
    InteriorLayoutBuilder b = sbm_builder();
    b.tool = BuilderTool::Crate;
    // The cell has a floor but belongs to the starter block, which is reason enough to take no
    // prop.
    apply_cell_edit(b, { 8, 1 });
    EXPECT_TRUE(b.layout.props.empty());
    apply_cell_edit(b, { 3, 3 }); // no floor there
    EXPECT_TRUE(b.layout.props.empty());

    b.selection = sel::Floor { { 8, 0 } };
    // Deleting a starter floor removes nothing and records no snapshot, but the selection is still
    // dropped.
    delete_builder_selection(b);
    EXPECT_EQ(b.layout.floors.size(), 4u);
    EXPECT_TRUE(b.undo_stack.empty());
    EXPECT_FALSE(b.selection);
}

TEST(StationBuilderEdits, FloorsStopAt192AndPropsAt64)
{
    // Fills the whole grid: 16 columns by 12 rows give exactly the 192 floors allowed.
    StationLayout full;
    for (uint8_t y = 0; y < 12; ++y)
        for (uint8_t x = 0; x < 16; ++x)
            (void)full.floors.push_back({ x, y });
    // Fills rows 2 to 5 with 64 crates, from i = 0 at (0, 2) to i = 63 at (15, 5), which keeps
    // them off the starter cells in rows 0 and 1.
    for (uint8_t i = 0; i < 64; ++i)
        (void)full.props.push_back({ { uint8_t(i % 16), uint8_t(2 + i / 16) }, net::StationPropKind::Crate });
    InteriorLayoutBuilder b = sbm_builder(full);
    // Every cell is floor: a floor at 192 adds nothing.
    b.tool = BuilderTool::Floor;
    apply_cell_edit(b, { 0, 0 });
    EXPECT_EQ(b.layout.floors.size(), 192u);
    // A 65th prop is ignored; replacing one of the 64 works.
    b.tool = BuilderTool::Bench;
    // This cell has a floor but no prop, so a bench here would be the 65th. Nothing is added or
    // recorded, yet the cell still becomes the selected prop position.
    apply_cell_edit(b, { 0, 10 });
    EXPECT_EQ(b.layout.props.size(), 64u);
    EXPECT_TRUE(b.undo_stack.empty());
    EXPECT_EQ(b.selection, (BuilderSelection { sel::Prop { { 0, 10 } } }));
    // Replacing keeps the count at 64, so the limit does not apply. The new prop takes the old
    // one's place in the list, at index 0.
    apply_cell_edit(b, { 0, 2 });
    EXPECT_EQ(b.layout.props.size(), 64u);
    EXPECT_EQ(b.layout.props[0].kind, net::StationPropKind::Bench);
    EXPECT_EQ(b.undo_stack.size(), 1u);
}

TEST(StationBuilderEdits, RoomsNeedAnUnusedConnectedFootprint)
{
    struct Case {
        StationCell corner;
        const char* message; // null: placed
    };
    // One floor below the starter block gives a room something to connect to.
    InteriorLayoutBuilder base = sbm_builder();
    sbm_lay_floors(base, { { 7, 2 } });
    // The corner is the room's cell with the smallest x and y. (14, 0) would need column 16, but
    // the last is 15. (6, 2) covers the floor at (7, 2). (0, 8) is free but touches nothing. (6,
    // 3) covers columns 6 to 8 and rows 3 to 5 and joins the station between (7, 2) and (7, 3).
    for (Case c : {
             Case { { 14, 0 }, "Room extends outside the station grid" },
             Case { { 6, 0 }, "Room requires an unused 3 x 3 footprint" }, // starter cells
             Case { { 6, 2 }, "Room requires an unused 3 x 3 footprint" }, // a floor
             Case { { 0, 8 }, "Room must connect to a valid, accessible station layout" },
             Case { { 6, 3 }, nullptr },
         }) {
        // A fresh copy for each case, so a room placed in one cannot block the next.
        InteriorLayoutBuilder b = base;
        b.tool = BuilderTool::RoomLounge;
        size_t const snapshots = b.undo_stack.size();
        apply_cell_edit(b, c.corner);
        if (c.message) {
            EXPECT_EQ(b.status_line, c.message) << int(c.corner.x) << "," << int(c.corner.y);
            EXPECT_EQ(b.layout, base.layout);
        } else {
            EXPECT_FALSE(b.status_line);
            // A room adds its nine floors and, for a lounge, four props as one edit, so a single
            // undo removes all of it.
            EXPECT_EQ(b.layout.floors.size(), base.layout.floors.size() + 9);
            EXPECT_EQ(b.layout.props.size(), 4u);
            EXPECT_EQ(b.undo_stack.size(), snapshots + 1);
        }
    }
    // A stored edge bordering a footprint cell blocks the room too.
    InteriorLayoutBuilder walled = base;
    walled.tool = BuilderTool::Wall;
    // This wall lies between (7, 2) and (7, 3), on the border of the footprint that was accepted
    // above. The edge alone is now enough to refuse the room.
    apply_interior_edge_edit(walled, { 7, 3, StationGridAxis::Horizontal });
    walled.tool = BuilderTool::RoomStorage;
    apply_cell_edit(walled, { 6, 3 });
    EXPECT_EQ(walled.status_line, "Room requires an unused 3 x 3 footprint");
}

TEST(StationBuilderEdits, PropsReplaceFaceNorthAndRotateClockwise)
{
    InteriorLayoutBuilder b = sbm_builder();
    sbm_lay_floors(b, { { 7, 2 } });
    b.tool = BuilderTool::Console;
    apply_cell_edit(b, { 7, 2 });
    EXPECT_EQ(b.selection, (BuilderSelection { sel::Prop { { 7, 2 } } }));
    // A new prop faces North, and one clockwise turn brings it to East.
    rotate_builder_selection(b);
    EXPECT_EQ(b.layout.props[0].rotation, net::StationRotation::East);
    size_t const snapshots = b.undo_stack.size();
    apply_cell_edit(b, { 7, 2 }); // the same kind again: back to North, an edit
    EXPECT_EQ(b.layout.props[0].rotation, net::StationRotation::North);
    EXPECT_EQ(b.undo_stack.size(), snapshots + 1);

    // With a room tool the turn applies to the room about to be placed. The console is still
    // selected but keeps its direction.
    b.tool = BuilderTool::RoomWorkshop;
    rotate_builder_selection(b);
    EXPECT_EQ(b.room_rotation, net::StationRotation::East);
    EXPECT_EQ(b.layout.props[0].rotation, net::StationRotation::North);
}

// ---- undo and redo ----

TEST(StationBuilderUndo, KeepsTheLast64Snapshots)
{
    InteriorLayoutBuilder b = sbm_builder();
    b.tool = BuilderTool::Floor;
    int edits = 0;
    // Makes 65 edits, one more than the undo stack holds: rows 2 to 5 give 64 and the last one is
    // (0, 6). Floors need no connection to the station, so every cell counts as an edit.
    for (uint8_t y = 2; y < 12 && edits < 65; ++y)
        for (uint8_t x = 0; x < 16 && edits < 65; ++x, ++edits)
            apply_cell_edit(b, { x, y });
    // The 65th snapshot pushed out the oldest, the one taken before the first edit.
    EXPECT_EQ(b.undo_stack.size(), 64u);
    int undone = 0;
    while (can_undo(b)) {
        undo_builder_edit(b);
        ++undone;
    }
    EXPECT_EQ(undone, 64);
    // The 65 edits made 4 + 65 = 69 floors, and 64 undos leave 5: the starter block and the first
    // new floor.
    EXPECT_EQ(b.layout.floors.size(), 5u); // the first edit cannot be undone
    EXPECT_EQ(b.redo_stack.size(), 64u);
    // Redo starts with the edit undone last, which is the second one made, so the count rises to
    // 6.
    redo_builder_edit(b);
    EXPECT_EQ(b.layout.floors.size(), 6u);
}

TEST(StationBuilderUndo, NoOpEditsKeepRedoAndMessageAndNewEditsClearRedo)
{
    InteriorLayoutBuilder b = sbm_builder();
    sbm_lay_floors(b, { { 7, 2 }, { 8, 2 } });
    b.tool = BuilderTool::Wall;
    apply_interior_edge_edit(b, { 7, 2, StationGridAxis::Vertical });
    undo_builder_edit(b);
    ASSERT_EQ(b.redo_stack.size(), 1u);
    // Set by hand, to show that an edit without effect leaves the message alone as well as the
    // redo stack.
    b.status_line = "The airlock entrance must stay open";
    apply_cell_edit(b, { 7, 2 }); // walls ignore cells
    b.tool = BuilderTool::Select;
    apply_cell_edit(b, { 7, 2 });
    EXPECT_EQ(b.redo_stack.size(), 1u);
    EXPECT_TRUE(b.status_line);

    b.tool = BuilderTool::Wall;
    // A real change starts a new line of edits: what was undone can no longer be redone, and the
    // old message goes away.
    apply_interior_edge_edit(b, { 8, 2, StationGridAxis::Vertical });
    EXPECT_TRUE(b.redo_stack.empty());
    EXPECT_FALSE(b.status_line);
    size_t const snapshots = b.undo_stack.size();
    apply_interior_edge_edit(b, { 8, 2, StationGridAxis::Vertical }); // the same wall: selected, not recorded
    EXPECT_EQ(b.undo_stack.size(), snapshots);
    EXPECT_EQ(b.selection, (BuilderSelection { sel::Edge { { 8, 2, StationGridAxis::Vertical } } }));
}

TEST(StationBuilderUndo, AppearanceChangesAreEditsAndMakeTheDraftDirty)
{
    InteriorLayoutBuilder b = sbm_builder();
    net::StationAppearance appearance = b.layout.appearance;
    // Setting the same appearance changes nothing and must not leave a snapshot.
    set_layout_appearance(b, appearance);
    EXPECT_TRUE(b.undo_stack.empty());
    appearance.finish = net::StationFinish::Blue;
    set_layout_appearance(b, appearance);
    EXPECT_TRUE(is_dirty(b));
    // The empty issue list means the layout itself is fine; the commit is refused because the
    // change has not been saved to the draft.
    EXPECT_FALSE(can_commit_layout(b, {}));
    undo_builder_edit(b);
    EXPECT_EQ(b.layout.appearance.finish, net::StationFinish::Red);
    // Undo brings back the saved layout, so the draft is clean again. What counts is whether the
    // two layouts differ, not how many edits were made.
    EXPECT_FALSE(is_dirty(b));
    EXPECT_TRUE(can_commit_layout(b, {}));
}

TEST(StationBuilderUndo, APreviewOrAnOutstandingRequestDisablesEditing)
{
    InteriorLayoutBuilder b = sbm_builder();
    sbm_lay_floors(b, { { 7, 2 } });
    // The preview has 4 floors and the builder's own layout 5, so the count tells which of them is
    // shown. The own layout stays untouched behind the preview.
    b.preview = LayoutRevision { 1, sbm_starter_layout() };
    EXPECT_FALSE(can_undo(b));
    EXPECT_FALSE(can_save_draft(b));
    EXPECT_EQ(shown_layout(b).floors.size(), 4u);
    GridProjection const p = grid_projection(620, 326, { 500, 300 });
    b.tool = BuilderTool::Floor;
    // The same click is made three times: under a preview, during a request and with neither. The
    // first two are ignored and the last adds the floor.
    click_grid(b, p, cell_centre(p, { 8, 2 }));
    EXPECT_EQ(b.layout.floors.size(), 5u);
    b.preview.reset();
    b.busy = true;
    click_grid(b, p, cell_centre(p, { 8, 2 }));
    EXPECT_EQ(b.layout.floors.size(), 5u);
    b.busy = false;
    click_grid(b, p, cell_centre(p, { 8, 2 }));
    EXPECT_EQ(b.layout.floors.size(), 6u);
}

// ---- canonical order and validation ----

TEST(StationBuilderOrder, SortLayoutOrdersFloorsEdgesAndProps)
{
    StationLayout layout;
    for (StationCell cell : { StationCell { 3, 2 }, StationCell { 0, 5 }, StationCell { 9, 2 }, StationCell { 1, 0 } })
        (void)layout.floors.push_back(cell);
    // The order compares the axis first: all horizontal edges come before the vertical ones, so
    // vertical (0, 0) ends up behind horizontal (15, 12). Horizontal edges reach y = 12 and
    // vertical ones x = 16, one past the last cell, to close the far sides.
    for (StationGridEdge edge : { StationGridEdge { 0, 0, StationGridAxis::Vertical },
             StationGridEdge { 16, 11, StationGridAxis::Vertical }, StationGridEdge { 3, 2, StationGridAxis::Horizontal },
             StationGridEdge { 15, 12, StationGridAxis::Horizontal } })
        (void)layout.edges.push_back({ edge, net::StationEdgeKind::Wall });
    (void)layout.props.push_back({ { 4, 3 }, net::StationPropKind::Crate });
    (void)layout.props.push_back({ { 5, 1 }, net::StationPropKind::Bench });
    sort_layout(layout);
    // Floors go row by row, y before x, so (9, 2) comes before (0, 5). The props follow the same
    // rule, with row 1 before row 3.
    EXPECT_EQ(layout.floors[0], (StationCell { 1, 0 }));
    EXPECT_EQ(layout.floors[1], (StationCell { 3, 2 }));
    EXPECT_EQ(layout.floors[2], (StationCell { 9, 2 }));
    EXPECT_EQ(layout.floors[3], (StationCell { 0, 5 }));
    EXPECT_EQ(layout.edges[0].edge, (StationGridEdge { 3, 2, StationGridAxis::Horizontal }));
    EXPECT_EQ(layout.edges[1].edge, (StationGridEdge { 15, 12, StationGridAxis::Horizontal }));
    EXPECT_EQ(layout.edges[2].edge, (StationGridEdge { 0, 0, StationGridAxis::Vertical }));
    EXPECT_EQ(layout.edges[3].edge, (StationGridEdge { 16, 11, StationGridAxis::Vertical }));
    EXPECT_EQ(layout.props[0].cell, (StationCell { 5, 1 }));
}

TEST(StationBuilderOrder, WalledOffFloorsAreFlaggedEvenBeyondTheFirst)
{
    InteriorLayoutBuilder b = sbm_builder();
    sbm_lay_floors(b, { { 7, 2 }, { 7, 3 }, { 7, 4 } });
    b.tool = BuilderTool::Wall;
    // Closes the one way from (7, 2) to (7, 3) and cuts off both cells behind it.
    apply_interior_edge_edit(b, { 7, 3, StationGridAxis::Horizontal });
    auto const issues = sim::validate_station_layout(b.layout);
    // Both cells share one issue, whose text counts them and names the first. The flags below must
    // still mark each of them, and leave the reachable (7, 2) unmarked.
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(format_station_layout_issue(issues[0]), "2 floor cell(s) unreachable from (7, 3)");
    LayoutFlags const flags = layout_flags(b.layout, issues);
    EXPECT_TRUE(flags.has_cell({ 7, 3 }));
    EXPECT_TRUE(flags.has_cell({ 7, 4 }));
    EXPECT_FALSE(flags.has_cell({ 7, 2 }));
    EXPECT_FALSE(can_commit_layout(b, issues));
}

TEST(StationBuilderOrder, IssueTextsNameEdgesWithoutTheirAxis)
{
    namespace li = net::station_layout_issue;
    // Both axes give the same text, so two different edges at one position cannot be told apart by
    // their message.
    EXPECT_EQ(format_station_layout_issue(li::EdgeWithoutFloor { { 4, 6, StationGridAxis::Vertical } }),
        format_station_layout_issue(li::EdgeWithoutFloor { { 4, 6, StationGridAxis::Horizontal } }));
    EXPECT_EQ(format_station_layout_issue(li::ReservedEdgeOccupied { { 7, 0, StationGridAxis::Horizontal } }),
        "Airlock edge (7, 0) must stay open");
    EXPECT_EQ(format_station_layout_issue(li::DuplicateProp { { 2, 9 } }), "Cell (2, 9) has multiple props");
    EXPECT_EQ(format_station_layout_issue(li::TooManyPartsFabricators {}), "One Parts Fabricator per station");
}

// ---- actions through the session ----

TEST(StationBuilderActions, EachActionQueuesItsRequestAndExitSendsNothing)
{
    PlayerStationSession session;
    session.builders = {};
    auto builder = std::make_unique<InteriorLayoutBuilder>(sbm_builder());
    session.interior_builder = std::move(builder);
    // The session owns the builder, and this reference is valid until Close destroys it. Nothing
    // may use b after that action.
    InteriorLayoutBuilder& b = *interior_layout_builder(session);
    sbm_lay_floors(b, { { 7, 2 } });

    apply_builder_window_action(session, builder_action::SaveDraft { b.layout });
    ASSERT_EQ(session.outbox.size(), 1u);
    auto const* save = std::get_if<net::station_request::SaveDraft>(&session.outbox.back());
    ASSERT_NE(save, nullptr);
    // The save names the revision the builder was opened on; the local edit did not raise it. The
    // layout sent has the new floor, 4 + 1 = 5.
    EXPECT_EQ(save->expected_draft_revision, net::StationDraftRevision { 3 });
    EXPECT_EQ(save->layout->floors.size(), 5u);
    EXPECT_EQ(session.pending_request, Kind::SaveDraft);

    // Stands in for the server's answer, which would end the pending request, before the next
    // action is sent.
    session.pending_request.reset();
    apply_builder_window_action(session, builder_action::CommitDraft {});
    // Nothing empties the outbox in this test, so the newest request is at its back.
    auto const* commit = std::get_if<net::station_request::CommitDraft>(&session.outbox.back());
    ASSERT_NE(commit, nullptr);
    // A commit names both the draft being committed, 3, and the layout revision it was based on,
    // 2.
    EXPECT_EQ(commit->draft_revision, net::StationDraftRevision { 3 });
    EXPECT_EQ(commit->layout_revision, net::StationLayoutRevision { 2 });

    session.pending_request.reset();
    apply_builder_window_action(session, builder_action::RollbackLayout { 1 });
    auto const* rollback = std::get_if<net::station_request::RollbackLayout>(&session.outbox.back());
    ASSERT_NE(rollback, nullptr);
    EXPECT_EQ(rollback->revision, net::StationLayoutRevision { 1 });
    EXPECT_EQ(session.pending_request, Kind::RollbackLayout);

    size_t const queued = session.outbox.size();
    // Leaving destroys the builder and queues nothing, so edits that were not saved are dropped
    // without the server being told.
    apply_builder_window_action(session, builder_action::Close {});
    EXPECT_FALSE(session.interior_builder);
    EXPECT_EQ(session.outbox.size(), queued);
}

TEST(StationBuilderActions, ExitWhileSavingIsNotUndoneByTheAnswer)
{
    PlayerStationSession session;
    // The hooks let the session create an interior builder when a draft message arrives, instead
    // of the test placing one there by hand.
    install_interior_builder_hooks(session.builders);
    apply_player_station_message(session, psm::Draft { std::make_unique<net::StationDraftView>(sbm_draft(sbm_starter_layout())) },
        std::nullopt);
    ASSERT_TRUE(interior_layout_builder(session));
    InteriorLayoutBuilder& b = *interior_layout_builder(session);
    sbm_lay_floors(b, { { 7, 2 } });
    b.busy = true;
    apply_builder_window_action(session, builder_action::SaveDraft { b.layout });
    // Closes while the save is still unanswered. The builder is destroyed here, so b must not be
    // used any more.
    apply_builder_window_action(session, builder_action::Close {});
    EXPECT_FALSE(interior_layout_builder(session));

    StationLayout saved = sbm_starter_layout();
    (void)saved.floors.push_back({ 7, 2 });
    // The answer to the save arrives as a draft, now at revision 4. It ends the pending request
    // but must not reopen the builder the player has left.
    apply_player_station_message(session, psm::Draft { std::make_unique<net::StationDraftView>(sbm_draft(saved, 4)) },
        std::nullopt);
    EXPECT_FALSE(session.interior_builder);
    EXPECT_FALSE(session.pending_request);

    // "Build Mode" asks again and the builder opens on the saved draft.
    queue_station_request(session, net::station_request::RequestDraft { { net::StationId { 5 } } });
    // The same message as before, but this time it answers a request for the draft, so the builder
    // opens with the saved floors, 4 + 1 = 5.
    apply_player_station_message(session, psm::Draft { std::make_unique<net::StationDraftView>(sbm_draft(saved, 4)) },
        std::nullopt);
    ASSERT_TRUE(interior_layout_builder(session));
    EXPECT_EQ(interior_layout_builder(session)->layout.floors.size(), 5u);
}

TEST(StationBuilderActions, AnUnansweredRequestEndsWithANotice)
{
    PlayerStationSession session;
    session.interior_builder = std::make_unique<InteriorLayoutBuilder>(sbm_builder());
    InteriorLayoutBuilder& b = *interior_layout_builder(session);
    b.busy = true;
    apply_builder_window_action(session, builder_action::RequestHistory {});
    // A made-up time, so the test can move past the limit without waiting.
    StationTime const t0 = StationClock::time_point {} + std::chrono::hours(1);
    // The request was queued without a time, and the limit is counted from this first call.
    expire_station_requests(session, t0);
    expire_station_requests(session, t0 + station_request_time_limit - std::chrono::seconds(1));
    EXPECT_TRUE(b.busy);
    // The limit itself already counts as expired; one second earlier the request was still
    // waiting. Expiry also frees the builder for editing again.
    expire_station_requests(session, t0 + station_request_time_limit);
    EXPECT_FALSE(b.busy);
    EXPECT_EQ(b.status_line, "Station service unavailable");
    EXPECT_FALSE(session.pending_request);
}

TEST(StationBuilderActions, DraftsAndHistoryReplaceTheBuilderState)
{
    InteriorLayoutBuilder b = sbm_builder();
    // Gives the builder an edit, a preview, a request and a message, so the draft has something to
    // replace in each of them.
    sbm_lay_floors(b, { { 7, 2 } });
    b.preview = LayoutRevision { 1, sbm_starter_layout() };
    b.busy = true;
    b.status_line = "Stale revision";
    // The saved layout has its fifth floor at (8, 2) and the local one at (7, 2). The counts are
    // equal, so the check below compares the contents.
    StationLayout saved = sbm_starter_layout();
    (void)saved.floors.push_back({ 8, 2 });
    take_builder_draft(b, sbm_draft(saved, 7));
    EXPECT_EQ(b.draft_revision, 7u);
    // The arriving draft becomes both the working and the saved layout. The local floor is gone,
    // and with the undo stack empty it cannot be brought back.
    EXPECT_EQ(b.layout, b.saved_layout);
    EXPECT_TRUE(b.undo_stack.empty());
    EXPECT_FALSE(b.preview || b.busy || b.status_line);

    net::StationLayoutHistoryView history;
    history.station = net::StationId { 5 };
    history.current_revision = net::StationLayoutRevision { 9 };
    for (uint64_t r : { 8u, 9u }) {
        net::StationLayoutRevisionView entry;
        entry.revision = net::StationLayoutRevision { r };
        entry.layout = saved;
        (void)history.revisions.push_back(entry);
    }
    b.busy = true;
    take_builder_history(b, history);
    // The base moves from 2 to the current revision, so a later commit names 9. The entries keep
    // the order they arrived in, 8 before 9.
    EXPECT_EQ(b.base_layout_revision, 9u);
    ASSERT_EQ(b.history.size(), 2u);
    EXPECT_EQ(b.history[0].revision, 8u);
    EXPECT_TRUE(b.history_open);
    EXPECT_FALSE(b.busy);
}

} // namespace
} // namespace tervanix::client
