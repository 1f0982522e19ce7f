#pragma once
// What the universe map knows and computes: the navigation graph built from
// one checked universe catalogue, the shortest gate route between two systems
// with the pilot's preferred gates, the search and region filter, and the
// per-frame refresh that rebuilds the graph on a new catalogue generation and
// searches again only when the route's inputs changed.
//
//     refresh_navigation_graph(state, *catalog, zone.id);   // first thing each map frame
//     if (state.route) draw_route(*state.route);
//
// Pure functions of plain state: no UI toolkit here, so the benchmark and the
// tests use them directly.

#include "net/universe_records.h"
#include "net/zone_records.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace tervanix::client::hud {

using GateHop = net::UniverseGateConnectionInfo;
using GateRoute = std::vector<GateHop>; // from the current system to the destination; empty: arrived

struct NavigationGraph {
    net::UniverseCatalogInfo catalog;                 // a private copy, catalogue order kept
    std::unordered_map<uint32_t, size_t> system_index; // ZoneId to its place in catalog.systems
    // The gates grouped by the place of their from_zone, each group ascending
    // by (to_zone, departure_gate, arrival_gate): the gates leaving system i
    // are outbound[first_outbound[i] .. first_outbound[i + 1]). The route
    // search walks these flat arrays rather than maps, so a thousand searches
    // over the largest catalogue stay well under a frame.
    std::vector<GateHop> outbound;
    std::vector<uint32_t> first_outbound;  // one more than there are systems
    std::vector<uint32_t> outbound_target; // the place of each outbound gate's to_zone

    uint64_t generation() const { return catalog.generation; }
    const net::UniverseSystemInfo* find_system(net::ZoneId id) const;
    std::optional<size_t> place_of(net::ZoneId id) const;
    // The gates leaving the system, in their sorted order; empty for an unknown system.
    std::span<const GateHop> outbound_of(net::ZoneId id) const;
};

// Checks the catalogue and indexes it; the check's message when it is refused.
std::variant<NavigationGraph, std::string> build_navigation_graph(net::UniverseCatalogInfo catalog);

// The route with the fewest jumps, breadth first over the sorted outbound
// lists: among equally short routes the lower next system wins, then the
// lower departure gate, then the lower arrival gate. None when either system
// is unknown or `to` cannot be reached; empty when from == to.
std::optional<GateRoute> find_gate_route(const NavigationGraph& graph, net::ZoneId from, net::ZoneId to);

// The departure gate the pilot chose for a hop between two systems.
using PreferredGates = std::map<std::pair<uint32_t, uint32_t>, net::GateId>;

// Replaces each hop for which a preference names an outbound gate of the same
// two systems; a preference that matches no gate is ignored.
void apply_preferred_gates(GateRoute& route, const NavigationGraph& graph, const PreferredGates& preferred);

// The outbound gates of the hop's system that lead to the hop's next system,
// in their sorted order.
std::vector<GateHop> collect_route_gate_alternatives(const NavigationGraph& graph, const GateHop& hop);

// The inputs of the last route search.
enum class RouteSearch : uint8_t {
    WithoutDestination = 0,
    ForDestination = 1,
    Stale = 2, // search again on the next refresh
};
struct RouteKey {
    uint64_t generation = 0;
    net::ZoneId current;
    RouteSearch state = RouteSearch::Stale;
    net::ZoneId destination;
};

// The universe map's state, kept by the navigation window across frames.
struct UniverseMapState {
    std::optional<net::UniverseGateConnectionInfo> selected_link;
    std::string search_text;
    std::optional<NavigationGraph> graph;
    std::optional<std::string> region_filter; // none: all regions
    std::optional<GateRoute> route;           // none: no destination, no graph or no connection
    std::optional<net::ZoneId> inspected_system;
    std::optional<net::ZoneId> destination;
    RouteKey route_key;
    PreferredGates preferred_gates;
    double view_center_x = 0; // map units
    double view_center_y = 0;
    double view_scale = 1; // points per map unit
    bool fonts_ready = false;
    bool fit_pending = false;
    // A catalogue that failed its check is not copied and checked again every
    // frame: its generation is remembered until another one arrives.
    std::optional<uint64_t> rejected_generation;
    // A lookup of a catalogue id that the index lacks is reported once.
    bool missing_id_reported = false;
};

// Rebuilds the graph when the catalogue's generation is new (refit, stale
// route, preferences forgotten, inspector on the current system, a
// destination that no longer exists cleared) and searches the route again
// when its key changed.
void refresh_navigation_graph(UniverseMapState& state, const net::UniverseCatalogInfo& catalog, net::ZoneId current);

// The pilot's choice of gate between two systems; the route follows on the
// next refresh.
void prefer_gate(UniverseMapState& state, net::ZoneId from, net::ZoneId to, net::GateId gate);

// The search text without surrounding white space, lower-cased.
std::string filter_query(std::string_view search_text);
// The region must equal the filter byte for byte; then an empty query, a
// name holding the query (ignoring case) or the id written in decimal match.
bool system_matches_filter(
    const net::UniverseSystemInfo& system, std::string_view query, const std::optional<std::string>& region_filter);
// The matching systems, in catalogue order.
std::vector<const net::UniverseSystemInfo*> collect_filter_matches(
    const NavigationGraph& graph, std::string_view query, const std::optional<std::string>& region_filter);

// Reports, once per map state, a catalogue id the graph's index lacks.
void report_missing_system(UniverseMapState& state, net::ZoneId id, std::string_view what);

// What one map frame asks of the play session.
namespace universe_map_action {
struct None {
    bool operator==(const None&) const = default;
};
struct WarpTo {
    net::PoiTarget target; // the next gate's point of interest
    bool operator==(const WarpTo&) const = default;
};
struct Jump {
    bool operator==(const Jump&) const = default;
};
} // namespace universe_map_action
using UniverseMapAction = std::variant<universe_map_action::None, universe_map_action::WarpTo, universe_map_action::Jump>;

} // namespace tervanix::client::hud
