/*
 * Decodes one economy snapshot, decides whether it replaces the one already held, and derives
 * short texts and figures from it. The functions keep no state between calls: a caller decodes,
 * offers the result to keep_newest_economy_sample, then passes the held snapshot or single values
 * from it to the lookup and text functions. Names are resolved by scanning the snapshot's own
 * rows, and each text function has its own fallback for an id with no row. The wire templates for
 * the snapshot and its row types are compiled at the end.
 */
#include "net/economy_diagnostics.h"

#include "net/wire_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tervanix::net {

// Bytes left over after the snapshot are an error too, so a longer message is refused rather than
// cut short.
std::expected<EconomyDiagnosticsSnapshot, CodecError> decode_economy_snapshot(std::span<const uint8_t> bytes)
{
    return decode_message<EconomyDiagnosticsSnapshot>(bytes);
}

bool keep_newest_economy_sample(std::unique_ptr<EconomyDiagnosticsSnapshot>& held,
    std::unique_ptr<EconomyDiagnosticsSnapshot> received)
{
    if (!received)
        return false;
    // An equal sequence still replaces the held sample: with 7 held, 7 is taken and 6 is dropped.
    // A refused sample is destroyed with the parameter.
    if (held && received->sequence < held->sequence)
        return false;
    held = std::move(received);
    return true;
}

std::string_view find_economy_commodity(const EconomyDiagnosticsSnapshot& snapshot, std::string_view id)
{
    for (const EconomyCommodityView& commodity : snapshot.commodities)
        if (commodity.id.view() == id)
            return commodity.display.view();
    // The fallback is the caller's own view, so the result must not outlive the text behind id.
    return id;
}

// The first row with the id wins. Returning nothing for an unknown id leaves the fallback to the
// caller: economy_zone_name gives a fixed text, economy_route_text the number.
std::optional<std::string_view> find_economy_zone(const EconomyDiagnosticsSnapshot& snapshot, ZoneId id)
{
    for (const EconomyZoneView& zone : snapshot.zones)
        if (zone.id == id)
            return zone.display.view();
    return std::nullopt;
}

std::optional<std::string_view> find_economy_node(const EconomyDiagnosticsSnapshot& snapshot, EconomyNodeId id)
{
    for (const EconomyNodeView& node : snapshot.nodes)
        if (node.id == id)
            return node.display.view();
    return std::nullopt;
}

std::string economy_node_name(const EconomyDiagnosticsSnapshot& snapshot, EconomyNodeId id)
{
    if (auto const name = find_economy_node(snapshot, id))
        return std::string(*name);
    return "node #" + std::to_string(id.value);
}

std::string economy_zone_name(const EconomyDiagnosticsSnapshot& snapshot, ZoneId id)
{
    if (auto const name = find_economy_zone(snapshot, id))
        return std::string(*name);
    return "unknown zone";
}

std::string economy_coverage_text(size_t rows, uint64_t total)
{
    if (rows == total)
        return std::to_string(rows);
    return std::to_string(rows) + " of " + std::to_string(total);
}

std::string economy_events_coverage_text(size_t rows, uint64_t dropped_before_window)
{
    constexpr uint64_t most = std::numeric_limits<uint32_t>::max();
    // Clamping before the addition keeps a huge dropped count from wrapping the sum. With 50 rows
    // and 20 dropped the total is 70 and the text "50 of 70"; with none dropped it is just "50".
    uint64_t const dropped = std::min(dropped_before_window, most);
    uint64_t const total = std::min<uint64_t>(rows + dropped, most);
    return economy_coverage_text(rows, total);
}

// A difference in either direction counts, and so does any event dropped before the window. Zones
// and commodities take no part in the test.
bool is_bounded_projection(const EconomyDiagnosticsSnapshot& snapshot)
{
    const EconomyProjectionCoverage& c = snapshot.coverage;
    return c.nodes_total != snapshot.nodes.size() || c.open_orders_total != snapshot.orders.size()
        || c.firms_total != snapshot.firms.size() || c.fleets_total != snapshot.fleets.size()
        || c.active_assignments_total != snapshot.assignments.size()
        || c.active_shipments_total != snapshot.shipments.size()
        || c.ranked_opportunities_total != snapshot.opportunities.size() || c.events_dropped_before_window != 0;
}

// Ticks are unsigned, so a reversed pair gives 0 instead of wrapping to a huge number.
uint64_t ticks_between(uint64_t earlier, uint64_t later)
{
    return later > earlier ? later - earlier : 0;
}

std::string economy_age_text(uint64_t simulation_tick, uint64_t created_tick)
{
    return std::to_string(ticks_between(created_tick, simulation_tick)) + "t";
}

std::string economy_eta_text(uint64_t simulation_tick, std::optional<uint64_t> eta_tick)
{
    if (!eta_tick)
        return "-";
    // At tick 100 an arrival at 130 reads "30t"; one at 90 is already past and reads "0t".
    return std::to_string(ticks_between(simulation_tick, *eta_tick)) + "t";
}

double conservation_expected_units(const EconomyConservationView& ledger)
{
    return ledger.initial_units + ledger.extracted_units + ledger.produced_units - ledger.consumed_units
        - ledger.destroyed_units;
}

double conservation_accounted_units(const EconomyConservationView& ledger)
{
    return ledger.node_on_hand_units + ledger.cargo_units + ledger.wreck_units;
}

ConservationDrift conservation_drift(const EconomyConservationView& ledger)
{
    // An incomplete ledger is reported as partial whatever its drift_units holds, so this test
    // comes first.
    if (!ledger.complete)
        return ConservationDrift::partial;
    // A drift that is not a number is not a balance: it is shown as it is.
    if (std::abs(ledger.drift_units) <= 0.000001)
        return ConservationDrift::ok;
    return ConservationDrift::drifted;
}

// The mark is a position, not a zone id, so a zone visited twice is bracketed only at that hop.
// Marking hop 1 of three gives "A -> [B] -> zone #9" when the last zone has no row; a position
// past the end marks nothing.
std::string economy_route_text(const EconomyDiagnosticsSnapshot& snapshot, const EconomyRoute& route,
    std::optional<size_t> marked_hop)
{
    if (route.empty())
        return "-";
    std::string out;
    for (size_t i = 0; i < route.size(); ++i) {
        if (i > 0)
            out += " -> ";
        ZoneId const zone = route[i];
        // The found name is copied into a string because the fallback is a temporary, which a view
        // would outlive.
        std::string name = find_economy_zone(snapshot, zone).transform([](std::string_view v) {
            return std::string(v);
        }).value_or("zone #" + std::to_string(zone.value));
        if (marked_hop && *marked_hop == i)
            out += "[" + name + "]";
        else
            out += name;
    }
    return out;
}

double available_units(const EconomyInventoryView& inventory)
{
    double const available = inventory.on_hand_units - inventory.reserved_outbound_units;
    // Reservations above the stock on hand give 0, and so does a result that is not a number,
    // since it fails the comparison.
    return available > 0 ? available : 0.0;
}

std::string coverage_time_text(std::optional<uint64_t> coverage_ticks)
{
    if (!coverage_ticks)
        return "infinite";
    char text[48];
    // Thirty ticks make one second, so 45 ticks read "1.5s". Even the largest 64-bit count fits
    // the buffer.
    std::snprintf(text, sizeof(text), "%.1fs", static_cast<double>(*coverage_ticks) / 30.0);
    return text;
}

double storage_percentage(double used_units, double capacity_units)
{
    // Written as a negated test so that a capacity that is not a number also ends here, along with
    // zero and negative ones.
    if (!(capacity_units > 0))
        return 0.0;
    double const percentage = used_units / capacity_units * 100.0;
    // Infinity divided by infinity is not a number, and clamp would pass that through. Ordinary
    // values are only bounded: 30 of 120 gives 25, 150 of 100 gives 100.
    if (std::isnan(percentage))
        return 0.0;
    return std::clamp(percentage, 0.0, 100.0);
}

// The enumerator's value is the index into the table, so the labels must keep the enum's order,
// and a new enumerator needs its entry here. The same holds for the overloads below. The views
// refer to literals and stay valid for the whole run.
std::string_view economy_label(EconomyNodeKind kind)
{
    static constexpr std::string_view labels[] = { "Extraction", "Refinery", "Shipyard", "Colony", "Trade hub",
        "Outpost", "Other" };
    return labels[static_cast<size_t>(kind)];
}

std::string_view economy_label(EconomyFacilityStatus status)
{
    static constexpr std::string_view labels[] = { "Running", "Starved input", "Output blocked", "Disabled" };
    return labels[static_cast<size_t>(status)];
}

std::string_view economy_label(EconomyEventKind kind)
{
    static constexpr std::string_view labels[] = { "Extraction", "Production", "Consumption", "Order opened",
        "Order filled", "Assignment created", "Shipment departed", "Shipment delivered", "Shipment lost",
        "Facility stalled", "Facility resumed", "Fleet destroyed", "Other" };
    return labels[static_cast<size_t>(kind)];
}

std::string_view economy_label(EconomyFleetStatus status)
{
    static constexpr std::string_view labels[] = { "Idle", "Reserved", "Loading", "Traveling", "Unloading",
        "Stranded", "Destroyed" };
    return labels[static_cast<size_t>(status)];
}

std::string_view economy_label(EconomyAssignmentStatus status)
{
    static constexpr std::string_view labels[] = { "Planned", "Reserving", "Assigned", "In progress", "Completed",
        "Failed", "Cancelled" };
    return labels[static_cast<size_t>(status)];
}

std::string_view economy_label(EconomyShipmentStatus status)
{
    static constexpr std::string_view labels[] = { "Reserved", "Loading", "In transit", "Unloading", "Delivered",
        "Lost", "Cancelled" };
    return labels[static_cast<size_t>(status)];
}

// Each line emits the writer, reader and text form of one type, using the template definitions
// from net/wire_rules.h. A type its header names with TERVANIX_WIRE_EXTERN needs its line here, or
// uses of those functions elsewhere may fail to link.
TERVANIX_WIRE_INSTANTIATE(EconomyDiagnosticsSnapshot);
TERVANIX_WIRE_INSTANTIATE(EconomyNodeView);
TERVANIX_WIRE_INSTANTIATE(EconomyFacilityView);
TERVANIX_WIRE_INSTANTIATE(EconomyInventoryView);
TERVANIX_WIRE_INSTANTIATE(EconomyFleetView);
TERVANIX_WIRE_INSTANTIATE(EconomyAssignmentView);
TERVANIX_WIRE_INSTANTIATE(EconomyShipmentView);
TERVANIX_WIRE_INSTANTIATE(EconomyOpportunityView);
TERVANIX_WIRE_INSTANTIATE(EconomyOrderView);
TERVANIX_WIRE_INSTANTIATE(EconomyEventView);
TERVANIX_WIRE_INSTANTIATE(EconomyConservationView);
TERVANIX_WIRE_INSTANTIATE(EconomyRoute);

} // namespace tervanix::net
