/*
 * Holds the editing rules of a station interior: a pointer position is projected onto an isometric
 * grid, resolved to a cell or an edge, and turned into a layout change according to the selected
 * tool. Changes go through record_layout_edit, while undo and redo swap whole layouts between two
 * stacks. Server drafts and history replace the builder's state, and window actions send its
 * layout and revisions back as station requests. Layouts from the server are sorted on arrival.
 * The builder lives in the session and can outlive its window while a draft save is pending.
 */
#include "client/player_station/builder/interior_layout_builder.h"

#include "client/player_station/player_station_session.h"
#include "client/ui/sort_orders.h"
#include "net/station_requests.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tervanix::client {

namespace {

namespace sel = builder_selection;
namespace req = net::station_request;
using Kind = net::StationRequestKind;
using net::StationCell;
using net::StationGridAxis;
using net::StationGridEdge;
using net::StationLayout;

constexpr int grid_width = sim::station_grid_width;
constexpr int grid_height = sim::station_grid_height;
// Compared with a distance in projected units that is not scaled, so the reach around an edge
// stays the same at each zoom. At scale 1 a cell's centre lies about 9.4 from its sides, which
// leaves room to hit the cell itself.
constexpr float edge_pick_distance = 7.0f;
// A cross product this close to zero counts as lying on the side's line, so it votes for neither
// sign in diamond_contains.
constexpr float border_tolerance = 1.1920929e-7f;
constexpr StationCell airlock_cell { 7, 0 };
// The top side of airlock_cell. apply_interior_edge_edit refuses to put anything on it, an Opening
// included.
constexpr StationGridEdge airlock_entrance { 7, 0, StationGridAxis::Horizontal };

// Shrinks with resize, so the list needs no erase of its own. The remaining elements keep their
// order.
template<typename Vec, typename Pred>
void remove_from(Vec& list, Pred pred)
{
    auto const end = std::remove_if(list.begin(), list.end(), pred);
    list.resize(size_t(end - list.begin()));
}

// Row by row, then by x. The factor 256 keeps rows apart for x up to 255: (255, 0) gives 255 and
// (0, 1) gives 256.
int cell_order(StationCell cell) { return int(cell.y) * 256 + cell.x; }

bool has_floor(const StationLayout& layout, StationCell cell)
{
    return std::ranges::find(layout.floors, cell) != layout.floors.end();
}

// The pointer leads into the layout's own list, so it must not be kept across an edit. If a cell
// holds several props, the first one is returned.
const net::StationProp* prop_on(const StationLayout& layout, StationCell cell)
{
    auto const found = std::ranges::find(layout.props, cell, &net::StationProp::cell);
    return found == layout.props.end() ? nullptr : &*found;
}

const net::StationEdge* edge_at(const StationLayout& layout, StationGridEdge edge)
{
    auto const found = std::ranges::find(layout.edges, edge, &net::StationEdge::edge);
    return found == layout.edges.end() ? nullptr : &*found;
}

void set_message(InteriorLayoutBuilder& builder, std::string_view text) { builder.status_line = std::string(text); }

// Puts a prop facing North on a floored cell outside the starter cells, replacing what stood
// there. Refusals return before record_layout_edit, so they make no edit.
void place_prop(InteriorLayoutBuilder& builder, StationCell cell, net::StationPropKind kind)
{
    StationLayout const& layout = builder.layout;
    if (!has_floor(layout, cell) || is_starter_cell(cell))
        return;
    if (kind == net::StationPropKind::PartsFabricator) {
        // The target cell is left out of the search, so placing the fabricator again on its own
        // cell is accepted.
        bool const elsewhere = std::ranges::any_of(layout.props, [&](const net::StationProp& prop) {
            return prop.kind == net::StationPropKind::PartsFabricator && prop.cell != cell;
        });
        if (elsewhere) {
            set_message(builder, "One Parts Fabricator per station");
            return;
        }
    }
    record_layout_edit(builder, [&](StationLayout& edited) {
        // The removal below happens before the push, so this copy lets a refused push restore the
        // whole layout.
        StationLayout const before = edited;
        remove_from(edited.props, [&](const net::StationProp& prop) { return prop.cell == cell; });
        if (!edited.props.push_back({ cell, kind, net::StationRotation::North }))
            edited = before; // 64 props: the edit is ignored
    });
    builder.selection = sel::Prop { cell };
}

// The simulation works out a complete new layout from the current one. On an error the layout
// stays as it is and the reason goes to the status line.
void place_room(InteriorLayoutBuilder& builder, StationCell corner, sim::StationRoomKind kind)
{
    auto placed = sim::place_station_room(builder.layout, kind, corner.x, corner.y, builder.room_rotation);
    if (!placed) {
        set_message(builder, sim::room_placement_error_text(placed.error()));
        return;
    }
    // The result is moved out of placed, so this edit can run just once.
    record_layout_edit(builder, [&](StationLayout& edited) { edited = *std::move(placed); });
}

std::string cell_text(StationCell cell) { return fmt::format("({}, {})", cell.x, cell.y); }
std::string edge_text(StationGridEdge edge) { return fmt::format("({}, {})", edge.x, edge.y); }

// Twice the signed area of the triangle a, b, p: the sign tells on which side of the line through
// a and b the point lies, and zero means on it.
float cross(GridPoint a, GridPoint b, GridPoint p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// The point is inside when it lies on the same side of all four lines. Either sign is accepted, so
// the corners may run in either direction, but they must follow the outline. Border points count
// as inside.
bool diamond_contains(const std::array<GridPoint, 4>& corners, GridPoint p)
{
    bool negative = false, positive = false;
    for (size_t i = 0; i < 4; ++i) {
        float const c = cross(corners[i], corners[(i + 1) % 4], p);
        if (std::fabs(c) <= border_tolerance)
            continue;
        (c < 0 ? negative : positive) = true;
    }
    return !(negative && positive);
}

float segment_distance(GridPoint a, GridPoint b, GridPoint p)
{
    float const dx = b.x - a.x, dy = b.y - a.y;
    float const length2 = dx * dx + dy * dy;
    // t is the position of the nearest point along the line, 0 at a and 1 at b; the clamp keeps it
    // on the segment. A segment of zero length takes t = 0, which avoids a division by zero and
    // measures to a.
    float t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    float const ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// Walls and rails stop a walker. An edge with no record at all is open too, as unreachable_floors
// shows.
bool blocks_walking(net::StationEdgeKind kind) { return kind != net::StationEdgeKind::Opening; }

bool is_solid_prop(net::StationPropKind kind)
{
    return kind == net::StationPropKind::SolidBlocker || kind == net::StationPropKind::PartsFabricator;
}

} // namespace

// ---- tools ----

std::optional<sim::StationRoomKind> room_kind_of(BuilderTool tool)
{
    switch (tool) {
    case BuilderTool::RoomStorage: return sim::StationRoomKind::Storage;
    case BuilderTool::RoomWorkshop: return sim::StationRoomKind::Workshop;
    case BuilderTool::RoomLounge: return sim::StationRoomKind::Lounge;
    default: return std::nullopt;
    }
}

// Tools that do not draw edges give nullopt. hover_target and apply_interior_edge_edit use that to
// tell edge tools from the rest, so a new edge tool must be added here.
std::optional<net::StationEdgeKind> edge_kind_of(BuilderTool tool)
{
    switch (tool) {
    case BuilderTool::Wall: return net::StationEdgeKind::Wall;
    case BuilderTool::Opening: return net::StationEdgeKind::Opening;
    case BuilderTool::Rail: return net::StationEdgeKind::Rail;
    default: return std::nullopt;
    }
}

std::optional<net::StationPropKind> prop_kind_of(BuilderTool tool)
{
    switch (tool) {
    case BuilderTool::Console: return net::StationPropKind::Console;
    case BuilderTool::Bench: return net::StationPropKind::Bench;
    case BuilderTool::Crate: return net::StationPropKind::Crate;
    case BuilderTool::SolidBlocker: return net::StationPropKind::SolidBlocker;
    case BuilderTool::PartsFabricator: return net::StationPropKind::PartsFabricator;
    default: return std::nullopt;
    }
}

// The inverse of room_kind_of; the two must be changed together. The last return is reached just
// for a value outside the enumerators.
BuilderTool room_tool(sim::StationRoomKind kind)
{
    switch (kind) {
    case sim::StationRoomKind::Storage: return BuilderTool::RoomStorage;
    case sim::StationRoomKind::Workshop: return BuilderTool::RoomWorkshop;
    case sim::StationRoomKind::Lounge: return BuilderTool::RoomLounge;
    }
    return BuilderTool::RoomStorage;
}

// ---- canonical order ----

void sort_layout(StationLayout& layout)
{
    std::ranges::stable_sort(layout.floors, {}, cell_order);
    sort_interior_edges(layout.edges);
    std::ranges::stable_sort(layout.props, {}, [](const net::StationProp& prop) { return cell_order(prop.cell); });
}

// ---- opening and answers ----

InteriorLayoutBuilder new_interior_layout_builder(
    const net::StationDraftView& draft, std::string name, std::shared_ptr<const LoadedStationKit> kit)
{
    InteriorLayoutBuilder builder;
    builder.station = draft.station;
    builder.station_name = std::move(name);
    builder.draft_revision = draft.draft_revision.value;
    builder.base_layout_revision = draft.base_layout_revision.value;
    builder.layout = draft.layout;
    sort_layout(builder.layout);
    // Copied after the sort, so the builder starts with equal layouts and is_dirty is false.
    builder.saved_layout = builder.layout;
    builder.kit = std::move(kit);
    return builder;
}

// Makes the server's draft the new starting point: the layout equals the saved one again and
// editing is unlocked. Undo and redo steps belong to the replaced layout and are dropped, as are
// the selection and the preview. The base layout revision is left alone.
void take_builder_draft(InteriorLayoutBuilder& builder, const net::StationDraftView& draft)
{
    builder.layout = draft.layout;
    sort_layout(builder.layout);
    builder.saved_layout = builder.layout;
    builder.draft_revision = draft.draft_revision.value;
    builder.busy = false;
    builder.status_line.reset();
    builder.undo_stack.clear();
    builder.redo_stack.clear();
    builder.selection.reset();
    builder.preview.reset();
}

// Replaces the list of past revisions and refreshes the base revision that later commit and
// rollback requests carry. The edited layout, its undo steps and the draft revision stay
// untouched.
void take_builder_history(InteriorLayoutBuilder& builder, const net::StationLayoutHistoryView& history)
{
    builder.base_layout_revision = history.current_revision.value;
    builder.history.clear();
    for (const net::StationLayoutRevisionView& entry : history.revisions) {
        StationLayout layout = entry.layout;
        sort_layout(layout);
        builder.history.push_back({ entry.revision.value, std::move(layout) });
    }
    builder.busy = false;
    builder.history_open = true;
}

// ---- edits ----

void push_undo_snapshot(InteriorLayoutBuilder& builder, StationLayout before)
{
    builder.undo_stack.push_back(std::move(before));
    while (builder.undo_stack.size() > builder_undo_capacity)
        builder.undo_stack.pop_front();
    builder.redo_stack.clear();
    builder.status_line.reset();
}

// The gate for the other can_ checks and for click_grid: nothing may change the layout while the
// builder is busy or while a past revision is previewed.
bool is_editable(const InteriorLayoutBuilder& builder) { return !builder.busy && !builder.preview; }
bool can_undo(const InteriorLayoutBuilder& builder) { return is_editable(builder) && !builder.undo_stack.empty(); }
bool can_redo(const InteriorLayoutBuilder& builder) { return is_editable(builder) && !builder.redo_stack.empty(); }
bool can_delete_selection(const InteriorLayoutBuilder& builder)
{
    return is_editable(builder) && builder.selection.has_value();
}

bool can_rotate(const InteriorLayoutBuilder& builder)
{
    bool const prop_selected = builder.selection && std::holds_alternative<sel::Prop>(*builder.selection);
    return is_editable(builder) && (prop_selected || room_kind_of(builder.tool));
}

void undo_builder_edit(InteriorLayoutBuilder& builder)
{
    if (!can_undo(builder))
        return;
    // The current layout must be moved to the redo stack before it is overwritten. The selection
    // is cleared because its target may not exist in the restored layout.
    builder.redo_stack.push_back(std::move(builder.layout));
    builder.layout = std::move(builder.undo_stack.back());
    builder.undo_stack.pop_back();
    builder.selection.reset();
}

void redo_builder_edit(InteriorLayoutBuilder& builder)
{
    if (!can_redo(builder))
        return;
    // No capacity check is needed: undo and redo pass a layout from one stack to the other, so
    // their combined size stays within what push_undo_snapshot allowed.
    builder.undo_stack.push_back(std::move(builder.layout));
    builder.layout = std::move(builder.redo_stack.back());
    builder.redo_stack.pop_back();
    builder.selection.reset();
}

void delete_builder_selection(InteriorLayoutBuilder& builder)
{
    if (!can_delete_selection(builder))
        return;
    // A copy, so the edit does not depend on the builder's selection while it runs.
    BuilderSelection const selected = *builder.selection;
    record_layout_edit(builder, [&](StationLayout& layout) {
        if (auto const* floor = std::get_if<sel::Floor>(&selected)) {
            // Leaves just the edit function: the starter floor stays, but the selection is still
            // cleared below.
            if (is_starter_cell(floor->cell))
                return;
            remove_from(layout.floors, [&](StationCell cell) { return cell == floor->cell; });
            // The prop goes with its floor, since a prop without a floor is a layout issue. Edges
            // around the cell are kept.
            remove_from(layout.props, [&](const net::StationProp& prop) { return prop.cell == floor->cell; });
        } else if (auto const* edge = std::get_if<sel::Edge>(&selected)) {
            remove_from(layout.edges, [&](const net::StationEdge& e) { return e.edge == edge->edge; });
        } else if (auto const* prop = std::get_if<sel::Prop>(&selected)) {
            remove_from(layout.props, [&](const net::StationProp& p) { return p.cell == prop->cell; });
        }
    });
    builder.selection.reset();
}

// Relies on the four rotations being numbered 0 to 3 in clockwise order; 3 turns to (3 + 1) % 4 =
// 0.
net::StationRotation turned_clockwise(net::StationRotation rotation)
{
    return net::StationRotation((uint8_t(rotation) + 1) % 4);
}

void rotate_builder_selection(InteriorLayoutBuilder& builder)
{
    if (!can_rotate(builder))
        return;
    // A room tool takes precedence over a selected prop. It turns the room to be placed next,
    // which is not part of the layout, so no edit is recorded.
    if (room_kind_of(builder.tool)) {
        builder.room_rotation = turned_clockwise(builder.room_rotation);
        return;
    }
    // Cannot throw: can_rotate passed and no room tool is chosen, so a prop must be selected.
    StationCell const cell = std::get<sel::Prop>(*builder.selection).cell;
    record_layout_edit(builder, [&](StationLayout& layout) {
        for (net::StationProp& prop : layout.props)
            if (prop.cell == cell)
                prop.rotation = turned_clockwise(prop.rotation);
    });
}

void set_layout_appearance(InteriorLayoutBuilder& builder, net::StationAppearance appearance)
{
    if (!is_editable(builder))
        return;
    record_layout_edit(builder, [&](StationLayout& layout) { layout.appearance = appearance; });
}

// The four cells (7, 0), (8, 0), (7, 1) and (8, 1). Their floor cannot be deleted and no prop can
// be placed on them with the tools here.
bool is_starter_cell(StationCell cell) { return (cell.x == 7 || cell.x == 8) && cell.y <= 1; }

// Applies the current tool to a cell. It does not check is_editable itself; click_grid does so
// first, and other callers must too. Edge tools fall through to the default and do nothing on a
// cell.
void apply_cell_edit(InteriorLayoutBuilder& builder, StationCell cell)
{
    if (auto const room = room_kind_of(builder.tool)) {
        place_room(builder, cell, *room);
        return;
    }
    if (auto const prop = prop_kind_of(builder.tool)) {
        place_prop(builder, cell, *prop);
        return;
    }
    switch (builder.tool) {
    case BuilderTool::Select:
        // A prop wins over the floor beneath it, so the floor can be selected once its prop is
        // gone.
        if (prop_on(builder.layout, cell))
            builder.selection = sel::Prop { cell };
        else
            builder.selection = sel::Floor { cell };
        return;
    case BuilderTool::Floor:
        record_layout_edit(builder, [&](StationLayout& layout) {
            if (!has_floor(layout, cell))
                layout.floors.push_back(cell); // refused silently at 192
        });
        return;
    default:
        return;
    }
}

// Like apply_cell_edit, this leaves the is_editable check to the caller. Select takes the edge as
// given, even when nothing stands on it, so click_grid tests for that beforehand.
void apply_interior_edge_edit(InteriorLayoutBuilder& builder, StationGridEdge edge)
{
    if (builder.tool == BuilderTool::Select) {
        builder.selection = sel::Edge { edge };
        return;
    }
    auto const kind = edge_kind_of(builder.tool);
    if (!kind)
        return;
    if (edge == airlock_entrance) {
        set_message(builder, "The airlock entrance must stay open");
        return;
    }
    record_layout_edit(builder, [&](StationLayout& layout) {
        // The old record is removed first so that a grid edge holds one kind: drawing a Wall over
        // a Rail replaces it.
        remove_from(layout.edges, [&](const net::StationEdge& e) { return e.edge == edge; });
        layout.edges.push_back({ edge, *kind });
    });
    builder.selection = sel::Edge { edge };
}

// ---- draft bar ----

const StationLayout& shown_layout(const InteriorLayoutBuilder& builder)
{
    return builder.preview ? builder.preview->layout : builder.layout;
}

bool is_dirty(const InteriorLayoutBuilder& builder) { return builder.layout != builder.saved_layout; }
bool can_save_draft(const InteriorLayoutBuilder& builder) { return is_editable(builder) && is_dirty(builder); }

// Unsaved edits block a commit because the commit request carries revision numbers and no layout,
// so it could not include them.
bool can_commit_layout(const InteriorLayoutBuilder& builder, const net::StationLayoutIssues& issues)
{
    return is_editable(builder) && !is_dirty(builder) && issues.empty();
}

// Turns each issue into a line for the player. The last branch takes whatever no earlier one
// matched, so a new issue type needs its own branch or it will show the fabricator text.
std::string format_station_layout_issue(const net::StationLayoutIssue& issue)
{
    namespace li = net::station_layout_issue;
    return std::visit(
        [](const auto& i) -> std::string {
            using I = std::decay_t<decltype(i)>;
            if constexpr (std::is_same_v<I, li::FloorOutOfBounds>)
                return "Floor " + cell_text(i.cell) + " is outside the grid";
            else if constexpr (std::is_same_v<I, li::DuplicateFloor>)
                return "Floor " + cell_text(i.cell) + " is duplicated";
            else if constexpr (std::is_same_v<I, li::MissingStarterFloor>)
                return "Starter floor " + cell_text(i.cell) + " is missing";
            else if constexpr (std::is_same_v<I, li::EdgeOutOfBounds>)
                return "Edge " + edge_text(i.edge) + " is outside the grid";
            else if constexpr (std::is_same_v<I, li::DuplicateEdge>)
                return "Edge " + edge_text(i.edge) + " is duplicated";
            else if constexpr (std::is_same_v<I, li::ReservedEdgeOccupied>)
                return "Airlock edge " + edge_text(i.edge) + " must stay open";
            else if constexpr (std::is_same_v<I, li::EdgeWithoutFloor>)
                return "Edge " + edge_text(i.edge) + " has no adjacent floor";
            else if constexpr (std::is_same_v<I, li::OpeningWithoutTwoFloors>)
                return "Opening " + edge_text(i.edge) + " needs floor on both sides";
            else if constexpr (std::is_same_v<I, li::PropOutOfBounds>)
                return "Prop " + cell_text(i.cell) + " is outside the grid";
            else if constexpr (std::is_same_v<I, li::PropWithoutFloor>)
                return "Prop " + cell_text(i.cell) + " has no floor";
            else if constexpr (std::is_same_v<I, li::DuplicateProp>)
                return "Cell " + cell_text(i.cell) + " has multiple props";
            else if constexpr (std::is_same_v<I, li::ReservedCellOccupied>)
                return "Reserved cell " + cell_text(i.cell) + " must stay clear";
            else if constexpr (std::is_same_v<I, li::DisconnectedFloor>)
                return fmt::format("{} floor cell(s) unreachable from {}", i.count, cell_text(i.first));
            else
                return "One Parts Fabricator per station";
        },
        issue);
}

// ---- the grid on screen ----

GridProjection grid_projection(float width, float height, GridPoint centre)
{
    // 588 by 294 is the span of a 16 by 12 grid at scale 1, with grid_point's steps of 21 and
    // 10.5, and 32 is kept free in each direction. The tighter direction decides: 620 by 326 gives
    // 1. An area smaller than the margin gives a negative value, which the clamp raises to 0.1.
    float const scale = std::min((width - 32) / 588, (height - 32) / 294);
    return { centre, std::clamp(scale, 0.1f, 1.35f) };
}

// A step in x goes right and down, a step in y left and down. The offsets 42 and 147 centre a 16
// by 12 grid: at scale 1 around (300, 200), corner (0, 0) lands at (258, 53) and (16, 12) at (342,
// 347), equally far from the centre.
GridPoint grid_point(const GridProjection& projection, int gx, int gy)
{
    float const s = projection.scale;
    return { projection.centre.x - 42 * s + float(gx - gy) * 21 * s,
        projection.centre.y - 147 * s + float(gx + gy) * 10.5f * s };
}

GridPoint cell_centre(const GridProjection& projection, StationCell cell)
{
    GridPoint const a = grid_point(projection, cell.x, cell.y);
    GridPoint const c = grid_point(projection, cell.x + 1, cell.y + 1);
    return { (a.x + c.x) / 2, (a.y + c.y) / 2 };
}

// The corners follow the outline, so each neighbouring pair is a side; diamond_contains depends on
// this order.
std::array<GridPoint, 4> cell_diamond(const GridProjection& projection, StationCell cell)
{
    int const x = cell.x, y = cell.y;
    return { grid_point(projection, x, y), grid_point(projection, x + 1, y), grid_point(projection, x + 1, y + 1),
        grid_point(projection, x, y + 1) };
}

// A Horizontal edge (x, y) is the side cell (x, y) shares with (x, y - 1); a Vertical one is the
// side it shares with (x - 1, y). The grid's far borders therefore have y = grid_height or x =
// grid_width.
std::array<GridPoint, 2> edge_segment(const GridProjection& projection, StationGridEdge edge)
{
    int const x = edge.x, y = edge.y;
    if (edge.axis == StationGridAxis::Horizontal)
        return { grid_point(projection, x, y), grid_point(projection, x + 1, y) };
    return { grid_point(projection, x, y), grid_point(projection, x, y + 1) };
}

// Neighbouring cells both contain their shared border. The scan goes row by row and takes the
// first match, so such a point belongs to the cell with the smaller y, then the smaller x.
std::optional<StationCell> pick_cell(const GridProjection& projection, GridPoint pointer)
{
    for (uint8_t y = 0; y < grid_height; ++y)
        for (uint8_t x = 0; x < grid_width; ++x)
            if (diamond_contains(cell_diamond(projection, { x, y }), pointer))
                return StationCell { x, y };
    return std::nullopt;
}

// Measures against each grid edge, whether or not something is built on it. The strict comparison
// keeps the first of equal distances, so Horizontal edges win ties over Vertical ones.
EdgePick nearest_edge(const GridProjection& projection, GridPoint pointer)
{
    EdgePick best { {}, std::numeric_limits<float>::infinity() };
    auto const visit = [&](StationGridEdge edge) {
        auto const [a, b] = edge_segment(projection, edge);
        float const distance = segment_distance(a, b, pointer);
        if (distance < best.distance)
            best = { edge, distance };
    };
    // Edge lines number one more than the cells across them, hence the <= here and in the vertical
    // loop.
    for (uint8_t y = 0; y <= grid_height; ++y)
        for (uint8_t x = 0; x < grid_width; ++x)
            visit({ x, y, StationGridAxis::Horizontal });
    for (uint8_t x = 0; x <= grid_width; ++x)
        for (uint8_t y = 0; y < grid_height; ++y)
            visit({ x, y, StationGridAxis::Vertical });
    return best;
}

// Edge tools and Select try the edges first, which also lets them hit the outer border from
// slightly outside the grid. Otherwise the cell under the pointer is the target, or monostate when
// there is none.
HoverTarget hover_target(const GridProjection& projection, BuilderTool tool, GridPoint pointer)
{
    bool const edge_tool = tool == BuilderTool::Select || edge_kind_of(tool).has_value();
    if (edge_tool) {
        EdgePick const edge = nearest_edge(projection, pointer);
        if (edge.distance <= edge_pick_distance)
            return edge.edge;
    }
    if (auto const cell = pick_cell(projection, pointer))
        return *cell;
    return std::monostate {};
}

void click_grid(InteriorLayoutBuilder& builder, const GridProjection& projection, GridPoint pointer)
{
    if (!is_editable(builder))
        return;
    HoverTarget const target = hover_target(projection, builder.tool, pointer);
    if (auto const* cell = std::get_if<StationCell>(&target)) {
        apply_cell_edit(builder, *cell);
        return;
    }
    auto const* edge = std::get_if<StationGridEdge>(&target);
    if (!edge)
        return;
    if (builder.tool != BuilderTool::Select) {
        apply_interior_edge_edit(builder, *edge);
        return;
    }
    // With Select, an edge without a record has nothing to select, so the click goes to the cell
    // under the pointer instead.
    if (edge_at(builder.layout, *edge))
        apply_interior_edge_edit(builder, *edge);
    else if (auto const cell = pick_cell(projection, pointer))
        apply_cell_edit(builder, *cell);
}

// ---- what the validation marks ----

bool LayoutFlags::has_cell(StationCell cell) const { return std::ranges::find(cells, cell) != cells.end(); }
bool LayoutFlags::has_edge(StationGridEdge edge) const { return std::ranges::find(edges, edge) != edges.end(); }

// Floods the floor from the airlock cell and returns the floors it did not reach. Cells with a
// solid prop cannot be entered and are not reported. If the airlock cell has no floor or is
// blocked, the flood never starts and each unblocked floor inside the grid is returned.
std::vector<StationCell> unreachable_floors(const StationLayout& layout)
{
    std::array<std::array<bool, grid_width>, grid_height> floor {}, blocked {}, reached {};
    // Floors outside the grid are skipped here and below, since their coordinates would index past
    // the arrays.
    for (StationCell cell : layout.floors)
        if (cell.x < grid_width && cell.y < grid_height)
            floor[cell.y][cell.x] = true;
    for (const net::StationProp& prop : layout.props)
        if (prop.cell.x < grid_width && prop.cell.y < grid_height && is_solid_prop(prop.kind))
            blocked[prop.cell.y][prop.cell.x] = true;
    auto const crossing_blocked = [&](StationGridEdge edge) {
        auto const* found = edge_at(layout, edge);
        return found && blocks_walking(found->kind);
    };
    // Serves as queue and visited list: cells are appended at the end and next moves forward. A
    // cell is marked reached when it is appended, so it enters once.
    std::vector<StationCell> queue;
    if (floor[airlock_cell.y][airlock_cell.x] && !blocked[airlock_cell.y][airlock_cell.x]) {
        reached[airlock_cell.y][airlock_cell.x] = true;
        queue.push_back(airlock_cell);
    }
    for (size_t next = 0; next < queue.size(); ++next) {
        // Copied out before stepping, because push_back may reallocate the queue and invalidate
        // references into it.
        int const x = queue[next].x, y = queue[next].y;
        auto const step = [&](int nx, int ny, StationGridEdge crossed) {
            if (nx < 0 || ny < 0 || nx >= grid_width || ny >= grid_height)
                return;
            if (!floor[ny][nx] || blocked[ny][nx] || reached[ny][nx] || crossing_blocked(crossed))
                return;
            reached[ny][nx] = true;
            queue.push_back({ uint8_t(nx), uint8_t(ny) });
        };
        // The edge passed is the side shared by the two cells: from (7, 0) to (8, 0) that is
        // Vertical (8, 0), and on the way back it is the same edge.
        step(x + 1, y, { uint8_t(x + 1), uint8_t(y), StationGridAxis::Vertical });
        step(x - 1, y, { uint8_t(x), uint8_t(y), StationGridAxis::Vertical });
        step(x, y + 1, { uint8_t(x), uint8_t(y + 1), StationGridAxis::Horizontal });
        step(x, y - 1, { uint8_t(x), uint8_t(y), StationGridAxis::Horizontal });
    }
    std::vector<StationCell> unreached;
    for (StationCell cell : layout.floors) {
        bool const inside = cell.x < grid_width && cell.y < grid_height;
        if (inside && !reached[cell.y][cell.x] && !blocked[cell.y][cell.x])
            unreached.push_back(cell);
    }
    return unreached;
}

// Collects the cells and edges to mark, each once. Issues with neither a cell nor an edge member
// mark nothing by themselves.
LayoutFlags layout_flags(const StationLayout& layout, const net::StationLayoutIssues& issues)
{
    namespace li = net::station_layout_issue;
    LayoutFlags flags;
    auto const add_cell = [&](StationCell cell) {
        if (!flags.has_cell(cell))
            flags.cells.push_back(cell);
    };
    auto const add_edge = [&](StationGridEdge edge) {
        if (!flags.has_edge(edge))
            flags.edges.push_back(edge);
    };
    for (const net::StationLayoutIssue& issue : issues) {
        std::visit(
            [&](const auto& i) {
                if constexpr (requires { i.cell; })
                    add_cell(i.cell);
                else if constexpr (requires { i.edge; })
                    add_edge(i.edge);
                else
                    (void)i;
            },
            issue);
    }
    // Added from the layout itself, so unreachable floors are marked individually whatever the
    // issue list says.
    for (StationCell cell : unreachable_floors(layout))
        add_cell(cell);
    return flags;
}

// ---- the windows' result ----

InteriorLayoutBuilder* interior_layout_builder(PlayerStationSession& session)
{
    auto* builder = dynamic_cast<InteriorLayoutBuilder*>(session.interior_builder.get());
    return builder && !builder->left ? builder : nullptr;
}

// While a draft save is pending the builder is kept and marked as left; ends_left_builder destroys
// it later. In other cases it is destroyed at once, together with its unsaved edits.
void leave_interior_builder(PlayerStationSession& session)
{
    auto* builder = dynamic_cast<InteriorLayoutBuilder*>(session.interior_builder.get());
    if (builder && builder->busy && session.pending_request == Kind::SaveDraft)
        builder->left = true;
    else
        session.interior_builder.reset();
}

// Returns true just when it removed a left builder, so the caller can tell that case from a
// builder still in use.
bool ends_left_builder(PlayerStationSession& session)
{
    auto* builder = dynamic_cast<InteriorLayoutBuilder*>(session.interior_builder.get());
    if (!builder || !builder->left)
        return false;
    session.interior_builder.reset();
    return true;
}

void apply_builder_window_action(PlayerStationSession& session, BuilderWindowAction action)
{
    InteriorLayoutBuilder* builder = interior_layout_builder(session);
    if (!builder)
        return;
    net::StationId const station = builder->station;
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            // The layout is moved out of the action, which is this function's own copy. The draft
            // revision sent along is the one the builder last received.
            if constexpr (std::is_same_v<A, builder_action::SaveDraft>) {
                queue_station_request(session,
                    req::SaveDraft { station, net::StationDraftRevision { builder->draft_revision },
                        net::Box<StationLayout>(std::move(a.layout)) });
            } else if constexpr (std::is_same_v<A, builder_action::CommitDraft>) {
                queue_station_request(session,
                    req::CommitDraft { station, net::StationDraftRevision { builder->draft_revision },
                        net::StationLayoutRevision { builder->base_layout_revision } });
            } else if constexpr (std::is_same_v<A, builder_action::RequestHistory>) {
                queue_station_request(session, req::RequestHistory { { station } });
            } else if constexpr (std::is_same_v<A, builder_action::RollbackLayout>) {
                queue_station_request(session,
                    req::RollbackLayout { station, net::StationLayoutRevision { a.revision },
                        net::StationLayoutRevision { builder->base_layout_revision } });
            } else if constexpr (std::is_same_v<A, builder_action::Close>) {
                // May destroy the builder, so the pointer must not be used after this call.
                leave_interior_builder(session);
            }
        },
        action);
}

} // namespace tervanix::client
