/*
 * Describes a station interior as bounded lists of plain values placed by grid position. Cells and
 * grid edges are the shared coordinates: floors and props use cells, edge pieces use grid edges,
 * and most issues point back with the same two types. An issue is one alternative of a variant,
 * and its type tells which rule was broken. The records enforce nothing between themselves:
 * duplicates or props without a floor can be represented, and have issue types of their own.
 */
#pragma once
// A player station's interior as it travels on the wire: floor cells, edge
// pieces between cells, props on cells and one appearance; the issues that
// the layout rules find in a layout; and the 32-byte digest of a layout.
//
// Cells and edge positions are single bytes taken as they are; whether they
// lie in the grid is for the layout rules to say, not the reader.

#include "net/bounded.h"
#include "net/codec.h"

#include <array>
#include <cstdint>
#include <variant>

namespace tervanix::net {

// The first two limits fit a grid of 16 by 12 cells: 16 * 12 = 192 floors, and 16 * 13 = 208 edges
// one way plus 17 * 12 = 204 the other make 412, borders included. For a grid of another size both
// have to change together.
inline constexpr size_t station_floor_capacity = 192;
inline constexpr size_t station_edge_capacity = 412;
inline constexpr size_t station_prop_capacity = 64;
inline constexpr size_t station_issue_capacity = 32;

struct StationCell {
    uint8_t x = 0;
    uint8_t y = 0;
    bool operator==(const StationCell&) const = default;
};
TERVANIX_RECORD(StationCell, field("x", &StationCell::x), field("y", &StationCell::y));

// Values travel by their place in the list, from 0, so a name inserted before the end renumbers
// those after it. The same holds for the other enums below.
TERVANIX_ENUM(StationGridAxis, uint8_t, Horizontal, Vertical);

// The axis is part of the position: the same x and y with Horizontal and with Vertical are two
// different edges and compare unequal.
struct StationGridEdge {
    uint8_t x = 0;
    uint8_t y = 0;
    StationGridAxis axis = StationGridAxis::Horizontal;
    bool operator==(const StationGridEdge&) const = default;
};
TERVANIX_RECORD(StationGridEdge, field("x", &StationGridEdge::x), field("y", &StationGridEdge::y),
    field("axis", &StationGridEdge::axis));

TERVANIX_ENUM(StationEdgeKind, uint8_t, Wall, Opening, Rail);

// Equality includes the kind, so a Wall and a Rail on the same grid edge are unequal; a search for
// duplicates by position has to compare `edge` alone.
struct StationEdge {
    StationGridEdge edge;
    StationEdgeKind kind = StationEdgeKind::Wall;
    bool operator==(const StationEdge&) const = default;
};
TERVANIX_RECORD(StationEdge, field("edge", &StationEdge::edge), field("kind", &StationEdge::kind));

TERVANIX_ENUM(StationPropKind, uint8_t, Console, Bench, Crate, SolidBlocker, PartsFabricator);
TERVANIX_ENUM(StationRotation, uint8_t, North, East, South, West);

struct StationProp {
    StationCell cell;
    StationPropKind kind = StationPropKind::Console;
    StationRotation rotation = StationRotation::North;
    bool operator==(const StationProp&) const = default;
};
TERVANIX_RECORD(StationProp, field("cell", &StationProp::cell), field("kind", &StationProp::kind),
    field("rotation", &StationProp::rotation));

TERVANIX_ENUM(StationStyle, uint8_t, Frontier, Occupied, Alien);
TERVANIX_ENUM(StationFinish, uint8_t, Red, Green, Blue, Yellow);

struct StationAppearance {
    StationStyle style = StationStyle::Frontier;
    StationFinish finish = StationFinish::Red;
    bool operator==(const StationAppearance&) const = default;
};
TERVANIX_RECORD(StationAppearance, field("style", &StationAppearance::style),
    field("finish", &StationAppearance::finish));

// Equality depends on list order: the same floors listed in another order make an unequal layout.
struct StationLayout {
    FixedVec<StationCell, station_floor_capacity> floors;
    FixedVec<StationEdge, station_edge_capacity> edges;
    FixedVec<StationProp, station_prop_capacity> props;
    StationAppearance appearance;
    bool operator==(const StationLayout&) const = default;
};
TERVANIX_RECORD(StationLayout, field("floors", &StationLayout::floors), field("edges", &StationLayout::edges),
    field("props", &StationLayout::props), field("appearance", &StationLayout::appearance));

// The content digest of a layout: 32 bytes with no length on the wire.
struct StationLayoutDigest {
    std::array<uint8_t, 32> bytes {};
    bool operator==(const StationLayoutDigest&) const = default;
};
TERVANIX_NEWTYPE(StationLayoutDigest, bytes);

// The problems the layout rules report, in variant (wire tag) order.
namespace station_layout_issue {

// Issues that carry the same data are still separate types, since the variant tells them apart by
// type; the macro gives each its struct and its record under one name.
#define TERVANIX_CELL_ISSUE(Name)                                   \
    struct Name {                                                   \
        StationCell cell;                                           \
        bool operator==(const Name&) const = default;               \
    };                                                              \
    TERVANIX_RECORD(Name, field("cell", &Name::cell))
#define TERVANIX_EDGE_ISSUE(Name)                                   \
    struct Name {                                                   \
        StationGridEdge edge;                                       \
        bool operator==(const Name&) const = default;               \
    };                                                              \
    TERVANIX_RECORD(Name, field("edge", &Name::edge))

// These follow the order of the variant below, where FloorOutOfBounds has index 0 and
// TooManyPartsFabricators 13. An alternative put anywhere but the end shifts the tags after it.
TERVANIX_CELL_ISSUE(FloorOutOfBounds);
TERVANIX_CELL_ISSUE(DuplicateFloor);
TERVANIX_CELL_ISSUE(MissingStarterFloor);
TERVANIX_EDGE_ISSUE(EdgeOutOfBounds);
TERVANIX_EDGE_ISSUE(DuplicateEdge);
TERVANIX_EDGE_ISSUE(ReservedEdgeOccupied);
TERVANIX_EDGE_ISSUE(EdgeWithoutFloor);
TERVANIX_EDGE_ISSUE(OpeningWithoutTwoFloors);
TERVANIX_CELL_ISSUE(PropOutOfBounds);
TERVANIX_CELL_ISSUE(PropWithoutFloor);
TERVANIX_CELL_ISSUE(DuplicateProp);
TERVANIX_CELL_ISSUE(ReservedCellOccupied);

#undef TERVANIX_CELL_ISSUE
#undef TERVANIX_EDGE_ISSUE

struct DisconnectedFloor {
    StationCell first; // the unreached cell with the smallest index
    uint16_t count = 0;
    bool operator==(const DisconnectedFloor&) const = default;
};
TERVANIX_RECORD(DisconnectedFloor, field("first", &DisconnectedFloor::first), field("count", &DisconnectedFloor::count));

// Carries no position: the variant's tag is the whole message.
struct TooManyPartsFabricators {
    bool operator==(const TooManyPartsFabricators&) const = default;
};
TERVANIX_UNIT(TooManyPartsFabricators);

} // namespace station_layout_issue

using StationLayoutIssue = std::variant<station_layout_issue::FloorOutOfBounds, station_layout_issue::DuplicateFloor,
    station_layout_issue::MissingStarterFloor, station_layout_issue::EdgeOutOfBounds,
    station_layout_issue::DuplicateEdge, station_layout_issue::ReservedEdgeOccupied,
    station_layout_issue::EdgeWithoutFloor, station_layout_issue::OpeningWithoutTwoFloors,
    station_layout_issue::PropOutOfBounds, station_layout_issue::PropWithoutFloor, station_layout_issue::DuplicateProp,
    station_layout_issue::ReservedCellOccupied, station_layout_issue::DisconnectedFloor,
    station_layout_issue::TooManyPartsFabricators>;

using StationLayoutIssues = FixedVec<StationLayoutIssue, station_issue_capacity>;

namespace station_layout_issue {
// The alias names a std::variant, and argument-dependent lookup on it searches the namespace of
// its alternatives, not the enclosing net. Declarations made here can be found that way; beside
// the alias they could not.
TERVANIX_VARIANT(StationLayoutIssue);
} // namespace station_layout_issue

TERVANIX_WIRE_EXTERN(StationCell);
TERVANIX_WIRE_EXTERN(StationGridEdge);
TERVANIX_WIRE_EXTERN(StationEdge);
TERVANIX_WIRE_EXTERN(StationProp);
TERVANIX_WIRE_EXTERN(StationAppearance);
TERVANIX_WIRE_EXTERN(StationLayout);
TERVANIX_WIRE_EXTERN(StationLayoutDigest);
TERVANIX_WIRE_EXTERN(StationLayoutIssue);
TERVANIX_WIRE_EXTERN(StationLayoutIssues);

} // namespace tervanix::net
