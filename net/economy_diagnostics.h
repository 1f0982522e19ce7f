#pragma once
// The economy diagnostics snapshot: the server's bounded sample of the realm's
// economy (totals, coverage, and bounded lists of commodities, zones, nodes,
// orders, firms, fleets, opportunities, assignments, shipments, conservation
// ledgers and events). It arrives as ServerReliable's EconomyDiagnostics and is
// only ever read by this client.
//
// Every list is an EconomyList with its own row bound and every text is held in
// place with its own byte bound, so a decoded snapshot has a known upper size
// whatever the peer announces.
//
// Also here: the pure helpers the economy window lays out (name lookups with
// their fallbacks, coverage and age texts, drift, routes), and the rule by
// which a newer sample replaces the held one.

#include "net/bounded.h"
#include "net/codec.h"
#include "net/ids.h"
#include "net/wire_shapes.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::net {

// "economy list exceeds N rows", spelled out at compile time so the read error
// can name it as a literal.
template<size_t N>
struct EconomyListBoundText {
    static constexpr auto text = [] {
        constexpr std::string_view head = "economy list exceeds ";
        constexpr std::string_view tail = " rows";
        std::array<char, 48> out {};
        size_t at = 0;
        for (char c : head)
            out[at++] = c;
        char digits[24] {};
        size_t count = 0;
        size_t value = N;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0)
            out[at++] = digits[--count];
        for (char c : tail)
            out[at++] = c;
        return out;
    }();
};

// A growable list of at most N rows. Reading reserves room for at most N rows
// whatever count is announced; the row past the N-th is read whole first, so a
// malformed surplus row reports its own error and a well-formed one the bound.
template<typename T, size_t N>
struct EconomyList {
    static constexpr size_t bound = N;
    std::vector<T> rows;

    size_t size() const { return rows.size(); }
    bool empty() const { return rows.empty(); }
    auto begin() const { return rows.begin(); }
    auto end() const { return rows.end(); }
    const T& operator[](size_t index) const { return rows[index]; }
    bool operator==(const EconomyList&) const = default;
};

template<typename T, size_t N>
WireStatus tervanix_wire_read(WireReader& reader, EconomyList<T, N>& out)
{
    auto const count = reader.read_count();
    if (!count) [[unlikely]]
        return std::unexpected(count.error());
    out.rows.clear();
    out.rows.reserve(static_cast<size_t>(std::min<uint64_t>(*count, N)));
    for (uint64_t i = 0; i < *count; ++i) {
        T row {};
        auto status = read_wire_into(reader, row);
        if (!status) [[unlikely]]
            return status;
        if (out.rows.size() == N) [[unlikely]]
            return refusal(EconomyListBoundText<N>::text.data());
        out.rows.push_back(std::move(row));
    }
    return {};
}

template<typename T, size_t N>
void tervanix_wire_write(WireWriter& writer, const EconomyList<T, N>& list)
{
    writer.write_len(list.rows.size());
    for (const T& row : list.rows)
        write_wire(writer, row);
}

// "EconomyList([row, row])".
template<typename T, size_t N>
void tervanix_wire_text(std::string& out, const EconomyList<T, N>& list)
{
    out += "EconomyList([";
    for (size_t i = 0; i < list.rows.size(); ++i) {
        if (i > 0)
            out += ", ";
        append_wire_text(out, list.rows[i]);
    }
    out += "])";
}

// ---- identifiers and texts ----

#define TERVANIX_ECONOMY_ID(Type)                                       \
    struct Type {                                                       \
        uint64_t value = 0;                                             \
        auto operator<=>(const Type&) const = default;                  \
    };                                                                  \
    TERVANIX_NEWTYPE(Type, value)

TERVANIX_ECONOMY_ID(EconomyNodeId);
TERVANIX_ECONOMY_ID(FirmId);
TERVANIX_ECONOMY_ID(FleetId);
TERVANIX_ECONOMY_ID(FacilityId);
TERVANIX_ECONOMY_ID(ShipmentId);
TERVANIX_ECONOMY_ID(AssignmentId);
TERVANIX_ECONOMY_ID(MarketOrderId);

#undef TERVANIX_ECONOMY_ID

using EconomyKeyText = BoundedString<48>;     // commodity ids, recipe ids, site keys
using EconomyNameText = BoundedString<96>;    // display names
using EconomyReasonText = BoundedString<160>; // a facility's stall reason
using EconomyEventText = BoundedString<192>;  // an event's message

// The zones of a path in travel order.
using EconomyRoute = EconomyList<ZoneId, 17>;

// ---- commodities, zones, nodes ----

struct EconomyCommodityView {
    EconomyKeyText id;
    EconomyNameText display;
    bool operator==(const EconomyCommodityView&) const = default;
};
TERVANIX_RECORD(EconomyCommodityView,
    field("id", &EconomyCommodityView::id),
    field("display", &EconomyCommodityView::display));

struct EconomyZoneView {
    ZoneId id;
    EconomyNameText display;
    bool operator==(const EconomyZoneView&) const = default;
};
TERVANIX_RECORD(EconomyZoneView, field("id", &EconomyZoneView::id), field("display", &EconomyZoneView::display));

TERVANIX_ENUM(EconomyNodeKind, uint8_t, Extraction, Refinery, Shipyard, Colony, TradeHub, Outpost, Other);

namespace economy_node_location {
using Station = Single<"Station", StationId>;
struct Site {
    ZoneId zone;
    EconomyKeyText key; // the server's own name of the site in its zone
    bool operator==(const Site&) const = default;
};
TERVANIX_RECORD(Site, field("zone", &Site::zone), field("key", &Site::key));
} // namespace economy_node_location

using EconomyNodeLocation = std::variant<economy_node_location::Station, economy_node_location::Site>;
TERVANIX_VARIANT(EconomyNodeLocation);

TERVANIX_ENUM(EconomyOrderSide, uint8_t, Bid, Ask);

// One commodity held at a node. Rates are units per hour.
struct EconomyInventoryView {
    EconomyKeyText commodity;
    double on_hand_units = 0;
    double capacity_units = 0;
    double reserved_outbound_units = 0;
    double reserved_inbound_units = 0;
    double projected_units = 0;
    double target_units = 0;
    double production_units_per_hour = 0;
    double consumption_units_per_hour = 0;
    std::optional<uint64_t> coverage_ticks; // absent: the stock lasts indefinitely
    std::optional<int64_t> local_bid_price;
    std::optional<int64_t> local_ask_price;
    double open_bid_units = 0;
    double open_ask_units = 0;
    std::optional<EconomyOrderSide> desired_side; // absent: balanced, no trade wanted
    double desired_units = 0;
    std::optional<int64_t> desired_limit_price;
    bool operator==(const EconomyInventoryView&) const = default;
};
TERVANIX_RECORD(EconomyInventoryView,
    field("commodity", &EconomyInventoryView::commodity),
    field("on_hand_units", &EconomyInventoryView::on_hand_units),
    field("capacity_units", &EconomyInventoryView::capacity_units),
    field("reserved_outbound_units", &EconomyInventoryView::reserved_outbound_units),
    field("reserved_inbound_units", &EconomyInventoryView::reserved_inbound_units),
    field("projected_units", &EconomyInventoryView::projected_units),
    field("target_units", &EconomyInventoryView::target_units),
    field("production_units_per_hour", &EconomyInventoryView::production_units_per_hour),
    field("consumption_units_per_hour", &EconomyInventoryView::consumption_units_per_hour),
    field("coverage_ticks", &EconomyInventoryView::coverage_ticks),
    field("local_bid_price", &EconomyInventoryView::local_bid_price),
    field("local_ask_price", &EconomyInventoryView::local_ask_price),
    field("open_bid_units", &EconomyInventoryView::open_bid_units),
    field("open_ask_units", &EconomyInventoryView::open_ask_units),
    field("desired_side", &EconomyInventoryView::desired_side),
    field("desired_units", &EconomyInventoryView::desired_units),
    field("desired_limit_price", &EconomyInventoryView::desired_limit_price));

TERVANIX_ENUM(EconomyFacilityStatus, uint8_t, Running, StarvedInput, BlockedOutput, Disabled);

struct EconomyFacilityFlowView {
    EconomyKeyText commodity;
    double units_per_batch = 0;
    bool operator==(const EconomyFacilityFlowView&) const = default;
};
TERVANIX_RECORD(EconomyFacilityFlowView,
    field("commodity", &EconomyFacilityFlowView::commodity),
    field("units_per_batch", &EconomyFacilityFlowView::units_per_batch));

using EconomyFlowList = EconomyList<EconomyFacilityFlowView, 4>;

struct EconomyFacilityView {
    FacilityId id;
    EconomyNameText display;
    EconomyKeyText recipe;
    EconomyFacilityStatus status = EconomyFacilityStatus::Running;
    uint16_t progress_bps = 0; // 10000 is a finished batch; larger values are kept as sent
    uint64_t duration_ticks = 0;
    uint64_t stalled_ticks = 0;
    uint64_t completed_batches = 0;
    uint64_t queued_batches = 0;
    EconomyFlowList inputs;
    EconomyFlowList outputs;
    EconomyFlowList missing_inputs;
    std::optional<EconomyReasonText> stall_reason;
    bool operator==(const EconomyFacilityView&) const = default;
};
TERVANIX_RECORD(EconomyFacilityView,
    field("id", &EconomyFacilityView::id),
    field("display", &EconomyFacilityView::display),
    field("recipe", &EconomyFacilityView::recipe),
    field("status", &EconomyFacilityView::status),
    field("progress_bps", &EconomyFacilityView::progress_bps),
    field("duration_ticks", &EconomyFacilityView::duration_ticks),
    field("stalled_ticks", &EconomyFacilityView::stalled_ticks),
    field("completed_batches", &EconomyFacilityView::completed_batches),
    field("queued_batches", &EconomyFacilityView::queued_batches),
    field("inputs", &EconomyFacilityView::inputs),
    field("outputs", &EconomyFacilityView::outputs),
    field("missing_inputs", &EconomyFacilityView::missing_inputs),
    field("stall_reason", &EconomyFacilityView::stall_reason));

struct EconomyNodeView {
    EconomyNodeId id;
    EconomyNameText display;
    EconomyNodeKind kind = EconomyNodeKind::Extraction;
    ZoneId zone;
    EconomyNodeLocation location;
    int64_t credits = 0;
    double storage_used_units = 0;
    double storage_capacity_units = 0;
    uint16_t inventories_total = 0; // what the node has; `inventories` carries at most 16
    uint16_t facilities_total = 0;  // likewise, at most 8 carried
    EconomyList<EconomyInventoryView, 16> inventories;
    EconomyList<EconomyFacilityView, 8> facilities;
    bool operator==(const EconomyNodeView&) const = default;
};
TERVANIX_RECORD(EconomyNodeView,
    field("id", &EconomyNodeView::id),
    field("display", &EconomyNodeView::display),
    field("kind", &EconomyNodeView::kind),
    field("zone", &EconomyNodeView::zone),
    field("location", &EconomyNodeView::location),
    field("credits", &EconomyNodeView::credits),
    field("storage_used_units", &EconomyNodeView::storage_used_units),
    field("storage_capacity_units", &EconomyNodeView::storage_capacity_units),
    field("inventories_total", &EconomyNodeView::inventories_total),
    field("facilities_total", &EconomyNodeView::facilities_total),
    field("inventories", &EconomyNodeView::inventories),
    field("facilities", &EconomyNodeView::facilities));

// ---- orders, firms, events, conservation ----

struct EconomyOrderView {
    MarketOrderId id;
    EconomyNodeId node;
    EconomyOrderSide side = EconomyOrderSide::Bid;
    EconomyKeyText commodity;
    std::optional<double> original_units;
    double remaining_units = 0;
    double reserved_units = 0;
    int64_t limit_price = 0;
    uint64_t created_tick = 0;
    std::optional<uint64_t> expires_tick; // absent: no expiry
    bool operator==(const EconomyOrderView&) const = default;
};
TERVANIX_RECORD(EconomyOrderView,
    field("id", &EconomyOrderView::id),
    field("node", &EconomyOrderView::node),
    field("side", &EconomyOrderView::side),
    field("commodity", &EconomyOrderView::commodity),
    field("original_units", &EconomyOrderView::original_units),
    field("remaining_units", &EconomyOrderView::remaining_units),
    field("reserved_units", &EconomyOrderView::reserved_units),
    field("limit_price", &EconomyOrderView::limit_price),
    field("created_tick", &EconomyOrderView::created_tick),
    field("expires_tick", &EconomyOrderView::expires_tick));

struct EconomyFirmView {
    FirmId id;
    EconomyNameText display;
    int64_t credits = 0;
    uint16_t fleets_total = 0;
    uint16_t idle_fleets = 0;
    uint16_t active_assignments = 0;
    uint64_t completed_assignments = 0;
    int64_t lifetime_profit = 0;
    bool operator==(const EconomyFirmView&) const = default;
};
TERVANIX_RECORD(EconomyFirmView,
    field("id", &EconomyFirmView::id),
    field("display", &EconomyFirmView::display),
    field("credits", &EconomyFirmView::credits),
    field("fleets_total", &EconomyFirmView::fleets_total),
    field("idle_fleets", &EconomyFirmView::idle_fleets),
    field("active_assignments", &EconomyFirmView::active_assignments),
    field("completed_assignments", &EconomyFirmView::completed_assignments),
    field("lifetime_profit", &EconomyFirmView::lifetime_profit));

TERVANIX_ENUM(EconomyEventKind, uint8_t, Extraction, Production, Consumption, OrderOpened, OrderFilled,
    AssignmentCreated, ShipmentDeparted, ShipmentDelivered, ShipmentLost, FacilityStalled, FacilityResumed,
    FleetDestroyed, Other);

struct EconomyEventView {
    uint64_t sequence = 0;
    uint64_t tick = 0;
    EconomyEventKind kind = EconomyEventKind::Extraction;
    std::optional<EconomyNodeId> node;
    std::optional<uint64_t> related_id; // carried, never shown
    EconomyEventText message;
    bool operator==(const EconomyEventView&) const = default;
};
TERVANIX_RECORD(EconomyEventView,
    field("sequence", &EconomyEventView::sequence),
    field("tick", &EconomyEventView::tick),
    field("kind", &EconomyEventView::kind),
    field("node", &EconomyEventView::node),
    field("related_id", &EconomyEventView::related_id),
    field("message", &EconomyEventView::message));

// One commodity's ledger: where its units came from against where they are.
struct EconomyConservationView {
    EconomyKeyText commodity;
    bool complete = false; // an incomplete ledger shows as "partial"
    double initial_units = 0;
    double extracted_units = 0;
    double produced_units = 0;
    double consumed_units = 0;
    double destroyed_units = 0;
    double node_on_hand_units = 0;
    double cargo_units = 0;
    double wreck_units = 0;
    double reserved_outbound_units = 0;
    double reserved_inbound_units = 0;
    double drift_units = 0; // the server's own figure, never recomputed here
    bool operator==(const EconomyConservationView&) const = default;
};
TERVANIX_RECORD(EconomyConservationView,
    field("commodity", &EconomyConservationView::commodity),
    field("complete", &EconomyConservationView::complete),
    field("initial_units", &EconomyConservationView::initial_units),
    field("extracted_units", &EconomyConservationView::extracted_units),
    field("produced_units", &EconomyConservationView::produced_units),
    field("consumed_units", &EconomyConservationView::consumed_units),
    field("destroyed_units", &EconomyConservationView::destroyed_units),
    field("node_on_hand_units", &EconomyConservationView::node_on_hand_units),
    field("cargo_units", &EconomyConservationView::cargo_units),
    field("wreck_units", &EconomyConservationView::wreck_units),
    field("reserved_outbound_units", &EconomyConservationView::reserved_outbound_units),
    field("reserved_inbound_units", &EconomyConservationView::reserved_inbound_units),
    field("drift_units", &EconomyConservationView::drift_units));

// ---- fleets, assignments, shipments, opportunities ----

TERVANIX_ENUM(EconomyFleetStatus, uint8_t, Idle, Reserved, Loading, Traveling, Unloading, Stranded, Destroyed);

struct EconomyFleetView {
    FleetId id;
    FirmId firm;
    EconomyNameText display;
    EconomyFleetStatus status = EconomyFleetStatus::Idle;
    uint16_t ships = 0;
    uint16_t available_ships = 0;
    double cargo_capacity_units = 0;
    double cargo_units = 0;
    ZoneId current_zone;
    std::optional<EconomyNodeId> current_node;
    std::optional<AssignmentId> assignment;
    std::optional<ShipmentId> shipment;
    EconomyRoute route;
    uint8_t current_hop = 0; // index into `route`; past its end it marks no zone
    std::optional<uint64_t> eta_tick;
    bool operator==(const EconomyFleetView&) const = default;
};
TERVANIX_RECORD(EconomyFleetView,
    field("id", &EconomyFleetView::id),
    field("firm", &EconomyFleetView::firm),
    field("display", &EconomyFleetView::display),
    field("status", &EconomyFleetView::status),
    field("ships", &EconomyFleetView::ships),
    field("available_ships", &EconomyFleetView::available_ships),
    field("cargo_capacity_units", &EconomyFleetView::cargo_capacity_units),
    field("cargo_units", &EconomyFleetView::cargo_units),
    field("current_zone", &EconomyFleetView::current_zone),
    field("current_node", &EconomyFleetView::current_node),
    field("assignment", &EconomyFleetView::assignment),
    field("shipment", &EconomyFleetView::shipment),
    field("route", &EconomyFleetView::route),
    field("current_hop", &EconomyFleetView::current_hop),
    field("eta_tick", &EconomyFleetView::eta_tick));

TERVANIX_ENUM(EconomyAssignmentStatus, uint8_t, Planned, Reserving, Assigned, InProgress, Completed, Failed,
    Cancelled);

struct EconomyAssignmentView {
    AssignmentId id;
    FirmId firm;
    std::optional<FleetId> fleet; // absent while none is chosen
    EconomyNodeId source;
    EconomyNodeId destination;
    EconomyKeyText commodity;
    double units = 0;
    EconomyRoute route;
    EconomyAssignmentStatus status = EconomyAssignmentStatus::Planned;
    int64_t projected_revenue = 0;
    int64_t projected_cost = 0;
    int64_t projected_profit = 0;
    uint64_t created_tick = 0;
    bool operator==(const EconomyAssignmentView&) const = default;
};
TERVANIX_RECORD(EconomyAssignmentView,
    field("id", &EconomyAssignmentView::id),
    field("firm", &EconomyAssignmentView::firm),
    field("fleet", &EconomyAssignmentView::fleet),
    field("source", &EconomyAssignmentView::source),
    field("destination", &EconomyAssignmentView::destination),
    field("commodity", &EconomyAssignmentView::commodity),
    field("units", &EconomyAssignmentView::units),
    field("route", &EconomyAssignmentView::route),
    field("status", &EconomyAssignmentView::status),
    field("projected_revenue", &EconomyAssignmentView::projected_revenue),
    field("projected_cost", &EconomyAssignmentView::projected_cost),
    field("projected_profit", &EconomyAssignmentView::projected_profit),
    field("created_tick", &EconomyAssignmentView::created_tick));

TERVANIX_ENUM(EconomyShipmentStatus, uint8_t, Reserved, Loading, InTransit, Unloading, Delivered, Lost, Cancelled);

struct EconomyShipmentView {
    ShipmentId id;
    AssignmentId assignment;
    FleetId fleet;
    EconomyNodeId source;
    EconomyNodeId destination;
    EconomyKeyText commodity;
    EconomyShipmentStatus status = EconomyShipmentStatus::Reserved;
    double planned_units = 0;
    double loaded_units = 0;
    double delivered_units = 0;
    double lost_units = 0;
    EconomyRoute route;
    uint8_t current_hop = 0;
    std::optional<uint64_t> departed_tick;
    std::optional<uint64_t> eta_tick;
    bool operator==(const EconomyShipmentView&) const = default;
};
TERVANIX_RECORD(EconomyShipmentView,
    field("id", &EconomyShipmentView::id),
    field("assignment", &EconomyShipmentView::assignment),
    field("fleet", &EconomyShipmentView::fleet),
    field("source", &EconomyShipmentView::source),
    field("destination", &EconomyShipmentView::destination),
    field("commodity", &EconomyShipmentView::commodity),
    field("status", &EconomyShipmentView::status),
    field("planned_units", &EconomyShipmentView::planned_units),
    field("loaded_units", &EconomyShipmentView::loaded_units),
    field("delivered_units", &EconomyShipmentView::delivered_units),
    field("lost_units", &EconomyShipmentView::lost_units),
    field("route", &EconomyShipmentView::route),
    field("current_hop", &EconomyShipmentView::current_hop),
    field("departed_tick", &EconomyShipmentView::departed_tick),
    field("eta_tick", &EconomyShipmentView::eta_tick));

// One ranked trade opportunity; it has no id of its own.
struct EconomyOpportunityView {
    uint16_t rank = 0;
    FirmId firm;
    FleetId fleet;
    EconomyNodeId source;
    EconomyNodeId destination;
    EconomyKeyText commodity;
    double units = 0;
    EconomyRoute route;
    int64_t purchase_cost = 0;
    int64_t travel_cost = 0;
    int64_t risk_cost = 0;
    int64_t projected_revenue = 0;
    int64_t projected_profit = 0;
    bool operator==(const EconomyOpportunityView&) const = default;
};
TERVANIX_RECORD(EconomyOpportunityView,
    field("rank", &EconomyOpportunityView::rank),
    field("firm", &EconomyOpportunityView::firm),
    field("fleet", &EconomyOpportunityView::fleet),
    field("source", &EconomyOpportunityView::source),
    field("destination", &EconomyOpportunityView::destination),
    field("commodity", &EconomyOpportunityView::commodity),
    field("units", &EconomyOpportunityView::units),
    field("route", &EconomyOpportunityView::route),
    field("purchase_cost", &EconomyOpportunityView::purchase_cost),
    field("travel_cost", &EconomyOpportunityView::travel_cost),
    field("risk_cost", &EconomyOpportunityView::risk_cost),
    field("projected_revenue", &EconomyOpportunityView::projected_revenue),
    field("projected_profit", &EconomyOpportunityView::projected_profit));

// ---- the envelope ----

struct EconomyRealmSummary {
    uint32_t commodity_count = 0;
    uint32_t facility_count = 0;
    uint32_t running_facilities = 0;
    uint32_t stalled_facilities = 0;
    uint32_t idle_fleets = 0;
    double total_on_hand_units = 0;
    double in_transit_units = 0;
    double open_bid_units = 0;
    double open_ask_units = 0;
    uint64_t completed_shipments = 0;
    uint64_t lost_shipments = 0;
    uint32_t profitable_opportunities = 0;
    bool operator==(const EconomyRealmSummary&) const = default;
};
TERVANIX_RECORD(EconomyRealmSummary,
    field("commodity_count", &EconomyRealmSummary::commodity_count),
    field("facility_count", &EconomyRealmSummary::facility_count),
    field("running_facilities", &EconomyRealmSummary::running_facilities),
    field("stalled_facilities", &EconomyRealmSummary::stalled_facilities),
    field("idle_fleets", &EconomyRealmSummary::idle_fleets),
    field("total_on_hand_units", &EconomyRealmSummary::total_on_hand_units),
    field("in_transit_units", &EconomyRealmSummary::in_transit_units),
    field("open_bid_units", &EconomyRealmSummary::open_bid_units),
    field("open_ask_units", &EconomyRealmSummary::open_ask_units),
    field("completed_shipments", &EconomyRealmSummary::completed_shipments),
    field("lost_shipments", &EconomyRealmSummary::lost_shipments),
    field("profitable_opportunities", &EconomyRealmSummary::profitable_opportunities));

// How many items of each kind the server holds, against which the bounded
// lists are measured.
struct EconomyProjectionCoverage {
    uint32_t nodes_total = 0;
    uint32_t open_orders_total = 0;
    uint32_t firms_total = 0;
    uint32_t fleets_total = 0;
    uint32_t active_assignments_total = 0;
    uint32_t active_shipments_total = 0;
    uint32_t ranked_opportunities_total = 0;
    uint64_t events_dropped_before_window = 0;
    bool operator==(const EconomyProjectionCoverage&) const = default;
};
TERVANIX_RECORD(EconomyProjectionCoverage,
    field("nodes_total", &EconomyProjectionCoverage::nodes_total),
    field("open_orders_total", &EconomyProjectionCoverage::open_orders_total),
    field("firms_total", &EconomyProjectionCoverage::firms_total),
    field("fleets_total", &EconomyProjectionCoverage::fleets_total),
    field("active_assignments_total", &EconomyProjectionCoverage::active_assignments_total),
    field("active_shipments_total", &EconomyProjectionCoverage::active_shipments_total),
    field("ranked_opportunities_total", &EconomyProjectionCoverage::ranked_opportunities_total),
    field("events_dropped_before_window", &EconomyProjectionCoverage::events_dropped_before_window));

struct EconomyDiagnosticsSnapshot {
    uint64_t sequence = 0; // the client keeps the sample with the greatest number; 0 before the first
    uint64_t planning_cycle = 0;
    uint64_t simulation_tick = 0; // ages and arrivals are measured against it
    uint64_t generated_at_unix_ms = 0;
    EconomyRealmSummary summary;
    EconomyProjectionCoverage coverage;
    EconomyList<EconomyCommodityView, 32> commodities;
    EconomyList<EconomyZoneView, 64> zones;
    EconomyList<EconomyNodeView, 32> nodes;
    EconomyList<EconomyOrderView, 128> orders;
    EconomyList<EconomyFirmView, 32> firms;
    EconomyList<EconomyFleetView, 64> fleets;
    EconomyList<EconomyOpportunityView, 96> opportunities;
    EconomyList<EconomyAssignmentView, 96> assignments;
    EconomyList<EconomyShipmentView, 96> shipments;
    EconomyList<EconomyConservationView, 32> conservation;
    EconomyList<EconomyEventView, 64> events; // in the server's order; shown last row first
    bool operator==(const EconomyDiagnosticsSnapshot&) const = default;
};
TERVANIX_RECORD(EconomyDiagnosticsSnapshot,
    field("sequence", &EconomyDiagnosticsSnapshot::sequence),
    field("planning_cycle", &EconomyDiagnosticsSnapshot::planning_cycle),
    field("simulation_tick", &EconomyDiagnosticsSnapshot::simulation_tick),
    field("generated_at_unix_ms", &EconomyDiagnosticsSnapshot::generated_at_unix_ms),
    field("summary", &EconomyDiagnosticsSnapshot::summary),
    field("coverage", &EconomyDiagnosticsSnapshot::coverage),
    field("commodities", &EconomyDiagnosticsSnapshot::commodities),
    field("zones", &EconomyDiagnosticsSnapshot::zones),
    field("nodes", &EconomyDiagnosticsSnapshot::nodes),
    field("orders", &EconomyDiagnosticsSnapshot::orders),
    field("firms", &EconomyDiagnosticsSnapshot::firms),
    field("fleets", &EconomyDiagnosticsSnapshot::fleets),
    field("opportunities", &EconomyDiagnosticsSnapshot::opportunities),
    field("assignments", &EconomyDiagnosticsSnapshot::assignments),
    field("shipments", &EconomyDiagnosticsSnapshot::shipments),
    field("conservation", &EconomyDiagnosticsSnapshot::conservation),
    field("events", &EconomyDiagnosticsSnapshot::events));

// One whole snapshot as its own frame (the fuzz target's and the tests' entry;
// on the game connection it arrives inside ServerReliable).
std::expected<EconomyDiagnosticsSnapshot, CodecError> decode_economy_snapshot(std::span<const uint8_t> bytes);

// ---- the held sample ----

// Replaces `held` with `received` when the received sequence is at least the
// held one; otherwise the received sample is dropped. True when it replaced.
bool keep_newest_economy_sample(std::unique_ptr<EconomyDiagnosticsSnapshot>& held,
    std::unique_ptr<EconomyDiagnosticsSnapshot> received);

// ---- what the economy window shows ----

// The display name of the first commodity row with this id, byte for byte;
// else the id itself, so there is always something to show.
std::string_view find_economy_commodity(const EconomyDiagnosticsSnapshot& snapshot, std::string_view id);
// The display name of the first zone or node row with this id, or none.
std::optional<std::string_view> find_economy_zone(const EconomyDiagnosticsSnapshot& snapshot, ZoneId id);
std::optional<std::string_view> find_economy_node(const EconomyDiagnosticsSnapshot& snapshot, EconomyNodeId id);
// With the window's fallbacks: "node #7", "unknown zone", "zone #3".
std::string economy_node_name(const EconomyDiagnosticsSnapshot& snapshot, EconomyNodeId id);
std::string economy_zone_name(const EconomyDiagnosticsSnapshot& snapshot, ZoneId id);

// "32" when the list carries everything, else "32 of 40".
std::string economy_coverage_text(size_t rows, uint64_t total);
// The events row: the total is the rows plus the dropped events, the dropped
// count taken as at most 4294967295 and the sum held there.
std::string economy_events_coverage_text(size_t rows, uint64_t dropped_before_window);
// True unless every total equals its list's rows and no event was dropped.
bool is_bounded_projection(const EconomyDiagnosticsSnapshot& snapshot);

// `later` minus `earlier`, 0 when that would be negative: order ages and ETAs.
uint64_t ticks_between(uint64_t earlier, uint64_t later);
// "12t" for an order created at `created_tick`.
std::string economy_age_text(uint64_t simulation_tick, uint64_t created_tick);
// "30t", "0t" once past, "-" when none is expected.
std::string economy_eta_text(uint64_t simulation_tick, std::optional<uint64_t> eta_tick);

// A ledger's two balances and what its drift column shows.
double conservation_expected_units(const EconomyConservationView& ledger);
double conservation_accounted_units(const EconomyConservationView& ledger);
enum class ConservationDrift : uint8_t {
    partial, // the ledger is incomplete
    ok,      // within 0.000001 of balance
    drifted, // the server's drift figure is shown
};
ConservationDrift conservation_drift(const EconomyConservationView& ledger);

// Zone names joined by " -> ", the zone at `marked_hop` in brackets; "-" when empty.
std::string economy_route_text(const EconomyDiagnosticsSnapshot& snapshot, const EconomyRoute& route,
    std::optional<size_t> marked_hop);

// On hand less the outbound reservations, never below 0.
double available_units(const EconomyInventoryView& inventory);
// "1.5s" (coverage ticks at 30 a second, one decimal), or "infinite".
std::string coverage_time_text(std::optional<uint64_t> coverage_ticks);
// Used over capacity x 100 within 0..100; 0 without capacity or with a value
// that is not a number.
double storage_percentage(double used_units, double capacity_units);

// The window's labels.
std::string_view economy_label(EconomyNodeKind kind);
std::string_view economy_label(EconomyFacilityStatus status);
std::string_view economy_label(EconomyEventKind kind);
std::string_view economy_label(EconomyFleetStatus status);
std::string_view economy_label(EconomyAssignmentStatus status);
std::string_view economy_label(EconomyShipmentStatus status);

TERVANIX_WIRE_EXTERN(EconomyDiagnosticsSnapshot);
TERVANIX_WIRE_EXTERN(EconomyNodeView);
TERVANIX_WIRE_EXTERN(EconomyFacilityView);
TERVANIX_WIRE_EXTERN(EconomyInventoryView);
TERVANIX_WIRE_EXTERN(EconomyFleetView);
TERVANIX_WIRE_EXTERN(EconomyAssignmentView);
TERVANIX_WIRE_EXTERN(EconomyShipmentView);
TERVANIX_WIRE_EXTERN(EconomyOpportunityView);
TERVANIX_WIRE_EXTERN(EconomyOrderView);
TERVANIX_WIRE_EXTERN(EconomyEventView);
TERVANIX_WIRE_EXTERN(EconomyConservationView);
TERVANIX_WIRE_EXTERN(EconomyRoute);

} // namespace tervanix::net
