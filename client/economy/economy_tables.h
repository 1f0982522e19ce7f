#pragma once
// How the Universe Economy window writes the values of one economy sample:
// quantities, counts against totals, credits, tick spans, routes, facility
// flows, and names looked up through the sample's own catalogue lists (by
// the name index, first row of an id wins). Pure functions; the drawing
// helpers that use them are in economy_table_widgets.h.
//
//     format_economy_quantity(25000)             // "25.0k"
//     format_count_of_total(5, 9)                // "5 of 9"
//     format_route(names, fleet.route, fleet.current_hop) // "Vesta -> [Kharon] -> zone #9"

#include "client/economy/economy_debug_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tervanix::client::economy {

// The colours every economy table shares, opaque (r, g, b).
struct EconomyColour {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const EconomyColour&) const = default;
};
namespace economy_colours {
inline constexpr EconomyColour attention { 255, 255, 0 }; // waiting, bounded, stalled, missing, partial
inline constexpr EconomyColour alarm { 255, 128, 128 };   // failed or lost, negative profit, drift
inline constexpr EconomyColour good { 144, 238, 144 };    // bid side, profit, balanced ledger
inline constexpr EconomyColour calm { 173, 216, 230 };    // ask side, queued batches
} // namespace economy_colours

// A quantity of goods by its magnitude: "3.40m", "25.0k", "512", "12.3",
// "0.00"; the sign is kept. A value that is not a number reads "NaN"; an
// infinity falls in the millions ("infm", "-infm").
std::string format_economy_quantity(double units);
// "5" when the rows shown are all there are, else "5 of 9".
std::string format_count_of_total(size_t shown, uint32_t total);
// "-250 cr": plain decimal, no grouping.
std::string format_credits(int64_t credits);
// "12t".
std::string format_ticks(uint64_t ticks);
// Ticks from `simulation_tick` to `eta_tick`, never below 0; "-" without one.
std::string format_remaining_ticks(uint64_t simulation_tick, std::optional<uint64_t> eta_tick);
// Ticks since `created_tick`, never below 0.
std::string format_age_ticks(uint64_t simulation_tick, uint64_t created_tick);

// The name of a commodity, or its id when the sample does not list it.
std::string_view economy_commodity_name(const EconomyNameIndex& names, std::string_view commodity);
// The name of a zone, or none when the sample does not list it.
std::optional<std::string_view> economy_zone_name(const EconomyNameIndex& names, net::ZoneId zone);
// The name of a node, or "node #{}" when the sample does not list it.
std::string economy_node_label(const EconomyNameIndex& names, net::EconomyNodeId node);
// The first node of the sample with this id, or null.
const net::EconomyNodeView* find_indexed_node(const EconomyNameIndex& names,
    const net::EconomyDiagnosticsSnapshot& sample, net::EconomyNodeId node);

// "2.00 Iron Ore + 1.00 Water Ice"; "-" when empty.
std::string format_flow_list(const EconomyNameIndex& names, const net::EconomyFlowList& flows);
// Zone names joined by " -> ", the hop at `current_hop` in brackets, a zone
// the sample does not list as "zone #{}"; "-" when empty.
std::string format_route(const EconomyNameIndex& names, const net::EconomyRoute& route, uint8_t current_hop);

// "storage 12.0k / 40.0k (30%)".
std::string format_node_storage(const net::EconomyNodeView& node);
// "balanced", or "Bid 500 @ 15 cr" (the price "-" when none is set).
std::string format_planner_intent(const net::EconomyInventoryView& inventory);

} // namespace tervanix::client::economy
