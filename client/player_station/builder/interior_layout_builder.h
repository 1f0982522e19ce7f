#pragma once
// The interior Station Builder's editing state and rules, free of any
// drawing: the 16 x 12 grid's projection and picking, the tools' edits with
// their local refusals, undo and redo, the draft bar's conditions, and the
// requests the builder's actions queue. The windows (station_builder_window)
// draw this state and call these functions.
//
//     InteriorLayoutBuilder b = new_interior_layout_builder(draft, "Kestrel", kit);
//     b.tool = BuilderTool::Wall;
//     apply_interior_edge_edit(b, { 3, 4, net::StationGridAxis::Vertical });
//     undo_builder_edit(b);

#include "client/player_station/station_builder_hooks.h"
#include "net/player_station_records.h"
#include "net/station_layout.h"
#include "sim/player_station.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::client {

struct LoadedStationKit;
struct PlayerStationSession;

inline constexpr size_t builder_undo_capacity = 64;

// The tools, in the order of their palette icons: the three rooms first.
enum class BuilderTool : uint8_t {
    RoomStorage,
    RoomWorkshop,
    RoomLounge,
    Select,
    Floor,
    Wall,
    Opening,
    Rail,
    Console,
    Bench,
    Crate,
    SolidBlocker,
    PartsFabricator,
};
std::optional<sim::StationRoomKind> room_kind_of(BuilderTool tool);
std::optional<net::StationEdgeKind> edge_kind_of(BuilderTool tool);
std::optional<net::StationPropKind> prop_kind_of(BuilderTool tool);
BuilderTool room_tool(sim::StationRoomKind kind);

enum class PaletteCategory : uint8_t { Structure, Furniture, Industry, Rooms };

namespace builder_selection {
struct Floor {
    net::StationCell cell;
    bool operator==(const Floor&) const = default;
};
struct Edge {
    net::StationGridEdge edge;
    bool operator==(const Edge&) const = default;
};
struct Prop {
    net::StationCell cell;
    bool operator==(const Prop&) const = default;
};
} // namespace builder_selection
using BuilderSelection = std::variant<builder_selection::Floor, builder_selection::Edge, builder_selection::Prop>;

struct LayoutRevision {
    uint64_t revision = 0;
    net::StationLayout layout;
};

// The builder in the session's interior_builder slot. The local rule message
// or server refusal is OpenStationBuilder::status_line.
struct InteriorLayoutBuilder : OpenStationBuilder {
    uint64_t draft_revision = 0;
    uint64_t base_layout_revision = 0;
    net::StationLayout layout;       // always in canonical order
    net::StationLayout saved_layout; // the last draft the server gave
    std::deque<net::StationLayout> undo_stack; // oldest first
    std::vector<net::StationLayout> redo_stack; // most recent last
    std::optional<LayoutRevision> preview;
    std::vector<LayoutRevision> history;
    std::shared_ptr<const LoadedStationKit> kit;
    bool history_open = false;
    PaletteCategory category = PaletteCategory::Structure;
    net::StationRotation room_rotation = net::StationRotation::North;
    std::optional<BuilderSelection> selection;
    BuilderTool tool = BuilderTool::Select;
    // "Exit Build Mode" while a saved draft was on its way: the builder is
    // no longer shown and goes with the answer.
    bool left = false;
};

// ---- canonical order and equality ----

// Floors and props by (y, x) of their cell, edges by their order key; stable.
void sort_layout(net::StationLayout& layout);

// ---- opening and answers ----

InteriorLayoutBuilder new_interior_layout_builder(
    const net::StationDraftView& draft, std::string name, std::shared_ptr<const LoadedStationKit> kit);
// A new draft for the open builder: both layouts, the revision; history of
// edits, selection, preview and message cleared.
void take_builder_draft(InteriorLayoutBuilder& builder, const net::StationDraftView& draft);
void take_builder_history(InteriorLayoutBuilder& builder, const net::StationLayoutHistoryView& history);

// ---- edits ----

// Runs `edit` on the layout, sorts it, and records an undo snapshot when the
// layout changed. Returns whether it did.
template<typename Edit>
bool record_layout_edit(InteriorLayoutBuilder& builder, Edit&& edit);
void push_undo_snapshot(InteriorLayoutBuilder& builder, net::StationLayout before);

bool is_editable(const InteriorLayoutBuilder& builder); // not busy, no preview
bool can_undo(const InteriorLayoutBuilder& builder);
bool can_redo(const InteriorLayoutBuilder& builder);
bool can_delete_selection(const InteriorLayoutBuilder& builder);
bool can_rotate(const InteriorLayoutBuilder& builder);
void undo_builder_edit(InteriorLayoutBuilder& builder);
void redo_builder_edit(InteriorLayoutBuilder& builder);
void delete_builder_selection(InteriorLayoutBuilder& builder);
void rotate_builder_selection(InteriorLayoutBuilder& builder);
void set_layout_appearance(InteriorLayoutBuilder& builder, net::StationAppearance appearance);

void apply_cell_edit(InteriorLayoutBuilder& builder, net::StationCell cell);
void apply_interior_edge_edit(InteriorLayoutBuilder& builder, net::StationGridEdge edge);

net::StationRotation turned_clockwise(net::StationRotation rotation);
bool is_starter_cell(net::StationCell cell);

// ---- draft bar ----

const net::StationLayout& shown_layout(const InteriorLayoutBuilder& builder);
bool is_dirty(const InteriorLayoutBuilder& builder);
bool can_save_draft(const InteriorLayoutBuilder& builder);
bool can_commit_layout(const InteriorLayoutBuilder& builder, const net::StationLayoutIssues& issues);
std::string format_station_layout_issue(const net::StationLayoutIssue& issue);

// ---- the grid on screen ----

struct GridPoint {
    float x = 0, y = 0;
    bool operator==(const GridPoint&) const = default;
};

struct GridProjection {
    GridPoint centre;
    float scale = 1;
};
// The projection of an area `width` by `height` points centred on `centre`.
GridProjection grid_projection(float width, float height, GridPoint centre);
// A corner of the grid: gx in 0..=16, gy in 0..=12.
GridPoint grid_point(const GridProjection& projection, int gx, int gy);
GridPoint cell_centre(const GridProjection& projection, net::StationCell cell);
std::array<GridPoint, 4> cell_diamond(const GridProjection& projection, net::StationCell cell);
std::array<GridPoint, 2> edge_segment(const GridProjection& projection, net::StationGridEdge edge);

std::optional<net::StationCell> pick_cell(const GridProjection& projection, GridPoint pointer);
struct EdgePick {
    net::StationGridEdge edge;
    float distance = 0;
};
EdgePick nearest_edge(const GridProjection& projection, GridPoint pointer);

using HoverTarget = std::variant<std::monostate, net::StationCell, net::StationGridEdge>;
HoverTarget hover_target(const GridProjection& projection, BuilderTool tool, GridPoint pointer);
// A primary click at `pointer`; nothing while busy or previewing.
void click_grid(InteriorLayoutBuilder& builder, const GridProjection& projection, GridPoint pointer);

// ---- what the validation marks ----

struct LayoutFlags {
    std::vector<net::StationCell> cells; // flagged, each once
    std::vector<net::StationGridEdge> edges;
    bool has_cell(net::StationCell cell) const;
    bool has_edge(net::StationGridEdge edge) const;
};
// Floor cells the airlock cell's walker cannot reach.
std::vector<net::StationCell> unreachable_floors(const net::StationLayout& layout);
LayoutFlags layout_flags(const net::StationLayout& layout, const net::StationLayoutIssues& issues);

// ---- the windows' result ----

namespace builder_action {
struct None {};
struct SaveDraft {
    net::StationLayout layout;
};
struct CommitDraft {};
struct RequestHistory {};
struct RollbackLayout {
    uint64_t revision = 0;
};
struct Close {};
} // namespace builder_action
using BuilderWindowAction = std::variant<builder_action::None, builder_action::SaveDraft, builder_action::CommitDraft,
    builder_action::RequestHistory, builder_action::RollbackLayout, builder_action::Close>;

// Queues the action's request (or drops the builder for Close).
void apply_builder_window_action(PlayerStationSession& session, BuilderWindowAction action);

// The session's interior builder when it is this kind of builder and not
// left.
InteriorLayoutBuilder* interior_layout_builder(PlayerStationSession& session);

// "Exit Build Mode": drops the builder at once, even while its request is
// outstanding; while a save is, the builder is kept hidden until the answer
// so that the answer opens nothing.
void leave_interior_builder(PlayerStationSession& session);
// A draft for a builder: whether it ends a builder that was left (a save's
// answer) rather than being taken.
bool ends_left_builder(PlayerStationSession& session);

// ---- template body ----

template<typename Edit>
bool record_layout_edit(InteriorLayoutBuilder& builder, Edit&& edit)
{
    net::StationLayout before = builder.layout;
    edit(builder.layout);
    sort_layout(builder.layout);
    if (builder.layout == before)
        return false;
    push_undo_snapshot(builder, std::move(before));
    return true;
}

} // namespace tervanix::client
