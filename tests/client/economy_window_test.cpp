// The Universe Economy window drawn in a headless interface: the sample
// header with its bounded-projection mark, the waiting notice, the tab strip,
// each tab's tables with their texts, colours and empty states, the node
// filter and its selection, the close button and the window's size on a
// tiny screen. The window reports what it drew (EconomyWindowDrawn).

#include "client/economy/economy_debug_ui.h"
#include "client/economy/economy_table_widgets.h"
#include "client/economy/economy_tabs.h"
#include "tests/client/account_ui_harness.h"
#include "tests/support/universe/universe_economy.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <ranges>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <limits>

namespace tervanix::client::economy {
namespace {

// Dereferences the result of from() unchecked, so the value must be one that the text type
// accepts.
template<typename Text>
Text wire_text(std::string_view value)
{
    return *Text::from(value);
}

// Fills in the identity alone and leaves the rest at its defaults, so a test sets just the values
// it checks. The zone is not looked up: giving one that the sample does not list is how the
// fallback texts are reached.
net::EconomyNodeView node(uint64_t id, std::string_view name, uint32_t zone)
{
    net::EconomyNodeView n;
    n.id = net::EconomyNodeId { id };
    n.display = wire_text<net::EconomyNameText>(name);
    n.zone = net::ZoneId { zone };
    return n;
}

// Every total equal to its list: not a bounded projection.
void cover_exactly(net::EconomyDiagnosticsSnapshot& s)
{
    // The sizes are copied at the time of the call. Call this after filling the lists, and set a
    // deliberately different total after it, or the call overwrites it.
    s.coverage.nodes_total = uint32_t(s.nodes.size());
    s.coverage.open_orders_total = uint32_t(s.orders.size());
    s.coverage.firms_total = uint32_t(s.firms.size());
    s.coverage.fleets_total = uint32_t(s.fleets.size());
    s.coverage.active_assignments_total = uint32_t(s.assignments.size());
    s.coverage.active_shipments_total = uint32_t(s.shipments.size());
    s.coverage.ranked_opportunities_total = uint32_t(s.opportunities.size());
    // Dropped events have no list to be compared with; 0 is the value that leaves the projection
    // unmarked.
    s.coverage.events_dropped_before_window = 0;
}

// Drives the window the way the client does, by frames: sample is the input, state holds what the
// user's actions change and lives on from frame to frame, and drawn reports the last frame. A test
// alters sample or state, runs a frame and reads drawn.
struct EconomyWindow : testing::Test {
    test::AccountUiHarness ui { 1600, 1000 };
    EconomyDebugState state;
    net::EconomyDiagnosticsSnapshot sample;
    EconomyWindowDrawn drawn;

    EconomyWindow() { state.open = true; }

    void frame()
    {
        // Cleared before drawing, so a check sees this frame alone and not texts or rectangles
        // left from the one before.
        drawn = {};
        ui.frame([&] {
            show_universe_economy(ui.context, sample, state, &drawn);
            // The window answers clicks by changing state, so the harness gets an empty list of
            // shell events.
            return std::vector<ShellEvent> {};
        });
    }
    // One frame is not enough after new content: a grid's first frame is laid out unseen, and its
    // columns are fitted from what they held the frame before. Run this before taking a picture or
    // clicking on a rectangle.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            frame();
    }
    // Clicks the middle of a rectangle given as left, top, right, bottom. It is taken by value
    // because callers pass rectangles out of drawn, which the first frame() here clears; a
    // reference would dangle.
    void click(ImVec4 rect)
    {
        // Moving, pressing and releasing get a frame apiece, because the toolkit works from input
        // changes between frames: the item must be hovered before the press, and a button acts on
        // the release.
        ui.move_pointer((rect.x + rect.z) / 2, (rect.y + rect.w) / 2);
        frame();
        ui.pointer_down(true);
        frame();
        ui.pointer_down(false);
        frame();
    }

    // Matches a whole text, not a part of it, and returns the first in drawing order. The pointer
    // leads into drawn.texts and is valid until the next frame() clears it.
    const EconomyDrawnText* find(std::string_view wanted) const
    {
        auto const found = std::ranges::find(drawn.texts, wanted, &EconomyDrawnText::text);
        return found == drawn.texts.end() ? nullptr : &*found;
    }
    bool shows(std::string_view wanted) const { return find(wanted) != nullptr; }
    // An empty result means either that no such text was drawn or that it was drawn without a
    // colour of its own.
    std::optional<EconomyColour> colour_of(std::string_view wanted) const
    {
        const EconomyDrawnText* found = find(wanted);
        return found ? found->colour : std::nullopt;
    }
    // The colour of the last text drawn as `wanted`: a cell whose text a
    // column title repeats ("Lost") comes after it.
    std::optional<EconomyColour> last_colour_of(std::string_view wanted) const
    {
        // Both reverse views refer to the same vector, so the iterator found through one may be
        // compared with the end of the other.
        auto const found = std::ranges::find(drawn.texts | std::views::reverse, wanted, &EconomyDrawnText::text);
        return found == (drawn.texts | std::views::reverse).end() ? std::nullopt : found->colour;
    }
    // Where `first` is drawn before `second`.
    bool drawn_before(std::string_view first, std::string_view second) const
    {
        // The texts are recorded in drawing order, so comparing positions in the vector compares
        // that order. First occurrences count, and a missing text gives false.
        auto const a = std::ranges::find(drawn.texts, first, &EconomyDrawnText::text);
        auto const b = std::ranges::find(drawn.texts, second, &EconomyDrawnText::text);
        return a != drawn.texts.end() && b != drawn.texts.end() && a < b;
    }
};

TEST_F(EconomyWindow, BeforeTheFirstSampleItWaitsAndShowsEmptyTables)
{
    settle();
    ASSERT_TRUE(drawn.window);
    EXPECT_TRUE(shows("Sample #0"));
    EXPECT_TRUE(shows("tick 0"));
    EXPECT_TRUE(shows("planning cycle 0"));
    // The sample has no generation time yet, and a time of 0 is left out of the header rather than
    // written as "unix 0 ms".
    EXPECT_FALSE(shows("unix 0 ms"));
    EXPECT_FALSE(shows("bounded projection"));
    EXPECT_EQ(colour_of("Waiting for the first authoritative economy sample."), economy_colours::attention);
    EXPECT_TRUE(drawn_before("Waiting for the first authoritative economy sample.", "Realm Summary"));
    EXPECT_TRUE(shows("No events in the current sample window."));
    EXPECT_EQ(colour_of("0"), std::nullopt) << "no stalled facilities, no lost shipments: plain";

    struct TabCase {
        EconomyDebugTab tab;
        std::string_view empty;
    };
    // A single frame per tab is enough here: the texts are reported even in the frame in which a
    // new grid is still unseen. The waiting notice belongs to the header, so it must stay on
    // whichever tab is chosen.
    for (TabCase c : { TabCase { EconomyDebugTab::Nodes, "No matching nodes." },
             TabCase { EconomyDebugTab::Orders, "No open orders in the current projection." },
             TabCase { EconomyDebugTab::Logistics, "No active shipments in the current projection." },
             TabCase { EconomyDebugTab::Conservation, "No conservation rows in the current sample." } }) {
        state.tab = c.tab;
        frame();
        EXPECT_TRUE(shows(c.empty)) << c.empty;
        EXPECT_TRUE(shows("Waiting for the first authoritative economy sample."));
    }
    state.tab = EconomyDebugTab::Nodes;
    frame();
    EXPECT_TRUE(shows("No node selected."));

    // Choosing Overview makes its grids appear anew, so the frames are settled before painting;
    // otherwise the picture could catch them unseen.
    state.tab = EconomyDebugTab::Overview;
    settle();
    auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "economy" / "headless-before-first-sample.png";
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(test::write_png(path, ui.paint())) << path;
}

TEST_F(EconomyWindow, TheHeaderMarksABoundedProjection)
{
    sample.sequence = 7;
    sample.simulation_tick = 900;
    sample.planning_cycle = 3;
    sample.generated_at_unix_ms = 1'700'000'000'000;
    // One node, so cover_exactly sets nodes_total to 1 and the cases below can move it to either
    // side.
    sample.nodes.rows = { node(1, "Vesta Exchange", 1) };
    cover_exactly(sample);
    settle();
    EXPECT_TRUE(shows("Sample #7"));
    EXPECT_TRUE(shows("tick 900"));
    EXPECT_TRUE(shows("planning cycle 3"));
    EXPECT_TRUE(shows("unix 1700000000000 ms"));
    EXPECT_FALSE(shows("bounded projection"));
    EXPECT_FALSE(shows("Waiting for the first authoritative economy sample."));

    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing.
        void (*change)(net::EconomyProjectionCoverage&);
    };
    // Each case upsets a single total. The node count is tried above and below the list's size, 2
    // and 0 against 1, because a difference in either direction marks the projection, not just a
    // total larger than the list.
    Case const cases[] = {
        { "nodes", [](net::EconomyProjectionCoverage& c) { c.nodes_total = 2; } },
        { "fewer nodes counted", [](net::EconomyProjectionCoverage& c) { c.nodes_total = 0; } },
        { "orders", [](net::EconomyProjectionCoverage& c) { c.open_orders_total = 1; } },
        { "firms", [](net::EconomyProjectionCoverage& c) { c.firms_total = 1; } },
        { "fleets", [](net::EconomyProjectionCoverage& c) { c.fleets_total = 1; } },
        { "assignments", [](net::EconomyProjectionCoverage& c) { c.active_assignments_total = 1; } },
        { "shipments", [](net::EconomyProjectionCoverage& c) { c.active_shipments_total = 1; } },
        { "opportunities", [](net::EconomyProjectionCoverage& c) { c.ranked_opportunities_total = 1; } },
        { "dropped events", [](net::EconomyProjectionCoverage& c) { c.events_dropped_before_window = 1; } },
    };
    for (Case const& c : cases) {
        // Undoes the change of the case before; without it the mark would stay on for an old
        // reason and the later cases would prove nothing.
        cover_exactly(sample);
        c.change(sample.coverage);
        frame();
        EXPECT_EQ(colour_of("bounded projection"), economy_colours::attention) << c.name;
    }
}

TEST_F(EconomyWindow, TheTabStripSelectsTabsAndTheCloseButtonCloses)
{
    settle();
    // Stops the test here if a rectangle is missing, since the lines below index the list. The
    // positions follow the strip from left to right: 3 is Logistics, 4 is Conservation.
    ASSERT_EQ(drawn.tab_rects.size(), 5u);
    click(drawn.tab_rects[3]);
    EXPECT_EQ(state.tab, EconomyDebugTab::Logistics);
    EXPECT_TRUE(shows("Physical Shipments"));
    click(drawn.tab_rects[4]);
    EXPECT_EQ(state.tab, EconomyDebugTab::Conservation);
    EXPECT_TRUE(shows("Commodity Conservation Ledger"));

    // Copied out, because the frames run by the click below clear drawn.
    ImVec4 const w = *drawn.window;
    ImGuiWindow const* window = ImGui::FindWindowByName(economy_window_name);
    ASSERT_NE(window, nullptr);
    // The height depends on the toolkit's font and padding, so it is read from the window itself
    // instead of being written as a number.
    float const bar = window->TitleBarHeight();
    // The rectangle runs from one bar height left of the window's right edge to 4 pixels short of
    // it, so the click lands half a bar height and 2 pixels in from the edge.
    click({ w.z - bar, w.y, w.z - 4, w.y + bar }); // the close button at the title bar's right end
    EXPECT_FALSE(state.open);
    EXPECT_EQ(state.tab, EconomyDebugTab::Conservation) << "the tab survives closing";
    // The window was still open when the frame that handled the release began, so one more frame
    // is needed to see it draw nothing.
    frame();
    EXPECT_FALSE(drawn.window) << "a closed window draws nothing";
}

TEST(EconomyWindowScreen, ATinyScreenGetsTheSmallestUsefulWindow)
{
    // Uses a harness of its own, as the fixture's screen is fixed at 1600 x 1000. A screen of 300
    // x 200 less the margin of 24 leaves 276 x 176, below the floor of 336 x 280, so the window
    // ends up larger than the screen.
    test::AccountUiHarness ui { 300, 200 };
    EconomyDebugState state;
    state.open = true;
    net::EconomyDiagnosticsSnapshot const sample;
    EconomyWindowDrawn drawn;
    for (int i = 0; i < 3; ++i)
        ui.frame([&] {
            drawn = {};
            show_universe_economy(ui.context, sample, state, &drawn);
            return std::vector<ShellEvent> {};
        });
    ASSERT_TRUE(drawn.size);
    EXPECT_EQ(drawn.size->x, 336);
    EXPECT_EQ(drawn.size->y, 280);
}

TEST_F(EconomyWindow, OverviewCountsAndListsEventsNewestFirst)
{
    sample.sequence = 2;
    sample.nodes.rows = { node(5, "Ceres Foundry", 1) };
    // The events are stored oldest first, ticks 10, 20 and 30, so showing the newest first
    // requires the window to turn the order round.
    for (auto [tick, kind, message] : { std::tuple { 10u, net::EconomyEventKind::Extraction, "first" },
             std::tuple { 20u, net::EconomyEventKind::ShipmentLost, "second" },
             std::tuple { 30u, net::EconomyEventKind::OrderFilled, "third" } }) {
        net::EconomyEventView event;
        event.tick = tick;
        event.kind = kind;
        event.message = wire_text<net::EconomyEventText>(message);
        sample.events.rows.push_back(event);
    }
    // The three events cover three node cells: node 5 is listed and shows its name, node 77 is not
    // and shows its number, and the third has no node and shows a dash.
    sample.events.rows[0].node = net::EconomyNodeId { 5 };
    sample.events.rows[1].node = net::EconomyNodeId { 77 };
    cover_exactly(sample);
    // Set after cover_exactly, which puts it at 0. With the three events listed this makes the
    // expected total of 8.
    sample.coverage.events_dropped_before_window = 5;
    // Chosen so that no other plain "2" has to be told apart by hand: colour_of takes the first
    // text that reads exactly "2".
    sample.summary.stalled_facilities = 2;
    sample.summary.lost_shipments = 0;
    sample.summary.total_on_hand_units = 25'000;
    settle();
    EXPECT_TRUE(shows("3 of 8")) << "the events total counts the dropped ones";
    EXPECT_TRUE(shows("5 older events omitted"));
    EXPECT_TRUE(drawn_before("third", "second"));
    EXPECT_TRUE(drawn_before("second", "first"));
    EXPECT_TRUE(shows("Order filled"));
    EXPECT_TRUE(shows("Shipment lost"));
    EXPECT_TRUE(shows("Ceres Foundry"));
    EXPECT_TRUE(shows("node #77"));
    EXPECT_TRUE(shows("-")) << "an event without a node";
    EXPECT_TRUE(shows("25.0k"));
    EXPECT_EQ(colour_of("2"), economy_colours::attention) << "stalled facilities";

    // Saturating totals: the dropped count and the sum stop at the largest 32-bit count.
    sample.coverage.events_dropped_before_window = std::numeric_limits<uint64_t>::max();
    frame();
    // Added in plain 64-bit arithmetic, 3 and the largest count would wrap to 2, and the header
    // would claim fewer events than it lists.
    EXPECT_TRUE(shows("3 of 4294967295"));
    sample.events.rows.clear();
    frame();
    EXPECT_TRUE(shows("No events in the current sample window."));
    EXPECT_FALSE(shows("18446744073709551615 older events omitted")) << "no omitted line without events";
}

// Glyphs of the frame's interface, counted by whether they can be seen.
struct GlyphCount {
    // Both members count vertices, four to a glyph, not whole glyphs.
    size_t seen = 0;
    size_t unseen = 0;
};

// Call this after a frame: it reads the draw data of the frame last rendered, and before a first
// one there is none, which gives zero for both counts.
GlyphCount count_glyph_vertices()
{
    GlyphCount count;
    ImDrawData const* data = ImGui::GetDrawData();
    ImVec2 const white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    for (int l = 0; data && l < data->CmdListsCount; ++l)
        for (ImDrawVert const& vertex : data->CmdLists[l]->VtxBuffer) {
            // Solid shapes such as fills take their texture coordinate from the font atlas's white
            // pixel, so leaving out those vertices keeps backgrounds and borders from hiding the
            // change in text.
            if (vertex.uv.x == white.x && vertex.uv.y == white.y)
                continue;
            if ((vertex.col & IM_COL32_A_MASK) == 0)
                ++count.unseen;
            else
                ++count.seen;
        }
    return count;
}

// The toolkit fits a grid's columns to what they held the frame before: a
// grid that first appears (the events once a sample brings some, a tab's
// tables once it is chosen) would show its texts cut to a letter or two.
TEST_F(EconomyWindow, AGridsFirstFrameIsLaidOutUnseenAndTheNextShowsItWhole)
{
    sample.sequence = 1;
    settle();
    // Taken once the window has settled, so the later counts differ from it because of the new
    // event and not because of grids still being fitted.
    GlyphCount const before = count_glyph_vertices();
    EXPECT_EQ(before.unseen, 0u);

    net::EconomyEventView event;
    event.tick = 3362;
    event.kind = net::EconomyEventKind::OrderFilled;
    event.message = wire_text<net::EconomyEventText>("Ask filled: 200 Electronics");
    sample.events.rows.push_back(event);
    cover_exactly(sample);
    // Exactly one frame, not settle(): the grid's unseen first frame is the one to be measured,
    // and further frames would pass it by.
    frame();
    GlyphCount const first = count_glyph_vertices();
    EXPECT_TRUE(shows("Ask filled: 200 Electronics")) << "the new grid is laid out";
    // The toolkit leaves out the glyphs of a text drawn with no opacity.
    size_t const text_vertices = std::string_view("Ask filled: 200 Electronics").size() * 4;

    frame();
    GlyphCount const next = count_glyph_vertices();
    EXPECT_EQ(next.unseen, 0u);
    // Compares the second frame with the first: at least half the text's allowance, 54 vertices,
    // must be new, so a grid already visible in its first frame fails here.
    EXPECT_GT(next.seen, first.seen + text_vertices / 2) << "the new grid's first frame is drawn unseen";
    // Compares with the frame before the event, where the notice about having no events was still
    // drawn; the grid must outweigh that lost text as well.
    EXPECT_GT(next.seen, before.seen + text_vertices) << "the grid shows once its columns are fitted";
}

TEST_F(EconomyWindow, OrdersShowSidesAgesAndFallbacks)
{
    sample.sequence = 3;
    sample.simulation_tick = 1000;
    sample.nodes.rows = { node(1, "Vesta Exchange", 1) };
    sample.commodities.rows = { { wire_text<net::EconomyKeyText>("iron_ore"), wire_text<net::EconomyNameText>("Iron Ore") } };
    net::EconomyOrderView bid;
    bid.id = net::MarketOrderId { 5001 };
    bid.node = net::EconomyNodeId { 1 };
    bid.side = net::EconomyOrderSide::Bid;
    bid.commodity = wire_text<net::EconomyKeyText>("iron_ore");
    bid.original_units = 1'500;
    bid.remaining_units = 1'000;
    bid.limit_price = -5;
    // The creation tick lies 200 after the sample's 1000, so the age reads "0t" instead of a
    // wrapped number.
    bid.created_tick = 1'200; // after the sample's tick
    bid.expires_tick = 9'000;
    // Starts as a copy, so the two rows share the price of -5 and the 1000 remaining units; the
    // lines below set what differs.
    net::EconomyOrderView ask = bid;
    ask.id = net::MarketOrderId { 5002 };
    // Node 2 is not in the sample, nor is the commodity xenon below, so the row must show "node
    // #2" and the bare key.
    ask.node = net::EconomyNodeId { 2 };
    ask.side = net::EconomyOrderSide::Ask;
    ask.commodity = wire_text<net::EconomyKeyText>("xenon");
    // The two missing values have different texts: "n/a" for the original units, "-" for the
    // expiry.
    ask.original_units.reset();
    ask.expires_tick.reset();
    // 1000 - 400 gives the age of "600t" expected below.
    ask.created_tick = 400;
    sample.orders.rows = { bid, ask };
    cover_exactly(sample);
    // Set after cover_exactly, which made it 2, so the header has to read "2 of 9".
    sample.coverage.open_orders_total = 9;
    state.tab = EconomyDebugTab::Orders;
    settle();
    EXPECT_TRUE(shows("2 of 9"));
    EXPECT_EQ(colour_of("Bid"), economy_colours::good);
    EXPECT_EQ(colour_of("Ask"), economy_colours::calm);
    for (std::string_view cell : { "5001", "Vesta Exchange", "Iron Ore", "1500", "1000", "-5 cr", "0t", "9000", "node #2",
             "xenon", "n/a", "600t", "-" })
        EXPECT_TRUE(shows(cell)) << cell;
}

TEST_F(EconomyWindow, ConservationDriftCell)
{
    sample.sequence = 3;
    struct Case {
        const char* commodity;
        bool complete;
        double drift;
        std::string_view shown;
        EconomyColour colour;
    };
    // The sign of the drift does not matter, and one millionth still counts as none: -0.000001 is
    // OK, 0.00001 is not. The colour follows the drift itself and not its rounded text, so case d
    // reads "0.00" in the alarm colour. NaN must also raise the alarm, though it compares false
    // with any limit. An incomplete ledger reads "partial" even at a drift of 0.
    Case const cases[] = {
        { "a", true, 0, "OK", economy_colours::good },
        { "b", true, 0.0000005, "OK", economy_colours::good },
        { "c", true, -0.000001, "OK", economy_colours::good },
        { "d", true, 0.00001, "0.00", economy_colours::alarm }, // rounded away, still marked
        { "e", true, -12.5, "-12.5", economy_colours::alarm },
        { "f", true, std::numeric_limits<double>::quiet_NaN(), "NaN", economy_colours::alarm },
        { "g", false, 0, "partial", economy_colours::attention },
    };
    for (Case const& c : cases) {
        // Keeps the table to a single row, so that the last text drawn is this case's drift cell.
        sample.conservation.rows.clear();
        net::EconomyConservationView ledger;
        ledger.commodity = wire_text<net::EconomyKeyText>(c.commodity);
        ledger.complete = c.complete;
        ledger.drift_units = c.drift;
        // These figures give an expected balance of 114 and an accounted one of 91. Their
        // difference of -23 is not what the last cell shows: the window writes drift_units as the
        // sample states it.
        ledger.initial_units = 100;
        ledger.extracted_units = 20;
        ledger.produced_units = 5;
        ledger.consumed_units = 10;
        ledger.destroyed_units = 1;
        ledger.node_on_hand_units = 50;
        ledger.cargo_units = 40;
        ledger.wreck_units = 1;
        sample.conservation.rows.push_back(ledger);
        state.tab = EconomyDebugTab::Conservation;
        settle();
        // The drift is the row's last cell; the computed balances come before it.
        ASSERT_FALSE(drawn.texts.empty());
        EXPECT_EQ(drawn.texts.back().text, c.shown) << c.commodity;
        EXPECT_EQ(drawn.texts.back().colour, c.colour) << c.commodity;
        EXPECT_TRUE(shows("114")) << "expected: 100 + 20 + 5 - 10 - 1";
        EXPECT_TRUE(shows("91.0")) << "accounted: 50 + 40 + 1";
    }
}

TEST_F(EconomyWindow, LogisticsSectionsFallBackAndColourTheirCells)
{
    sample.sequence = 3;
    sample.simulation_tick = 500;
    sample.zones.rows = { { net::ZoneId { 1 }, wire_text<net::EconomyNameText>("Vesta Reach") } };
    net::EconomyFirmView firm;
    firm.id = net::FirmId { 1 };
    firm.display = wire_text<net::EconomyNameText>("Guild");
    firm.credits = 1000;
    // 0 and, for the second firm, -1 stand on either side of the colour change: a profit of
    // exactly 0 still counts as good.
    firm.lifetime_profit = 0;
    net::EconomyFirmView losing = firm;
    losing.id = net::FirmId { 2 };
    losing.lifetime_profit = -1;
    sample.firms.rows = { firm, losing };
    net::EconomyFleetView fleet;
    fleet.id = net::FleetId { 11 };
    fleet.display = wire_text<net::EconomyNameText>("Tender");
    fleet.status = net::EconomyFleetStatus::Stranded;
    // The sample lists zone 1 alone, so zone 9 is tried in two places with two fallbacks:
    // "unknown" in the fleet's zone cell and "zone #9" inside its route.
    fleet.current_zone = net::ZoneId { 9 };
    fleet.route.rows = { net::ZoneId { 1 }, net::ZoneId { 9 } };
    // Counted from zero, so the second stop, zone 9, is the one in brackets.
    fleet.current_hop = 1;
    sample.fleets.rows = { fleet };
    net::EconomyShipmentView kept, lost;
    kept.id = net::ShipmentId { 401 };
    kept.status = net::EconomyShipmentStatus::InTransit;
    // 100 ticks before the sample's tick of 500, so the time remaining is held at "0t".
    kept.eta_tick = 400;
    kept.route.rows = { net::ZoneId { 1 } };
    // Copied before the changes below, so both shipments have the same route and differ in id,
    // status, lost units and arrival.
    lost = kept;
    lost.id = net::ShipmentId { 402 };
    lost.status = net::EconomyShipmentStatus::Lost;
    lost.lost_units = 0.5;
    lost.eta_tick.reset();
    sample.shipments.rows = { kept, lost };
    cover_exactly(sample);
    // There are no assignment rows, yet the server counts 3. The header must say "0 of 3" while
    // the table still shows its empty notice.
    sample.coverage.active_assignments_total = 3;
    state.tab = EconomyDebugTab::Logistics;
    settle();

    EXPECT_EQ(colour_of("0 cr"), economy_colours::good) << "a profit of 0";
    EXPECT_EQ(colour_of("-1 cr"), economy_colours::alarm);
    EXPECT_EQ(colour_of("Stranded"), economy_colours::alarm);
    EXPECT_EQ(colour_of("In transit"), std::nullopt);
    EXPECT_EQ(last_colour_of("Lost"), economy_colours::alarm) << "the status cell after the column title";
    EXPECT_EQ(colour_of("0.50"), economy_colours::alarm) << "lost units";
    EXPECT_TRUE(shows("unknown")) << "a fleet in a zone the sample does not list";
    EXPECT_TRUE(shows("Vesta Reach -> [zone #9]"));
    EXPECT_TRUE(shows("[Vesta Reach]"));
    EXPECT_TRUE(shows("0t")) << "an arrival already past";
    EXPECT_TRUE(shows("0 of 3")) << "the assignments header counts against the server's total";
    EXPECT_TRUE(shows("No active assignments in the current projection."));
    EXPECT_TRUE(shows("No ranked opportunities in the current projection."));
    EXPECT_TRUE(drawn_before("Firms", "Fleets"));
    EXPECT_TRUE(drawn_before("Ranked Opportunities", "Assignments"));
    EXPECT_TRUE(drawn_before("Assignments", "Physical Shipments"));
}

// The base constructor runs first, so the window is already open when the nodes are filled in.
// Zone 1 holds the first two nodes and zone 2 the third; the last names zone 9, which is not
// listed, so its zone has no name.
struct NodesTab : EconomyWindow {
    NodesTab()
    {
        sample.sequence = 5;
        sample.zones.rows = { { net::ZoneId { 1 }, wire_text<net::EconomyNameText>("Vesta Reach") },
            { net::ZoneId { 2 }, wire_text<net::EconomyNameText>("Kharon Drift") } };
        sample.nodes.rows = { node(1001, "Vesta Exchange", 1), node(1002, "Ceres Foundry", 1),
            node(2001, "Station été", 2), node(3456, "Lost Outpost", 9) };
        cover_exactly(sample);
        state.tab = EconomyDebugTab::Nodes;
    }
};

TEST_F(NodesTab, FilterMatchesNamesIdsAndZones)
{
    EconomyNameIndex index;
    const EconomyNameIndex& names = refresh_economy_name_index(index, sample);
    struct Case {
        std::string_view filter;
        std::vector<size_t> rows;
    };
    // The expected numbers are row positions, not ids. "VESTA" finds row 0 by its own name, and
    // row 1, Ceres Foundry, by its zone alone. "100" is part of 1001 and 1002 but not of 2001.
    // "unknown" finds nothing, although the window writes "unknown zone" for row 3: the filter
    // looks at the sample's names and not at fallback texts. U+3000 is the ideographic space and
    // is trimmed like the ASCII blanks.
    Case const cases[] = {
        { "", { 0, 1, 2, 3 } },
        { " \t\u3000 ", { 0, 1, 2, 3 } },          // only blanks: everything
        { "VESTA", { 0, 1 } },                     // by name in capitals, and by zone
        { "  foundry ", { 1 } },
        { "été", { 2 } },
        { "ÉTÉ", {} },                             // non-ASCII letters compare unchanged
        { "kharon", { 2 } },                       // by zone name
        { "456", { 3 } },                          // a part of the decimal id
        { "100", { 0, 1 } },
        { "lost", { 3 } },
        { "unknown", {} },                         // a missing zone never matches
        { "zzz", {} },
    };
    for (Case const& c : cases)
        EXPECT_EQ(collect_matching_nodes(node_filter_query(c.filter), sample, names), c.rows) << c.filter;
}

TEST_F(NodesTab, SelectionFollowsTheFilter)
{
    settle();
    EXPECT_EQ(state.selected_node, net::EconomyNodeId { 1001 }) << "the first match is selected";
    // Guards the indexing below.
    ASSERT_EQ(drawn.node_buttons.size(), 4u);
    click(drawn.node_buttons[1]);
    EXPECT_EQ(state.selected_node, net::EconomyNodeId { 1002 });
    EXPECT_TRUE(shows("#1002"));
    // A node's button holds two lines in one text, the name and then zone and id, so the match
    // must include the line break.
    EXPECT_TRUE(shows("Vesta Exchange\nVesta Reach / #1001"));
    EXPECT_TRUE(shows("Lost Outpost\nunknown zone / #3456"));

    // Written straight into the state, without the text field. Node 1002 stays selected because
    // its zone, Vesta Reach, matches; its own name does not.
    state.filter = "vesta";
    frame();
    EXPECT_EQ(state.selected_node, net::EconomyNodeId { 1002 }) << "still matches: kept";
    state.filter = "kharon";
    frame();
    EXPECT_EQ(state.selected_node, net::EconomyNodeId { 2001 }) << "filtered out: the first match instead";
    state.filter = "nothing here";
    frame();
    EXPECT_EQ(state.selected_node, std::nullopt);
    EXPECT_TRUE(shows("No matching nodes."));
    EXPECT_TRUE(shows("No node selected."));
    EXPECT_TRUE(shows("4")) << "the count ignores the filter";

    // The clear button empties the filter and the first node is selected again.
    ASSERT_TRUE(drawn.clear_button);
    // The rectangle is copied into the call, as the click's own frames clear drawn and the
    // optional with it.
    click(*drawn.clear_button);
    EXPECT_EQ(state.filter, "");
    EXPECT_EQ(state.selected_node, net::EconomyNodeId { 1001 });

    // A newer sample without the selected node moves the selection.
    sample.nodes.rows.erase(sample.nodes.rows.begin());
    sample.sequence = 6;
    frame();
    EXPECT_EQ(state.selected_node, net::EconomyNodeId { 1002 });
}

TEST_F(NodesTab, TypingIntoTheFilterField)
{
    settle();
    ASSERT_TRUE(drawn.filter_field);
    // The field must be active before typing, since the toolkit gives typed characters to the
    // active item.
    click(*drawn.filter_field);
    ui.type("Kharon");
    // Two frames let the field take the characters and the node selection follow the new filter.
    frame();
    frame();
    EXPECT_EQ(state.filter, "Kharon");
    EXPECT_EQ(state.selected_node, net::EconomyNodeId { 2001 });
}

TEST_F(NodesTab, NodeDetailShowsStorageInventoryAndFacilities)
{
    // A reference into the sample's own rows, so what is set below is what the window draws; it
    // would dangle if nodes were added or removed. As the first row it is also the node selected
    // by default, so its detail is shown without a click.
    net::EconomyNodeView& hub = sample.nodes.rows[0];
    hub.kind = net::EconomyNodeKind::TradeHub;
    hub.credits = -250;
    hub.storage_used_units = 500;
    hub.storage_capacity_units = 0;
    // Three counted against one listed gives "1 of 3", while the facilities further down have a
    // total equal to their list and show a plain "(2)".
    hub.inventories_total = 3;
    net::EconomyInventoryView inventory;
    // The sample lists no commodities, so the key itself appears both in the inventory and among
    // the missing inputs.
    inventory.commodity = wire_text<net::EconomyKeyText>("iron_ore");
    inventory.on_hand_units = 100;
    inventory.reserved_outbound_units = 150;
    // With 12 made and 4 used per hour the stock does not run down, which goes with the "infinite"
    // expected below.
    inventory.production_units_per_hour = 12;
    inventory.consumption_units_per_hour = 4;
    inventory.local_bid_price = 15;
    hub.inventories.rows = { inventory };
    net::EconomyFacilityView running;
    running.id = net::FacilityId { 1 };
    running.display = wire_text<net::EconomyNameText>("Smelter");
    running.recipe = wire_text<net::EconomyKeyText>("smelt_iron");
    running.progress_bps = 12'000;
    // Copies the recipe and the empty inputs list from the running facility, which the count of
    // "Inputs: -" at the end relies on.
    net::EconomyFacilityView starved = running;
    starved.id = net::FacilityId { 2 };
    starved.display = wire_text<net::EconomyNameText>("Assembly");
    starved.status = net::EconomyFacilityStatus::StarvedInput;
    starved.queued_batches = 2;
    starved.stalled_ticks = 300;
    starved.missing_inputs.rows = { { wire_text<net::EconomyKeyText>("iron_ore"), 6 } };
    starved.stall_reason = wire_text<net::EconomyReasonText>("waiting for ore");
    hub.facilities.rows = { running, starved };
    hub.facilities_total = 2;
    settle();

    EXPECT_TRUE(shows("Trade hub"));
    EXPECT_TRUE(shows("credits -250 cr"));
    EXPECT_TRUE(shows("storage 500 / 0.00 (0%)")) << "no capacity: 0% fill";
    EXPECT_TRUE(shows("Inventory (1 of 3)"));
    EXPECT_TRUE(shows("Facilities (2)"));
    for (std::string_view cell : { "iron_ore", "0.00", "+12.0 / -4.00", "infinite", "15 cr", "balanced", "B 0.00 / A 0.00" })
        EXPECT_TRUE(shows(cell)) << cell;
    EXPECT_TRUE(shows("Smelter  [smelt_iron]  Running"));
    EXPECT_TRUE(shows("Assembly  [smelt_iron]  Starved input"));
    // A running facility starts closed; a starved one open.
    EXPECT_EQ(colour_of("queued 2"), economy_colours::calm);
    EXPECT_EQ(colour_of("observed stalled 300 ticks"), economy_colours::attention);
    EXPECT_EQ(colour_of("Missing: 6.00 iron_ore"), economy_colours::attention);
    EXPECT_EQ(colour_of("waiting for ore"), economy_colours::attention);
    // Neither facility has inputs, so every open body draws this text once; a count of 2 would
    // mean that the running facility was open too.
    EXPECT_EQ(std::ranges::count_if(drawn.texts, [](const EconomyDrawnText& t) { return t.text == "Inputs: -"; }), 1)
        << "only the starved facility's body is open";
}

// The test universe's sample of its own economy, after a pilot sold ore at
// Vesta Exchange and mined in a field, in every tab; each tab is saved as
// build/artifacts/economy/headless-<tab>.png.
TEST_F(EconomyWindow, TheTestUniverseSampleFillsEveryTab)
{
    auto game = sim::load_game_data(tervanix::test::source_data_dir());
    ASSERT_TRUE(game.has_value());
    net::ZoneInfo vesta;
    vesta.id = net::ZoneId { 1 };
    vesta.name = "Vesta Reach";
    vesta.stations = { { net::StationId { 1001 }, "Vesta Exchange", {}, 450 },
        { net::StationId { 1002 }, "Ceres Foundry", {}, 500 }, { net::StationId { 1003 }, "Hollow Spire", {}, 350 } };
    // The name "Inner Belt" is repeated in the ledger's field key below, and the two must agree
    // for the mined ore to belong to this field.
    vesta.pois.push_back({ net::poi_target::Field { { vesta.id, 0 } }, net::PoiKind::Field, "Inner Belt", { 0, 0 }, 900, 600 });
    net::ZoneInfo kharon;
    kharon.id = net::ZoneId { 2 };
    kharon.name = "Kharon Drift";
    kharon.stations = { { net::StationId { 2001 }, "Kharon Depot", {}, 400 } };
    tervanix::test::UniverseEconomyLedger ledger;
    // 60 units are mined at 5'000 and the same 60 sold at 5'300, both before the sample's tick of
    // 5'400.
    tervanix::test::note_mined(ledger, tervanix::test::MiningFieldKey { vesta.id, "Inner Belt" }, "iron_ore", "Iron Ore", 60, 5'000);
    tervanix::test::note_trade(ledger,
        { "Quill", net::StationId { 1001 }, "Vesta Exchange", "iron_ore", "Iron Ore", 60, 720, false }, 5'300);
    tervanix::test::EconomyHoldings holdings;
    // The 10 units stored at 1001 are matched by an opening stock of 10, so the stock has a source
    // from the start.
    holdings.stored[{ 1001, "copper_ore" }] = 10;
    holdings.opening_stock["copper_ore"] = 10;
    // The last braces give sequence 12 and tick 5'400, which the Overview case looks for, and a
    // generation time. Assigning to the fixture's sample is what makes the following frames draw
    // it.
    sample = *tervanix::test::universe_economy_sample(*game, { vesta, kharon }, ledger, holdings, { 12, 5'400, 1'800'000'000'000 });
    EXPECT_FALSE(net::is_bounded_projection(sample)) << "the universe's whole economy fits the sample";
    EXPECT_TRUE(std::ranges::any_of(sample.nodes, [](auto const& node) { return node.display.view() == "Inner Belt"; }))
        << "the mining field is a node";

    struct TabCase {
        EconomyDebugTab tab;
        std::vector<std::string_view> texts;
    };
    // Logistics has no texts to look for; the tab is still drawn and its picture saved.
    TabCase const cases[] = {
        { EconomyDebugTab::Overview, { "Sample #12", "tick 5400", "Quill sold 60.0 Iron Ore to Vesta Exchange for 720 cr" } },
        { EconomyDebugTab::Nodes, { "Vesta Exchange" } },
        { EconomyDebugTab::Orders, { "Open Orders" } },
        { EconomyDebugTab::Logistics, {} },
        { EconomyDebugTab::Conservation, { "Commodity Conservation Ledger", "OK" } },
    };
    for (TabCase const& c : cases) {
        state.tab = c.tab;
        // Needed after the change of tab: the new tab's grids are unseen in their first frame, and
        // the picture below must show them.
        settle();
        for (std::string_view wanted : c.texts)
            EXPECT_TRUE(shows(wanted)) << economy_debug_tab_text(c.tab) << ": " << wanted;
        auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "economy"
            / ("headless-" + std::string(economy_debug_tab_text(c.tab)) + ".png");
        std::filesystem::create_directories(path.parent_path());
        EXPECT_TRUE(test::write_png(path, ui.paint())) << path;
    }
}

TEST(EconomyNodeSelection, FixUpKeepsMovesOrClears)
{
    net::EconomyDiagnosticsSnapshot sample;
    sample.nodes.rows = { node(1, "a", 0), node(2, "b", 0), node(3, "c", 0) };
    EconomyDebugState state;
    struct Case {
        std::optional<uint64_t> selected;
        std::vector<size_t> matching;
        std::optional<uint64_t> after;
    };
    // The matches are row positions while the selections are ids, one higher here. With node 2
    // selected and row 2 as the sole match, the selection moves to id 3. Id 9 is in no row, so the
    // first match, row 1, gives id 2. Without matches the selection is emptied instead of kept.
    Case const cases[] = {
        { std::nullopt, { 0, 1, 2 }, 1 },
        { 2, { 0, 1, 2 }, 2 },
        { 2, { 2 }, 3 },
        { 2, {}, std::nullopt },
        { 9, { 1 }, 2 },
    };
    for (Case const& c : cases) {
        // The selection is set anew for each case, so sharing one state carries nothing over.
        state.selected_node = c.selected.transform([](uint64_t id) { return net::EconomyNodeId { id }; });
        fix_node_selection(state, sample, c.matching);
        EXPECT_EQ(state.selected_node.transform([](net::EconomyNodeId id) { return id.value; }), c.after);
    }
}

} // namespace
} // namespace tervanix::client::economy
