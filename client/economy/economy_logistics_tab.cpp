// The Logistics tab: the trading firms, their fleets, the ranked trade
// opportunities the planner found, the assignments it gave and the physical
// shipments under way, each counted against the server's total.

#include "client/economy/economy_table_widgets.h"
#include "client/economy/economy_tabs.h"

#include <fmt/format.h>

namespace tervanix::client::economy {

namespace {

// Given both to the scroll area and to the grid inside it, so the two work with the same spacing.
ImVec2 const table_spacing { 14, 3 };

// Moves to the next column before drawing, so the order of the calls in a row function decides
// which title each value stands under.
void cell(std::string_view text)
{
    next_grid_cell();
    show_label(text);
}

// The wide parameter lets ids, counts and ranks of smaller unsigned types share one function.
std::string decimal(uint64_t value)
{
    return std::to_string(value);
}

// The overloads pick the statuses to be drawn as alarming; any other status, including one added
// later, is drawn as ordinary until it is listed here.
bool alarming(net::EconomyFleetStatus status)
{
    return status == net::EconomyFleetStatus::Stranded || status == net::EconomyFleetStatus::Destroyed;
}
bool alarming(net::EconomyAssignmentStatus status)
{
    return status == net::EconomyAssignmentStatus::Failed || status == net::EconomyAssignmentStatus::Cancelled;
}
bool alarming(net::EconomyShipmentStatus status)
{
    return status == net::EconomyShipmentStatus::Lost || status == net::EconomyShipmentStatus::Cancelled;
}

// Works for each status type that has both an `economy_label` and an `alarming` overload. The
// enums live in `net`, so argument-dependent lookup does not find `alarming` in this namespace: a
// new overload has to stand above this template.
template<typename Status>
void status_cell(Status status)
{
    next_grid_cell();
    show_status_text(net::economy_label(status), alarming(status));
}

// Takes a signed amount, since a profit can be a loss, and leaves the presentation to the shared
// profit cell.
void profit_cell(int64_t credits)
{
    next_grid_cell();
    show_profit_cell(credits);
}

// `shown` is the number of rows the sample carries and `total` the count from its coverage record;
// the two differ when the sample holds only part of a list.
void show_logistics_section_header(std::string_view title, size_t shown, uint32_t total)
{
    WrapRow row;
    row.heading_label(title);
    row.weak_label(format_count_of_total(shown, total));
}

// The titles, the cells of each row and the column count given to `begin_economy_grid` must agree:
// eight here. A column added in one place has to be added in all three, or the values slide under
// the wrong titles.
void show_firm_rows(const net::EconomyDiagnosticsSnapshot& sample)
{
    show_title_row({ "ID", "Firm", "Credits", "Fleets", "Idle", "Active", "Observed jobs", "Observed profit" });
    // The callback gets an index into the list and draws one complete row. It keeps nothing from
    // one call to the next, so it does not matter which rows are asked for.
    for_each_visible_row(sample.firms.size(), [&](size_t i) {
        const net::EconomyFirmView& firm = sample.firms[i];
        next_grid_row();
        cell(decimal(firm.id.value));
        cell(firm.display.view());
        cell(format_credits(firm.credits));
        cell(decimal(firm.fleets_total));
        cell(decimal(firm.idle_fleets));
        cell(decimal(firm.active_assignments));
        cell(decimal(firm.completed_assignments));
        profit_cell(firm.lifetime_profit);
    });
}

void show_fleet_rows(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names)
{
    show_title_row({ "ID", "Fleet", "Firm", "Status", "Ships", "Cargo", "Zone", "Node", "Assignment", "ETA", "Route" });
    for_each_visible_row(sample.fleets.size(), [&](size_t i) {
        const net::EconomyFleetView& fleet = sample.fleets[i];
        next_grid_row();
        cell(decimal(fleet.id.value));
        cell(fleet.display.view());
        // The firm appears by number, as the name index holds no firm names.
        cell(decimal(fleet.firm.value));
        status_cell(fleet.status);
        // Available ships come first, then all of them: 3 available out of 5 reads "3 / 5".
        cell(fmt::format("{} / {}", fleet.available_ships, fleet.ships));
        cell(fmt::format("{} / {}", format_economy_quantity(fleet.cargo_units),
            format_economy_quantity(fleet.cargo_capacity_units)));
        // Covers a zone id that the sample's catalogue does not name.
        cell(economy_zone_name(names, fleet.current_zone).value_or("unknown"));
        // A dash means the fleet reports no node, or no assignment in the next cell; the optional
        // is tested before it is read.
        cell(fleet.current_node ? economy_node_label(names, *fleet.current_node) : std::string("-"));
        cell(fleet.assignment ? decimal(fleet.assignment->value) : std::string("-"));
        // Measured from the sample's own tick, not from a local clock, so the value stands still
        // until the next sample arrives.
        cell(format_remaining_ticks(sample.simulation_tick, fleet.eta_tick));
        // The fleet's current hop goes along with the route; the opportunity and assignment rows
        // pass 0 instead.
        cell(format_route(names, fleet.route, fleet.current_hop));
    });
}

// Thirteen columns, matching the count passed for this grid in `show_logistics_tab`.
void show_opportunity_rows(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names)
{
    show_title_row({ "Rank", "Firm", "Fleet", "Source", "Destination", "Commodity", "Units", "Purchase", "Travel", "Risk",
        "Revenue", "Profit", "Route" });
    for_each_visible_row(sample.opportunities.size(), [&](size_t i) {
        const net::EconomyOpportunityView& o = sample.opportunities[i];
        next_grid_row();
        // The rank is printed as the sample gives it, and the rows keep the sample's order;
        // nothing is sorted here.
        cell(decimal(o.rank));
        cell(decimal(o.firm.value));
        cell(decimal(o.fleet.value));
        cell(economy_node_label(names, o.source));
        cell(economy_node_label(names, o.destination));
        cell(economy_commodity_name(names, o.commodity.view()));
        cell(format_economy_quantity(o.units));
        cell(format_credits(o.purchase_cost));
        cell(format_credits(o.travel_cost));
        cell(format_credits(o.risk_cost));
        cell(format_credits(o.projected_revenue));
        // The profit is the sample's own figure and is not worked out from the revenue and the
        // three costs beside it.
        profit_cell(o.projected_profit);
        cell(format_route(names, o.route, 0));
    });
}

void show_assignment_rows(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names)
{
    show_title_row({ "ID", "Status", "Firm", "Fleet", "Source", "Destination", "Commodity", "Units", "Revenue", "Cost",
        "Profit", "Route" });
    for_each_visible_row(sample.assignments.size(), [&](size_t i) {
        const net::EconomyAssignmentView& a = sample.assignments[i];
        next_grid_row();
        cell(decimal(a.id.value));
        status_cell(a.status);
        cell(decimal(a.firm.value));
        // An assignment may carry no fleet, unlike an opportunity or a shipment, whose fleet is a
        // plain id.
        cell(a.fleet ? decimal(a.fleet->value) : std::string("-"));
        cell(economy_node_label(names, a.source));
        cell(economy_node_label(names, a.destination));
        cell(economy_commodity_name(names, a.commodity.view()));
        cell(format_economy_quantity(a.units));
        cell(format_credits(a.projected_revenue));
        // One combined cost, where an opportunity lists purchase, travel and risk separately.
        cell(format_credits(a.projected_cost));
        profit_cell(a.projected_profit);
        cell(format_route(names, a.route, 0));
    });
}

void show_shipment_rows(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names)
{
    show_title_row({ "ID", "Status", "Fleet", "Source", "Destination", "Commodity", "Planned", "Loaded", "Delivered",
        "Lost", "ETA", "Route" });
    for_each_visible_row(sample.shipments.size(), [&](size_t i) {
        const net::EconomyShipmentView& s = sample.shipments[i];
        next_grid_row();
        cell(decimal(s.id.value));
        status_cell(s.status);
        cell(decimal(s.fleet.value));
        cell(economy_node_label(names, s.source));
        cell(economy_node_label(names, s.destination));
        cell(economy_commodity_name(names, s.commodity.view()));
        cell(format_economy_quantity(s.planned_units));
        cell(format_economy_quantity(s.loaded_units));
        cell(format_economy_quantity(s.delivered_units));
        // Written out instead of using `cell`, because the look depends on the value: 0 lost units
        // is plain, 1 or more is alarming.
        next_grid_cell();
        show_status_text(format_economy_quantity(s.lost_units), s.lost_units > 0);
        cell(format_remaining_ticks(sample.simulation_tick, s.eta_tick));
        cell(format_route(names, s.route, s.current_hop));
    });
}

// A wide table in its own horizontal scroll area.
template<typename DrawRows>
void show_scrolling_grid(const char* scroll_id, const char* grid_id, int columns, size_t rows, DrawRows&& draw_rows)
{
    // The extra row is the title row: 20 fleets ask for the height of 21 rows.
    begin_horizontal_scroll(scroll_id, rows + 1, table_spacing);
    // A grid that did not begin is neither filled nor ended, but the scroll area is ended in
    // either case because it was begun above.
    if (begin_economy_grid(grid_id, columns, table_spacing)) {
        draw_rows();
        end_economy_grid();
    }
    end_horizontal_scroll();
}

} // namespace

// Each section draws its header first, so the count stays visible even when a notice takes the
// place of an empty table. The sections differ in their list, their coverage total and their
// column count. The row callbacks capture by reference, which is sound because they run before the
// call they are passed to returns.
void show_logistics_tab(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names)
{
    const net::EconomyProjectionCoverage& c = sample.coverage;

    show_logistics_section_header("Firms", sample.firms.size(), c.firms_total);
    // The firms go straight into a grid, without the horizontal scroll area used by the four wider
    // tables.
    if (sample.firms.empty()) {
        show_weak_label("No firms in the current projection.");
    } else if (begin_economy_grid("economy_firms", 8, table_spacing)) {
        show_firm_rows(sample);
        end_economy_grid();
    }
    ImGui::Dummy({ 0, 10 });

    show_logistics_section_header("Fleets", sample.fleets.size(), c.fleets_total);
    // The scroll and grid ids must stay distinct among the sections, and 11 must equal the number
    // of titles in `show_fleet_rows`.
    if (sample.fleets.empty())
        show_weak_label("No fleets in the current projection.");
    else
        show_scrolling_grid("economy_fleets_scroll", "economy_fleets", 11, sample.fleets.size(),
            [&] { show_fleet_rows(sample, names); });
    ImGui::Dummy({ 0, 10 });

    show_logistics_section_header("Ranked Opportunities", sample.opportunities.size(), c.ranked_opportunities_total);
    if (sample.opportunities.empty())
        show_weak_label("No ranked opportunities in the current projection.");
    else
        show_scrolling_grid("economy_opportunities_scroll", "economy_opportunities", 13, sample.opportunities.size(),
            [&] { show_opportunity_rows(sample, names); });
    ImGui::Dummy({ 0, 10 });

    show_logistics_section_header("Assignments", sample.assignments.size(), c.active_assignments_total);
    if (sample.assignments.empty())
        show_weak_label("No active assignments in the current projection.");
    else
        show_scrolling_grid("economy_assignments_scroll", "economy_assignments", 12, sample.assignments.size(),
            [&] { show_assignment_rows(sample, names); });
    ImGui::Dummy({ 0, 10 });

    show_logistics_section_header("Physical Shipments", sample.shipments.size(), c.active_shipments_total);
    // Twelve columns, as in the assignments table, but with titles of their own in
    // `show_shipment_rows`.
    if (sample.shipments.empty())
        show_weak_label("No active shipments in the current projection.");
    else
        show_scrolling_grid("economy_shipments_scroll", "economy_shipments", 12, sample.shipments.size(),
            [&] { show_shipment_rows(sample, names); });
}

} // namespace tervanix::client::economy
