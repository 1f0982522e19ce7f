#pragma once
// The bodies of the Universe Economy window's five tabs, each drawn from the
// held sample with the name index of that sample. The Nodes tab also keeps
// the filter and the selection of the window's state.

#include "client/economy/economy_debug_state.h"

#include <vector>

namespace tervanix::client::economy {

// Overview: realm summary, projection coverage, recent events.
void show_realm_summary(const net::EconomyDiagnosticsSnapshot& sample);
void show_projection_coverage(const net::EconomyDiagnosticsSnapshot& sample);
void show_economy_event_rows(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names);
void show_overview_tab(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names);

// Nodes: the filter row, the matching list and the selected node.
// The filter as matched: trimmed of Unicode white space, ASCII lower-cased.
std::string node_filter_query(std::string_view filter);
// Whether the node in row `row` of the sample matches `query` (by name, by
// a part of its decimal id, or by its zone's name).
bool node_matches_filter(std::string_view query, const net::EconomyDiagnosticsSnapshot& sample,
    const EconomyNameIndex& names, size_t row);
// The rows of the matching nodes, in list order.
std::vector<size_t> collect_matching_nodes(std::string_view query, const net::EconomyDiagnosticsSnapshot& sample,
    const EconomyNameIndex& names);
// Keeps the selection when it still matches, else selects the first match
// (or nothing).
void fix_node_selection(EconomyDebugState& state, const net::EconomyDiagnosticsSnapshot& sample,
    const std::vector<size_t>& matching);
void show_nodes_tab(const net::EconomyDiagnosticsSnapshot& sample, EconomyDebugState& state);

// Orders and Conservation.
void show_orders_tab(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names);
void show_conservation_tab(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names);

// Logistics: firms, fleets, opportunities, assignments, shipments.
void show_logistics_tab(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names);

} // namespace tervanix::client::economy
