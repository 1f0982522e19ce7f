// Player stations: the name rule, the layout issues in their order, the room
// tool, and the interior pieces with their digest.

#include "sim/player_station.h"

#include "net/wire_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tervanix::sim {
namespace {

namespace issue = layout_issue;
using Axis = StationGridAxis;

// The smallest layout these tests treat as valid: a two by two block, listed row by row. Tests
// that add to it rely on these floors taking indexes 0 to 3, so a placed room starts at floors[4].
StationLayout starter_layout()
{
    StationLayout layout;
    for (StationCell const cell : { StationCell { 7, 0 }, StationCell { 8, 0 }, StationCell { 7, 1 }, StationCell { 8, 1 } })
        layout.floors.push_back(cell);
    return layout;
}

// Copies the issues into a plain vector so that tests can compare them with vector literals.
std::vector<StationLayoutIssue> issues_of(const StationLayout& layout)
{
    auto const issues = validate_station_layout(layout);
    return { issues.begin(), issues.end() };
}

// Joins the issues as one line of wire text each, so a single string comparison checks kind,
// coordinates and order together.
std::string issue_text(const std::vector<StationLayoutIssue>& issues)
{
    std::string out;
    for (auto const& i : issues)
        out += net::wire_text(i) + "\n";
    return out;
}

// An edge is named by a cell and an axis. Vertical at (9, 0) lies between cells (8, 0) and (9, 0),
// and Horizontal at (7, 2) lies between (7, 1) and (7, 2).
StationEdge edge(uint8_t x, uint8_t y, Axis axis, StationEdgeKind kind = StationEdgeKind::Wall)
{
    return { { x, y, axis }, kind };
}

TEST(StationName, Rules)
{
    struct Case {
        std::string text;
        // Empty means that the name must be accepted.
        std::optional<StationNameError> error;
    };
    // Builds names of n code points, to tell the character limit from the encoded size. The euro
    // sign takes 3 bytes in UTF-8, so 21 make 63 bytes and pass while 22 make 66 and fail. The
    // rocket takes 4, so 16 make 64 and pass while 17 make 68 and fail.
    auto const repeat = [](std::string_view piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    // Some rows also pin which error wins. Two spaces are too short, yet report Whitespace. U+0085
    // counts as whitespace at the end of a name and as a control character inside it. U+00A0 is
    // refused at the start but allowed in the middle.
    std::vector<Case> const cases {
        { "ab", StationNameError::Length },
        { "abc", std::nullopt },
        { std::string(33, 'a'), StationNameError::Length },
        { " abc", StationNameError::Whitespace },
        { "abc ", StationNameError::Whitespace },
        { "  ", StationNameError::Whitespace },
        { "a\tbc", StationNameError::Control },
        { "abc\u0085", StationNameError::Whitespace },
        { "ab\u0085c", StationNameError::Control },
        { "a\u007fbc", StationNameError::Control },
        { "a\u00a0bc", std::nullopt },
        { "\u00a0abc", StationNameError::Whitespace },
        { repeat("\u20ac", 22), StationNameError::TooLarge },
        { repeat("\u20ac", 21), std::nullopt },
        { repeat("\U0001F680", 16), std::nullopt },
        { repeat("\U0001F680", 17), StationNameError::TooLarge },
    };
    for (Case const& c : cases) {
        auto const result = validate_station_name(c.text);
        if (c.error) {
            // Fatal, because error() may be read only once the result is known to be a failure.
            ASSERT_FALSE(result) << c.text;
            EXPECT_EQ(result.error(), *c.error) << c.text;
        } else {
            ASSERT_TRUE(result) << c.text;
            // An accepted name keeps its text unchanged.
            EXPECT_EQ(result->view(), c.text);
        }
    }
    EXPECT_EQ(station_name_error_text(StationNameError::TooLarge), "station name is too large when encoded");
    EXPECT_EQ(station_style_label(StationStyle::Frontier), "Industrial Frontier");
    EXPECT_EQ(station_finish_label(StationFinish::Yellow), "Yellow");
}

TEST(StationLayoutRules, EmptyLayoutMissesTheStarterFloorsOnly)
{
    // The missing floors come row by row, and no other issue, such as a disconnected floor, is
    // added for an empty layout.
    EXPECT_EQ(issue_text(issues_of({})),
        "MissingStarterFloor { cell: StationCell { x: 7, y: 0 } }\n"
        "MissingStarterFloor { cell: StationCell { x: 8, y: 0 } }\n"
        "MissingStarterFloor { cell: StationCell { x: 7, y: 1 } }\n"
        "MissingStarterFloor { cell: StationCell { x: 8, y: 1 } }\n");
    EXPECT_TRUE(issues_of(starter_layout()).empty());
}

// Breaks many rules at once to fix the order of the report: floors in list order, then edges in
// list order, then the fabricator count, then props in list order. One item can give several
// lines, which also have a fixed order.
TEST(StationLayoutRules, IssueOrder)
{
    StationLayout layout = starter_layout();
    // Columns run from 0 to 15, so 16 is the first one outside.
    layout.floors.push_back({ 16, 0 });
    layout.floors.push_back({ 8, 1 });
    // Gives two issues: the edge is reserved, and an opening needs floors on both sides while
    // nothing lies beyond row 0.
    layout.edges.push_back(edge(7, 0, Axis::Horizontal, StationEdgeKind::Opening));
    layout.edges.push_back(edge(17, 0, Axis::Vertical));
    layout.edges.push_back(edge(16, 0, Axis::Vertical)); // in range, no floor beside it
    layout.edges.push_back(edge(9, 0, Axis::Vertical, StationEdgeKind::Wall));
    // The same place as the wall above but another kind. It still counts as a duplicate, so the
    // kind is not part of an edge's identity.
    layout.edges.push_back(edge(9, 0, Axis::Vertical, StationEdgeKind::Rail));
    layout.edges.push_back(edge(255, 255, Axis::Horizontal));
    // The cell has a floor, but it is reserved, so even a crate is refused.
    layout.props.push_back({ { 8, 1 }, StationPropKind::Crate });
    layout.props.push_back({ { 3, 3 }, StationPropKind::PartsFabricator });
    // The second prop on a cell without a floor reports both the missing floor and the duplicate,
    // in that order.
    layout.props.push_back({ { 3, 3 }, StationPropKind::PartsFabricator });
    // Rows end at 11, so this prop is out of bounds and is not also reported as lacking a floor.
    // With three fabricators in the list, their count is still reported just once, ahead of the
    // issues of single props.
    layout.props.push_back({ { 15, 12 }, StationPropKind::PartsFabricator });
    EXPECT_EQ(issue_text(issues_of(layout)),
        "FloorOutOfBounds { cell: StationCell { x: 16, y: 0 } }\n"
        "DuplicateFloor { cell: StationCell { x: 8, y: 1 } }\n"
        "ReservedEdgeOccupied { edge: StationGridEdge { x: 7, y: 0, axis: Horizontal } }\n"
        "OpeningWithoutTwoFloors { edge: StationGridEdge { x: 7, y: 0, axis: Horizontal } }\n"
        "EdgeOutOfBounds { edge: StationGridEdge { x: 17, y: 0, axis: Vertical } }\n"
        "EdgeWithoutFloor { edge: StationGridEdge { x: 16, y: 0, axis: Vertical } }\n"
        "DuplicateEdge { edge: StationGridEdge { x: 9, y: 0, axis: Vertical } }\n"
        "EdgeOutOfBounds { edge: StationGridEdge { x: 255, y: 255, axis: Horizontal } }\n"
        "TooManyPartsFabricators\n"
        "ReservedCellOccupied { cell: StationCell { x: 8, y: 1 } }\n"
        "PropWithoutFloor { cell: StationCell { x: 3, y: 3 } }\n"
        "PropWithoutFloor { cell: StationCell { x: 3, y: 3 } }\n"
        "DuplicateProp { cell: StationCell { x: 3, y: 3 } }\n"
        "PropOutOfBounds { cell: StationCell { x: 15, y: 12 } }\n");
}

TEST(StationLayoutRules, EdgesAtTheU8Limit)
{
    // A Horizontal edge at y 12 and a Vertical one at x 16 are in range; at
    // 255 a neighbour computed in 8 bits would wrap to 0 and find a floor.
    StationLayout layout = starter_layout();
    // The first floor sits where a wrapped coordinate would land. The second is in the last row
    // and supports the horizontal edge at y 12 from above.
    layout.floors.push_back({ 0, 0 });
    layout.floors.push_back({ 0, 11 });
    layout.edges.push_back(edge(0, 12, Axis::Horizontal));
    layout.edges.push_back(edge(16, 11, Axis::Vertical));
    auto const issues = issues_of(layout);
    ASSERT_FALSE(issues.empty());
    // The horizontal edge comes first in the list, so finding the vertical one at index 0 shows
    // that the horizontal one was accepted. The vertical edge would need a floor at (15, 11).
    EXPECT_EQ(issues[0], (StationLayoutIssue { issue::EdgeWithoutFloor { { 16, 11, Axis::Vertical } } }));

    StationLayout edge_of_byte = starter_layout();
    edge_of_byte.props.push_back({ { 255, 0 }, StationPropKind::Crate });
    // The prop has a matching floor entry, yet both are reported as out of bounds.
    edge_of_byte.floors.push_back({ 255, 0 });
    EXPECT_EQ(issue_text(issues_of(edge_of_byte)),
        "FloorOutOfBounds { cell: StationCell { x: 255, y: 0 } }\n"
        "PropOutOfBounds { cell: StationCell { x: 255, y: 0 } }\n");
    // The origin must be refused before any wrap: in 8 bits, 255 + 1 would be 0.
    EXPECT_FALSE(place_station_room(starter_layout(), StationRoomKind::Storage, 255, 255, StationRotation::North));
}

TEST(StationLayoutRules, SolidBlockerOnTheEntranceStopsTheSearch)
{
    StationLayout layout = starter_layout();
    layout.floors.push_back({ 0, 5 }); // cut off, but no search runs
    layout.props.push_back({ { 7, 0 }, StationPropKind::SolidBlocker });
    EXPECT_EQ(issue_text(issues_of(layout)), "ReservedCellOccupied { cell: StationCell { x: 7, y: 0 } }\n");
}

// Floors that cannot be reached give a single issue with one cell and a count. Walls and rails
// both block the way, and an opening lets it through.
TEST(StationLayoutRules, WalledOffGroupIsDisconnected)
{
    StationLayout layout = starter_layout();
    // The floors are added out of order on purpose. The issue names (9, 0), which comes first by
    // row and then column, and not (10, 0), which comes first in the list.
    layout.floors.push_back({ 10, 0 });
    layout.floors.push_back({ 9, 1 });
    layout.floors.push_back({ 9, 0 });
    // These two walls close both contacts between column 8 and column 9.
    layout.edges.push_back(edge(9, 0, Axis::Vertical));
    layout.edges.push_back(edge(9, 1, Axis::Vertical));
    EXPECT_EQ(issues_of(layout), (std::vector<StationLayoutIssue> { issue::DisconnectedFloor { { 9, 0 }, 3 } }));
    layout.edges[1].kind = StationEdgeKind::Rail;
    EXPECT_FALSE(issues_of(layout).empty());
    // One opening is enough, because the three added floors touch each other.
    layout.edges[1].kind = StationEdgeKind::Opening;
    EXPECT_TRUE(issues_of(layout).empty());
    // A floor under machinery is never counted.
    layout.edges[1].kind = StationEdgeKind::Wall;
    layout.props.push_back({ { 9, 0 }, StationPropKind::SolidBlocker });
    // The blocked cell drops out of the count, leaving (10, 0) and (9, 1). These two do not touch,
    // so the count covers all unreached floors and not one connected group.
    EXPECT_EQ(issues_of(layout), (std::vector<StationLayoutIssue> { issue::DisconnectedFloor { { 10, 0 }, 2 } }));
}

// Forty bad floors give 32 issues. The last one kept is for y 31, so the earliest are kept and the
// rest, including the missing starter floors, are cut.
TEST(StationLayoutRules, AtMost32Issues)
{
    StationLayout layout;
    for (uint8_t i = 0; i < 40; ++i)
        layout.floors.push_back({ 20, i });
    auto const issues = issues_of(layout);
    ASSERT_EQ(issues.size(), 32u);
    EXPECT_EQ(issues[31], (StationLayoutIssue { issue::FloorOutOfBounds { { 20, 31 } } }));
}

TEST(StationRoom, PropsTurnInsideTheRoom)
{
    // A quarter turn in a three by three room takes (x, y) to (2 - y, x). The North consoles at
    // (0, 0) and (2, 0) move to (2, 0) and (2, 2), and the crates at (0, 2) and (2, 2) move to (0,
    // 0) and (0, 2). The order of the props stays the same.
    auto const east = station_room_props(StationRoomKind::Workshop, StationRotation::East);
    EXPECT_EQ(east[0], (StationRoomProp { StationRotation::East, StationPropKind::Console, 2, 0 }));
    EXPECT_EQ(east[1], (StationRoomProp { StationRotation::East, StationPropKind::Console, 2, 2 }));
    EXPECT_EQ(east[2], (StationRoomProp { StationRotation::East, StationPropKind::Crate, 0, 0 }));
    EXPECT_EQ(east[3], (StationRoomProp { StationRotation::East, StationPropKind::Crate, 0, 2 }));
    auto const west = station_room_props(StationRoomKind::Lounge, StationRotation::West);
    // West takes (x, y) to (y, 2 - x), so the corner (0, 0) becomes (0, 2).
    EXPECT_EQ(west[0], (StationRoomProp { StationRotation::West, StationPropKind::Bench, 0, 2 }));
    EXPECT_EQ(west[3], (StationRoomProp { StationRotation::West, StationPropKind::Bench, 2, 0 }));
}

TEST(StationRoom, PlacementCases)
{
    StationLayout const start = starter_layout();
    // Returns -1 for success and otherwise the position of the error in its variant, so these
    // numbers depend on the order of the alternatives.
    auto const error_index = [&](const StationLayout& layout, uint8_t x, uint8_t y) -> int {
        auto const result = place_station_room(layout, StationRoomKind::Workshop, x, y, StationRotation::North);
        return result ? -1 : static_cast<int>(result.error().index());
    };
    // The room covers columns 5 to 7 and so hits the starter floor at (7, 0).
    EXPECT_EQ(error_index(start, 5, 0), 1);  // FootprintUsed
    EXPECT_EQ(error_index(start, 8, 1), 1);
    // Columns 14 to 16 pass the last column, 15. In the next case, rows 10 to 12 pass the last
    // row, 11.
    EXPECT_EQ(error_index(start, 14, 0), 0); // OutsideGrid
    EXPECT_EQ(error_index(start, 0, 10), 0);

    auto const placed = place_station_room(start, StationRoomKind::Workshop, 9, 0, StationRotation::North);
    ASSERT_TRUE(placed);
    // Four starter floors plus nine for the room. New floors are appended row by row, so the
    // indexes below run from (9, 0) to (11, 2).
    EXPECT_EQ(placed->floors.size(), 13u);
    EXPECT_EQ(placed->floors[4], (StationCell { 9, 0 }));
    EXPECT_EQ(placed->floors[12], (StationCell { 11, 2 }));
    std::vector<StationProp> const props(placed->props.begin(), placed->props.end());
    EXPECT_EQ(props, (std::vector<StationProp> {
                         { { 9, 0 }, StationPropKind::Console, StationRotation::North },
                         { { 11, 0 }, StationPropKind::Console, StationRotation::North },
                         { { 9, 2 }, StationPropKind::Crate, StationRotation::North },
                         { { 11, 2 }, StationPropKind::Crate, StationRotation::North },
                     }));

    // Columns 12 to 14 are free and inside the grid, but columns 9 to 11 stay empty. The room is
    // refused by the check of the finished layout, and that issue is carried inside the room
    // error.
    auto const far = place_station_room(start, StationRoomKind::Workshop, 12, 0, StationRotation::North);
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error(), (StationRoomError { StationRoomLayout { issue::DisconnectedFloor { { 12, 0 }, 9 } } }));
    EXPECT_EQ(room_placement_error_text(far.error()), "Room must connect to a valid, accessible station layout");

    StationLayout walled = start;
    walled.edges.push_back(edge(9, 0, Axis::Vertical)); // its right-hand cell is in the footprint
    EXPECT_EQ(error_index(walled, 9, 0), 1);

    // 184 floors plus nine would make 193. Many of these floors lie below the grid or repeat
    // starter cells' rows, yet the piece limit is what is reported, so it is tested before the
    // layout rules.
    StationLayout full = start;
    for (uint8_t i = 0; i < 180; ++i)
        full.floors.push_back({ static_cast<uint8_t>(i % 6), static_cast<uint8_t>(i / 6) });
    EXPECT_EQ(error_index(full, 9, 3), 2); // PieceLimit
}

TEST(StationInterior, StarterBlockPieces)
{
    auto const interior = compute_station_layout_digest(starter_layout());
    ASSERT_TRUE(interior);
    auto const& pieces = interior->pieces;
    ASSERT_EQ(pieces.size(), 16u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(pieces[i].kind, StationPieceKind::Floor);
    std::vector<uint64_t> automatic;
    for (auto const& piece : pieces) {
        // The top byte of a key holds the group and bits 8 to 23 hold the edge index. Horizontal
        // edges use y * 16 + x, and vertical ones follow at 208 + y * 17 + x, so V(7,1) is 208 +
        // 17 + 7 = 232. The block has eight outer edges, but H(7,0), the reserved edge, gets no
        // automatic piece.
        if (piece.key >> 56 == 8)
            automatic.push_back((piece.key >> 8) & 0xFFFF);
    }
    // V(7,0)=215, H(8,0)=8, V(9,0)=217, H(7,2)=39, V(7,1)=232, H(8,2)=40, V(9,1)=234.
    EXPECT_EQ(automatic, (std::vector<uint64_t> { 8, 39, 40, 215, 217, 232, 234 }));
    EXPECT_EQ(pieces.back().key, (uint64_t(9) << 56) + 2);
    // Cells are 4 units wide and the 16 by 12 grid is centred on the origin: (7.5 - 8) * 4 = -2
    // and (0.5 - 6) * 4 = -22.
    EXPECT_EQ(pieces[0].center, (std::array<float, 3> { -2, -22, -0.125f }));
    EXPECT_TRUE(std::ranges::all_of(pieces, &StationInteriorPiece::solid));
}

TEST(StationInterior, OpeningPosts)
{
    StationLayout layout = starter_layout();
    layout.edges.push_back(edge(8, 0, Axis::Vertical, StationEdgeKind::Opening));
    auto const interior = compute_station_layout_digest(layout);
    ASSERT_TRUE(interior);
    std::vector<StationInteriorPiece> posts;
    std::ranges::copy_if(interior->pieces, std::back_inserter(posts),
        [](const StationInteriorPiece& p) { return p.kind == StationPieceKind::OpeningPost; });
    ASSERT_EQ(posts.size(), 2u);
    // The edge index is 208 + 8 = 216, and the low byte of the key tells the two posts apart.
    uint64_t const key = (uint64_t(4) << 56) + (216 << 8);
    EXPECT_EQ(posts[0].key, key);
    EXPECT_EQ(posts[1].key, key + 1);
    // The posts stand 1.55 to either side of the cell's middle at y -22, on the line x 0 between
    // columns 7 and 8.
    EXPECT_EQ(posts[0].center, (std::array<float, 3> { 0, -23.549999f, 1.5f }));
    EXPECT_EQ(posts[1].center, (std::array<float, 3> { 0, -20.450001f, 1.5f }));
    EXPECT_EQ(posts[0].quarter_turns, 1);
}

TEST(StationInterior, WallReplacesAutomaticRail)
{
    StationLayout layout = starter_layout();
    layout.edges.push_back(edge(9, 0, Axis::Vertical));
    auto const interior = compute_station_layout_digest(layout);
    ASSERT_TRUE(interior);
    // Vertical edge (9, 0), which is 217 in the list of automatic pieces above. A wall placed
    // there must take over that edge under another key group.
    uint64_t const index = 208 + 9;
    auto const has_key = [&](uint64_t key) {
        return std::ranges::any_of(interior->pieces, [&](const auto& p) { return p.key == key; });
    };
    EXPECT_TRUE(has_key((uint64_t(2) << 56) + (index << 8)));
    EXPECT_FALSE(has_key((uint64_t(8) << 56) + (index << 8)));
}

TEST(StationInterior, DigestDependsOnContentNotOrder)
{
    auto const placed = place_station_room(starter_layout(), StationRoomKind::Lounge, 9, 0, StationRotation::North);
    ASSERT_TRUE(placed);
    StationLayout reordered = *placed;
    std::reverse(reordered.floors.begin(), reordered.floors.end());
    // Style and finish are changed together with the floor order, so the equal digest shows that
    // neither counts.
    reordered.appearance = { StationStyle::Alien, StationFinish::Blue };
    auto const a = compute_station_layout_digest(*placed);
    auto const b = compute_station_layout_digest(reordered);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->digest, b->digest);

    StationLayout turned = *placed;
    turned.props[0].rotation = StationRotation::South;
    EXPECT_NE(compute_station_layout_digest(turned)->digest, a->digest);
    StationLayout moved = *placed;
    // The middle of the room, which covers columns 9 to 11 and rows 0 to 2, so the moved prop
    // still has a floor under it.
    moved.props[0].cell = { 10, 1 };
    EXPECT_NE(compute_station_layout_digest(moved)->digest, a->digest);

    // An invalid layout gives no digest, just the first of its issues.
    EXPECT_EQ(compute_station_layout_digest({}).error(), (StationLayoutIssue { issue::MissingStarterFloor { { 7, 0 } } }));
}

} // namespace
} // namespace tervanix::sim
