// The Orders tab (the open market orders of the economy's nodes) and the
// Conservation tab (each commodity's units in and out against the units
// found in stock, cargo and wrecks).

#include "client/economy/economy_table_widgets.h"
#include "client/economy/economy_tabs.h"

namespace tervanix::client::economy {

namespace {

// Draws two tabs from a read-only diagnostics sample, using the name index to turn node and
// commodity keys into text. Each tab prints its heading, then either a one-line notice for an
// empty list or a grid inside a horizontal scroll area. The grid functions open the scroll area
// and the table; the row functions add the title row and pass a per-row callback to the clipper,
// so rows out of view are not formatted. Cells fill strictly left to right, so titles, column
// count and cell calls have to agree.
ImVec2 const orders_table_spacing { 14, 3 };

// Advances before drawing, so even an empty text uses up its column and later values stay under
// their titles.
void orders_cell(std::string_view text)
{
    next_grid_cell();
    show_label(text);
}

void show_open_orders_header(const net::EconomyDiagnosticsSnapshot& sample)
{
    // `WrapRow` reads the right edge from the cursor when constructed, so it is created before
    // anything is drawn. The count then follows the heading on the same line, or drops to the next
    // if it would not fit.
    WrapRow row;
    row.heading_label("Open Orders");
    row.weak_label(format_count_of_total(sample.orders.size(), sample.coverage.open_orders_total));
}

void show_order_rows(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names)
{
    show_title_row({ "ID", "Side", "Node", "Commodity", "Original", "Remaining", "Reserved", "Limit", "Age", "Expires" });
    // The title row is already drawn and not counted here, so `i` indexes the sample directly.
    for_each_visible_row(sample.orders.size(), [&](size_t i) {
        const net::EconomyOrderView& order = sample.orders[i];
        next_grid_row();
        orders_cell(std::to_string(order.id.value));
        next_grid_cell();
        if (order.side == net::EconomyOrderSide::Bid)
            show_coloured_label("Bid", economy_colours::good);
        else
            show_coloured_label("Ask", economy_colours::calm);
        orders_cell(economy_node_label(names, order.node));
        orders_cell(economy_commodity_name(names, order.commodity.view()));
        // An absent original quantity still gets a text; skipping the cell would shift the later
        // columns left.
        orders_cell(order.original_units ? format_economy_quantity(*order.original_units) : std::string("n/a"));
        orders_cell(format_economy_quantity(order.remaining_units));
        orders_cell(format_economy_quantity(order.reserved_units));
        orders_cell(format_credits(order.limit_price));
        orders_cell(format_age_ticks(sample.simulation_tick, order.created_tick));
        orders_cell(order.expires_tick ? std::to_string(*order.expires_tick) : std::string("-"));
    });
}

void show_orders_grid(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names)
{
    // The extra row is the title row, and the spacing must be the grid's own because the area's
    // height is computed from it. With 2 orders and a 13-pixel text line, that is 3 * (13 + 3) =
    // 48 pixels, plus the scrollbar and 2.
    begin_horizontal_scroll("economy_orders_table_scroll", sample.orders.size() + 1, orders_table_spacing);
    if (begin_economy_grid("economy_orders_table", 10, orders_table_spacing)) {
        show_order_rows(sample, names);
        end_economy_grid();
    }
    // Runs even when the grid did not open: ImGui needs an EndChild for every BeginChild, while a
    // table is ended only after a successful begin.
    end_horizontal_scroll();
}

void show_drift_cell(const net::EconomyConservationView& ledger)
{
    // Taken before the switch, so the column is used whichever case follows. Only the drifted case
    // prints the amount.
    next_grid_cell();
    switch (net::conservation_drift(ledger)) {
    case net::ConservationDrift::partial: show_coloured_label("partial", economy_colours::attention); break;
    case net::ConservationDrift::ok: show_coloured_label("OK", economy_colours::good); break;
    case net::ConservationDrift::drifted:
        show_coloured_label(format_economy_quantity(ledger.drift_units), economy_colours::alarm);
        break;
    }
}

void show_conservation_rows(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names)
{
    show_title_row({ "Commodity", "Initial", "Extracted", "Produced", "Consumed", "Destroyed", "Node stock", "Cargo",
        "Wrecks", "Expected", "Accounted", "Reservations out/in", "Drift" });
    for_each_visible_row(sample.conservation.size(), [&](size_t i) {
        const net::EconomyConservationView& ledger = sample.conservation[i];
        next_grid_row();
        orders_cell(economy_commodity_name(names, ledger.commodity.view()));
        orders_cell(format_economy_quantity(ledger.initial_units));
        orders_cell(format_economy_quantity(ledger.extracted_units));
        orders_cell(format_economy_quantity(ledger.produced_units));
        orders_cell(format_economy_quantity(ledger.consumed_units));
        orders_cell(format_economy_quantity(ledger.destroyed_units));
        orders_cell(format_economy_quantity(ledger.node_on_hand_units));
        orders_cell(format_economy_quantity(ledger.cargo_units));
        orders_cell(format_economy_quantity(ledger.wreck_units));
        orders_cell(format_economy_quantity(net::conservation_expected_units(ledger)));
        orders_cell(format_economy_quantity(net::conservation_accounted_units(ledger)));
        // Both directions share one cell under one title, so texts of 40 and 15 read "40 / 15".
        orders_cell(format_economy_quantity(ledger.reserved_outbound_units) + " / "
            + format_economy_quantity(ledger.reserved_inbound_units));
        show_drift_cell(ledger);
    });
}

void show_conservation_grid(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names)
{
    begin_horizontal_scroll("economy_conservation_scroll", sample.conservation.size() + 1, orders_table_spacing);
    // The 13 columns are the commodity, ten quantities, the joined reservations and the drift.
    if (begin_economy_grid("economy_conservation", 13, orders_table_spacing)) {
        show_conservation_rows(sample, names);
        end_economy_grid();
    }
    end_horizontal_scroll();
}

} // namespace

void show_orders_tab(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names)
{
    show_open_orders_header(sample);
    if (sample.orders.empty()) {
        show_weak_label("No open orders in the current projection.");
        return;
    }
    show_orders_grid(sample, names);
}

void show_conservation_tab(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names)
{
    show_heading_label("Commodity Conservation Ledger");
    if (sample.conservation.empty()) {
        show_weak_label("No conservation rows in the current sample.");
        return;
    }
    show_conservation_grid(sample, names);
}

} // namespace tervanix::client::economy
