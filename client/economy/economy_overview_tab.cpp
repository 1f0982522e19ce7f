// The Overview tab: the realm's totals, how much of the server's economy the
// sample covers, and the latest economy events, newest first.

#include "client/economy/economy_table_widgets.h"
#include "client/economy/economy_tabs.h"

#include <fmt/format.h>

namespace tervanix::client::economy {

// Draws the Overview tab as three blocks stacked down the page: realm totals, sample coverage and
// an event feed. The first two are four-column grids in which each field call fills two cells, a
// caption and its value, so two fields complete a row. Coverage compares the number of entries
// held in the sample with totals reported alongside it. The feed walks the event list backwards
// through the row clipper, so only visible events are formatted.
void show_realm_summary(const net::EconomyDiagnosticsSnapshot& sample)
{
    show_heading_label("Realm Summary");
    // A failed begin has already popped its style changes, so returning without `end_economy_grid`
    // keeps the style stack balanced.
    if (!begin_economy_grid("economy_realm_summary", 4, { 22, 5 }))
        return;
    const net::EconomyRealmSummary& s = sample.summary;
    next_grid_row();
    // Uses the reported total, not `sample.nodes.size()`, so the figure does not shrink when the
    // sample holds only some of the nodes.
    show_count_field("Nodes", sample.coverage.nodes_total);
    show_count_field("Commodities", s.commodity_count);
    next_grid_row();
    show_count_field("Facilities", s.facility_count);
    show_count_field("Running", s.running_facilities);
    next_grid_row();
    // The last argument switches the value to the attention colour: 0 stalled facilities stays
    // plain, 1 or more is highlighted. Lost shipments below follow the same rule.
    show_count_field("Stalled", s.stalled_facilities, s.stalled_facilities != 0);
    show_count_field("Idle fleets", s.idle_fleets);
    next_grid_row();
    show_text_field("On hand", format_economy_quantity(s.total_on_hand_units));
    show_text_field("In transit", format_economy_quantity(s.in_transit_units));
    next_grid_row();
    show_text_field("Open bids", format_economy_quantity(s.open_bid_units));
    show_text_field("Open asks", format_economy_quantity(s.open_ask_units));
    next_grid_row();
    show_count_field("Observed delivered", s.completed_shipments);
    show_count_field("Observed lost", s.lost_shipments, s.lost_shipments != 0);
    next_grid_row();
    show_count_field("Profitable opportunities", s.profitable_opportunities);
    show_count_field("Ranked opportunities", sample.coverage.ranked_opportunities_total);
    end_economy_grid();
}

void show_projection_coverage(const net::EconomyDiagnosticsSnapshot& sample)
{
    show_heading_label("Projection Coverage");
    if (!begin_economy_grid("economy_projection_coverage", 4, { 18, 4 }))
        return;
    const net::EconomyProjectionCoverage& c = sample.coverage;
    next_grid_row();
    // The list size is what this sample carries and the second number is the reported total, so 50
    // entries against a total of 200 means 150 nodes are absent from the sample.
    show_text_field("Nodes", format_count_of_total(sample.nodes.size(), c.nodes_total));
    show_text_field("Orders", format_count_of_total(sample.orders.size(), c.open_orders_total));
    next_grid_row();
    show_text_field("Firms", format_count_of_total(sample.firms.size(), c.firms_total));
    show_text_field("Fleets", format_count_of_total(sample.fleets.size(), c.fleets_total));
    next_grid_row();
    show_text_field("Assignments", format_count_of_total(sample.assignments.size(), c.active_assignments_total));
    show_text_field("Shipments", format_count_of_total(sample.shipments.size(), c.active_shipments_total));
    next_grid_row();
    show_text_field("Opportunities", format_count_of_total(sample.opportunities.size(), c.ranked_opportunities_total));
    // The events total saturates at the largest 32-bit count.
    show_text_field("Events", net::economy_events_coverage_text(sample.events.size(), c.events_dropped_before_window));
    end_economy_grid();
}

void show_economy_event_rows(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names)
{
    show_heading_label("Recent Economy Events");
    // Returning here also skips the note on omitted events, which therefore appears only above a
    // non-empty list.
    if (sample.events.empty()) {
        show_weak_label("No events in the current sample window.");
        return;
    }
    if (sample.coverage.events_dropped_before_window != 0)
        show_weak_label(fmt::format("{} older events omitted", sample.coverage.events_dropped_before_window));
    if (!begin_economy_grid("economy_event_feed", 4, { 14, 3 }))
        return;
    show_title_row({ "Tick", "Kind", "Node", "Event" });
    size_t const count = sample.events.size();
    for_each_visible_row(count, [&](size_t i) {
        // With 3 events, rows 0, 1 and 2 read indices 2, 1 and 0, which is newest first only while
        // the sample stores events oldest first. The unsigned subtraction cannot wrap, because the
        // empty list has returned and `i` stays below `count`.
        const net::EconomyEventView& event = sample.events[count - 1 - i]; // newest first
        next_grid_row();
        next_grid_cell();
        show_label(std::to_string(event.tick));
        next_grid_cell();
        show_label(net::economy_label(event.kind));
        next_grid_cell();
        // An event need not belong to a node; the dash fills the cell so the message stays in the
        // fourth column.
        show_label(event.node ? economy_node_label(names, *event.node) : std::string("-"));
        next_grid_cell();
        show_label(event.message.view());
    });
    end_economy_grid();
}

void show_overview_tab(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names)
{
    show_realm_summary(sample);
    ImGui::Dummy({ 0, 10 });
    show_projection_coverage(sample);
    ImGui::Dummy({ 0, 10 });
    show_economy_event_rows(sample, names);
}

} // namespace tervanix::client::economy
