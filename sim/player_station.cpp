/*
 * Checks station layouts, adds furnished rooms to them and turns valid ones into boxes with a
 * digest. Validation runs four passes over one shared set of grid maps: floors first, then edges
 * and props, which read the floor map, and last a walk from the entrance that also needs the map
 * of solid props. Room placement edits a copy and puts the result through the same validation. The
 * digest step validates too, so its geometry helpers can use cells and edges without bounds tests;
 * it then sorts the pieces by key and hashes them in that order.
 */
#include "sim/player_station.h"

#include "common/blake3.h"
#include "common/unicode_tables.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tervanix::sim {

namespace {

// Grid coordinates are widened to int before any neighbour is formed, so an
// edge or cell at 255 never wraps to 0.
constexpr int grid_w = station_grid_width;
constexpr int grid_h = station_grid_height;
constexpr int cell_count = grid_w * grid_h;            // 192
// Each axis has one more line than cells across it: 16 * 13 = 208 Horizontal edges and 17 * 12 =
// 204 Vertical ones.
constexpr int horizontal_edge_count = grid_w * (grid_h + 1); // 208
constexpr int edge_count = horizontal_edge_count + (grid_w + 1) * grid_h; // 412

constexpr std::array<StationCell, 4> starter_block { { { 7, 0 }, { 8, 0 }, { 7, 1 }, { 8, 1 } } };
// Its sides are (7, -1), outside the grid, and cell (7, 0), where the walk of check_walkability
// begins.
constexpr StationGridEdge entrance_edge { 7, 0, StationGridAxis::Horizontal };

bool cell_in_grid(int x, int y) { return x >= 0 && x < grid_w && y >= 0 && y < grid_h; }
bool cell_in_grid(StationCell cell) { return cell_in_grid(cell.x, cell.y); }
// Cell (7, 1) gives 23. Callers must test the bounds first, because (16, 0) would give 16, the
// index of (0, 1).
int cell_index(int x, int y) { return grid_w * y + x; }
int cell_index(StationCell cell) { return cell_index(cell.x, cell.y); }
bool in_starter_block(StationCell cell) { return (cell.x == 7 || cell.x == 8) && (cell.y == 0 || cell.y == 1); }

bool edge_in_grid(StationGridEdge edge)
{
    // Along its own direction an edge has as many positions as there are cells, but across it one
    // more, so Horizontal (3, 12) and Vertical (16, 5) lie on the far border and are still valid.
    return edge.axis == StationGridAxis::Horizontal ? edge.x < grid_w && edge.y <= grid_h
                                                    : edge.x <= grid_w && edge.y < grid_h;
}

// For an edge in the grid: 0..207 Horizontal, 208..411 Vertical.
int edge_index(StationGridEdge edge)
{
    // Vertical (16, 11) gives 208 + 17 * 11 + 16 = 411, the last slot of LayoutMaps::edge. The
    // same number goes into the piece keys, so another numbering would change the digests.
    return edge.axis == StationGridAxis::Horizontal ? grid_w * edge.y + edge.x
                                                    : horizontal_edge_count + (grid_w + 1) * edge.y + edge.x;
}

// Signed, since an edge on the near border has a side at -1.
struct IntCell {
    int x;
    int y;
};

// The two cells on the sides of an edge, inside the grid or not.
std::array<IntCell, 2> edge_sides(StationGridEdge edge)
{
    int const x = edge.x;
    int const y = edge.y;
    if (edge.axis == StationGridAxis::Horizontal)
        return { { { x, y - 1 }, { x, y } } };
    return { { { x - 1, y }, { x, y } } };
}

bool same_position(StationGridEdge a, StationGridEdge b) { return a.axis == b.axis && a.x == b.x && a.y == b.y; }

// Any element of the edge list at this axis and position (in int coordinates).
template<typename Predicate>
bool any_edge_at(const StationLayout& layout, StationGridAxis axis, int x, int y, Predicate&& predicate)
{
    // The list is scanned because LayoutMaps::edge records that an edge exists but not its kind,
    // which the predicate may need.
    return std::ranges::any_of(layout.edges, [&](const StationEdge& e) {
        return e.edge.axis == axis && e.edge.x == x && e.edge.y == y && predicate(e);
    });
}

// Keeps issues in the order found. Those past the limit are lost, but the first stays in place,
// and it is the one that callers returning a single issue use.
class IssueList {
public:
    template<typename Issue>
    void report(Issue issue)
    {
        m_issues.push_back(StationLayoutIssue { issue }); // dropped past 32
    }
    StationLayoutIssues take() { return std::move(m_issues); }

private:
    StationLayoutIssues m_issues;
};

// The state the passes share, all false at the start. check_floors fills floor, check_edges fills
// edge, and check_props fills prop and solid.
struct LayoutMaps {
    std::array<bool, cell_count> floor {};
    std::array<bool, cell_count> prop {};
    std::array<bool, cell_count> solid {};
    std::array<bool, edge_count> edge {};

    // The bounds test comes first, so a neighbour beyond the border reads as no floor instead of
    // indexing outside the array.
    bool floor_at(int x, int y) const { return cell_in_grid(x, y) && floor[cell_index(x, y)]; }
};

void check_floors(const StationLayout& layout, LayoutMaps& maps, IssueList& issues)
{
    for (StationCell const cell : layout.floors) {
        if (!cell_in_grid(cell)) {
            issues.report(layout_issue::FloorOutOfBounds { cell });
            continue;
        }
        // Each extra listing is reported: three entries of one cell give two issues.
        if (maps.floor[cell_index(cell)])
            issues.report(layout_issue::DuplicateFloor { cell });
        maps.floor[cell_index(cell)] = true;
    }
    // Runs after the loop because the starter floors may stand anywhere in the list.
    for (StationCell const cell : starter_block) {
        if (!maps.floor[cell_index(cell)])
            issues.report(layout_issue::MissingStarterFloor { cell });
    }
}

void check_edges(const StationLayout& layout, LayoutMaps& maps, IssueList& issues)
{
    for (StationEdge const& element : layout.edges) {
        StationGridEdge const edge = element.edge;
        if (!edge_in_grid(edge)) {
            issues.report(layout_issue::EdgeOutOfBounds { edge });
            continue;
        }
        // The edge still goes through the checks below. An Opening on the entrance edge thus gives
        // ReservedEdgeOccupied and, with a floor at (7, 0), OpeningWithoutTwoFloors as well.
        if (same_position(edge, entrance_edge))
            issues.report(layout_issue::ReservedEdgeOccupied { edge });
        if (maps.edge[edge_index(edge)])
            issues.report(layout_issue::DuplicateEdge { edge });
        maps.edge[edge_index(edge)] = true;
        // A Wall or Rail needs a floor on at least one side, an Opening on both. A side outside
        // the grid counts as no floor.
        int floors = 0;
        for (IntCell const side : edge_sides(edge))
            floors += maps.floor_at(side.x, side.y) ? 1 : 0;
        if (floors == 0)
            issues.report(layout_issue::EdgeWithoutFloor { edge });
        else if (floors == 1 && element.kind == StationEdgeKind::Opening)
            issues.report(layout_issue::OpeningWithoutTwoFloors { edge });
    }
}

void check_props(const StationLayout& layout, LayoutMaps& maps, IssueList& issues)
{
    // Counted over the whole list before any bounds test, so a fabricator outside the grid counts
    // too, and any number above one gives a single issue.
    auto const fabricators = std::ranges::count(layout.props, StationPropKind::PartsFabricator, &StationProp::kind);
    if (fabricators > 1)
        issues.report(layout_issue::TooManyPartsFabricators {});
    for (StationProp const& prop : layout.props) {
        StationCell const cell = prop.cell;
        if (!cell_in_grid(cell)) {
            issues.report(layout_issue::PropOutOfBounds { cell });
            continue;
        }
        int const index = cell_index(cell);
        if (!maps.floor[index])
            issues.report(layout_issue::PropWithoutFloor { cell });
        if (maps.prop[index])
            issues.report(layout_issue::DuplicateProp { cell });
        maps.prop[index] = true;
        if (in_starter_block(cell))
            issues.report(layout_issue::ReservedCellOccupied { cell });
        // These two kinds block walking; a Console, Bench or Crate leaves its cell passable. The
        // mark is set even if the prop was reported above.
        if (prop.kind == StationPropKind::SolidBlocker || prop.kind == StationPropKind::PartsFabricator)
            maps.solid[index] = true;
    }
}

bool passage_blocked(const StationLayout& layout, StationGridAxis axis, int x, int y)
{
    // With no edge listed here the passage is free. One Wall or Rail blocks it even when a
    // duplicate entry at the same position is an Opening.
    return any_edge_at(layout, axis, x, y, [](const StationEdge& e) { return e.kind != StationEdgeKind::Opening; });
}

// Walks breadth-first from cell (7, 0) over floors without solid props, then gathers the passable
// floors it did not reach into one issue.
void check_walkability(const StationLayout& layout, const LayoutMaps& maps, IssueList& issues)
{
    int const entrance = cell_index(7, 0);
    // Without a passable start every other floor would count as unreached. The cause is already
    // covered by MissingStarterFloor or ReservedCellOccupied.
    if (!maps.floor[entrance] || maps.solid[entrance])
        return;
    std::array<bool, cell_count> visited {};
    std::vector<IntCell> queue;
    queue.reserve(cell_count);
    visited[entrance] = true;
    queue.push_back({ 7, 0 });
    // The queue grows inside the loop, hence the index and the copied cell. Cells are marked when
    // pushed, so each enters at most once and the reserved 192 places suffice.
    for (size_t next = 0; next < queue.size(); ++next) {
        IntCell const from = queue[next];
        struct Step {
            int dx, dy;
        };
        for (Step const step : { Step { -1, 0 }, Step { 1, 0 }, Step { 0, -1 }, Step { 0, 1 } }) {
            int const x = from.x + step.dx;
            int const y = from.y + step.dy;
            if (!cell_in_grid(x, y))
                continue;
            int const index = cell_index(x, y);
            if (!maps.floor[index] || maps.solid[index] || visited[index])
                continue;
            // The edge between two neighbours carries the larger coordinate: (7, 0) to (8, 0) and
            // the way back both cross Vertical (8, 0), while (7, 0) to (7, 1) crosses Horizontal
            // (7, 1).
            bool const blocked = step.dx != 0
                ? passage_blocked(layout, StationGridAxis::Vertical, std::max(x, from.x), y)
                : passage_blocked(layout, StationGridAxis::Horizontal, x, std::max(y, from.y));
            if (blocked)
                continue;
            visited[index] = true;
            queue.push_back({ x, y });
        }
    }
    std::vector<int> unreached;
    for (StationCell const cell : layout.floors) {
        if (!cell_in_grid(cell))
            continue;
        int const index = cell_index(cell);
        // A cell under a solid prop cannot be entered, so it does not count as disconnected.
        if (!maps.solid[index] && !visited[index])
            unreached.push_back(index);
    }
    // A floor listed twice must count once. Sorting by index also makes the reported cell the one
    // in the lowest row, then the lowest column, whatever the list order.
    std::ranges::sort(unreached);
    auto const repeated = std::ranges::unique(unreached);
    unreached.erase(repeated.begin(), repeated.end());
    if (unreached.empty())
        return;
    // Undoes cell_index: 37 gives x = 37 % 16 = 5 and y = 37 / 16 = 2.
    StationCell const first { static_cast<uint8_t>(unreached.front() % grid_w),
        static_cast<uint8_t>(unreached.front() / grid_w) };
    issues.report(layout_issue::DisconnectedFloor { first, static_cast<uint16_t>(unreached.size()) });
}

} // namespace

// ---- names and appearance ----

std::string_view station_style_label(StationStyle style)
{
    switch (style) {
    case StationStyle::Frontier: return "Industrial Frontier";
    case StationStyle::Occupied: return "Occupied";
    case StationStyle::Alien: return "Alien";
    }
    return {};
}

std::string_view station_finish_label(StationFinish finish)
{
    // The label is the enumerator's own name, so renaming an enumerator changes the label.
    return enum_variant_name(finish); // "Red", "Green", "Blue", "Yellow"
}

// ---- layout rules ----

StationLayoutIssues validate_station_layout(const StationLayout& layout)
{
    LayoutMaps maps;
    IssueList issues;
    // The order of the passes also decides which issue comes first, and so which one the room tool
    // and the digest return.
    check_floors(layout, maps, issues);
    check_edges(layout, maps, issues);
    check_props(layout, maps, issues);
    check_walkability(layout, maps, issues);
    return issues.take();
}

std::array<StationRoomProp, 4> station_room_props(StationRoomKind kind, StationRotation rotation)
{
    // b fills the first two slots and a the last two, so a Workshop gets two consoles and two
    // crates. None of the kinds used here is solid, which keeps all nine cells of the room
    // walkable.
    StationPropKind b = StationPropKind::Crate;
    StationPropKind a = StationPropKind::Crate;
    switch (kind) {
    case StationRoomKind::Storage: break;
    case StationRoomKind::Workshop: b = StationPropKind::Console; break;
    case StationRoomKind::Lounge: b = a = StationPropKind::Bench; break;
    }
    // The North slots, turned a quarter at a time inside the room.
    std::array<std::array<uint8_t, 2>, 4> offsets { { { 0, 0 }, { 2, 0 }, { 0, 2 }, { 2, 2 } } };
    for (auto& [dx, dy] : offsets) {
        // Copied first because dx is overwritten before dy is computed. East takes (0, 0) to (2,
        // 0) and (2, 0) to (2, 2), so the first pair moves from the side dy = 0 to the side dx =
        // 2.
        uint8_t const x = dx;
        uint8_t const y = dy;
        switch (rotation) {
        case StationRotation::North: break;
        case StationRotation::East: dx = 2 - y, dy = x; break;
        case StationRotation::South: dx = 2 - x, dy = 2 - y; break;
        case StationRotation::West: dx = y, dy = 2 - x; break;
        }
    }
    std::array<StationPropKind, 4> const kinds { b, b, a, a };
    std::array<StationRoomProp, 4> props;
    for (size_t i = 0; i < 4; ++i)
        props[i] = { rotation, kinds[i], offsets[i][0], offsets[i][1] };
    return props;
}

std::expected<StationLayout, StationRoomError> place_station_room(const StationLayout& layout, StationRoomKind kind,
    uint8_t x, uint8_t y, StationRotation rotation)
{
    // The room spans three cells each way, so the last origin that fits is (13, 9).
    if (x > grid_w - 3 || y > grid_h - 3)
        return std::unexpected(StationRoomOutsideGrid {});
    auto const in_footprint = [&](int cx, int cy) { return cx >= x && cx <= x + 2 && cy >= y && cy <= y + 2; };
    // A room at x = 5 covers columns 5 to 7 and one at x = 8 covers 8 to 10, so this is exactly
    // the range that overlaps the starter block. It is refused even if the layout lacks those
    // floors.
    if (x >= 5 && x <= 8 && y <= 1)
        return std::unexpected(StationRoomFootprintUsed {});
    if (std::ranges::any_of(layout.floors, [&](StationCell c) { return in_footprint(c.x, c.y); }))
        return std::unexpected(StationRoomFootprintUsed {});
    if (std::ranges::any_of(layout.props, [&](const StationProp& p) { return in_footprint(p.cell.x, p.cell.y); }))
        return std::unexpected(StationRoomFootprintUsed {});
    // Edges on the room's outline count too, so a wall or rail on the facing side of a
    // neighbouring floor refuses the room.
    auto const touches_footprint = [&](const StationEdge& e) {
        return std::ranges::any_of(edge_sides(e.edge),
            [&](IntCell side) { return cell_in_grid(side.x, side.y) && in_footprint(side.x, side.y); });
    };
    if (std::ranges::any_of(layout.edges, touches_footprint))
        return std::unexpected(StationRoomFootprintUsed {});
    // A room adds nine floors and four props; testing for that space first keeps the pushes below
    // within the lists' limits.
    if (layout.floors.size() > net::station_floor_capacity - 9 || layout.props.size() > net::station_prop_capacity - 4)
        return std::unexpected(StationRoomPieceLimit {});

    StationLayout placed = layout;
    for (uint8_t dy = 0; dy < 3; ++dy) {
        for (uint8_t dx = 0; dx < 3; ++dx)
            placed.floors.push_back({ static_cast<uint8_t>(x + dx), static_cast<uint8_t>(y + dy) });
    }
    for (StationRoomProp const& prop : station_room_props(kind, rotation))
        placed.props.push_back({ { static_cast<uint8_t>(x + prop.dx), static_cast<uint8_t>(y + prop.dy) }, prop.kind,
            prop.rotation });
    // The whole layout is judged, so an issue that was there before also refuses the room. A room
    // that touches no reachable floor ends here as DisconnectedFloor if nothing else is wrong.
    StationLayoutIssues const issues = validate_station_layout(placed);
    if (!issues.empty())
        return std::unexpected(StationRoomLayout { issues[0] });
    return placed;
}

std::string_view room_placement_error_text(const StationRoomError& error)
{
    // The cases are positions in StationRoomError, so reordering its alternatives would pair them
    // with the wrong texts.
    switch (error.index()) {
    case 0: return "Room extends outside the station grid";
    case 1: return "Room requires an unused 3 x 3 footprint";
    case 2: return "Station piece limit reached";
    default: return "Room must connect to a valid, accessible station layout";
    }
}

// ---- interior pieces and digest ----

namespace {

// The group fills the top byte and so dominates the sort. The cell or edge index starts at bit 8,
// and the low byte tells apart pieces that share both.
constexpr uint64_t group_key(uint64_t group) { return group << 56; }

struct Box {
    float x, y, z;
};

// The 16 columns span -32 to 32 and the 12 rows -24 to 24, so cell (7, 0) has its centre at (-2,
// -22).
float cell_centre_x(int x) { return (static_cast<float>(x) + 0.5f) * 4.0f + -32.0f; }
float cell_centre_y(int y) { return (static_cast<float>(y) + 0.5f) * 4.0f + -24.0f; }
float line_x(int x) { return static_cast<float>(x) * 4.0f + -32.0f; }
float line_y(int y) { return static_cast<float>(y) * 4.0f + -24.0f; }

std::array<float, 2> edge_centre(StationGridEdge edge)
{
    if (edge.axis == StationGridAxis::Horizontal)
        return { cell_centre_x(edge.x), line_y(edge.y) };
    return { line_x(edge.x), cell_centre_y(edge.y) };
}

// Half extents are stored unturned with the long side along x, so a Horizontal edge needs no turn
// and a Vertical one a quarter turn.
uint8_t axis_turns(StationGridAxis axis) { return axis == StationGridAxis::Horizontal ? 0 : 1; }

StationInteriorPiece make_piece(uint64_t key, StationPieceKind kind, std::array<float, 3> center,
    std::array<float, 3> half, uint8_t turns)
{
    return StationInteriorPiece { .key = key, .center = center, .half_extents = half, .kind = kind,
        .quarter_turns = turns };
}

// Walls stand 3 m high and rails 1.2 m. Their centres are placed at half that height, so they rest
// on z = 0, while a floor's centre lies at -0.125 to put its top there.
constexpr std::array<float, 3> floor_half { 2.0f, 2.0f, 0.125f };
constexpr std::array<float, 3> wall_half { 2.0f, 0.12f, 1.5f };
constexpr std::array<float, 3> rail_half { 2.0f, 0.12f, 0.6f };
constexpr std::array<float, 3> post_half { 0.45f, 0.12f, 1.5f };

// The third value doubles as the height of the prop's centre, which makes it stand on the floor.
// The widest props measure 3.6 m and stay inside their 4 m cell.
std::array<float, 3> prop_half(StationPropKind kind)
{
    switch (kind) {
    case StationPropKind::Console: return { 0.8f, 0.5f, 0.8f };
    case StationPropKind::Bench: return { 1.4f, 0.5f, 0.45f };
    case StationPropKind::Crate: return { 0.75f, 0.75f, 0.75f };
    case StationPropKind::SolidBlocker:
    case StationPropKind::PartsFabricator: return { 1.8f, 1.8f, 1.4f };
    }
    return {};
}

// Serves listed rails as group 3 and automatic ones as group 8, so the two kinds keep separate key
// ranges.
StationInteriorPiece rail_piece(uint64_t group, StationGridEdge edge)
{
    auto const [x, y] = edge_centre(edge);
    return make_piece(group_key(group) + (uint64_t(edge_index(edge)) << 8), StationPieceKind::Rail, { x, y, 0.6f },
        rail_half, axis_turns(edge.axis));
}

void add_edge_pieces(std::vector<StationInteriorPiece>& pieces, const StationEdge& element)
{
    StationGridEdge const edge = element.edge;
    auto const [x, y] = edge_centre(edge);
    uint64_t const index = uint64_t(edge_index(edge)) << 8;
    uint8_t const turns = axis_turns(edge.axis);
    switch (element.kind) {
    case StationEdgeKind::Wall:
        pieces.push_back(make_piece(group_key(2) + index, StationPieceKind::Wall, { x, y, 1.5f }, wall_half, turns));
        break;
    case StationEdgeKind::Rail: pieces.push_back(rail_piece(3, edge)); break;
    case StationEdgeKind::Opening:
        for (uint64_t post = 0; post < 2; ++post) {
            // 1.55 + 0.45 = 2 puts each post flush with an end of the edge, and 2 * (1.55 - 0.45)
            // leaves 2.2 m clear between them.
            float const offset = (post == 0 ? -1.0f : 1.0f) * 1.55f;
            std::array<float, 3> center { x, y, 1.5f };
            if (edge.axis == StationGridAxis::Horizontal)
                center[0] = x + offset;
            else
                center[1] = y + offset;
            pieces.push_back(
                make_piece(group_key(4) + index + post, StationPieceKind::OpeningPost, center, post_half, turns));
        }
        break;
    }
}

// Closes the floor sides that have neither a neighbouring floor nor a listed edge. With no floor
// beyond it, such an edge belongs to a single cell and gets one rail, which keeps its key unique.
void add_automatic_rails(std::vector<StationInteriorPiece>& pieces, const StationLayout& layout, const LayoutMaps& maps)
{
    for (StationCell const cell : layout.floors) {
        int const x = cell.x;
        int const y = cell.y;
        struct Boundary {
            StationGridAxis axis;
            int ex, ey; // the edge
            int ox, oy; // the cell on its other side
        };
        Boundary const boundaries[] = {
            { StationGridAxis::Horizontal, x, y, x, y - 1 },
            { StationGridAxis::Horizontal, x, y + 1, x, y + 1 },
            { StationGridAxis::Vertical, x, y, x - 1, y },
            { StationGridAxis::Vertical, x + 1, y, x + 1, y },
        };
        for (Boundary const& b : boundaries) {
            // Cell (7, 0) has no neighbour across this edge, so without the skip a rail would
            // close the way in.
            if (b.axis == entrance_edge.axis && b.ex == entrance_edge.x && b.ey == entrance_edge.y)
                continue;
            if (any_edge_at(layout, b.axis, b.ex, b.ey, [](const StationEdge&) { return true; }))
                continue;
            if (maps.floor_at(b.ox, b.oy))
                continue;
            // A valid layout's floors are in the grid, so the edge is too.
            pieces.push_back(rail_piece(8, { static_cast<uint8_t>(b.ex), static_cast<uint8_t>(b.ey), b.axis }));
        }
    }
}

void add_entrance_pieces(std::vector<StationInteriorPiece>& pieces)
{
    // Covers x from -4 to 0 and y from -28 to -24, meeting cell (7, 0) at the grid's border. The
    // three rails below close its other sides.
    pieces.push_back(make_piece(group_key(6), StationPieceKind::EntranceFloor, { -2.0f, -26.0f, -0.125f }, floor_half, 0));
    // Stands inside starter cell (7, 1), which spans y from -20 to -16 and which check_props keeps
    // free of props.
    pieces.push_back(make_piece(group_key(7), StationPieceKind::DockControl, { -2.0f, -16.45f, 0.8f },
        { 0.8f, 0.35f, 0.8f }, 2));
    pieces.push_back(make_piece(group_key(9) + 0, StationPieceKind::Rail, { -2.0f, -28.0f, 0.6f }, rail_half, 0));
    pieces.push_back(make_piece(group_key(9) + 1, StationPieceKind::Rail, { -4.0f, -26.0f, 0.6f }, rail_half, 1));
    pieces.push_back(make_piece(group_key(9) + 2, StationPieceKind::Rail, { 0.0f, -26.0f, 0.6f }, rail_half, 1));
}

template<typename T>
void append_le(std::vector<uint8_t>& out, T value)
{
    // The bytes are copied in memory order, so a big-endian build must fail here instead of
    // producing other digests.
    static_assert(std::endian::native == std::endian::little);
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

} // namespace

uint8_t station_piece_digest_code(const StationInteriorPiece& piece)
{
    // These codes are hashed, so renumbering one changes the digest of layouts that use it. Props
    // take theirs from the prop kind in the second switch.
    switch (piece.kind) {
    case StationPieceKind::Floor: return 0;
    case StationPieceKind::Wall: return 1;
    case StationPieceKind::OpeningPost: return 2;
    case StationPieceKind::Rail: return 3;
    case StationPieceKind::EntranceFloor: return 8;
    case StationPieceKind::DockControl: return 9;
    case StationPieceKind::Prop: break;
    }
    switch (piece.prop) {
    case StationPropKind::Console: return 4;
    case StationPropKind::Bench: return 5;
    case StationPropKind::Crate: return 6;
    case StationPropKind::SolidBlocker: return 7;
    case StationPropKind::PartsFabricator: return 10;
    }
    return 0;
}

std::string_view station_piece_kit_name(const StationInteriorPiece& piece)
{
    switch (piece.kind) {
    case StationPieceKind::Floor:
    case StationPieceKind::EntranceFloor: return "floor";
    case StationPieceKind::Wall: return "wall";
    case StationPieceKind::OpeningPost: return "opening_post";
    case StationPieceKind::Rail: return "rail";
    case StationPieceKind::DockControl: return "dock_control";
    case StationPieceKind::Prop: break;
    }
    switch (piece.prop) {
    case StationPropKind::Console: return "console";
    case StationPropKind::Bench: return "bench";
    case StationPropKind::Crate: return "crate";
    // Both kinds share one kit piece, though their digest codes, 7 and 10, keep them apart in the
    // hash.
    case StationPropKind::SolidBlocker:
    case StationPropKind::PartsFabricator: return "blocker";
    }
    return {};
}

std::expected<StationInterior, StationLayoutIssue> compute_station_layout_digest(const StationLayout& layout)
{
    StationLayoutIssues const issues = validate_station_layout(layout);
    if (!issues.empty())
        return std::unexpected(issues[0]);

    // The floor map is the one map add_automatic_rails reads. Validation has passed, so the cells
    // can be indexed directly.
    LayoutMaps maps;
    for (StationCell const cell : layout.floors)
        maps.floor[cell_index(cell)] = true;

    StationInterior interior;
    std::vector<StationInteriorPiece>& pieces = interior.pieces;
    for (StationCell const cell : layout.floors)
        pieces.push_back(make_piece(group_key(1) + (uint64_t(cell_index(cell)) << 8), StationPieceKind::Floor,
            { cell_centre_x(cell.x), cell_centre_y(cell.y), -0.125f }, floor_half, 0));
    for (StationEdge const& element : layout.edges)
        add_edge_pieces(pieces, element);
    add_automatic_rails(pieces, layout, maps);
    for (StationProp const& prop : layout.props) {
        std::array<float, 3> const half = prop_half(prop.kind);
        StationInteriorPiece piece = make_piece(group_key(5) + (uint64_t(cell_index(prop.cell)) << 8),
            StationPieceKind::Prop, { cell_centre_x(prop.cell.x), cell_centre_y(prop.cell.y), half[2] }, half,
            static_cast<uint8_t>(prop.rotation));
        piece.prop = prop.kind;
        pieces.push_back(piece);
    }
    add_entrance_pieces(pieces);
    // Makes the digest independent of the order in which the layout lists its parts; as the keys
    // are unique, no ties remain.
    std::ranges::sort(pieces, {}, &StationInteriorPiece::key);

    std::vector<uint8_t> record;
    // Eight key bytes, three single bytes and six floats of four bytes make 35. The buffer is
    // cleared and refilled for each piece.
    record.reserve(35);
    Blake3Hasher hasher = Blake3Hasher::new_hash();
    for (StationInteriorPiece const& piece : pieces) {
        record.clear();
        append_le(record, piece.key);
        record.push_back(station_piece_digest_code(piece));
        record.push_back(piece.quarter_turns);
        record.push_back(piece.solid ? 1 : 0);
        // Floats enter the hash as raw bits, so even a rounding difference in a position or size
        // gives another digest.
        for (float const v : piece.center)
            append_le(record, v);
        for (float const v : piece.half_extents)
            append_le(record, v);
        hasher.update(record);
    }
    interior.digest.bytes = hasher.finalize();
    return interior;
}

} // namespace tervanix::sim
