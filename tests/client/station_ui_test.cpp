// The docked station operations window: its row models as tables (tabs,
// workspace heights, notices, colours, drone rows, prices, enable flags,
// names), the answers applied to its state, and the window itself driven
// headless: a click's action, and every button disabled while it is pending.

#include "client/station/station_ui.h"
#include "client/station/station_ui_model.h"
#include "client/station/station_window_state.h"
#include "client/ui/panel_palette.h"
#include "client/ui/ui_fonts.h"
#include "tests/client/ui_harness.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>

namespace tervanix::client::station {
namespace {

namespace pp = panel_palette;
using namespace std::chrono_literals;
using Tab = StationTab;

// The amount at which the money helpers are expected to stop when a product or difference no
// longer fits a signed 64-bit credit count.
constexpr int64_t i64_max = std::numeric_limits<int64_t>::max();
constexpr double inf = std::numeric_limits<double>::infinity();
// Compares false with everything, including itself, so the cases that use it pin down which way
// each range check is written. Float fields need the explicit float(nan_value) cast, because a
// braced initialiser rejects narrowing a non-constant double.
double const nan_value = std::nan("");

// Loads the game data on the first call and hands the same object to the tests after it, so the
// tables must be treated as read-only.
const sim::GameData& game_data()
{
    static sim::GameData const data = [] {
        auto loaded = sim::load_game_data(tervanix::test::source_data_dir());
        // A failed load is recorded against whichever test called first, and the lambda then still
        // returns an empty GameData. ASSERT_TRUE could not be used here: it returns without a
        // value, which a lambda that yields data does not allow.
        EXPECT_TRUE(loaded.has_value());
        return loaded ? std::move(*loaded) : sim::GameData {};
    }();
    return data;
}

// The common starting point: a worn prospector with an empty hold, 1000 credits and no owner,
// market or warehouse set. Tests change their own copy, so a new default here shifts the
// expectations of many of them.
net::StationView docked_view()
{
    net::StationView view;
    view.station = net::StationId { 7 };
    view.display = "Vesta Exchange";
    // The bits add up to 62, the value the tab cases use for a station with services; bit 1 is
    // left out. Dropping 32 is what later takes the repair button away.
    view.capabilities.bits = 2 | 4 | 8 | 16 | 32;
    view.credits = 1000;
    view.ship.id = net::ShipId { 1 };
    view.ship.name = "Quill";
    view.ship.hull = "prospector";
    view.ship.hull_display = "Prospector";
    // Half a hull gives the "50%" and "HULL 50%" texts, and a repair cost of 200 against 1000
    // credits leaves the repair button enabled.
    view.ship.hull_hp = 0.5f;
    view.ship.cargo_capacity = 100;
    view.ship.repair_cost = 200;
    // The hangar gets a copy of the ship. Changes made to view.ship afterwards, such as its cargo,
    // do not reach hangar[0], while the equal id still marks that row as the active ship.
    view.hangar = { view.ship };
    return view;
}

// The whole vector is compared, so the order of the tabs counts as much as their presence. Being a
// visitor outweighs everything else: capabilities 62 and an owner still give no drone bay, cargo
// or control tab.
TEST(StationTabs, VisitorOwnerAndCapabilitiesChooseTheTabs)
{
    struct Case {
        const char* name;
        uint16_t capabilities;
        bool visitor;
        bool owner;
        std::vector<Tab> tabs;
    };
    Case const cases[] = {
        { "visitor at a full station", 62, true, true, { Tab::Hangar, Tab::Market, Tab::Shipyard } },
        { "own berth, no owner", 62, false, false,
            { Tab::Hangar, Tab::DroneBay, Tab::Cargo, Tab::Market, Tab::Shipyard } },
        { "own berth at an owned station", 62, false, true,
            { Tab::Hangar, Tab::DroneBay, Tab::Cargo, Tab::Market, Tab::Shipyard, Tab::Control } },
        { "no services", 0, false, false, { Tab::Hangar } },
        { "bit 1 alone", 1, false, false, { Tab::Hangar } },
        { "market and cargo", 8 | 4, false, false, { Tab::Hangar, Tab::Cargo, Tab::Market } },
    };
    for (Case const& c : cases) {
        net::StationView view = docked_view();
        view.capabilities.bits = c.capabilities;
        view.visitor = c.visitor;
        // The cases differ in whether an owner is set at all; the id 9 has no meaning of its own.
        if (c.owner)
            view.owner = net::PilotId { 9 };
        EXPECT_EQ(available_station_tabs(view), c.tabs) << c.name;
    }
}

// Guards the case where a remembered tab is no longer offered at the current station: the choice
// is looked up in the list and replaced by Hangar when it is absent.
TEST(StationTabs, AnUnavailableTabFallsBackToHangar)
{
    std::vector<Tab> const tabs { Tab::Hangar, Tab::Market };
    EXPECT_EQ(available_tab_or_hangar(Tab::Cargo, tabs), Tab::Hangar);
    EXPECT_EQ(available_tab_or_hangar(Tab::Control, tabs), Tab::Hangar);
    EXPECT_EQ(available_tab_or_hangar(Tab::Market, tabs), Tab::Market);
}

// The expected heights are the screen height less 260, held between 540 and 720: 900 gives 640,
// while 800 and 980 land exactly on the two limits. A height that is not a number must come out as
// the minimum, so the order of the comparisons in the clamp matters.
TEST(StationWorkspace, HeightFollowsTheScreenBetween540And720)
{
    struct Case {
        float screen, height;
    };
    for (Case const c : { Case { 700, 540 }, Case { 900, 640 }, Case { 1200, 720 }, Case { 0, 540 },
             Case { 800, 540 }, Case { 980, 720 }, Case { float(nan_value), 540 } })
        EXPECT_EQ(station_workspace_height(c.screen), c.height) << c.screen;
}

// The window is centred unless its right edge plus a gap of 12 would pass the tracker's left edge.
// At 1920 the edge is 960 + 544 = 1504, clear of 1620. At 1600 it is 1344, past 1300, so the
// centre moves to 1300 - 12 - 544 = 744.
TEST(StationWorkspace, TheWindowStepsLeftOfTheContractTracker)
{
    struct Case {
        const char* name;
        float screen_width, window_width;
        std::optional<float> tracker_left;
        float centre;
    };
    // In the last case stepping aside would put the centre at 900 - 12 - 544 = 344 and the
    // window's left edge off the screen. The left margin takes precedence, giving 556, even though
    // the window then overlaps the tracker.
    Case const cases[] = {
        { "no tracker beside it", 1600, 1088, std::nullopt, 800 },
        { "a tracker clear of it", 1920, 1088, 1620, 960 },
        { "a tracker it would cover", 1600, 1088, 1300, 1300 - 12 - 544 },
        { "no room: it keeps the left margin", 1200, 1088, 900, 12 + 544 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(station_window_centre_x(c.screen_width, c.window_width, c.tracker_left), c.centre) << c.name;
}

// Both limits are exclusive: a notice is gone at exactly 1500 ms or 3000 ms, and still there one
// millisecond earlier. The two notices start together here but expire independently.
TEST(StationNotices, ErrorsLastThreeWholeSecondsAndCreditsOneAndAHalf)
{
    StationInstant const t0 {};
    struct Case {
        std::chrono::nanoseconds elapsed;
        bool error_shown, credits_shown;
    };
    Case const cases[] = {
        { 1499ms, true, true },
        { 1500ms, true, false },
        { 2200ms, true, false },
        { 2999ms, true, false },
        { 3000ms, false, false },
    };
    for (Case const& c : cases) {
        StationWindowState state;
        state.error_notice = StationErrorNotice { "no room", t0 };
        state.credits_notice = { 30, t0 };
        expire_station_notices(state, t0 + c.elapsed);
        EXPECT_EQ(state.error_notice.has_value(), c.error_shown) << c.elapsed.count();
        EXPECT_EQ(state.credits_notice.shown_at.has_value(), c.credits_shown) << c.elapsed.count();
        // Expiry clears only shown_at and leaves the amount, so code that draws the notice has to
        // test shown_at and not the amount.
        EXPECT_EQ(state.credits_notice.amount, 30);
    }
}

TEST(StationIntegrity, ColourBoundariesAreFloatLiterals)
{
    struct Case {
        float fraction;
        ImU32 colour;
    };
    Case const cases[] = {
        { 0.75f, pp::success }, { 0.7499999f, pp::accent }, { 0.35f, pp::accent }, { 0.349f, pp::danger },
        { 0.0f, pp::danger }, { 1.0f, pp::success }, { float(nan_value), pp::success },
        // 0.35 as a double lies above the float 0.35f: the float literal keeps 0.35f orange.
        { std::nextafter(0.35f, 0.0f), pp::danger },
    };
    for (Case const& c : cases)
        EXPECT_EQ(integrity_colour(c.fraction), c.colour) << c.fraction;
}

// A row is matched to the active ship by id. The active ship gets "Undock", the bright name and a
// repair button; another ship gets "Board & undock" and no repair label, even at a station that
// repairs.
TEST(StationHangar, RowsCarryUndockRepairAndCargo)
{
    net::StationView view = docked_view();
    net::ShipSummary other = view.ship;
    other.id = net::ShipId { 2 };
    other.name = "Spare";
    other.hull_hp = 1.0f;
    // The units are summed and rounded for display: 12.6 + 0.2 = 12.8, shown as 13.
    other.cargo = { { "iron_ore", 12.6 }, { "silicate", 0.2 } };
    view.hangar.push_back(other);
    std::vector<HangarRowModel> const rows = hangar_rows(view, false);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].undock_label, "Undock");
    EXPECT_EQ(rows[0].name_colour, pp::text_bright);
    EXPECT_EQ(rows[0].integrity, "50%");
    EXPECT_EQ(rows[0].cargo, "0 / 100") << "an empty hold sums to 0";
    EXPECT_EQ(rows[0].repair_label, "Repair 200 CR");
    EXPECT_TRUE(rows[0].repair_enabled);
    EXPECT_EQ(rows[1].undock_label, "Board & undock");
    EXPECT_EQ(rows[1].name_colour, pp::text_body);
    EXPECT_FALSE(rows[1].repair_label) << "only the active ship repairs";
    EXPECT_EQ(rows[1].cargo, "13 / 100");

    // The same set without 32. The label itself disappears, so the button is absent here and not
    // merely disabled.
    view.capabilities.bits = 2 | 4 | 8 | 16;
    EXPECT_FALSE(hangar_rows(view, false)[0].repair_label) << "a station without repair";
    // A fresh view is used because the one above has lost its repair capability, which would make
    // the pending check pass for the wrong reason.
    for (const HangarRowModel& row : hangar_rows(docked_view(), true))
        EXPECT_FALSE(row.undock_enabled || row.repair_enabled) << "pending";
}

// Repair needs a hull below full, credits of at least the cost and no pending request. A hull that
// is not a number fails the "below full" test, so it disables the button.
TEST(StationHangar, RepairNeedsWearCreditsAndNoPendingRequest)
{
    struct Case {
        const char* name;
        float hull;
        int64_t cost, credits;
        bool pending, enabled;
    };
    // Each refused case departs from the first row in one respect, except the last: a free repair
    // with -1 credits is refused because -1 is less than 0.
    Case const cases[] = {
        { "worn and paid for", 0.5f, 200, 1000, false, true },
        { "full hull", 1.0f, 200, 1000, false, false },
        { "hull not a number", float(nan_value), 200, 1000, false, false },
        { "credits equal the cost", 0.5f, 200, 200, false, true },
        { "one credit short", 0.5f, 200, 199, false, false },
        { "pending", 0.5f, 200, 1000, true, false },
        { "negative credits", 0.5f, 0, -1, false, false },
    };
    for (Case const& c : cases) {
        net::ShipSummary ship;
        ship.hull_hp = c.hull;
        ship.repair_cost = c.cost;
        EXPECT_EQ(repair_enabled(ship, c.credits, c.pending), c.enabled) << c.name;
    }
}

// Covers the flags of the cargo buttons and the amount that can be loaded, which is the smaller of
// what the warehouse stores and what the hold has free, never below zero.
TEST(StationCargo, LoadUnloadAndTheirEnableFlags)
{
    struct LoadCase {
        double loadable, quantity;
        bool pending, enabled;
    };
    // The quantity has to be finite and above zero, and something must be loadable. It is not
    // capped by the loadable amount: asking for 80 when 40 fit keeps the button enabled.
    for (LoadCase const c : { LoadCase { 40, 40, false, true }, LoadCase { 40, 0, false, false },
             LoadCase { 40, -1, false, false }, LoadCase { 40, nan_value, false, false },
             LoadCase { 40, inf, false, false }, LoadCase { 0, 10, false, false },
             LoadCase { 40, 80, false, true }, LoadCase { 40, 40, true, false } })
        EXPECT_EQ(load_enabled(c.loadable, c.quantity, c.pending), c.enabled) << c.loadable << " " << c.quantity;

    struct UnloadCase {
        double units;
        bool pending, enabled;
    };
    for (UnloadCase const c : { UnloadCase { 5, false, true }, UnloadCase { 0, false, false },
             UnloadCase { nan_value, false, false }, UnloadCase { 5, true, false } })
        EXPECT_EQ(unload_enabled(c.units, c.pending), c.enabled) << c.units;

    net::StationView view = docked_view();
    EXPECT_FALSE(unload_all_enabled(view.ship, false)) << "an empty hold";
    view.ship.cargo = { { "iron_ore", 60 } };
    // 60 of 100 units are taken, so 40 of the 100 stored ones fit. The warehouse does not affect
    // "Unload all", which looks at the hold and the pending flag.
    view.warehouse = { { "copper_ore", 100 } };
    EXPECT_TRUE(unload_all_enabled(view.ship, false));
    EXPECT_FALSE(unload_all_enabled(view.ship, true));
    EXPECT_EQ(loadable_units(view, "copper_ore"), 40) << "100 stored, 40 free";
    EXPECT_EQ(loadable_units(view, "titanium"), 0);
    // The free space would be 100 - 120 = -20; the result must stop at zero so that no negative
    // quantity reaches the load field or its flag.
    view.ship.cargo = { { "iron_ore", 120 } };
    EXPECT_EQ(loadable_units(view, "copper_ore"), 0) << "over capacity";
}

// The bound goes to a drag field, so it has to be usable whatever number arrived: negative values
// and not-a-number become 0, and positive infinity becomes the largest finite double.
TEST(StationCargo, DragRangesFromServerNumbersAreFiniteAndNotNegative)
{
    struct Case {
        double units, upper;
    };
    for (Case const c : { Case { 12.5, 12.5 }, Case { 0, 0 }, Case { -4, 0 }, Case { nan_value, 0 },
             Case { inf, std::numeric_limits<double>::max() }, Case { -inf, 0 } })
        EXPECT_EQ(drag_upper_bound(c.units), c.upper) << c.units;
}

// The load field is seeded once, when the kind has no entry in load_quantities yet. After that the
// entry belongs to the pilot and is not recomputed as the hold changes.
TEST(StationCargo, FirstLoadQuantityIsTheLoadableAmountAndThenStays)
{
    test::UiHarness ui(1600, 900);
    net::StationView view = docked_view();
    view.ship.cargo = { { "iron_ore", 60 } };
    view.warehouse = { { "copper_ore", 100 } };
    StationWindowState state;
    state.selected_tab = Tab::Cargo;
    PlayerStationSession panel;
    // Captures by reference, so the change to view between the frames below is what the next frame
    // draws. The returned action is dropped because nothing is clicked.
    auto draw = [&] {
        (void)show_station_operations({ ui.context(), game_data(), view, state, panel, StationInstant {} });
    };
    ui.frames(2, draw, true);
    // Indexing a missing kind would insert 0, so reading 40 proves that drawing the tab stored the
    // amount: 100 stored, 40 free.
    EXPECT_EQ(state.load_quantities["copper_ore"], 40);
    // With the hold empty, 100 units would now fit. A field that followed the loadable amount
    // would jump to 100 and fail the next check.
    view.ship.cargo.clear();
    ui.frame(draw, true);
    EXPECT_EQ(state.load_quantities["copper_ore"], 40) << "the pilot's value stays";
    EXPECT_TRUE(ui.log().has_text("SHIP HOLD  0 / 100"));
    EXPECT_TRUE(ui.log().has_text("Hold is empty"));
    // The button is still drawn for an empty hold, only disabled; the assertion keeps the next
    // line from reading through a null record.
    ASSERT_TRUE(ui.item("Unload all"));
    EXPECT_FALSE(ui.item("Unload all")->enabled);
}

// Hold and warehouse are added, but within one list a repeated kind counts once: 12 + 30 = 42,
// with the 99 ignored.
TEST(StationMarket, HeldUnitsAddTheHoldAndTheWarehouse)
{
    net::StationView view = docked_view();
    view.ship.cargo = { { "iron_ore", 12 }, { "iron_ore", 99 } };
    view.warehouse = { { "iron_ore", 30 } };
    EXPECT_EQ(station_held_units(view, "iron_ore"), 42) << "the first entry of each list";
    EXPECT_EQ(station_held_units(view, "copper_ore"), 0);
    // The row bids 12 and asks 15. Selling is judged against the 42 held units, and the buy label
    // is priced for the quantity passed in, here 1.
    MarketRowModel const row = market_row(view, { "iron_ore", "Iron Ore", 12, 15 }, 1, false);
    EXPECT_EQ(row.held_text, "42.0");
    EXPECT_TRUE(row.sell_enabled);
    EXPECT_EQ(row.sell_text, "12 CR");
    EXPECT_EQ(row.sell_colour, pp::success);
    EXPECT_EQ(row.buy_label, "Buy 15 CR") << "a new row offers one unit at the ask";
}

// The two directions treat bad quantities differently. A sale of zero or not-a-number is worth 0,
// while a purchase of zero, a negative or a non-finite quantity has no price at all.
TEST(StationMarket, LiquidationRoundsHalfAwayAndPurchasesRoundUpWithSaturation)
{
    EXPECT_EQ(liquidation_value(2.5, 3), 8);
    EXPECT_EQ(liquidation_value(0, 3), 0);
    EXPECT_EQ(liquidation_value(nan_value, 3), 0);
    // The product is far outside the 64-bit range, where converting a double to an integer is
    // undefined, so the limit has to be applied before the conversion. A negative price saturates
    // at the lowest value instead.
    EXPECT_EQ(liquidation_value(1e300, 3), i64_max);
    EXPECT_EQ(liquidation_value(1e300, -3), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(purchase_cost(2.5, 3), 8);
    EXPECT_EQ(purchase_cost(2.0, 3), 6);
    EXPECT_EQ(purchase_cost(1e300, 3), i64_max);
    EXPECT_EQ(purchase_cost(0, 3), std::nullopt);
    EXPECT_EQ(purchase_cost(-1, 3), std::nullopt);
    EXPECT_EQ(purchase_cost(nan_value, 3), std::nullopt);
    // Infinity is refused as a quantity, whereas the finite 1e300 above is accepted and saturates.
    EXPECT_EQ(purchase_cost(inf, 3), std::nullopt);

    // Two rows each worth the largest amount: the total stops there.
    net::StationView view = docked_view();
    view.ship.cargo = { { "a", 1e300 }, { "b", 1e300 } };
    // Row "c" has no bid and must add nothing to the total. Rows "a" and "b" each reach the limit
    // alone, so a plain sum of the two would overflow.
    view.market = { { "a", "A", 3, std::nullopt }, { "b", "B", 3, std::nullopt }, { "c", "C", std::nullopt, 5 } };
    EXPECT_EQ(liquidation_total(view), i64_max);
    // Only "a" is held now: 2.5 units at 3 make 7.5, which rounds to 8.
    view.ship.cargo = { { "a", 2.5 } };
    EXPECT_EQ(liquidation_total(view), 8);
}

// Selling needs a bid, some held units and no pending request. Buying needs an ask, a positive
// quantity and credits of at least the cost.
TEST(StationMarket, SellAndBuyEnableFlags)
{
    net::StationView view = docked_view();
    view.ship.cargo = { { "iron_ore", 10 } };
    struct SellCase {
        const char* name;
        std::optional<int64_t> bid;
        std::string kind;
        bool pending, enabled;
    };
    SellCase const sells[] = {
        { "held with a bid", 12, "iron_ore", false, true },
        { "no bid", std::nullopt, "iron_ore", false, false },
        { "nothing held", 12, "copper_ore", false, false },
        { "pending", 12, "iron_ore", true, false },
    };
    for (SellCase const& c : sells) {
        MarketRowModel const row = market_row(view, { c.kind, "X", c.bid, 5 }, 1, c.pending);
        EXPECT_EQ(row.sell_enabled, c.enabled) << c.name;
        if (!c.bid) {
            EXPECT_EQ(row.sell_text, "NO BID");
            EXPECT_EQ(row.sell_colour, pp::text_muted);
        }
    }

    // The quantity appears twice because the field can change between building the row and judging
    // the button. The label is made from quantity_before, the enabled flag from quantity_after.
    struct BuyCase {
        const char* name;
        std::optional<int64_t> ask;
        double quantity_before, quantity_after;
        int64_t credits;
        bool pending, enabled;
        const char* label;
    };
    // Equal is enough: two units at 15 cost 30 and pass with 30 credits, three cost 45 and do not.
    // In the last case the label still reads 15 CR for that frame, but the button must already
    // refuse.
    BuyCase const buys[] = {
        { "one unit", 15, 1, 1, 1000, false, true, "Buy 15 CR" },
        { "cost equals credits", 15, 2, 2, 30, false, true, "Buy 30 CR" },
        { "cost above credits", 15, 3, 3, 30, false, false, "Buy 45 CR" },
        { "pending", 15, 1, 1, 1000, true, false, "Buy 15 CR" },
        { "no ask", std::nullopt, 1, 1, 1000, false, false, "Buy" },
        { "zero units", 15, 0, 0, 1000, false, false, "Buy" },
        { "dragged to zero this frame", 15, 1, 0, 1000, false, false, "Buy 15 CR" },
    };
    for (BuyCase const& c : buys) {
        MarketRowModel const row = market_row(view, { "iron_ore", "Iron Ore", 12, c.ask }, c.quantity_before, c.pending);
        EXPECT_EQ(row.buy_label, c.label) << c.name;
        EXPECT_EQ(buy_enabled(row, c.quantity_after, c.credits, c.pending), c.enabled) << c.name;
        if (!c.ask) {
            EXPECT_EQ(row.ask_text, "NO ASK");
        }
    }

    // The hold has iron ore, but the view's market is still empty: the rows tested above were
    // passed to market_row directly and never stored in it.
    EXPECT_TRUE(sell_all_enabled(view, false) == false) << "no row bids for the held ore";
    view.market = { { "iron_ore", "Iron Ore", 12, 15 } };
    EXPECT_TRUE(sell_all_enabled(view, false));
    EXPECT_FALSE(sell_all_enabled(view, true));
}

// The hull decides how many rows there are, and the snapshot decides what is in them. No snapshot
// and an empty snapshot mean opposite things: all slots ready against all slots empty.
TEST(StationDroneBay, RowsFromTheHullBayAndTheSnapshot)
{
    net::ShipSummary ship = docked_view().ship; // a prospector: two mining drones
    std::vector<DroneBayRow> rows = build_drone_bay_rows(game_data(), ship);
    ASSERT_EQ(rows.size(), 2u) << "no snapshot: every slot ready";
    EXPECT_TRUE(rows[0].ready && rows[1].ready);
    EXPECT_EQ(rows[1].slot, 1);
    EXPECT_EQ(rows[0].drone, "mining_drone");

    ship.drone_bay = net::DroneBaySnapshot {};
    rows = build_drone_bay_rows(game_data(), ship);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].ready || rows[1].ready) << "an empty snapshot: every slot empty";

    // Only slot 1 is reported, and as another drone than the hull's own. The row must show the
    // snapshot's guard drone and its hull of 0.5, and slot 0 must not borrow from it.
    ship.drone_bay->slots = { { 1, 3, "guard_drone", net::drone_slot_state::Ready { 0.5f, 1.0f } } };
    rows = build_drone_bay_rows(game_data(), ship);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].ready) << "a slot missing from the snapshot is empty";
    ASSERT_TRUE(rows[1].ready);
    EXPECT_EQ(rows[1].drone, "guard_drone");
    EXPECT_EQ(rows[1].ready->hull, 0.5f);

    // The snapshot with its filled slot is still attached, yet there are no rows, because neither
    // a hull without a bay nor an unknown hull offers a slot to put it in.
    ship.hull = "skiff";
    EXPECT_TRUE(build_drone_bay_rows(game_data(), ship).empty()) << "a hull without a bay";
    ship.hull = "no_such_hull";
    EXPECT_TRUE(build_drone_bay_rows(game_data(), ship).empty());
}

// A ready row shows its condition as whole percentages; an empty one shows what a rebuild costs
// and whether it can be paid for.
TEST(StationDroneBay, ReadyAndEmptyRowTexts)
{
    net::StationView view = docked_view();
    struct ReadyCase {
        float hull, shield;
        const char* condition;
        ImU32 colour;
    };
    // Values are held between 0 and 1 and then rounded: 0.995 reads 100% and is green, 0.99 reads
    // 99% and is orange. In the last case 1.5 is cut to 100%, but the shield of -0.5 reads 0% and
    // turns the row orange.
    for (ReadyCase const c : { ReadyCase { 0.996f, 1.0f, "HP 100%  SHIELD 100%", pp::success },
             ReadyCase { 0.995f, 0.995f, "HP 100%  SHIELD 100%", pp::success },
             ReadyCase { 0.99f, 1.0f, "HP 99%  SHIELD 100%", pp::accent },
             ReadyCase { 1.5f, -0.5f, "HP 100%  SHIELD 0%", pp::accent } }) {
        DroneRowModel const row = drone_row(game_data(), view, { 0, "guard_drone", DroneReady { c.hull, c.shield } }, false);
        EXPECT_EQ(row.state, "READY");
        EXPECT_EQ(row.condition, c.condition);
        EXPECT_EQ(row.state_colour, c.colour) << c.hull;
    }
    // Slots are numbered from zero inside and from one on screen, padded to two digits: 9 becomes
    // "10" and 0 becomes "01".
    EXPECT_EQ(drone_row(game_data(), view, { 9, "guard_drone", DroneReady {} }, false).slot, "10");
    EXPECT_EQ(drone_row(game_data(), view, { 0, "guard_drone", DroneReady {} }, false).slot, "01");
    EXPECT_EQ(drone_row(game_data(), view, { 0, "guard_drone", DroneReady {} }, false).drone, "Guard Drone");

    // A guard drone costs 400 CR, 20 iron ore and 2 electronics.
    view.credits = 400;
    // The ore is short by 0.0000000005, the kind of residue fractional cargo arithmetic leaves. It
    // has to count as enough, or the row would read 20/20 and still refuse the rebuild.
    view.ship.cargo = { { "iron_ore", 19.9999999995 }, { "electronics", 2 } };
    DroneRowModel row = drone_row(game_data(), view, { 2, "guard_drone", std::nullopt }, false);
    EXPECT_EQ(row.state, "EMPTY");
    ASSERT_TRUE(row.credits);
    EXPECT_EQ(row.credits->text, "400 CR");
    EXPECT_EQ(row.credits->colour, pp::success) << "credits equal to the cost are enough";
    ASSERT_EQ(row.resources.size(), 2u);
    EXPECT_EQ(row.resources[0].text, "Iron Ore 20/20");
    EXPECT_EQ(row.resources[0].colour, pp::success) << "within the tolerance";
    EXPECT_TRUE(row.rebuild_enabled);
    EXPECT_FALSE(row.rebuild_reason);

    // Short by 0.01, which is well beyond the tolerance, so the cost turns red and the button
    // explains itself.
    view.ship.cargo = { { "iron_ore", 19.99 }, { "electronics", 2 } };
    row = drone_row(game_data(), view, { 2, "guard_drone", std::nullopt }, false);
    EXPECT_EQ(row.resources[0].colour, pp::danger);
    EXPECT_FALSE(row.rebuild_enabled);
    EXPECT_EQ(row.rebuild_reason, "Credits or recipe resources are short");

    // The cargo is still short here, so a missing reason shows that the pending flag suppresses
    // the text, not that the recipe is met.
    row = drone_row(game_data(), view, { 2, "guard_drone", std::nullopt }, true);
    EXPECT_FALSE(row.rebuild_enabled);
    EXPECT_FALSE(row.rebuild_reason) << "no hover text while a request is pending";

    // A drone absent from the game data falls back to its raw id as the name. There is no recipe
    // to judge, so the rebuild is disabled without giving a reason.
    row = drone_row(game_data(), view, { 2, "no_such_drone", std::nullopt }, false);
    EXPECT_EQ(row.drone, "no_such_drone");
    EXPECT_FALSE(row.known);
    EXPECT_FALSE(row.rebuild_enabled);
    EXPECT_FALSE(row.rebuild_reason);
}

// An empty name is accepted, but one made of spaces alone is not. Spaces around a letter are
// allowed, a tab is not, the length limit is 24, and letters outside ASCII such as the accented E
// are refused.
TEST(StationShipyard, ShipNames)
{
    struct Case {
        std::string name;
        bool valid;
    };
    Case const cases[] = {
        { "", true },
        { "Nova 7", true },
        { "deep_space_2", true },
        { std::string(24, 'a'), true },
        { std::string(25, 'a'), false },
        { "Star-Hopper", false },
        { "Étoile", false },
        { "   ", false },
        { " a ", true },
        { "tab\there", false },
    };
    for (Case const& c : cases)
        EXPECT_EQ(is_valid_ship_name(c.name), c.valid) << c.name;
}

// Matching is case sensitive and does not trim: "Red" and "red " get the same grey as an unknown
// or empty name.
TEST(StationShipyard, SwatchColoursMatchNamesExactly)
{
    EXPECT_EQ(marker_color_from_name("red"), IM_COL32(210, 55, 55, 255));
    EXPECT_EQ(marker_color_from_name("yellow"), IM_COL32(230, 195, 55, 255));
    EXPECT_EQ(marker_color_from_name("Red"), IM_COL32(160, 160, 160, 255));
    EXPECT_EQ(marker_color_from_name("red "), IM_COL32(160, 160, 160, 255));
    EXPECT_EQ(marker_color_from_name(""), IM_COL32(160, 160, 160, 255));
}

// When several things are wrong, one reason is shown. The combined cases fix its order: the
// technology comes before the credits, and the credits before the recipe.
TEST(StationShipyard, BuildReasonsInOrder)
{
    net::HullOffer base;
    base.hull = "hauler";
    base.display = "Hauler";
    base.unlocked = true;
    base.colors = { "ivory" };
    base.credits = 500;
    base.resources = { { "iron_ore", 5 } };
    net::StationView view = docked_view();
    // Short of the 5 units by less than the tolerance, so the unmodified offer counts as buildable
    // and each case can break it in its own way.
    view.ship.cargo = { { "iron_ore", 4.9999999995 } };
    struct Case {
        const char* name;
        std::function<void(net::HullOffer&, net::StationView&)> change;
        std::string ship_name;
        bool pending;
        std::optional<std::string> reason;
    };
    Case const cases[] = {
        { "everything met", {}, "Nova", false, std::nullopt },
        { "locked and too expensive", [](auto& o, auto& v) { o.unlocked = false; v.credits = 1; }, "", false,
            "Technology prerequisite not met" },
        { "locked with a named technology",
            [](auto& o, auto&) { o.unlocked = false; o.unlock_display = "Heavy Frames"; }, "", false,
            "Requires technology: Heavy Frames" },
        { "too expensive and short", [](auto&, auto& v) { v.credits = 1; v.ship.cargo.clear(); }, "", false,
            "Not enough credits" },
        { "recipe short by more than the tolerance", [](auto&, auto& v) { v.ship.cargo = { { "iron_ore", 4.99 } }; },
            "", false, "Recipe resources are short" },
        { "a hyphen in the name", {}, "Star-Hopper", false, "Name must be 1-24 letters, digits, spaces, or _" },
        { "no colour", [](auto& o, auto&) { o.colors.clear(); }, "", false, "No hull color is available" },
        { "pending", {}, "", true, std::nullopt },
    };
    for (Case const& c : cases) {
        // Both are copied for each case so that one case's change cannot leak into the next.
        net::HullOffer offer = base;
        net::StationView shown = view;
        // Cases written with {} hold an empty std::function, and calling one throws.
        if (c.change)
            c.change(offer, shown);
        HullOfferModel const model = hull_offer_model(game_data(), shown, offer, c.ship_name, c.pending);
        EXPECT_EQ(model.build_reason, c.reason) << c.name;
        // A pending request has no reason to show and still disables the button, so the absence of
        // a reason alone must not be read as permission to build.
        EXPECT_EQ(model.build_enabled, !c.reason && !c.pending) << c.name;
    }
    HullOfferModel const model = hull_offer_model(game_data(), view, base, "", false);
    EXPECT_EQ(model.price.text, "500 CR");
    ASSERT_EQ(model.recipe.size(), 1u);
    // The amount held is rounded to one decimal, so 4.9999999995 appears as 5.0.
    EXPECT_EQ(model.recipe[0].text, "Iron Ore: 5.0/5.0");
    EXPECT_EQ(model.stats.back(), "0 HARDPOINTS");
}

// The first half checks the card's flags, the second the session behind it: queueing sets
// pending_request, which disables the card until the server's answer clears it.
TEST(StationCharter, PurchaseNeedsAPriceTheCreditsAndNoRequestInFlight)
{
    struct Case {
        int64_t price, credits;
        bool idle, enabled, insufficient;
    };
    // A price of 0 means nothing can be bought, and it is not reported as a lack of credits.
    // Exactly 500 credits are enough for a price of 500; 499 disable the button and set the
    // insufficient flag.
    for (Case const c : { Case { 0, 1000, true, false, false }, Case { 500, 500, true, true, false },
             Case { 500, 499, true, false, true }, Case { 500, 1000, false, false, false } }) {
        CharterCardModel const model = charter_card_model(2, c.price, c.credits, c.idle);
        EXPECT_EQ(model.purchase_enabled, c.enabled) << c.price << " " << c.credits;
        EXPECT_EQ(model.insufficient, c.insufficient) << c.price << " " << c.credits;
        EXPECT_EQ(model.held, "2 held");
    }

    PlayerStationSession panel;
    panel.charter_price = 500;
    panel.credits = 1000;
    // Puts a message in the outbox and records the request as pending in the same step, so the
    // next frame's card is already disabled.
    queue_charter_purchase(panel);
    EXPECT_EQ(panel.pending_request, net::StationRequestKind::PurchaseCharter);
    EXPECT_FALSE(charter_card_model(0, 500, 1000, !panel.pending_request).purchase_enabled)
        << "a second click cannot queue a second purchase";
    // The button's state is not the only guard: the function itself does nothing while a request
    // is pending.
    queue_charter_purchase(panel);
    EXPECT_EQ(panel.outbox.size(), 1u) << "nor can a second call";
    // The status answer ends the pending request. Without that, the next call would be ignored and
    // the outbox would stay at one message.
    apply_player_station_message(
        panel, net::player_station_message::CharterStatus { std::nullopt, 1, 500, 500 }, std::nullopt);
    queue_charter_purchase(panel);
    ASSERT_EQ(panel.outbox.size(), 2u);
    // Nothing empties the outbox in this test, so entries 0 and 1 are the two accepted purchases.
    // Differing ids keep a new purchase distinguishable from a repeat of the first.
    auto const first = std::get<net::station_request::PurchaseCharter>(panel.outbox[0]).value;
    auto const second = std::get<net::station_request::PurchaseCharter>(panel.outbox[1]).value;
    EXPECT_NE(first, second) << "each purchase has its own id";
    // A refusal has to release the pending request as well as set the message, or the panel would
    // stay locked after it.
    apply_player_station_message(panel,
        net::player_station_message::Refused { net::StationRequestKind::PurchaseCharter,
            net::PlayerStationRefusalReason::InsufficientCredits, std::nullopt },
        std::nullopt);
    EXPECT_FALSE(panel.pending_request);
    EXPECT_EQ(panel.status_message, "Insufficient credits");
}

// Runs the answers through the window state. An update or a refusal ends the pending request; the
// credits notice depends on a pending sale and on the credits known before the update.
TEST(StationAnswers, UpdatesRefusalsDocksAndRespawns)
{
    StationInstant const now = StationInstant {} + 10s;
    net::StationView view = docked_view();
    struct Case {
        const char* name;
        bool sale;
        std::optional<int64_t> tracked;
        int64_t credits;
        std::optional<int64_t> notice;
    };
    // The notice is the rise over the tracked credits, 1250 - 1000 = 250, and appears only for a
    // sale that raised them. In the last row 10 minus the lowest integer would overflow, so the
    // amount stops at the maximum.
    Case const cases[] = {
        { "a sale that raised the credits", true, 1000, 1250, 250 },
        { "a sale that left them", true, 1000, 1000, std::nullopt },
        { "a sale that lowered them", true, 1000, 900, std::nullopt },
        { "not a sale", false, 1000, 1250, std::nullopt },
        { "no tracked credits", true, std::nullopt, 1250, std::nullopt },
        { "a difference past the range", true, std::numeric_limits<int64_t>::min(), 10, i64_max },
    };
    for (Case const& c : cases) {
        StationWindowState state;
        state.pending = true;
        state.pending_sale = c.sale;
        state.error_notice = StationErrorNotice { "old", StationInstant {} };
        // A copy, because the call overwrites the tracked value with the credits from the view,
        // even in cases that show no notice.
        std::optional<int64_t> tracked = c.tracked;
        view.credits = c.credits;
        apply_station_updated(state, tracked, &view, now);
        // A successful update also removes the older refusal text, which no longer describes the
        // last request.
        EXPECT_FALSE(state.pending || state.pending_sale || state.error_notice) << c.name;
        EXPECT_EQ(tracked, c.credits) << c.name;
        EXPECT_EQ(state.credits_notice.shown_at.has_value(), c.notice.has_value()) << c.name;
        if (c.notice) {
            EXPECT_EQ(state.credits_notice.amount, *c.notice) << c.name;
        }
    }

    StationWindowState state;
    state.pending = true;
    state.credits_notice = { 5, now };
    apply_station_refused(state, "no room", now);
    EXPECT_FALSE(state.pending);
    ASSERT_TRUE(state.error_notice);
    EXPECT_EQ(state.error_notice->text, "no room");
    EXPECT_TRUE(state.credits_notice.shown_at) << "a refusal leaves the credits notice";

    state.buy_quantities["iron_ore"] = 3;
    state.ship_names["hauler"] = "Nova";
    std::optional<int64_t> tracked;
    // The last argument tells whether this is the first dock. With false the typed quantities
    // survive; with true both the quantities and the ship names are dropped.
    apply_docked(state, tracked, &view, now, false);
    EXPECT_EQ(state.buy_quantities.size(), 1u) << "a later dock keeps what was typed";
    apply_docked(state, tracked, &view, now, true);
    EXPECT_TRUE(state.buy_quantities.empty() && state.ship_names.empty()) << "the first dock forgets it";

    state.pending = state.pending_sale = true;
    state.error_notice = StationErrorNotice { "x", now };
    // A respawn abandons whatever was in flight: both pending flags and both notices must go, or
    // the next docking would open with disabled buttons or a stale message.
    apply_station_respawn(state);
    EXPECT_FALSE(state.pending || state.pending_sale || state.error_notice || state.credits_notice.shown_at);
}

// Dock control depends on three states of can_edit: true opens Control, false falls back to
// Hangar, and unknown leaves the selection alone.
TEST(StationTabs, OnFootServicesSelectTheTab)
{
    using S = net::CharacterService;
    struct Case {
        S service;
        std::optional<bool> can_edit;
        Tab tab;
    };
    // Shipyard stands for "left alone".
    Case const cases[] = {
        { S::Cargo, std::nullopt, Tab::Cargo },
        { S::Market, std::nullopt, Tab::Market },
        { S::ShipyardRepair, std::nullopt, Tab::Shipyard },
        { S::HangarElevator, std::nullopt, Tab::Hangar },
        { S::Boarding, std::nullopt, Tab::Hangar },
        { S::DockControl, true, Tab::Control },
        { S::DockControl, false, Tab::Hangar },
        { S::DockControl, std::nullopt, Tab::DroneBay },
        { S::PilotServices, std::nullopt, Tab::DroneBay },
        { S::Technology, std::nullopt, Tab::DroneBay },
        { S::Contracts, std::nullopt, Tab::DroneBay },
        { S::GroundWorkbench, std::nullopt, Tab::DroneBay },
        { S::Jukebox, std::nullopt, Tab::DroneBay },
    };
    for (Case const& c : cases) {
        StationWindowState state;
        // No service in the table selects DroneBay, so finding it afterwards shows that the call
        // left the tab as it was.
        state.selected_tab = Tab::DroneBay;
        select_station_tab_for_service(state, c.service, c.can_edit);
        EXPECT_EQ(state.selected_tab, c.tab) << int(c.service);
    }
}

// Follows one request through the window: the click only returns an action, the caller marks it as
// sent, and the next frame draws the buttons disabled.
TEST(StationWindow, AClickProducesItsActionAndPendingDisablesTheButtons)
{
    test::UiHarness ui(1600, 900);
    net::StationView view = docked_view();
    StationWindowState state;
    PlayerStationSession panel;
    std::optional<StationAction> action;
    auto draw = [&] {
        // The result is overwritten on each frame, including with nothing, so the action has to be
        // read before another frame is drawn.
        action = show_station_operations({ ui.context(), game_data(), view, state, panel, StationInstant {} });
    };
    ui.frames(2, draw, true);
    const UiItemRecord* undock = ui.item("Undock");
    const UiItemRecord* repair = ui.item("Repair 200 CR");
    ASSERT_TRUE(undock && repair);
    EXPECT_TRUE(ui.log().has_text("AUTHORIZED BERTH"));
    EXPECT_TRUE(ui.log().has_text("HULL 50%"));

    ASSERT_TRUE(ui.click("Undock", draw, true));
    ASSERT_TRUE(action);
    EXPECT_TRUE(std::holds_alternative<UndockShip>(*action));
    // This is the step that sets the pending state. Drawing alone does not do it, so a caller that
    // skipped it would leave the buttons open to a second click.
    mark_station_request_sent(state, *action);
    ui.frame(draw, true);
    EXPECT_TRUE(ui.log().has_text("PROCESSING"));
    // The items are looked up again because the enabled flag of the newly drawn frame is what
    // counts.
    EXPECT_FALSE(ui.item("Undock")->enabled);
    EXPECT_FALSE(ui.item("Repair 200 CR")->enabled);
}

// Docked from space at one's own station, Control holds the owner panel of
// that station, which asks for its management view.
TEST(StationWindow, TheControlTabHoldsTheOwnerPanelOfTheDockedStation)
{
    test::UiHarness ui(1600, 900);
    net::StationView view = docked_view();
    // Control is offered only when the station has an owner. Without this line the selected tab
    // would not be available and the window would fall back to Hangar.
    view.owner = net::PilotId { 9 };
    StationWindowState state;
    state.selected_tab = Tab::Control;
    PlayerStationSession panel;
    auto draw = [&] { (void)show_station_operations({ ui.context(), game_data(), view, state, panel, StationInstant {} }); };
    ui.frames(2, draw, true);
    // Still Control after two frames, so the window accepted the choice and did not replace it.
    EXPECT_EQ(state.selected_tab, Tab::Control);
    EXPECT_TRUE(ui.log().has_text("OWNER OPERATIONS"));
    EXPECT_EQ(panel.management_requested, view.station) << "the owner panel asks for this station's view";
}

// The workspace's scroll area, as last drawn inside the station window.
ImGuiWindow* workspace_scroll_area()
{
    // Dear ImGui builds a child window's name from its parent's name, its own and an id, so the
    // match is on part of the name. It searches the current context, which the caller must set
    // first; the result is null if the area was never drawn.
    for (ImGuiWindow* window : GImGui->Windows) {
        if (std::string_view(window->Name).find("station_workspace_scroll") != std::string_view::npos)
            return window;
    }
    return nullptr;
}

// Touching an edge counts as inside. All four sides are checked, so an item cut off by even part
// of a point fails.
bool fully_inside(const UiRect& item, const ImRect& visible)
{
    return item.x0 >= visible.Min.x && item.x1 <= visible.Max.x && item.y0 >= visible.Min.y && item.y1 <= visible.Max.y;
}

// "Sell all" lies directly below the market's rows in the workspace's one
// scroll area, the window on the screen whatever the market lists and
// whichever notices show above the tabs. A short market shows the button
// whole at once; a long one scrolls to it. Either way it is shown whole
// (not cut by the page's bottom edge) and a click on it sells everything.
TEST(StationWindow, SellAllIsShownWholeAndTakesAClickUnderTheNotices)
{
    struct Case {
        const char* name;
        float screen_height;
        size_t rows;
        bool error, credits;
        bool fits; // the page is shorter than the workspace: no scrolling
    };
    Case const cases[] = {
        { "a short market, no notice", 900, 3, false, false, true },
        { "a short market under both notices", 900, 3, true, true, true },
        { "a full market under both notices", 900, 10, true, true, false },
        { "a long market under a refusal", 900, 30, true, false, false },
        { "a full market under the credits on a tall screen", 1080, 10, false, true, true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        test::UiHarness ui(1600, c.screen_height);
        net::StationView view = docked_view();
        // Only kind_0 is held, whatever the number of rows. That is enough to enable "Sell all",
        // so the row count changes the page's length and nothing else.
        view.ship.cargo = { { "kind_0", 5 } };
        for (size_t i = 0; i < c.rows; ++i)
            view.market.push_back({ "kind_" + std::to_string(i), "Kind " + std::to_string(i), 10, 12 });
        StationWindowState state;
        state.selected_tab = Tab::Market;
        if (c.error)
            state.error_notice = StationErrorNotice { "Market closed for restock", StationInstant {} };
        if (c.credits)
            state.credits_notice = { 50, StationInstant {} };
        PlayerStationSession panel;
        std::optional<StationAction> action;
        auto draw = [&] {
            // Keeps the last action that was produced. Frames drawn after the click return nothing
            // and must not erase it.
            if (auto drawn = show_station_operations({ ui.context(), game_data(), view, state, panel, StationInstant {} }))
                action = drawn;
        };
        // Dear ImGui works out content sizes and scroll limits from the frame before, so positions
        // are read only after several frames.
        ui.frames(3, draw, true);
        ImGui::SetCurrentContext(ui.context());
        // Everything before "###" is left out of a window's id, so the lookup works without
        // knowing the visible title.
        ImGuiWindow const* window = ImGui::FindWindowByName("###tervanix_station_operations");
        ImGuiWindow* workspace = workspace_scroll_area();
        ASSERT_TRUE(window && workspace);
        EXPECT_GE(window->Pos.y, 0);
        EXPECT_LE(window->Pos.y + window->Size.y, c.screen_height) << "the window ends on the screen";
        EXPECT_EQ(workspace->ScrollMax.y == 0, c.fits) << "the page scrolls exactly when it is longer than the workspace";
        if (!c.fits) {
            // The wheel over the page, as far down as it goes.
            ImRect const area = workspace->InnerClipRect;
            // The wheel goes to the window under the pointer, so the pointer has to be over the
            // page first.
            ui.move_pointer(area.GetCenter().x, area.GetCenter().y);
            // Negative scrolls down. The amount is meant to exceed the page, so the position ends
            // at its limit, as checked below.
            ImGui::GetIO().MouseWheel = -100;
            ui.frames(2, draw, true);
            EXPECT_EQ(workspace->Scroll.y, workspace->ScrollMax.y);
        }
        // Looked up after any scrolling, since the button's rectangle is that of the frame it was
        // last drawn in.
        const UiItemRecord* sell_all = ui.item("Sell all");
        ASSERT_TRUE(sell_all);
        EXPECT_TRUE(sell_all->enabled);
        // The clip rectangle is the part of the page that can be seen. A button that was laid out
        // but cut by its lower edge would still be in the log, so its presence alone proves too
        // little.
        EXPECT_TRUE(fully_inside(sell_all->rect, workspace->InnerClipRect))
            << "Sell all " << sell_all->rect.y0 << ".." << sell_all->rect.y1 << " is cut by the page's visible "
            << workspace->InnerClipRect.Min.y << ".." << workspace->InnerClipRect.Max.y;
        // Inside the window's 24-point padding and the workspace frame's clip.
        EXPECT_LE(sell_all->rect.y1, window->Pos.y + window->Size.y - 32) << "the button lies above the window's foot";
        EXPECT_GT(sell_all->rect.y0, window->Pos.y);

        ASSERT_TRUE(ui.click("Sell all", draw, true));
        ASSERT_TRUE(action);
        auto const* sell = std::get_if<SellResource>(&*action);
        ASSERT_TRUE(sell) << "the click sells";
        // An empty kind stands for the whole hold; a row's own button would name its kind.
        EXPECT_FALSE(sell->kind) << "everything, not one row";
    }
}

// A sale's notice comes and goes 1.5 s later; a refusal's after 3 s. Neither
// moves the tabs or the market's rows: a click aimed at one row must not land
// on the next one because a notice appeared or went away meanwhile.
TEST(StationWindow, NoticesComingAndGoingDoNotMoveTheRows)
{
    struct Case {
        const char* name;
        bool error, credits;
    };
    Case const cases[] = {
        { "no notice", false, false },
        { "the credits received", false, true },
        { "a refusal", true, false },
        { "both", true, true },
    };
    // Filled by the first case, which has no notice, and then used as the reference for the other
    // three. That case must stay first for the comparison to mean "unchanged by notices".
    std::optional<std::pair<float, float>> first; // the Market tab's top, the second row's Sell top
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, so no layout or scroll position carries over from the one
        // before.
        test::UiHarness ui(1600, 900);
        net::StationView view = docked_view();
        view.ship.cargo = { { "kind_0", 5 }, { "kind_1", 5 } };
        for (size_t i = 0; i < 4; ++i)
            view.market.push_back({ "kind_" + std::to_string(i), "Kind " + std::to_string(i), 10, 12 });
        StationWindowState state;
        state.selected_tab = Tab::Market;
        if (c.error)
            state.error_notice = StationErrorNotice { "nothing to sell", StationInstant {} };
        if (c.credits)
            state.credits_notice = { 50, StationInstant {} };
        PlayerStationSession panel;
        auto draw = [&] { (void)show_station_operations({ ui.context(), game_data(), view, state, panel, StationInstant {} }); };
        ui.frames(3, draw, true);
        const UiItemRecord* tab = ui.item("Market");
        std::vector<const UiItemRecord*> sells;
        // The label must match exactly, which keeps "Sell all" out. Items are taken in the order
        // of the log, so index 1 is used as the second row's button.
        for (const UiItemRecord& item : ui.log().items)
            if (item.label == "Sell")
                sells.push_back(&item);
        ASSERT_TRUE(tab);
        ASSERT_GE(sells.size(), 2u);
        // Confirms that the notice was really drawn; otherwise the positions would match simply
        // because nothing had appeared.
        if (c.error) {
            EXPECT_TRUE(ui.log().has_text("nothing to sell"));
        }
        if (c.credits) {
            EXPECT_TRUE(ui.log().has_text("+50 CR received"));
        }
        std::pair<float, float> const at { tab->rect.y0, sells[1]->rect.y0 };
        if (!first)
            first = at;
        EXPECT_FLOAT_EQ(at.first, first->first) << "the tabs stay put";
        EXPECT_FLOAT_EQ(at.second, first->second) << "the rows stay put";
    }
}

// The cargo rows' fields and buttons end at their column's right edge, so
// rows of different names line up.
TEST(StationWindow, CargoRowsLineUpWhateverTheirNames)
{
    test::UiHarness ui(1600, 900);
    net::StationView view = docked_view();
    // The hold carries 153 units against a capacity of 100, so nothing more can be loaded. The
    // Load buttons are still expected, one for each warehouse entry.
    view.ship.cargo = { { "iron_ore", 151 }, { "electronics", 2 } };
    view.warehouse = { { "copper_ore", 50 }, { "electronics", 6 }, { "iron_ore", 1234.5 } };
    StationWindowState state;
    state.selected_tab = Tab::Cargo;
    PlayerStationSession panel;
    auto draw = [&] {
        (void)show_station_operations({ ui.context(), game_data(), view, state, panel, StationInstant {} });
    };
    ui.frames(3, draw, true);
    for (std::string_view const button : { "Load", "Unload" }) {
        SCOPED_TRACE(button);
        std::vector<UiRect> rects;
        for (UiItemRecord const& item : ui.log().items)
            if (item.label == button)
                rects.push_back(item.rect);
        // Three warehouse rows carry "Load" and two hold rows carry "Unload". The exact count also
        // keeps rects.front() below from being called on an empty list.
        ASSERT_EQ(rects.size(), button == "Load" ? 3u : 2u);
        for (UiRect const& rect : rects) {
            // Exact equality is intended: the button's left edge must not depend on the length of
            // the name or of the number beside it.
            EXPECT_EQ(rect.x0, rects.front().x0);
            // The pointer difference is the row's index, so the third row must start at least 64
            // points below the first.
            EXPECT_GE(rect.y0, rects.front().y0 + float(&rect - rects.data()) * 32.0f) << "one row under the other";
        }
    }
}

TEST(StationWindow, AClickReplacesWhatAnEarlierControlOfTheFrameWrote)
{
    // Each frame an earlier control of the page has already written a sale
    // into the slot; the hangar table's click must replace it, and a frame
    // without a click must leave it as it was.
    test::UiHarness ui(1600, 900);
    net::StationView const view = docked_view();
    std::optional<StationAction> slot;
    auto draw = [&] {
        // The table is drawn directly here and not through show_station_operations, so the fonts
        // are made ready first. A failure returns from the lambda only; the frame still finishes.
        ASSERT_TRUE(ensure_ui_fonts());
        // Written again on each frame, before the table is drawn, so a click's action can be seen
        // only if the table writes after it.
        slot = SellResource { std::nullopt };
        // EndTable may be called only when BeginTable returned true, hence its place inside the
        // branch.
        if (ImGui::BeginTable("station_hangar", 6)) {
            show_hangar_table(view, false, slot);
            ImGui::EndTable();
        }
    };
    ui.frames(2, draw);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(std::holds_alternative<SellResource>(*slot)) << "no click, the earlier writer stands";

    ASSERT_TRUE(ui.click("Undock", draw));
    ASSERT_TRUE(slot);
    // An implementation that filled the slot only when it was empty would leave the sale in place
    // and fail here.
    ASSERT_TRUE(std::holds_alternative<UndockShip>(*slot)) << "the later click wins";
    // The hangar holds a single ship, so the one "Undock" button has to carry that ship's id.
    EXPECT_EQ(std::get<UndockShip>(*slot).ship, view.ship.id);
}

} // namespace
} // namespace tervanix::client::station

