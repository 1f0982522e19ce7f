#pragma once
// The records by which the server describes player stations: the public
// station record with its exterior summary and occupancy, the exterior draft
// and published exterior, the owner's management view, the interior layout
// draft and its history, and the station factory.
//
// Bounded texts and lists are fixed-capacity values: they fail with the
// codec's invalid-length error once one entry more than their capacity has
// been read. The station name is checked by the name rule while reading;
// nothing else is judged here (floats, counters and the exterior document are
// for their consumers to check).

#include "net/bounded.h"
#include "net/codec.h"
#include "net/ids.h"
#include "net/station_layout.h"
#include "net/station_name.h"
#include "net/station_exterior_document.h"
#include "net/station_records.h"
#include "net/wire_shapes.h"

#include <array>
#include <cstdint>
#include <optional>

namespace tervanix::net {

inline constexpr size_t owner_name_capacity = 64;
inline constexpr size_t allowlist_capacity = 64;
inline constexpr size_t layout_history_capacity = 10;
inline constexpr size_t factory_reason_capacity = 128;

// Who may visit a player station.
TERVANIX_ENUM(StationAccess, uint8_t, OwnerOnly, Allowlist, Public);
TERVANIX_ENUM(StationLifecycle, uint8_t, Open, ClosedForConstruction);

// A saved interior layout draft's revision.
struct StationDraftRevision {
    uint64_t value = 0;
    auto operator<=>(const StationDraftRevision&) const = default;
};
TERVANIX_NEWTYPE(StationDraftRevision, value);

struct PlayerStationExteriorSummary {
    Footprint footprint;
    uint64_t revision = 0; // names the exterior asset with the station id
    bool published = false;
    bool operator==(const PlayerStationExteriorSummary&) const = default;
};
TERVANIX_RECORD(PlayerStationExteriorSummary,
    field("footprint", &PlayerStationExteriorSummary::footprint),
    field("revision", &PlayerStationExteriorSummary::revision),
    field("published", &PlayerStationExteriorSummary::published));

// The public record of one player station.
struct PlayerStationInfo {
    StationId id;
    PilotId owner;
    BoundedString<owner_name_capacity> owner_name;
    ZoneId zone;
    StationName name;
    Vec2 pos; // metres in the zone's plane
    double heading = 0; // radians
    double radius = 0;
    double dock_radius = 0;
    StationAccess access = StationAccess::OwnerOnly;
    StationLifecycle lifecycle = StationLifecycle::Open;
    StationCapabilities capabilities;
    uint64_t metadata_revision = 0; // quoted back by the owner's metadata changes
    StationLayoutRevision layout_revision;
    std::optional<PlayerStationExteriorSummary> exterior;
    bool operator==(const PlayerStationInfo&) const = default;
};
TERVANIX_RECORD(PlayerStationInfo,
    field("id", &PlayerStationInfo::id),
    field("owner", &PlayerStationInfo::owner),
    field("owner_name", &PlayerStationInfo::owner_name),
    field("zone", &PlayerStationInfo::zone),
    field("name", &PlayerStationInfo::name),
    field("pos", &PlayerStationInfo::pos),
    field("heading", &PlayerStationInfo::heading),
    field("radius", &PlayerStationInfo::radius),
    field("dock_radius", &PlayerStationInfo::dock_radius),
    field("access", &PlayerStationInfo::access),
    field("lifecycle", &PlayerStationInfo::lifecycle),
    field("capabilities", &PlayerStationInfo::capabilities),
    field("metadata_revision", &PlayerStationInfo::metadata_revision),
    field("layout_revision", &PlayerStationInfo::layout_revision),
    field("exterior", &PlayerStationInfo::exterior));

// What keeps the station in use, for its owner.
struct StationOccupancyView {
    uint16_t active_visitors = 0;
    uint16_t offline_visitors = 0;
    bool owner_present = false;
    uint16_t hangared_ships = 0;
    uint16_t stored_resource_kinds = 0;
    double stored_units = 0;
    bool has_draft = false;
    bool can_commit_layout = false;
    bool can_decommission = false;
    bool operator==(const StationOccupancyView&) const = default;
};
TERVANIX_RECORD(StationOccupancyView,
    field("active_visitors", &StationOccupancyView::active_visitors),
    field("offline_visitors", &StationOccupancyView::offline_visitors),
    field("owner_present", &StationOccupancyView::owner_present),
    field("hangared_ships", &StationOccupancyView::hangared_ships),
    field("stored_resource_kinds", &StationOccupancyView::stored_resource_kinds),
    field("stored_units", &StationOccupancyView::stored_units),
    field("has_draft", &StationOccupancyView::has_draft),
    field("can_commit_layout", &StationOccupancyView::can_commit_layout),
    field("can_decommission", &StationOccupancyView::can_decommission));

// ---- exterior ----

// A saved exterior draft; its revision and draft_revision are quoted by the
// builder's next save or publish.
struct StationExteriorDraftView {
    StationId station;
    Footprint footprint;
    uint64_t revision = 0;       // advances when an exterior is published
    uint64_t draft_revision = 0; // advances with every save
    Document document;
    bool operator==(const StationExteriorDraftView&) const = default;
};
TERVANIX_RECORD(StationExteriorDraftView,
    field("station", &StationExteriorDraftView::station),
    field("footprint", &StationExteriorDraftView::footprint),
    field("revision", &StationExteriorDraftView::revision),
    field("draft_revision", &StationExteriorDraftView::draft_revision),
    field("document", &StationExteriorDraftView::document));

// The exterior in force.
struct StationExteriorView {
    StationId station;
    Footprint footprint;
    uint64_t revision = 0;
    std::optional<Document> document; // absent when nothing was published
    bool operator==(const StationExteriorView&) const = default;
};
TERVANIX_RECORD(StationExteriorView,
    field("station", &StationExteriorView::station),
    field("footprint", &StationExteriorView::footprint),
    field("revision", &StationExteriorView::revision),
    field("document", &StationExteriorView::document));

// ---- management and interior layout ----

using StationAllowlist = FixedVec<PilotId, allowlist_capacity>;

struct StationDraftSummary {
    StationDraftRevision draft_revision;
    StationLayoutRevision base_layout_revision;
    StationLayoutIssues issues;
    bool operator==(const StationDraftSummary&) const = default;
};
TERVANIX_RECORD(StationDraftSummary,
    field("draft_revision", &StationDraftSummary::draft_revision),
    field("base_layout_revision", &StationDraftSummary::base_layout_revision),
    field("issues", &StationDraftSummary::issues));

struct StationManagementView {
    PlayerStationInfo info;
    StationAllowlist allowlist;
    StationOccupancyView occupancy;
    std::optional<StationDraftSummary> draft;
    bool operator==(const StationManagementView&) const = default;
};
TERVANIX_RECORD(StationManagementView,
    field("info", &StationManagementView::info),
    field("allowlist", &StationManagementView::allowlist),
    field("occupancy", &StationManagementView::occupancy),
    field("draft", &StationManagementView::draft));

struct StationDraftView {
    StationId station;
    StationDraftRevision draft_revision;
    StationLayoutRevision base_layout_revision; // quoted when the draft is committed
    StationLayout layout;
    std::optional<StationLayoutDigest> digest;
    StationLayoutIssues issues;
    bool operator==(const StationDraftView&) const = default;
};
TERVANIX_RECORD(StationDraftView,
    field("station", &StationDraftView::station),
    field("draft_revision", &StationDraftView::draft_revision),
    field("base_layout_revision", &StationDraftView::base_layout_revision),
    field("layout", &StationDraftView::layout),
    field("digest", &StationDraftView::digest),
    field("issues", &StationDraftView::issues));

struct StationLayoutRevisionView {
    StationLayoutRevision revision;
    int64_t committed_at_unix_ms = 0;
    StationLayoutDigest digest;
    StationLayout layout;
    bool operator==(const StationLayoutRevisionView&) const = default;
};
TERVANIX_RECORD(StationLayoutRevisionView,
    field("revision", &StationLayoutRevisionView::revision),
    field("committed_at_unix_ms", &StationLayoutRevisionView::committed_at_unix_ms),
    field("digest", &StationLayoutRevisionView::digest),
    field("layout", &StationLayoutRevisionView::layout));

struct StationLayoutHistoryView {
    StationId station;
    StationLayoutRevision current_revision; // quoted by a rollback
    FixedVec<StationLayoutRevisionView, layout_history_capacity> revisions;
    bool operator==(const StationLayoutHistoryView&) const = default;
};
TERVANIX_RECORD(StationLayoutHistoryView,
    field("station", &StationLayoutHistoryView::station),
    field("current_revision", &StationLayoutHistoryView::current_revision),
    field("revisions", &StationLayoutHistoryView::revisions));

// ---- factory ----

TERVANIX_ENUM(FactoryStatus, uint8_t, Uncommissioned, NoInput, NoPower, OutputBlocked, Running, Disabled);

struct FactoryState {
    uint64_t revision = 0; // quoted by a factory command
    bool commissioned = false;
    bool enabled = false;
    uint32_t ore = 0;
    uint32_t gas = 0;
    uint32_t output = 0;
    bool work_in_progress = false;
    uint64_t progress_ms = 0; // of the running 30 s cycle
    uint64_t last_advanced_ms = 0;
    FactoryStatus status = FactoryStatus::Uncommissioned;
    bool operator==(const FactoryState&) const = default;
};
TERVANIX_RECORD(FactoryState,
    field("revision", &FactoryState::revision),
    field("commissioned", &FactoryState::commissioned),
    field("enabled", &FactoryState::enabled),
    field("ore", &FactoryState::ore),
    field("gas", &FactoryState::gas),
    field("output", &FactoryState::output),
    field("work_in_progress", &FactoryState::work_in_progress),
    field("progress_ms", &FactoryState::progress_ms),
    field("last_advanced_ms", &FactoryState::last_advanced_ms),
    field("status", &FactoryState::status));

struct StationFactoryView {
    StationId station;
    uint64_t machine_id = 0;
    FactoryState state;
    bool installed = false; // a parts fabricator stands in the interior
    bool active = false;    // the station is in operation
    double inventory_ore = 0;
    double inventory_gas = 0;
    double inventory_parts = 0;
    bool operator==(const StationFactoryView&) const = default;
};
TERVANIX_RECORD(StationFactoryView,
    field("station", &StationFactoryView::station),
    field("machine_id", &StationFactoryView::machine_id),
    field("state", &StationFactoryView::state),
    field("installed", &StationFactoryView::installed),
    field("active", &StationFactoryView::active),
    field("inventory_ore", &StationFactoryView::inventory_ore),
    field("inventory_gas", &StationFactoryView::inventory_gas),
    field("inventory_parts", &StationFactoryView::inventory_parts));

// "Awaiting commissioning", "Waiting for inputs", ... "Disabled".
const char* factory_status_text(FactoryStatus status);

// What the factory section shows for a view: "Not installed", "Station
// inactive", else the machine's status text.
const char* factory_view_text(const StationFactoryView& view);

// The bar of the running cycle, 0 to 1; empty while no cycle runs.
inline constexpr uint64_t factory_cycle_ms = 30000;
double factory_progress(const FactoryState& state);

TERVANIX_WIRE_EXTERN(PlayerStationExteriorSummary);
TERVANIX_WIRE_EXTERN(PlayerStationInfo);
TERVANIX_WIRE_EXTERN(StationOccupancyView);
TERVANIX_WIRE_EXTERN(StationExteriorDraftView);
TERVANIX_WIRE_EXTERN(StationExteriorView);
TERVANIX_WIRE_EXTERN(StationDraftSummary);
TERVANIX_WIRE_EXTERN(StationManagementView);
TERVANIX_WIRE_EXTERN(StationDraftView);
TERVANIX_WIRE_EXTERN(StationLayoutRevisionView);
TERVANIX_WIRE_EXTERN(StationLayoutHistoryView);
TERVANIX_WIRE_EXTERN(FactoryState);
TERVANIX_WIRE_EXTERN(StationFactoryView);

} // namespace tervanix::net
