// The universe map's navigation graph: routes with their tie-breaks and the
// pilot's preferred gates, the per-frame refresh and the search filter.
#include "client/hud/maps/navigation_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include <string>
#include <vector>

namespace tervanix::client::hud {
namespace {

// The id also serves as the x coordinate, so systems with different ids never share a position on
// the map.
net::UniverseSystemInfo system(uint32_t id, std::string name, std::string region = "Core")
{
    return { net::ZoneId { id }, std::move(name), std::move(region), { double(id), 0.0 }, net::SecurityLevel::High };
}

// Both directions of one physical link: `there` leaves `a`, `back` leaves `b`.
void link(net::UniverseCatalogInfo& catalog, uint32_t a, uint64_t there, uint32_t b, uint64_t back)
{
    // Each record carries the other's gate as its arrival gate. The build checks this pairing, so
    // dropping one record of the two gets the whole catalogue refused.
    catalog.gates.push_back({ net::ZoneId { a }, net::GateId { there }, net::ZoneId { b }, net::GateId { back } });
    catalog.gates.push_back({ net::ZoneId { b }, net::GateId { back }, net::ZoneId { a }, net::GateId { there } });
}

// 1 - 2 - 4 and 1 - 3 - 4 (two equally short ways), two gates 1 - 2, and 5 alone.
net::UniverseCatalogInfo diamond(uint64_t generation = 3)
{
    net::UniverseCatalogInfo catalog;
    catalog.generation = generation;
    // Listed out of id order, so lookups cannot lean on position. System 2 sits at index 3, and
    // the refresh test erases it by that index.
    catalog.systems = { system(4, "Delta"), system(3, "Gamma"), system(1, "Alpha"), system(2, "Beta"), system(5, "Echo") };
    link(catalog, 1, 120, 2, 210);
    link(catalog, 1, 13, 3, 31);
    link(catalog, 3, 34, 4, 43);
    link(catalog, 2, 24, 4, 42);
    // Kept as the last link: gate 110 is lower than 120 but comes later, which shows that ties go
    // by gate id and not by catalogue order. Tests that call pop_back on the gates remove the
    // record of gate 211 and so leave 110 without its pair.
    link(catalog, 1, 110, 2, 211);
    return catalog;
}

NavigationGraph graph_of(net::UniverseCatalogInfo catalog)
{
    auto built = build_navigation_graph(std::move(catalog));
    // EXPECT does not stop the test. If the catalogue was refused, std::get below throws, and the
    // test fails there instead of going on with no graph.
    EXPECT_TRUE(std::holds_alternative<NavigationGraph>(built));
    return std::get<NavigationGraph>(std::move(built));
}

// The route as "from>departure>to" steps.
std::string route_text(const std::optional<GateRoute>& route)
{
    // No route and an empty route are different results: nullopt reads "none", while a route
    // without hops, from a system to itself, reads "arrived". Every hop adds a trailing space, so
    // the expected strings end in one.
    if (!route)
        return "none";
    std::string text;
    for (const GateHop& hop : *route)
        text += std::to_string(hop.from_zone.value) + ">" + std::to_string(hop.departure_gate.value) + ">"
            + std::to_string(hop.to_zone.value) + " ";
    return text.empty() ? "arrived" : text;
}

TEST(NavigationGraph, OutboundGatesSortedByNextSystemThenGate)
{
    NavigationGraph const graph = graph_of(diamond());
    std::vector<uint64_t> gates;
    for (const GateHop& hop : graph.outbound_of(net::ZoneId { 1 }))
        gates.push_back(hop.departure_gate.value);
    // The next system outranks the gate id: 110 and 120 lead to system 2 and so come before 13,
    // which leads to system 3.
    EXPECT_EQ(gates, (std::vector<uint64_t> { 110, 120, 13 }));
    // System 5 is in the catalogue without gates and 99 is not in it at all; both give an empty
    // list, so callers can loop over the result without a lookup first.
    EXPECT_TRUE(graph.outbound_of(net::ZoneId { 5 }).empty());
    EXPECT_TRUE(graph.outbound_of(net::ZoneId { 99 }).empty());
    EXPECT_EQ(graph.find_system(net::ZoneId { 3 })->name, "Gamma");
}

TEST(NavigationGraph, RefusedCatalogueGivesTheCheckMessage)
{
    net::UniverseCatalogInfo unpaired = diamond();
    // Takes away the 2 to 1 record of gate 211, so gate 110 names an arrival gate that has no
    // record of its own.
    unpaired.gates.pop_back();
    auto built = build_navigation_graph(unpaired);
    ASSERT_TRUE(std::holds_alternative<std::string>(built));
    EXPECT_EQ(std::get<std::string>(built), "unpaired universe gate");
}

TEST(NavigationGraph, RouteSearch)
{
    NavigationGraph const graph = graph_of(diamond());
    struct Case {
        const char* name;
        uint32_t from, to;
        PreferredGates preferred;
        std::string route;
    };
    // From 1 to 4 both ways take two jumps; the one through 2 wins because 2 is lower than 3. A
    // preference is keyed by the pair of systems and changes the gate of a hop, never the systems
    // passed: 120 replaces 110 for 1 to 2, but 13 leads to system 3 and is left out.
    const Case cases[] = {
        { "one jump through the lower departure gate", 1, 2, {}, "1>110>2 " },
        { "equal routes: the first hop to the lower system", 1, 4, {}, "1>110>2 2>24>4 " },
        { "reverse direction", 4, 1, {}, "4>42>2 2>210>1 " },
        { "already there", 3, 3, {}, "arrived" },
        { "unreachable", 1, 5, {}, "none" },
        { "unknown start", 9, 1, {}, "none" },
        { "unknown destination", 1, 9, {}, "none" },
        { "a preferred gate of the same two systems", 1, 4, { { { 1, 2 }, net::GateId { 120 } } }, "1>120>2 2>24>4 " },
        { "a preferred gate leading elsewhere is ignored", 1, 2, { { { 1, 2 }, net::GateId { 13 } } }, "1>110>2 " },
        { "a preferred gate that no longer exists is ignored", 1, 2, { { { 1, 2 }, net::GateId { 777 } } }, "1>110>2 " },
    };
    for (const Case& c : cases) {
        // Preferences are applied to a finished route, so they have no say in which systems the
        // search picks. Without a route there is nothing to apply them to.
        auto route = find_gate_route(graph, net::ZoneId { c.from }, net::ZoneId { c.to });
        if (route)
            apply_preferred_gates(*route, graph, c.preferred);
        EXPECT_EQ(route_text(route), c.route) << c.name;
    }
}

// The route as the plain search gives it: breadth first from the start over
// the sorted outbound lists, the first gate to reach a system its parent.
std::optional<GateRoute> plain_search_route(const NavigationGraph& graph, net::ZoneId from, net::ZoneId to)
{
    // Needed for an unknown system asked for a route to itself: the start is put into `seen`
    // unchecked, so it would otherwise count as arrived.
    if (!graph.find_system(from) || !graph.find_system(to))
        return std::nullopt;
    std::map<uint32_t, GateHop> parent;
    std::vector<net::ZoneId> queue { from };
    std::set<uint32_t> seen { from.value };
    // The queue grows while it is being read. An index stays valid when push_back moves the
    // vector's storage, where an iterator would not.
    for (size_t head = 0; head < queue.size(); ++head)
        for (const GateHop& gate : graph.outbound_of(queue[head]))
            if (seen.insert(gate.to_zone.value).second) {
                parent.emplace(gate.to_zone.value, gate);
                queue.push_back(gate.to_zone);
            }
    if (!seen.contains(to.value))
        return std::nullopt;
    GateRoute route;
    // Walks back from the destination through the gate that first reached each system, so the hops
    // come out last first and are reversed below. The start has no parent entry; the loop ends on
    // reaching it, and at once when both ends are the same.
    for (net::ZoneId at = to; at != from; at = parent.at(at.value).from_zone)
        route.push_back(parent.at(at.value));
    std::ranges::reverse(route);
    return route;
}

// Systems in a row with random extra links, some systems doubly linked and
// some left out of any link, so that routes tie, branch and fail.
net::UniverseCatalogInfo random_catalogue(uint32_t systems, uint32_t extra_links, uint32_t unlinked, uint32_t seed)
{
    // The seed makes a failing case repeatable with the same standard library. The distribution
    // and the shuffle below may give other catalogues with another library.
    std::mt19937 random(seed);
    net::UniverseCatalogInfo catalog;
    catalog.generation = 1;
    std::vector<uint32_t> ids;
    // The ids stay distinct up to 1000 systems, since 7 and 1000 share no factor. They climb by 7
    // and then wrap: i = 142 gives 995 and i = 143 gives 2.
    for (uint32_t i = 1; i <= systems; ++i)
        ids.push_back(i * 7 % 1000 + 1); // ids out of catalogue order
    for (uint32_t id : ids)
        catalog.systems.push_back(system(id, "System " + std::to_string(id)));
    uint64_t gate = 1;
    // Takes positions in `ids`, not ids. Each link uses up two fresh gate numbers, so no gate id
    // occurs on two links.
    auto join = [&](uint32_t a, uint32_t b) {
        link(catalog, ids[a], gate, ids[b], gate + 1);
        gate += 2;
    };
    // The last `unlinked` positions are left out of both loops below and get no gates. At least
    // one system must remain linked, or `linked - 1` wraps round to a huge upper bound.
    uint32_t const linked = systems - unlinked;
    for (uint32_t i = 0; i + 1 < linked; ++i)
        if (random() % 4 != 0) // some row links missing: several parts
            join(i, i + 1);
    std::uniform_int_distribution<uint32_t> pick(0, linked - 1);
    for (uint32_t i = 0; i < extra_links; ++i) {
        uint32_t const a = pick(random), b = pick(random);
        // A draw of the same position twice is skipped, so no gate leads back to its own system
        // and fewer than `extra_links` may be added. A pair drawn again is kept and gives parallel
        // gates.
        if (a != b)
            join(a, b);
    }
    // With the gates in random order, a search that followed catalogue order instead of the sorted
    // lists would show up as a different route.
    std::shuffle(catalog.gates.begin(), catalog.gates.end(), random);
    return catalog;
}

TEST(NavigationGraph, RoutesMatchThePlainSearchOnRandomCatalogues)
{
    struct Case {
        uint32_t systems, extra_links, unlinked, seed;
    };
    const Case cases[] = {
        { 2, 0, 0, 1 },     // one link or none
        { 12, 3, 2, 2 },    // sparse, several parts
        { 40, 40, 3, 3 },   // long ties
        { 60, 200, 0, 4 },  // dense: many parallel gates
        { 300, 150, 10, 5 }, // a longer search from both ends
    };
    for (const Case& c : cases) {
        NavigationGraph const graph = graph_of(random_catalogue(c.systems, c.extra_links, c.unlinked, c.seed));
        size_t found = 0;
        // Every system is a start, while the destinations are sampled to bound the work: with 300
        // systems the step is 1 + 300 / 40 = 8, which gives 38 destinations for each start.
        for (const net::UniverseSystemInfo& from : graph.catalog.systems)
            for (size_t k = 0; k < graph.catalog.systems.size(); k += 1 + graph.catalog.systems.size() / 40) {
                net::ZoneId const to = graph.catalog.systems[k].id;
                auto const route = find_gate_route(graph, from.id, to);
                // The text holds the systems and departure gates, so this compares the tie-breaks
                // too and not just the number of jumps.
                ASSERT_EQ(route_text(route), route_text(plain_search_route(graph, from.id, to)))
                    << "seed " << c.seed << " from " << from.id.value << " to " << to.value;
                // Counts routes with at least one hop. Without this, a catalogue that had no
                // connected pairs would pass by comparing "none" with "none".
                found += route && !route->empty();
            }
        EXPECT_GT(found, 0u) << "seed " << c.seed;
    }
}

TEST(NavigationGraph, GateAlternativesOfAHop)
{
    NavigationGraph const graph = graph_of(diamond());
    // Index 1 is gate 120, as the list is sorted 110, 120, 13. The result includes the hop's own
    // gate and starts with the lower one; 13 is absent because it leads to another system.
    auto const alternatives = collect_route_gate_alternatives(graph, graph.outbound_of(net::ZoneId { 1 })[1]);
    ASSERT_EQ(alternatives.size(), 2u);
    EXPECT_EQ(alternatives[0].departure_gate.value, 110u);
    EXPECT_EQ(alternatives[1].departure_gate.value, 120u);
}

TEST(NavigationGraph, FilterMatches)
{
    net::UniverseSystemInfo const kharon = system(42, "Kharon Drift", "Outer Rim");
    net::UniverseSystemInfo const long_id = system(142, "Vesta 42", "Core");
    net::UniverseSystemInfo const other = system(420, "Vesta", "Core");
    // An empty optional means no region filter, which differs from a region that must match.
    std::optional<std::string> const all;
    struct Case {
        const char* name;
        const net::UniverseSystemInfo& system;
        std::string search;
        std::optional<std::string> region;
        bool matches;
    };
    // An id has to match whole while a name may match in part: "42" finds system 42 by its id and
    // 142 through the name "Vesta 42", but not 420. Region and search must both hold, and the
    // region is compared with its case.
    const Case cases[] = {
        { "empty query", kharon, "", all, true },
        { "name part, any case, trimmed", kharon, "  DRIFT ", all, true },
        { "id whole", kharon, "42", all, true },
        { "digits in the name", long_id, "42", all, true },
        { "longer id without the digits in its name", other, "42", all, false },
        { "no match", kharon, "vesta", all, false },
        { "region equal", kharon, "", std::string("Outer Rim"), true },
        { "region differs in case", kharon, "", std::string("outer rim"), false },
        { "region differs though the name matches", long_id, "vesta", std::string("Outer Rim"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(system_matches_filter(c.system, filter_query(c.search), c.region), c.matches) << c.name;
    // Lower-casing and trimming go beyond ASCII: the capital E with acute becomes its small form,
    // and the em space at the end is removed.
    EXPECT_EQ(filter_query(" \u00C9TOILE\u2003"), "\u00E9toile");
}

TEST(NavigationGraph, RefreshRebuildsOnANewGenerationAndSearchesOnChange)
{
    UniverseMapState state;
    net::UniverseCatalogInfo const first = diamond(3);
    refresh_navigation_graph(state, first, net::ZoneId { 1 });
    ASSERT_TRUE(state.graph);
    EXPECT_TRUE(state.fit_pending);
    EXPECT_EQ(state.inspected_system, net::ZoneId { 1 });
    EXPECT_FALSE(state.route) << "no destination";

    // Cleared by hand, so that the check further down can tell whether a later refresh has set it
    // again.
    state.fit_pending = false;
    state.destination = net::ZoneId { 4 };
    refresh_navigation_graph(state, first, net::ZoneId { 1 });
    EXPECT_EQ(route_text(state.route), "1>110>2 2>24>4 ");

    // Neither the destination nor the current system changes here, so the new route shows that a
    // changed preference is enough to have it worked out again.
    prefer_gate(state, net::ZoneId { 1 }, net::ZoneId { 2 }, net::GateId { 120 });
    refresh_navigation_graph(state, first, net::ZoneId { 1 });
    EXPECT_EQ(route_text(state.route), "1>120>2 2>24>4 ");

    // Jumping on: the route follows from the new system.
    refresh_navigation_graph(state, first, net::ZoneId { 2 });
    EXPECT_EQ(route_text(state.route), "2>24>4 ");
    EXPECT_FALSE(state.fit_pending) << "the same generation is not rebuilt";

    // The destination is now the current system, which gives a route without hops, not a missing
    // one.
    state.destination = net::ZoneId { 2 };
    refresh_navigation_graph(state, first, net::ZoneId { 2 });
    EXPECT_EQ(route_text(state.route), "arrived");

    // A new generation without system 2: the destination goes, preferences too.
    net::UniverseCatalogInfo second = diamond(4);
    // Index 3 is system 2 in the order that diamond() lists them.
    second.systems.erase(second.systems.begin() + 3);
    // Matching either end removes both records of each link, so the gates that are left (1 - 3 -
    // 4) are still paired and the catalogue is accepted.
    std::erase_if(second.gates, [](const GateHop& g) { return g.from_zone.value == 2 || g.to_zone.value == 2; });
    // System 4 is still in the new catalogue, yet the inspector returns to the current system
    // below: a rebuild resets it even when the inspected system survives.
    state.inspected_system = net::ZoneId { 4 };
    refresh_navigation_graph(state, second, net::ZoneId { 1 });
    ASSERT_TRUE(state.graph);
    EXPECT_EQ(state.graph->generation(), 4u);
    EXPECT_TRUE(state.fit_pending);
    EXPECT_FALSE(state.destination);
    EXPECT_FALSE(state.route);
    EXPECT_TRUE(state.preferred_gates.empty());
    EXPECT_EQ(state.inspected_system, net::ZoneId { 1 });
}

TEST(NavigationGraph, RejectedCatalogueIsRememberedByItsGeneration)
{
    UniverseMapState state;
    state.destination = net::ZoneId { 4 };
    refresh_navigation_graph(state, diamond(3), net::ZoneId { 1 });
    ASSERT_TRUE(state.graph);

    net::UniverseCatalogInfo broken = diamond(5);
    broken.gates.pop_back();
    refresh_navigation_graph(state, broken, net::ZoneId { 1 });
    // The graph of generation 3 is not kept as a fallback, and the destination goes with it
    // although system 4 is still listed.
    EXPECT_FALSE(state.graph);
    EXPECT_FALSE(state.destination);
    EXPECT_EQ(state.rejected_generation, 5u);

    // The next frames do not check it again: the inspector stays where the pilot put it.
    state.fit_pending = false;
    state.inspected_system = net::ZoneId { 3 };
    refresh_navigation_graph(state, broken, net::ZoneId { 1 });
    EXPECT_FALSE(state.fit_pending);
    EXPECT_EQ(state.inspected_system, net::ZoneId { 3 });

    // The rejection holds for generation 5 alone; a different generation is checked afresh, and
    // once accepted it clears the mark and asks for a new fit.
    refresh_navigation_graph(state, diamond(6), net::ZoneId { 1 });
    ASSERT_TRUE(state.graph);
    EXPECT_FALSE(state.rejected_generation);
    EXPECT_TRUE(state.fit_pending);
}

} // namespace
} // namespace tervanix::client::hud
