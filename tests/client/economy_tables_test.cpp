// How the economy window writes a sample's values: quantities by magnitude,
// counts against totals, tick spans, routes and facility flows with the
// sample's names (first row of an id wins, missing ones fall back), the
// planner intent, storage fill, the request cadence on an injected clock and
// the window's size on small screens.

#include "client/economy/economy_debug_ui.h"
#include "client/economy/economy_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tervanix::client::economy {
namespace {

using namespace std::chrono_literals;

// Dereferences the result of from() unchecked, so a caller must pass a literal that the text type
// accepts.
template<typename Text>
Text text(std::string_view value)
{
    return *Text::from(value);
}

// The zones need not be listed in a sample; an unlisted one is how the tests reach the "zone #9"
// fallback.
net::EconomyRoute route(std::initializer_list<uint32_t> zones)
{
    net::EconomyRoute out;
    for (uint32_t zone : zones)
        out.rows.push_back(net::ZoneId { zone });
    return out;
}

// Two zones, two commodities and two nodes, each id listed twice with a
// different name: the first row's name is the one shown.
net::EconomyDiagnosticsSnapshot named_sample()
{
    net::EconomyDiagnosticsSnapshot s;
    s.sequence = 4;
    s.zones.rows = { { net::ZoneId { 1 }, text<net::EconomyNameText>("Vesta Reach") },
        { net::ZoneId { 2 }, text<net::EconomyNameText>("Kharon Drift") },
        { net::ZoneId { 1 }, text<net::EconomyNameText>("Second Vesta") } };
    s.commodities.rows = { { text<net::EconomyKeyText>("iron_ore"), text<net::EconomyNameText>("Iron Ore") },
        { text<net::EconomyKeyText>("water_ice"), text<net::EconomyNameText>("Water Ice") },
        { text<net::EconomyKeyText>("iron_ore"), text<net::EconomyNameText>("Second Iron") } };
    net::EconomyNodeView hub;
    hub.id = net::EconomyNodeId { 1001 };
    hub.display = text<net::EconomyNameText>("Vesta Exchange");
    // Copies the hub with its id 1001 and changes the name alone, so a lookup that lets a later
    // row win would answer "Second Exchange".
    net::EconomyNodeView twin = hub;
    twin.display = text<net::EconomyNameText>("Second Exchange");
    s.nodes.rows = { hub, twin };
    return s;
}

TEST(EconomyFormats, QuantitiesByMagnitude)
{
    struct Case {
        double units;
        std::string_view text;
    };
    // The size without its sign picks the band: two decimals for small values such as 9.999, one
    // below 100, none below 10'000, then thousands with one decimal and, from a million, millions
    // with two. The limits 100, 10'000 and 1'000'000 belong to the higher band. Because rounding
    // comes later, 999'999 stays in thousands and reads "1000.0k".
    Case const cases[] = {
        { 0, "0.00" },
        { 12.34, "12.3" },
        { 512, "512" },
        { 25'000, "25.0k" },
        { 3'400'000, "3.40m" },
        { -15'000, "-15.0k" },
        { 9.999, "10.00" },     // the band is chosen before rounding
        { 99.99, "100.0" },
        { 999'999, "1000.0k" },
        { 100, "100" },
        { 10'000, "10.0k" },
        { 1'000'000, "1.00m" },
        { -0.5, "-0.50" },
        // Not a number fails every band and takes the last, whatever its
        // sign bit; the infinities are beyond a million.
        { std::numeric_limits<double>::quiet_NaN(), "NaN" },
        { -std::numeric_limits<double>::quiet_NaN(), "NaN" },
        { std::numeric_limits<double>::infinity(), "infm" },
        { -std::numeric_limits<double>::infinity(), "-infm" },
    };
    for (Case const& c : cases)
        EXPECT_EQ(format_economy_quantity(c.units), c.text) << c.units;
}

TEST(EconomyFormats, CountsCreditsAndTickSpans)
{
    // The total is written just when it differs from the count, so equal numbers, 0 and 0
    // included, give the count alone.
    EXPECT_EQ(format_count_of_total(5, 5), "5");
    EXPECT_EQ(format_count_of_total(5, 9), "5 of 9");
    EXPECT_EQ(format_count_of_total(0, 0), "0");
    EXPECT_EQ(format_count_of_total(0, 12), "0 of 12");
    EXPECT_EQ(format_count_of_total(7, 3), "7 of 3") << "more rows than the server counts is shown as it is";
    EXPECT_EQ(format_credits(-250), "-250 cr");
    // This value has no positive counterpart in 64 bits, so writing the sign first and then the
    // negated number would overflow.
    EXPECT_EQ(format_credits(std::numeric_limits<int64_t>::min()), "-9223372036854775808 cr");
    EXPECT_EQ(format_credits(1'250'000), "1250000 cr") << "no grouping";

    // Differences never wrap: a time already past, or an order from the future, is 0.
    EXPECT_EQ(format_remaining_ticks(100, 130), "30t");
    EXPECT_EQ(format_remaining_ticks(100, 99), "0t");
    EXPECT_EQ(format_remaining_ticks(100, std::nullopt), "-");
    // The current tick comes first, the deadline second. Plain unsigned subtraction of the largest
    // tick from 0 would wrap to 1 and show "1t" for a deadline long past.
    EXPECT_EQ(format_remaining_ticks(std::numeric_limits<uint64_t>::max(), 0), "0t");
    EXPECT_EQ(format_age_ticks(100, 40), "60t");
    EXPECT_EQ(format_age_ticks(100, 101), "0t");
    // Here the creation tick is the later one, and 0 minus the largest tick would again wrap to 1.
    EXPECT_EQ(format_age_ticks(0, std::numeric_limits<uint64_t>::max()), "0t");
}

TEST(EconomyFormats, RoutesBracketTheCurrentHopAndNameMissingZones)
{
    net::EconomyDiagnosticsSnapshot const sample = named_sample();
    EconomyNameIndex index;
    const EconomyNameIndex& names = refresh_economy_name_index(index, sample);
    struct Case {
        net::EconomyRoute route;
        uint8_t hop;
        std::string_view text;
    };
    // The hop is a zero-based position in the route, not a zone id. In { 1, 2, 9 } hop 1 brackets
    // the second zone, and zone 9, which named_sample does not list, is written by number. A
    // repeated zone is kept as two hops, and 255, the largest hop the type can hold, brackets
    // nothing in a route of two.
    Case const cases[] = {
        { route({}), 0, "-" },
        { route({ 1 }), 0, "[Vesta Reach]" },
        { route({ 1 }), 1, "Vesta Reach" }, // past the end: nothing bracketed
        { route({ 1, 2, 9 }), 1, "Vesta Reach -> [Kharon Drift] -> zone #9" },
        { route({ 9, 1 }), 0, "[zone #9] -> Vesta Reach" },
        { route({ 2, 2 }), 255, "Kharon Drift -> Kharon Drift" },
    };
    for (Case const& c : cases)
        EXPECT_EQ(format_route(names, c.route, c.hop), c.text) << c.text;
}

TEST(EconomyFormats, FlowListsAndNamesKeepTheFirstRowOfAnId)
{
    net::EconomyDiagnosticsSnapshot const sample = named_sample();
    EconomyNameIndex index;
    const EconomyNameIndex& names = refresh_economy_name_index(index, sample);

    net::EconomyFlowList flows;
    EXPECT_EQ(format_flow_list(names, flows), "-");
    // Amounts go through the same bands as format_economy_quantity, hence "2.00" and not "2".
    flows.rows = { { text<net::EconomyKeyText>("iron_ore"), 2 }, { text<net::EconomyKeyText>("water_ice"), 1 } };
    EXPECT_EQ(format_flow_list(names, flows), "2.00 Iron Ore + 1.00 Water Ice");
    flows.rows = { { text<net::EconomyKeyText>("xenon"), 12.5 } };
    EXPECT_EQ(format_flow_list(names, flows), "12.5 xenon") << "an unknown commodity shows its id";

    EXPECT_EQ(economy_zone_name(names, net::ZoneId { 1 }), "Vesta Reach");
    // A missing zone gives no value, while the node lookup below writes its own fallback, "node
    // #7". Code that shows zones has to handle the empty result.
    EXPECT_EQ(economy_zone_name(names, net::ZoneId { 3 }), std::nullopt);
    EXPECT_EQ(economy_commodity_name(names, "iron_ore"), "Iron Ore");
    EXPECT_EQ(economy_node_label(names, net::EconomyNodeId { 1001 }), "Vesta Exchange");
    EXPECT_EQ(economy_node_label(names, net::EconomyNodeId { 7 }), "node #7");
    ASSERT_NE(find_indexed_node(names, sample, net::EconomyNodeId { 1001 }), nullptr);
    // The duplicate row has the same id, so the address is compared: it must be row 0 of this very
    // sample, neither the twin nor a copy.
    EXPECT_EQ(find_indexed_node(names, sample, net::EconomyNodeId { 1001 }), &sample.nodes[0]);

    // The index answers as the sample's own linear lookups do.
    EXPECT_EQ(economy_node_label(names, net::EconomyNodeId { 1001 }),
        net::find_economy_node(sample, net::EconomyNodeId { 1001 }));
    EXPECT_EQ(economy_commodity_name(names, "iron_ore"), net::find_economy_commodity(sample, "iron_ore"));
}

TEST(EconomyFormats, TheNameIndexFollowsTheHeldSample)
{
    // Held through a unique_ptr because keep_newest_economy_sample takes the new sample by move
    // and replaces the held one. The same index is refreshed throughout, so from the second check
    // on it starts out filled with the names of an earlier sample.
    auto held = std::make_unique<net::EconomyDiagnosticsSnapshot>(named_sample());
    EconomyNameIndex index;
    EXPECT_EQ(economy_node_label(refresh_economy_name_index(index, *held), net::EconomyNodeId { 1001 }), "Vesta Exchange");

    // A newer sample renames the node.
    auto newer = std::make_unique<net::EconomyDiagnosticsSnapshot>(named_sample());
    // One above the 4 set by named_sample, so this sample counts as newer.
    newer->sequence = 5;
    newer->nodes.rows[0].display = text<net::EconomyNameText>("Vesta Market");
    ASSERT_TRUE(net::keep_newest_economy_sample(held, std::move(newer)));
    EXPECT_EQ(economy_node_label(refresh_economy_name_index(index, *held), net::EconomyNodeId { 1001 }), "Vesta Market");

    // A sample of equal sequence replaces the held one, and its names count too.
    auto equal = std::make_unique<net::EconomyDiagnosticsSnapshot>(*held);
    // The copy keeps sequence 5 and changes only the name. An index that compared sequence numbers
    // alone would see nothing new and still answer "Vesta Market".
    equal->nodes.rows[0].display = text<net::EconomyNameText>("Vesta Bazaar");
    ASSERT_TRUE(net::keep_newest_economy_sample(held, std::move(equal)));
    EXPECT_EQ(economy_node_label(refresh_economy_name_index(index, *held), net::EconomyNodeId { 1001 }), "Vesta Bazaar");

    // A lower sequence is dropped and the names stay.
    auto older = std::make_unique<net::EconomyDiagnosticsSnapshot>(named_sample());
    // This sample still calls the node "Vesta Exchange", so the label would change back if the
    // sample were accepted.
    older->sequence = 1;
    EXPECT_FALSE(net::keep_newest_economy_sample(held, std::move(older)));
    EXPECT_EQ(economy_node_label(refresh_economy_name_index(index, *held), net::EconomyNodeId { 1001 }), "Vesta Bazaar");
}

TEST(EconomyFormats, StoragePlannerIntentAndServerTextAreShownSafely)
{
    net::EconomyNodeView node;
    // 12'000 of 40'000 gives the 30% expected below.
    node.storage_used_units = 12'000;
    node.storage_capacity_units = 40'000;
    EXPECT_EQ(format_node_storage(node), "storage 12.0k / 40.0k (30%)");
    node.storage_capacity_units = 0;
    EXPECT_EQ(format_node_storage(node), "storage 12.0k / 0.00 (0%)") << "no capacity: no fill";
    node.storage_capacity_units = -5;
    EXPECT_EQ(format_node_storage(node), "storage 12.0k / -5.00 (0%)");
    // 12'000 of 6'000 would be 200%, and the fill stops at 100%. The capacity lies below 10'000,
    // so it is written in full as 6000.
    node.storage_capacity_units = 6'000;
    EXPECT_EQ(format_node_storage(node), "storage 12.0k / 6000 (100%)") << "over capacity shows full";
    // A ratio with NaN in it is NaN and has no integer percentage, so the fill falls back to 0%
    // while the amount itself still reads "NaN".
    node.storage_used_units = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(format_node_storage(node), "storage NaN / 6000 (0%)");

    net::EconomyInventoryView inventory;
    // A new inventory has no desired side, which is what reads as balanced; the units and the
    // price matter once a side is set.
    EXPECT_EQ(format_planner_intent(inventory), "balanced");
    inventory.desired_side = net::EconomyOrderSide::Bid;
    inventory.desired_units = 500;
    inventory.desired_limit_price = 15;
    EXPECT_EQ(format_planner_intent(inventory), "Bid 500 @ 15 cr");
    inventory.desired_side = net::EconomyOrderSide::Ask;
    inventory.desired_limit_price.reset();
    EXPECT_EQ(format_planner_intent(inventory), "Ask 500 @ -");

    net::EconomyDiagnosticsSnapshot sample = named_sample();
    // U+202E is the right-to-left override, which reverses how the text after it is displayed. It
    // and the line break must vanish from the shown name, while the ordinary space stays.
    sample.zones.rows[0].display = text<net::EconomyNameText>("Vesta\u202e Reach\n");
    EconomyNameIndex index;
    EXPECT_EQ(economy_zone_name(refresh_economy_name_index(index, sample), net::ZoneId { 1 }), "Vesta Reach");
}

TEST(EconomyRequests, CadenceOnAnInjectedClock)
{
    using Clock = std::chrono::steady_clock;
    // At 1000 s past the clock's zero, no step falls on the value of a default-constructed time
    // point.
    Clock::time_point const start = Clock::time_point {} + 1000s;
    EconomyDebugState state;
    struct Step {
        std::chrono::milliseconds at;
        bool f4;
        // The 41 passed to advance_economy_requests comes back when a request is due; otherwise
        // the result is empty.
        std::optional<uint64_t> sent;
        bool open;
    };
    // The 2 s count from the last request sent, not from the last call. After the request at 2010
    // ms the next is due at 4010 ms. The step back to 1500 ms must not move that reference: if it
    // did, 2509 ms would have passed at 4009 ms and a request would go out too early. Reopening at
    // 4600 ms sends at once, although just 590 ms have passed since 4010 ms.
    Step const steps[] = {
        { 0ms, false, std::nullopt, false },     // closed: nothing goes out
        { 10ms, true, 41, true },                // opened: at once
        { 20ms, false, std::nullopt, true },
        { 2009ms, false, std::nullopt, true },   // 1.999 s: not yet
        { 2010ms, false, 41, true },             // 2 whole seconds
        { 1500ms, false, std::nullopt, true },   // the clock went back: no time passed
        { 4009ms, false, std::nullopt, true },
        { 4010ms, false, 41, true },
        { 4500ms, true, std::nullopt, false },   // closed: requests stop
        { 9000ms, false, std::nullopt, false },
        { 4600ms, true, 41, true },              // reopened within 2 s of the last: at once
        { 4700ms, true, std::nullopt, false },
    };
    // One state runs through all the steps, so their order matters and a step cannot be tried
    // alone.
    for (Step const& step : steps) {
        EXPECT_EQ(advance_economy_requests(state, step.f4, start + step.at, 41), step.sent) << step.at.count() << " ms";
        EXPECT_EQ(state.open, step.open) << step.at.count() << " ms";
    }
}

TEST(EconomyWindowSize, DefaultAndMinimumFollowTheScreen)
{
    struct Case {
        float width, height;
        EconomyWindowSize size;
    };
    // The four numbers are default width and height, then minimum width and height. The default is
    // 1320 x 780, cut to the screen less 24: 1280 x 720 gives 1256 x 696. The minimum is 620 x
    // 360, cut in the same way: 600 x 380 gives 576 x 356 for both. Neither goes below 336 x 280,
    // so 200 x 100, which would leave 176 x 76, is raised to that floor.
    Case const cases[] = {
        { 1920, 1080, { 1320, 780, 620, 360 } },
        { 1280, 720, { 1256, 696, 620, 360 } },
        { 700, 400, { 676, 376, 620, 360 } },
        { 600, 380, { 576, 356, 576, 356 } },
        { 360, 304, { 336, 280, 336, 280 } },
        { 200, 100, { 336, 280, 336, 280 } }, // a tiny screen still gets the smallest useful window
        { 0, 0, { 336, 280, 336, 280 } },
    };
    for (Case const& c : cases)
        EXPECT_EQ(economy_window_size(c.width, c.height), c.size) << c.width << " x " << c.height;
}

} // namespace
} // namespace tervanix::client::economy
