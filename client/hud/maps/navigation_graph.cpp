#include "client/hud/maps/navigation_graph.h"

#include "client/hud/maps/map_text.h"
#include "common/logging.h"
#include "common/utf8.h"
#include "net/value_checks.h"

#include <algorithm>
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

std::optional<GateRoute> find_gate_route(const NavigationGraph& graph, net::ZoneId from, net::ZoneId to)
{
    auto const start = graph.place_of(from);
    auto const goal = graph.place_of(to);
    if (!start || !goal)
        return std::nullopt;
    // The outbound gate that first reached each system: -1 unreached, -2 the start.
    constexpr int32_t unreached = -1, origin = -2;
    std::vector<int32_t> parent(graph.catalog.systems.size(), unreached);
    std::vector<uint32_t> queue;
    queue.reserve(graph.catalog.systems.size());
    parent[*start] = origin;
    queue.push_back(uint32_t(*start));
    // The first hop to reach a system stays its parent, so the route to the
    // goal is settled the moment the goal is reached: stopping there gives the
    // same route as taking the goal from the queue, without walking the rest
    // of its level.
    auto const route_to_goal = [&] {
        GateRoute route;
        for (int32_t gate = parent[*goal]; gate != origin;
             gate = parent[graph.system_index.at(graph.outbound[size_t(gate)].from_zone.value)])
            route.push_back(graph.outbound[size_t(gate)]);
        std::ranges::reverse(route);
        return route;
    };
    if (*start == *goal)
        return GateRoute {};
    for (size_t head = 0; head < queue.size(); ++head) {
        uint32_t const here = queue[head];
        for (uint32_t g = graph.first_outbound[here]; g < graph.first_outbound[here + 1]; ++g) {
            uint32_t const next = graph.outbound_target[g];
            if (parent[next] != unreached)
                continue;
            parent[next] = int32_t(g);
            if (next == *goal)
                return route_to_goal();
            queue.push_back(next);
        }
    }
    return std::nullopt;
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
