#include "client/hud/maps/navigation_graph.h"

#include "client/hud/maps/map_text.h"
#include "common/logging.h"
#include "common/utf8.h"
#include "net/value_checks.h"

#include <algorithm>
#include <climits>
#include <tuple>

namespace tervanix::client::hud {

const net::UniverseSystemInfo* NavigationGraph::find_system(net::ZoneId id) const
{
    auto const found = system_index.find(id.value);
    return found == system_index.end() ? nullptr : &catalog.systems[found->second];
}

std::optional<size_t> NavigationGraph::place_of(net::ZoneId id) const
{
    auto const found = system_index.find(id.value);
    if (found == system_index.end())
        return std::nullopt;
    return found->second;
}

std::span<const GateHop> NavigationGraph::outbound_of(net::ZoneId id) const
{
    auto const place = place_of(id);
    if (!place)
        return {};
    return std::span(outbound).subspan(first_outbound[*place], first_outbound[*place + 1] - first_outbound[*place]);
}

std::variant<NavigationGraph, std::string> build_navigation_graph(net::UniverseCatalogInfo catalog)
{
    if (auto checked = net::validate_universe_catalog(catalog); !checked)
        return std::string(checked.error());
    NavigationGraph graph;
    graph.catalog = std::move(catalog);
    size_t const systems = graph.catalog.systems.size();
    graph.system_index.reserve(systems);
    for (size_t i = 0; i < systems; ++i)
        graph.system_index.emplace(graph.catalog.systems[i].id.value, i);

    // The checked catalogue names only known systems, so every place is found.
    std::vector<uint32_t> from_place;
    from_place.reserve(graph.catalog.gates.size());
    graph.first_outbound.assign(systems + 1, 0);
    for (const GateHop& gate : graph.catalog.gates) {
        from_place.push_back(uint32_t(graph.system_index.at(gate.from_zone.value)));
        ++graph.first_outbound[from_place.back() + 1];
    }
    for (size_t i = 0; i < systems; ++i)
        graph.first_outbound[i + 1] += graph.first_outbound[i];
    // Grouped in catalogue order, then each group sorted.
    graph.outbound.resize(graph.catalog.gates.size());
    std::vector<uint32_t> fill(graph.first_outbound.begin(), graph.first_outbound.end() - 1);
    for (size_t g = 0; g < graph.catalog.gates.size(); ++g)
        graph.outbound[fill[from_place[g]]++] = graph.catalog.gates[g];
    auto const order = [](const GateHop& gate) {
        return std::tuple(gate.to_zone.value, gate.departure_gate.value, gate.arrival_gate.value);
    };
    for (size_t i = 0; i < systems; ++i)
        std::stable_sort(graph.outbound.begin() + graph.first_outbound[i], graph.outbound.begin() + graph.first_outbound[i + 1],
            [&](const GateHop& a, const GateHop& b) { return order(a) < order(b); });
    graph.outbound_target.reserve(graph.outbound.size());
    for (const GateHop& gate : graph.outbound)
        graph.outbound_target.push_back(uint32_t(graph.system_index.at(gate.to_zone.value)));
    return graph;
}

namespace {

constexpr int32_t unseen = -1;

// A breadth-first search that keeps each system's distance in jumps from
// where it started and the systems in the order it reached them, one level
// after another.
struct SearchSide {
    std::vector<int32_t> jumps;
    std::vector<uint32_t> order;
    std::vector<size_t> level_start { 0 }; // where each level begins in `order`
    SearchSide(size_t systems, uint32_t origin)
        : jumps(systems, unseen)
    {
        order.reserve(systems);
        jumps[origin] = 0;
        order.push_back(origin);
    }
    size_t frontier() const { return order.size() - level_start.back(); }
    int32_t depth() const { return int32_t(level_start.size()) - 1; }

    // Reaches the next level; the shortest length of a route through a system
    // the other side has reached too, if this level met it.
    std::optional<int32_t> grow(const NavigationGraph& graph, const SearchSide& other)
    {
        size_t const end = order.size();
        int32_t const next_jumps = depth() + 1;
        std::optional<int32_t> met;
        for (size_t i = level_start.back(); i < end; ++i) {
            uint32_t const here = order[i];
            for (uint32_t g = graph.first_outbound[here]; g < graph.first_outbound[here + 1]; ++g) {
                uint32_t const next = graph.outbound_target[g];
                if (jumps[next] != unseen)
                    continue;
                jumps[next] = next_jumps;
                order.push_back(next);
                if (other.jumps[next] != unseen)
                    met = std::min(met.value_or(INT32_MAX), next_jumps + other.jumps[next]);
            }
        }
        level_start.push_back(end);
        return met;
    }
};

} // namespace

std::optional<GateRoute> find_gate_route(const NavigationGraph& graph, net::ZoneId from, net::ZoneId to)
{
    auto const start = graph.place_of(from);
    auto const goal = graph.place_of(to);
    if (!start || !goal)
        return std::nullopt;
    if (*start == *goal)
        return GateRoute {};
    // The route wanted is the one a plain breadth-first search from the start
    // over the sorted outbound lists settles on: among the shortest routes,
    // the one whose gates come first in those lists, hop by hop. A search
    // from both ends finds the length while reaching far fewer systems; a
    // checked catalogue pairs every gate with one back, so the systems one
    // jump before a system are those one jump after it and the goal's side
    // walks the same lists.
    size_t const systems = graph.catalog.systems.size();
    SearchSide ahead(systems, uint32_t(*start)), behind(systems, uint32_t(*goal));
    std::optional<int32_t> met;
    while (!met) {
        bool const grow_ahead = ahead.frontier() <= behind.frontier();
        SearchSide& side = grow_ahead ? ahead : behind;
        if (side.frontier() == 0)
            return std::nullopt; // all this side reaches is seen, and the other end is not in it
        met = side.grow(graph, grow_ahead ? behind : ahead);
    }
    int32_t const length = *met;

    // Whether a system `jumps` hops along a shortest route is `length - jumps`
    // hops from the goal. The goal's side knows that distance up to its depth;
    // nearer the start, a system of the start's side qualifies when one of its
    // gates leads to a system that qualifies one hop further on.
    int32_t const known_behind = behind.depth();
    std::vector<uint8_t> leads_on(systems, 0);
    auto const qualifies = [&](uint32_t place, int32_t jumps) {
        if (length - jumps <= known_behind)
            return behind.jumps[place] == length - jumps;
        return ahead.jumps[place] == jumps && leads_on[place] != 0;
    };
    for (int32_t level = length - known_behind - 1; level >= 1; --level)
        for (size_t i = ahead.level_start[size_t(level)]; i < ahead.level_start[size_t(level) + 1]; ++i) {
            uint32_t const here = ahead.order[i];
            for (uint32_t g = graph.first_outbound[here]; g < graph.first_outbound[here + 1] && !leads_on[here]; ++g)
                leads_on[here] = qualifies(graph.outbound_target[g], level + 1);
        }

    // From the start, the first gate in each sorted list that stays on a
    // shortest route.
    GateRoute route;
    route.reserve(size_t(length));
    uint32_t here = uint32_t(*start);
    for (int32_t jumps = 1; jumps <= length; ++jumps) {
        uint32_t g = graph.first_outbound[here];
        while (g < graph.first_outbound[here + 1] && !qualifies(graph.outbound_target[g], jumps))
            ++g;
        if (g == graph.first_outbound[here + 1])
            return std::nullopt; // not reached: the search proved a route of this length
        route.push_back(graph.outbound[g]);
        here = graph.outbound_target[g];
    }
    return route;
}

void apply_preferred_gates(GateRoute& route, const NavigationGraph& graph, const PreferredGates& preferred)
{
    for (GateHop& hop : route) {
        auto const choice = preferred.find({ hop.from_zone.value, hop.to_zone.value });
        if (choice == preferred.end())
            continue;
        for (const GateHop& gate : graph.outbound_of(hop.from_zone))
            if (gate.departure_gate == choice->second && gate.to_zone == hop.to_zone) {
                hop = gate;
                break;
            }
    }
}

std::vector<GateHop> collect_route_gate_alternatives(const NavigationGraph& graph, const GateHop& hop)
{
    std::vector<GateHop> alternatives;
    for (const GateHop& gate : graph.outbound_of(hop.from_zone))
        if (gate.to_zone == hop.to_zone)
            alternatives.push_back(gate);
    return alternatives;
}

namespace {

void rebuild_graph(UniverseMapState& state, const net::UniverseCatalogInfo& catalog, net::ZoneId current)
{
    auto built = build_navigation_graph(catalog);
    if (auto* graph = std::get_if<NavigationGraph>(&built)) {
        state.graph = std::move(*graph);
        state.rejected_generation.reset();
    } else {
        // The message is not shown: the map says the catalogue is unavailable.
        state.graph.reset();
        state.rejected_generation = catalog.generation;
    }
    state.fit_pending = true;
    state.route_key.state = RouteSearch::Stale;
    state.preferred_gates.clear();
    state.inspected_system = current;
    state.missing_id_reported = false;
    if (state.destination && (!state.graph || !state.graph->system_index.contains(state.destination->value)))
        state.destination.reset();
}

bool route_key_changed(const UniverseMapState& state, uint64_t generation, net::ZoneId current)
{
    RouteKey const& key = state.route_key;
    return key.state == RouteSearch::Stale || key.generation != generation || key.current != current
        || (key.state == RouteSearch::ForDestination && (!state.destination || *state.destination != key.destination))
        || (key.state == RouteSearch::WithoutDestination && state.destination);
}

} // namespace

void refresh_navigation_graph(UniverseMapState& state, const net::UniverseCatalogInfo& catalog, net::ZoneId current)
{
    bool const known_rejected = !state.graph && state.rejected_generation == catalog.generation;
    if (!known_rejected && (!state.graph || state.graph->generation() != catalog.generation))
        rebuild_graph(state, catalog, current);
    if (!route_key_changed(state, catalog.generation, current))
        return;
    state.route.reset();
    if (state.destination && state.graph) {
        state.route = find_gate_route(*state.graph, current, *state.destination);
        if (state.route)
            apply_preferred_gates(*state.route, *state.graph, state.preferred_gates);
    }
    state.route_key = RouteKey {
        .generation = catalog.generation,
        .current = current,
        .state = state.destination ? RouteSearch::ForDestination : RouteSearch::WithoutDestination,
        .destination = state.destination.value_or(net::ZoneId {}),
    };
}

void prefer_gate(UniverseMapState& state, net::ZoneId from, net::ZoneId to, net::GateId gate)
{
    state.preferred_gates[{ from.value, to.value }] = gate;
    state.route_key.state = RouteSearch::Stale;
}

std::string filter_query(std::string_view search_text)
{
    return map_lower(is_valid_utf8(search_text) ? trim_unicode_whitespace(search_text) : search_text);
}

bool system_matches_filter(
    const net::UniverseSystemInfo& system, std::string_view query, const std::optional<std::string>& region_filter)
{
    if (region_filter && system.region != *region_filter)
        return false;
    if (query.empty())
        return true;
    if (map_lower(system.name).find(query) != std::string::npos)
        return true;
    return query == std::to_string(system.id.value);
}

std::vector<const net::UniverseSystemInfo*> collect_filter_matches(
    const NavigationGraph& graph, std::string_view query, const std::optional<std::string>& region_filter)
{
    std::vector<const net::UniverseSystemInfo*> matches;
    for (const net::UniverseSystemInfo& system : graph.catalog.systems)
        if (system_matches_filter(system, query, region_filter))
            matches.push_back(&system);
    return matches;
}

void report_missing_system(UniverseMapState& state, net::ZoneId id, std::string_view what)
{
    if (state.missing_id_reported)
        return;
    state.missing_id_reported = true;
    log::logger("client::maps").warn("universe map: {} names system {} that the catalogue index lacks; skipped", what,
        id.value);
}

} // namespace tervanix::client::hud
