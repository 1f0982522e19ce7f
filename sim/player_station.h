#pragma once
// Player stations: the name rule, the interior layout rules with their 14
// kinds of issue, the room tool, and the interior pieces with the layout
// digest that must equal the server's.
//
// The grid has 16 x 12 cells of 4 m. A Horizontal edge (x, y) lies between
// cells (x, y - 1) and (x, y); a Vertical edge (x, y) between (x - 1, y) and
// (x, y). The starter block (7..8, 0..1) always has floors and no props;
// nothing may stand on the entrance edge, Horizontal (7, 0).

#include "net/bounded.h"
#include "net/station_layout.h"
#include "net/station_name.h"

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::sim {

using net::StationAppearance;
using net::StationCell;
using net::StationEdge;
using net::StationEdgeKind;
using net::StationFinish;
using net::StationGridAxis;
using net::StationGridEdge;
using net::StationLayout;
using net::StationLayoutDigest;
using net::StationLayoutIssue;
using net::StationLayoutIssues;
using net::StationProp;
using net::StationPropKind;
using net::StationRotation;
using net::StationStyle;
namespace layout_issue = net::station_layout_issue;

inline constexpr uint8_t station_grid_width = 16;
inline constexpr uint8_t station_grid_height = 12;

// ---- names and appearance ----

// The name rule lives beside the wire reader that applies it too.
using net::StationName;
using net::StationNameError;
using net::station_name_error_text;
using net::validate_station_name;

std::string_view station_style_label(StationStyle style);
std::string_view station_finish_label(StationFinish finish);

// ---- layout rules ----

// At most 32 issues, in the order found; empty for a valid layout.
StationLayoutIssues validate_station_layout(const StationLayout& layout);

enum class StationRoomKind : uint8_t { Storage, Workshop, Lounge };

struct StationRoomProp {
    StationRotation rotation = StationRotation::North;
    StationPropKind kind = StationPropKind::Console;
    uint8_t dx = 0; // 0 to 2 inside the room
    uint8_t dy = 0;
    bool operator==(const StationRoomProp&) const = default;
};

// The room's four props in slot order.
std::array<StationRoomProp, 4> station_room_props(StationRoomKind kind, StationRotation rotation);

struct StationRoomOutsideGrid {
    bool operator==(const StationRoomOutsideGrid&) const = default;
};
struct StationRoomFootprintUsed {
    bool operator==(const StationRoomFootprintUsed&) const = default;
};
struct StationRoomPieceLimit {
    bool operator==(const StationRoomPieceLimit&) const = default;
};
struct StationRoomLayout {
    StationLayoutIssue issue; // the first issue of the new layout
    bool operator==(const StationRoomLayout&) const = default;
};
using StationRoomError
    = std::variant<StationRoomOutsideGrid, StationRoomFootprintUsed, StationRoomPieceLimit, StationRoomLayout>;

// A new layout with a furnished 3 x 3 room whose lower-left cell is (x, y).
std::expected<StationLayout, StationRoomError> place_station_room(const StationLayout& layout, StationRoomKind kind,
    uint8_t x, uint8_t y, StationRotation rotation);
std::string_view room_placement_error_text(const StationRoomError& error);

// ---- interior pieces and digest ----

enum class StationPieceKind : uint8_t {
    Floor,
    Wall,
    OpeningPost,
    Rail,
    Prop,
    EntranceFloor,
    DockControl,
};

// One box of the interior, in layout metres (origin at the grid's centre,
// z up, floors' top faces at z = 0).
struct StationInteriorPiece {
    uint64_t key = 0; // unique within a layout; the sort order
    std::array<float, 3> center {};
    std::array<float, 3> half_extents {};
    StationPieceKind kind = StationPieceKind::Floor;
    StationPropKind prop = StationPropKind::Console; // for Prop pieces
    uint8_t quarter_turns = 0;
    bool solid = true;
    bool operator==(const StationInteriorPiece&) const = default;
};

// The one-byte code a piece is hashed with.
uint8_t station_piece_digest_code(const StationInteriorPiece& piece);
// The station kit piece drawn for it: "floor", "wall", "console" ...
std::string_view station_piece_kit_name(const StationInteriorPiece& piece);

struct StationInterior {
    std::vector<StationInteriorPiece> pieces; // sorted by key
    StationLayoutDigest digest;
};

// The pieces and the digest of a valid layout, or the layout's first issue.
std::expected<StationInterior, StationLayoutIssue> compute_station_layout_digest(const StationLayout& layout);

} // namespace tervanix::sim
