// The test universe's station services: what the docked view shows of the
// pilot's berth, and each request answered or refused for what the pilot
// cannot afford or does not hold; over QUIC on loopback, every change to the
// pilot's credits while docked followed by the whole view at once, and a
// warehouse kept per station.

#include "assetfmt/asset_root.h"
#include "client/connection.h"
#include "client/ground/loot_markers.h"
#include "tests/client/universe/on_foot_view.h"
#include "tests/client/universe/universe_station_visit.h"
#include "tests/support/io_thread.h"
#include "tests/support/universe/cooked_worlds.h"
#include "tests/support/universe/universe_economy.h"
#include "tests/support/universe/universe_server.h"
#include "tests/support/universe/universe_station.h"
#include "tests/support/universe/unix_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <thread>

namespace tervanix::test {
namespace {

namespace cr = net::client_reliable;
namespace sr = net::server_reliable;
namespace ccr = net::character_client_reliable;
namespace csr = net::character_server_reliable;
namespace qr = net::quest_request;
namespace qs = net::quest_server;
using namespace std::chrono_literals;

// The data is loaded on the first call and kept for the whole run, so the hull pointers and
// references the tests take from it stay valid. If loading fails, the failure is reported only in
// the test that called first. Later tests get the empty GameData and fail on their own lookups.
const sim::GameData& game_data()
{
    static sim::GameData const data = [] {
        auto loaded = sim::load_game_data(source_data_dir());
        // An EXPECT is needed here because an ASSERT returns void and would not compile in a
        // lambda that returns a GameData.
        EXPECT_TRUE(loaded.has_value());
        return loaded ? std::move(*loaded) : sim::GameData {};
    }();
    return data;
}

// One pilot's state for calling the station service directly, without a server or a connection.
// The state carries over from one ask to the next, so the order of requests within a test matters.
struct Berthed {
    int64_t credits = 1000;
    std::vector<net::CargoLine> hold;
    UniverseBerth berth;
    std::shared_ptr<const sim::HullDef> hull = sim::find_hull_def(game_data(), "prospector");

    // Returns nullopt when the request was carried out, otherwise the reason for the refusal. An
    // accepted request changes the credits, hold and berth of this struct. The hull passed is the
    // prospector throughout, even after another ship is bought, and the game data must contain it
    // because the pointer is dereferenced.
    std::optional<std::string> ask(const net::ClientReliable& request)
    {
        return apply_station_service(request, { credits, hold, berth, net::ShipId { 1 } }, game_data(), *hull);
    }
};

TEST(UniverseStation, TheViewShowsEveryServiceTheHangarAndTheShipyard)
{
    UniverseStationSettings settings;
    settings.start_hull_fraction = 0.5f;
    settings.lost_drone_slots = { 1 };
    settings.start_warehouse = { { "iron_ore", 10 } };
    auto const hull = sim::find_hull_def(game_data(), "prospector");
    UniverseBerth const berth = new_universe_berth(settings, *hull);
    // Only the ship's id is filled in by hand. Everything checked below comes from
    // complete_station_view, working from the berth, the game data and the hull.
    net::StationView view;
    view.ship.id = net::ShipId { 1 };
    complete_station_view(view, berth, game_data(), *hull);
    // The whole mask is compared, so a service that is added or dropped fails here even if the
    // other services still work.
    EXPECT_EQ(view.capabilities.bits, 62);
    EXPECT_EQ(view.ship.hull_hp, 0.5f);
    EXPECT_GT(view.ship.repair_cost, 0);
    ASSERT_EQ(view.hangar.size(), 1u);
    ASSERT_TRUE(view.ship.drone_bay);
    // The size is asserted first because slots[1] is read next. Slot numbers count from zero, so
    // the lost slot 1 in the settings is the second of the two.
    ASSERT_EQ(view.ship.drone_bay->slots.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<net::drone_slot_state::Empty>(view.ship.drone_bay->slots[1].state));
    EXPECT_EQ(view.warehouse, settings.start_warehouse);
    EXPECT_EQ(view.catalogue.size(), game_data().hulls.size());
}

// A single pilot goes through all the requests, each step building on the stock and credits left
// by the one before. Refusals are mixed with accepted requests, so a refusal that still changed
// something would upset the later checks.
TEST(UniverseStation, RequestsAreAnsweredOrRefused)
{
    Berthed pilot;
    pilot.hold = { { "iron_ore", 10.0f } };
    EXPECT_EQ(pilot.ask(cr::Unload { "copper_ore" }), "nothing to unload");
    // Unloading without naming a kind empties the whole hold. The 10 iron ore now in the warehouse
    // explain the next two answers: 20 is more than is stored, while 4 can be taken back.
    EXPECT_EQ(pilot.ask(cr::Unload { std::nullopt }), std::nullopt);
    EXPECT_TRUE(pilot.hold.empty());
    EXPECT_EQ(pilot.ask(cr::Load { "iron_ore", 20 }), "not enough in the warehouse");
    EXPECT_EQ(pilot.ask(cr::Load { "iron_ore", 4 }), std::nullopt);
    EXPECT_EQ(pilot.hold.size(), 1u);

    EXPECT_EQ(pilot.ask(cr::Buy { "silicate", 1 }), "the station does not sell that");
    // Iron ore costs 15 a unit here, as the 30 credits taken for 2 units below show. 1000 units
    // would cost 15000, far more than the pilot's 1000 credits.
    EXPECT_EQ(pilot.ask(cr::Buy { "iron_ore", 1000 }), "not enough credits");
    EXPECT_EQ(pilot.ask(cr::Buy { "iron_ore", 2 }), std::nullopt);
    // The exact balance also shows that the two refused purchases took no credits.
    EXPECT_EQ(pilot.credits, 1000 - 30);

    EXPECT_EQ(pilot.ask(cr::Repair {}), "the hull needs no repair");
    // Wear and credits are set directly, so the same repair can be tried first with no money and
    // then with plenty. The large sum also stays for the ship orders below, which keeps a lack of
    // credits from being their reason for refusal.
    pilot.berth.hull_fraction = 0.5f;
    pilot.credits = 0;
    EXPECT_EQ(pilot.ask(cr::Repair {}), "not enough credits");
    pilot.credits = 100000;
    EXPECT_EQ(pilot.ask(cr::Repair {}), std::nullopt);
    EXPECT_EQ(pilot.berth.hull_fraction, 1.0f);

    EXPECT_EQ(pilot.ask(cr::BuyShip { "hauler", "ivory", "Nova" }), "recipe resources are short");
    EXPECT_EQ(pilot.ask(cr::BuyShip { "skiff", "pink", "" }), "that colour is not offered");
    // The hyphen makes this name invalid. The accepted order below shows that a space and a digit
    // are allowed.
    EXPECT_EQ(pilot.ask(cr::BuyShip { "skiff", "slate", "Star-Hopper" }), "invalid ship name");
    EXPECT_EQ(pilot.ask(cr::BuyShip { "skiff", "slate", "Nova 7" }), std::nullopt);
    // Exactly one ship means that the three refused orders left nothing in the berth. The
    // assertion also guards the index on the next line.
    ASSERT_EQ(pilot.berth.other_ships.size(), 1u);
    EXPECT_EQ(pilot.berth.other_ships[0].name, "Nova 7");

    // This berth is default-built, not made from the hull by new_universe_berth as in the first
    // test, where the same prospector shows a bay with two slots.
    EXPECT_EQ(pilot.ask(cr::RebuildDrone { 0 }), "this hull has no drone bay");
}

// The price is 500. With 100 credits the purchase is refused; with 600 it succeeds and leaves 100.
// A count of 1 afterwards shows that the refused attempt granted no charter, and the reply carries
// the id of the request it answers.
TEST(UniverseStation, ChartersAreSoldAtThePriceOrRefused)
{
    UniverseBerth berth;
    int64_t credits = 100;
    auto refused = purchase_charter(berth, credits, 500, net::StationRequestId { 1 });
    EXPECT_TRUE(std::holds_alternative<net::player_station_message::Refused>(refused));
    credits = 600;
    auto const bought = purchase_charter(berth, credits, 500, net::StationRequestId { 2 });
    // The status points into the reply, so the reply has to be kept in a named variable for as
    // long as the status is read.
    auto const* status = std::get_if<net::player_station_message::CharterStatus>(&bought);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->count, 1u);
    EXPECT_EQ(status->credits, 100);
    EXPECT_EQ(status->request, net::StationRequestId { 2 });
}


// A pilot over QUIC docked at Vesta Exchange, walked into its concourse (the
// cooked station interior with its Contracts Agent). Its ship is worn, its
// hold carries copper ore and each station first stores 10 iron ore.
class UniverseStationOverQuic : public client::UniverseStationVisitTest {
protected:
    static constexpr char docker_name[] = "Docker";

    // The station settings must be complete before connect, which takes the options over by move.
    // Waiting for Welcome means that each test starts with the pilot already admitted.
    void SetUp() override
    {
        UniverseServerOptions options;
        options.universe.assets_dir = assetfmt::default_asset_root();
        options.universe.station.start_hull_fraction = 0.5f;
        options.universe.station.start_hold = { { "copper_ore", 20.0f } };
        options.universe.station.start_warehouse = { { "iron_ore", 10 } };
        // A fatal failure inside a helper only leaves that helper. The wrapper makes it stop SetUp
        // too, so no test body runs on a failed connection.
        ASSERT_NO_FATAL_FAILURE(connect(std::move(options), docker_name));
        ASSERT_TRUE(wait_for<sr::Welcome>());
    }

    std::string pilot_name() const override { return docker_name; }
};

// The direction is the pilot's: with buying set it returns what the pilot pays per unit, otherwise
// what the pilot receives. A kind without a row, or a row without a price on that side, gives 0,
// which the economy test also reads as "not sold here".
int64_t market_price(const net::StationView& view, std::string_view kind, bool buying)
{
    auto const row = std::ranges::find(view.market, kind, &net::MarketRow::kind);
    if (row == view.market.end())
        return 0;
    return (buying ? row->buy : row->sell).value_or(0);
}

// A kind missing from the warehouse counts as 0 units, so tests can compare amounts without first
// checking that a row exists.
double stored(const net::StationView& view, std::string_view kind)
{
    auto const found = std::ranges::find(view.warehouse, kind, &net::ResourceAmount::first);
    return found == view.warehouse.end() ? 0.0 : found->second;
}

// Runs four changes in turn, each with its expected effect on the credits, and compares the
// running total with the view that follows each one. A change that was lost, counted twice or
// reported with an old balance would break the sum at that step and be named in the message.
TEST_F(UniverseStationOverQuic, EveryChangeToTheCreditsIsFollowedByTheWholeViewAtOnce)
{
    net::StationView const docked = dock_at("Vesta Exchange");
    ASSERT_GT(docked.ship.repair_cost, 0) << "the ship starts worn";
    // The visit returned here has to accompany both quest requests below, so the pilot must be
    // standing at the agent before the board is read.
    std::optional<net::WorldVisit> const visit = at_the_contracts_agent();
    ASSERT_TRUE(visit) << "the pilot stands at the Contracts Agent";
    auto const& board = std::get<qs::Board>(*last_quest());
    ASSERT_FALSE(board.board.offers.empty());
    net::QuestOfferView const delivery = board.board.offers[0]; // 5 iron ore to this station
    int64_t const reward = delivery.details.reward.credits;
    ASSERT_GT(reward, 0);

    struct Change {
        std::string what;
        std::function<void()> make;
        // Signed from the pilot's side: income is positive, expense negative.
        int64_t credits_change;
    };
    // The amounts come from the view received on docking, so the test also requires that prices
    // stay put during the trades. The sale names no quantity because it sells all 20 units in the
    // hold.
    Change const changes[] = {
        { "sale of the hold's copper ore", [&] { send(cr::Sell { "copper_ore" }); },
            20 * market_price(docked, "copper_ore", false) },
        { "repair", [&] { send(cr::Repair {}); }, -docked.ship.repair_cost },
        { "purchase of 2 iron ore", [&] { send(cr::Buy { "iron_ore", 2 }); },
            -2 * market_price(docked, "iron_ore", true) },
        { "contract turn-in", [&] {
             send(cr::Quest { qr::Accept { *visit, delivery.id, board.board.cycle } });
             // The turn-in needs the id and revision of the accepted quest, which exist only once
             // the board shows it as active. It is ready without any hauling, since the warehouse
             // holds 12 iron ore by then and the order asks for 5. A failed ASSERT leaves only
             // this lambda, not the test.
             ASSERT_TRUE(run_until([&] {
                 auto const* log = last_quest() ? std::get_if<qs::Board>(last_quest()) : nullptr;
                 return log && !log->log.active.empty() && log->log.active[0].status == net::QuestStatus::ReadyToTurnIn;
             })) << "the stored iron ore meets the delivery";
             auto const& quest = std::get<qs::Board>(*last_quest()).log.active[0];
             send(cr::Quest { qr::TurnIn { *visit, quest.id, quest.revision } });
         },
            reward },
    };
    int64_t credits = docked.credits;
    for (Change const& change : changes) {
        // Counted before the request is sent, so an update that arrives quickly is still
        // recognised as new.
        size_t const before = count_of<sr::StationUpdated>();
        change.make();
        ASSERT_TRUE(run_until([&] { return count_of<sr::StationUpdated>() > before; }))
            << "no StationUpdated after the " << change.what;
        credits += change.credits_change;
        EXPECT_EQ(last_of<sr::StationUpdated>()->view.credits, credits) << change.what;
        EXPECT_EQ(last_of<sr::StationUpdated>()->view.station, docked.station) << change.what;
    }
    EXPECT_EQ(last_of<sr::StationUpdated>()->view.ship.repair_cost, 0);
    // The purchased ore went to the warehouse, not the hold, so 10 + 2 - 5 leaves 7 units.
    EXPECT_DOUBLE_EQ(stored(last_of<sr::StationUpdated>()->view, "iron_ore"), 10 + 2 - 5)
        << "the turn-in took the order from the warehouse";
    // The total is also compared with the server's own record, so a correct view over a wrong
    // balance would be noticed.
    EXPECT_EQ(server->pilot(docker_name)->credits, credits);
}

// The economy sample is the universe's own: its stations as nodes quoting
// their market (the bid it pays below the ask it charges) with their
// treasuries and market stocks, only its own zones and nodes named anywhere,
// a ledger per commodity from what the pilot really sold and bought, the
// trades in the event feed and the time now.
TEST_F(UniverseStationOverQuic, TheEconomySampleIsTheUniversesOwnMarketsLedgersAndTrades)
{
    net::StationView const docked = dock_at("Vesta Exchange");
    // Each trade is awaited before the next is sent. This fixes the order of the event feed: the
    // sale comes second to last and the purchase last, as the final checks expect.
    for (const net::ClientReliable& trade : { net::ClientReliable(cr::Sell { "copper_ore" }), net::ClientReliable(cr::Buy { "iron_ore", 2 }) }) {
        size_t const before = count_of<sr::StationUpdated>();
        send(trade);
        ASSERT_TRUE(run_until([&] { return count_of<sr::StationUpdated>() > before; }));
    }
    int64_t const asked_at = unix_now_ms();
    send(cr::RequestEconomyDiagnostics { 1 });
    ASSERT_TRUE(wait_for<sr::EconomyDiagnostics>());
    net::EconomyDiagnosticsSnapshot const& sample = *last_of<sr::EconomyDiagnostics>()->value;

    // The timestamps are in milliseconds, so the sample may lie up to one minute either side of
    // the request.
    EXPECT_NEAR(double(sample.generated_at_unix_ms), double(asked_at), 60'000.0) << "the sample is dated now";
    std::set<uint32_t> zones;
    for (auto const& zone : sample.zones)
        zones.insert(zone.id.value);
    std::set<uint64_t> nodes;
    const net::EconomyNodeView* exchange = nullptr;
    for (auto const& node : sample.nodes) {
        // Ids are collected for all nodes before the events are checked, because an event may name
        // any of them.
        nodes.insert(node.id.value);
        EXPECT_TRUE(zones.contains(node.zone.value)) << node.display.view() << " lies in zone #" << node.zone.value;
        if (node.display.view() == "Vesta Exchange")
            exchange = &node;
        for (auto const& inventory : node.inventories)
            if (inventory.local_bid_price && inventory.local_ask_price) {
                // The comparison is strict, so a pilot who buys a unit and sells it straight back
                // at the same station loses credits. Inventories with only one of the two prices
                // are passed over.
                EXPECT_LT(*inventory.local_bid_price, *inventory.local_ask_price)
                    << node.display.view() << " bids above its ask for " << inventory.commodity.view();
            }
    }
    for (auto const& event : sample.events)
        if (event.node) {
            EXPECT_TRUE(nodes.contains(event.node->value)) << event.message.view() << " names node #" << event.node->value;
        }
    ASSERT_TRUE(exchange) << "Vesta Exchange is a node";
    auto const iron = std::ranges::find_if(exchange->inventories, [](auto const& i) { return i.commodity.view() == "iron_ore"; });
    ASSERT_NE(iron, exchange->inventories.end());
    EXPECT_EQ(iron->local_bid_price, market_price(docked, "iron_ore", false)) << "the bid is what the market pays";
    EXPECT_EQ(iron->local_ask_price, market_price(docked, "iron_ore", true)) << "the ask is what it charges";
    // The node's stock covers both the market and the pilot's warehouse at this station. The
    // purchase moves 2 units from one to the other, so the total is the market's opening stock
    // plus the 10 stored at the start.
    EXPECT_DOUBLE_EQ(iron->on_hand_units, station_opening_market_units - 2 + 12)
        << "the market's stock less the 2 bought, and the warehouse here with its 10 and the 2";
    int64_t const sold_for = 20 * market_price(docked, "copper_ore", false);
    int64_t const bought_for = 2 * market_price(docked, "iron_ore", true);
    EXPECT_EQ(exchange->credits, station_opening_treasury + bought_for - sold_for)
        << "the treasury paid for the copper ore and took the iron ore's price";
    double const markets = double(std::ranges::count(sample.nodes, net::EconomyNodeKind::TradeHub, &net::EconomyNodeView::kind));
    // Gives the opening stock of a commodity summed over all trade hubs, taking each to stock what
    // Vesta Exchange does. With 3 hubs, a commodity sold here opens at 3 times
    // station_opening_market_units; one without a buying price opens at 0.
    auto const opening_of = [&](std::string_view kind) {
        return markets * (market_price(docked, kind, true) > 0 ? station_opening_market_units : 0.0);
    };

    // Returns a copy of the commodity's row, or a default row if there is none, so the checks
    // below fail on the numbers instead of reading past the end.
    auto const ledger = [&](std::string_view kind) {
        auto const row = std::ranges::find_if(sample.conservation, [&](auto const& r) { return r.commodity.view() == kind; });
        return row == sample.conservation.end() ? net::EconomyConservationView {} : *row;
    };
    auto const copper = ledger("copper_ore"), iron_row = ledger("iron_ore");
    EXPECT_DOUBLE_EQ(copper.initial_units, opening_of("copper_ore") + 20) << "the markets' stock and the hold's 20";
    EXPECT_DOUBLE_EQ(copper.consumed_units, 0) << "the 20 sold are in the market's stock";
    EXPECT_DOUBLE_EQ(copper.node_on_hand_units, opening_of("copper_ore") + 20);
    EXPECT_DOUBLE_EQ(copper.cargo_units, 0);
    EXPECT_DOUBLE_EQ(iron_row.initial_units, opening_of("iron_ore") + 10) << "the markets' stock and the warehouse's 10";
    EXPECT_DOUBLE_EQ(iron_row.produced_units, 0) << "the 2 bought came from the market's stock";
    // With 2 units out of the market and 12 in the warehouse, this equals the initial units above,
    // opening stock plus 10. That is why no drift may remain.
    EXPECT_DOUBLE_EQ(iron_row.node_on_hand_units, opening_of("iron_ore") - 2 + 12);
    for (auto const& row : { copper, iron_row }) {
        EXPECT_TRUE(row.complete) << row.commodity.view();
        EXPECT_EQ(row.drift_units, 0) << row.commodity.view() << " is accounted for";
    }

    // Guards the size() - 2 index below, which would wrap around on a shorter feed.
    ASSERT_GE(sample.events.size(), 2u);
    // Finding the text at position 0 makes this a prefix check, so the rest of the message may
    // vary.
    EXPECT_EQ(std::string(sample.events[sample.events.size() - 2].message.view()).find("Docker sold 20.0 Copper Ore"), 0u)
        << sample.events[sample.events.size() - 2].message.view();
    EXPECT_EQ(std::string(sample.events.rows.back().message.view()).find("Docker bought 2.0 Iron Ore at Vesta Exchange"), 0u)
        << sample.events.rows.back().message.view();
}

// The books after ordinary play: a repair paid into the station's treasury,
// the hold's copper ore left in the ship the pilot stepped out of, and two
// more pilots who each bought iron ore and left, one through the gateway (its
// goods rest with it) and one for good (its goods left with it). Every
// commodity's ledger is whole and balanced.
TEST_F(UniverseStationOverQuic, TheBooksBalanceWhereverThePilotsGoodsRest)
{
    net::StationView const docked = dock_at("Vesta Exchange");
    for (const net::ClientReliable& service : { net::ClientReliable(cr::Repair {}),
             net::ClientReliable(cr::BuyShip { "skiff", "slate", "Spare" }) }) {
        size_t const before = count_of<sr::StationUpdated>();
        send(service);
        ASSERT_TRUE(run_until([&] { return count_of<sr::StationUpdated>() > before; }));
    }
    auto const& berthed = last_of<sr::StationUpdated>()->view.hangar;
    auto const spare = std::ranges::find(berthed, "Spare", &net::ShipSummary::name);
    ASSERT_NE(spare, berthed.end()) << "the skiff is built";
    // Leaving in the spare keeps the first ship berthed with its 20 copper ore. The books must
    // therefore count cargo in a ship that nobody is flying.
    undock(spare->id);
    net::StationView const aboard_the_spare = dock_at("Vesta Exchange");
    EXPECT_TRUE(aboard_the_spare.ship.cargo.empty()) << "the copper ore stayed in the ship left berthed";

    // Takes the station's position from the other pilot's own Welcome. The caller must have
    // checked that one has arrived, and the station must lie in that pilot's zone.
    auto const station_at = [&](const client::LoopbackPilot& other) {
        auto const& stations = other.since<sr::Welcome>(0).back()->zone.stations;
        auto const found = std::ranges::find(stations, std::string_view("Vesta Exchange"), &net::StationInfo::display);
        return glm::dvec2 { found->pos.x, found->pos.y };
    };
    auto const buy_iron_and_leave = [&](client::LoopbackPilot& other, const std::string& name) {
        ASSERT_FALSE(other.since<sr::Welcome>(0).empty());
        // The ship is put at the station directly, so the Dock request that follows needs no
        // flight.
        ASSERT_TRUE(server->place_ship(name, station_at(other)));
        // Marks the end of the messages received so far, so that only a reply arriving after the
        // request satisfies the wait. It is moved forward again before the purchase.
        size_t mark = other.received.size();
        other.send(cr::Dock {});
        ASSERT_TRUE(other.wait_for<sr::Docked>(mark)) << name << " docks";
        mark = other.received.size();
        other.send(cr::Buy { "iron_ore", 2 });
        ASSERT_TRUE(other.wait_for<sr::StationUpdated>(mark)) << name << " buys";
    };
    // Polls every 5 ms for at most 10 seconds, since a departure takes effect on the server some
    // time after the client acts. The last query decides the result, whether the loop ended by
    // success or by timeout.
    auto const gone = [&](const std::string& name) {
        for (auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             server->pilot(name) && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !server->pilot(name);
    };
    // Declared outside both blocks so that it outlives the two pilots that use it.
    IoThread others_io;
    {
        client::LoopbackPilot resting(others_io, *server);
        resting.enter_as_new_pilot("rester_account", "Rester");
        ASSERT_NO_FATAL_FAILURE(buy_iron_and_leave(resting, "Rester"));
        // This pilot leaves by request while its connection object still exists, so its absence is
        // checked inside the block.
        resting.send(cr::Auth { net::auth_request::ReturnToPilotSelect {} });
        ASSERT_TRUE(gone("Rester")) << "the gateway pilot left the world";
    }
    {
        client::LoopbackPilot passing(others_io, *server);
        passing.hello(client::HelloWithName { "Passer" });
        ASSERT_TRUE(passing.wait_for<sr::Welcome>(0));
        ASSERT_NO_FATAL_FAILURE(buy_iron_and_leave(passing, "Passer"));
    }
    // The second pilot sends no farewell: it leaves when its object is destroyed at the end of the
    // block, so the check must come after the block.
    ASSERT_TRUE(gone("Passer")) << "the named pilot left the universe";

    // The sample is requested only after both pilots have gone, so that it shows where their goods
    // ended up.
    send(cr::RequestEconomyDiagnostics { 1 });
    ASSERT_TRUE(wait_for<sr::EconomyDiagnostics>());
    net::EconomyDiagnosticsSnapshot const& sample = *last_of<sr::EconomyDiagnostics>()->value;
    auto const exchange = std::ranges::find(sample.nodes, docked.station.value, [](auto const& node) { return node.id.value; });
    ASSERT_NE(exchange, sample.nodes.end());
    // Two pilots bought 2 units each, hence 2 * 2 at the asking price. The ship order adds nothing
    // here, so its price must not appear in the station's treasury.
    EXPECT_EQ(exchange->credits, station_opening_treasury + docked.ship.repair_cost + 2 * 2 * market_price(docked, "iron_ore", true))
        << "the treasury took the repair and the two purchases";
    // Without this, an empty ledger would let the loop below pass without checking anything.
    ASSERT_FALSE(sample.conservation.empty());
    for (auto const& row : sample.conservation) {
        EXPECT_TRUE(row.complete) << row.commodity.view();
        EXPECT_EQ(row.drift_units, 0) << row.commodity.view() << " drifts: " << row.initial_units << " initial, "
                                      << row.extracted_units << " extracted, " << row.consumed_units << " consumed, "
                                      << row.node_on_hand_units << " at nodes, " << row.cargo_units << " in cargo";
    }
}

// Walked into the concourse on docking, the pilot is shown its loot crate
// where no spot in reach of a service point is also in reach of the crate:
// E at any console uses the console, never the crate first.
TEST_F(UniverseStationOverQuic, TheLootCrateStandsOutOfReachOfEveryServicePoint)
{
    dock_at("Vesta Exchange");
    ASSERT_TRUE(run_until([&] { return last_character<csr::PrepareWorld>() != nullptr; }));
    // Copied, because the interactables are still needed after many more messages have been
    // received.
    csr::PrepareWorld const prepared = *last_character<csr::PrepareWorld>();
    // The answer repeats the visit and the content hash of the world being entered. The crate is
    // awaited only after it.
    send(cr::Character { ccr::WorldReady { { prepared.visit, prepared.info.content_hash } } });
    // Searches backwards through the received messages, so the newest loot snapshot wins. It
    // returns null until one has arrived, which is why the wait below tests the pointer before the
    // containers.
    auto const loot = [&]() -> const net::ground_inventory_message::LootSnapshot* {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (auto const* inventory = std::get_if<sr::GroundInventory>(&*it))
                if (auto const* snapshot = std::get_if<net::ground_inventory_message::LootSnapshot>(inventory->value.get()))
                    return snapshot;
        return nullptr;
    };
    ASSERT_TRUE(run_until([&] { return loot() && !loot()->containers.empty(); })) << "the crate is announced on entry";
    // The floor within `reach` of a point `height` above it is a disc of this radius.
    auto const floor_reach = [](double reach, double height) { return std::sqrt(std::max(reach * reach - height * height, 0.0)); };
    // An empty list would make the distance check below pass without comparing anything.
    ASSERT_FALSE(prepared.info.interactables.empty());
    for (const net::GroundLootContainerInfo& crate : loot()->containers)
        for (const net::CharacterInteractableInfo& point : prepared.info.interactables) {
            double const apart = std::hypot(crate.position.x - point.position.x, crate.position.y - point.position.y);
            // Two floor discs share no spot when their centres are further apart than the sum of
            // their radii. A reach of 2.5 m to a point 1.5 m up gives a radius of 2 m; with
            // another disc of 1.5 m, the two must be more than 3.5 m apart. A point higher than
            // its reach gives a radius of 0.
            double const both = floor_reach(point.radius, point.position.z) + floor_reach(client::ground_loot_reach, crate.position.z);
            EXPECT_GT(apart, both) << "the crate at (" << crate.position.x << ", " << crate.position.y << ") is " << apart
                                   << " m from " << point.actor << ": a pilot can stand in reach of both";
        }
}

// The on-foot view looks over the concourse's left wall: the loot crate
// stands where the view sees it from its foot up, and a pilot at any side of
// it, clear of every wall, bench and console.
TEST(UniverseStation, TheLootCrateAndAPilotAtItAreInTheOnFootView)
{
    auto interior = cooked_station_interior(assetfmt::default_asset_root());
    ASSERT_TRUE(interior) << interior.error().one_line();
    auto world = interior->build_world();
    net::Vec3 const& crate = concourse_loot_crate;
    // The crate's z is taken as the height of its middle, so twice that is its top. The lower
    // sample lies just above the floor, where a wall or bench would hide the crate first.
    for (double height : { 0.05, 2 * crate.z }) {
        EXPECT_TRUE(client::seen_by_the_on_foot_view(world, { crate.x, crate.y, height }))
            << "the crate at (" << crate.x << ", " << crate.y << ") is hidden " << height << " m above the floor";
    }
    // Quarter turns place the pilot 1 m from the crate's centre on each of four sides, with the
    // sample point at chest height, 1.1 m up.
    for (double side = 0; side < 4; ++side) {
        double const turn = side * std::numbers::pi / 2;
        glm::dvec3 const chest { crate.x + std::cos(turn), crate.y + std::sin(turn), 1.1 };
        EXPECT_TRUE(client::seen_by_the_on_foot_view(world, chest))
            << "a pilot at (" << chest.x << ", " << chest.y << ") beside the crate is hidden";
    }
}

// Stores copper ore at one station, looks for it at another and then returns. The return visit
// matters: it shows that the 20 units were kept, not merely missing from the second station's
// view.
TEST_F(UniverseStationOverQuic, UnitsStoredAtOneStationAreNotShownAtAnother)
{
    net::StationView const vesta = dock_at("Vesta Exchange");
    EXPECT_DOUBLE_EQ(stored(vesta, "iron_ore"), 10);
    size_t const before = count_of<sr::StationUpdated>();
    send(cr::Unload { "copper_ore" });
    ASSERT_TRUE(run_until([&] { return count_of<sr::StationUpdated>() > before; }));
    EXPECT_DOUBLE_EQ(stored(last_of<sr::StationUpdated>()->view, "copper_ore"), 20);
    undock();

    net::StationView const ceres = dock_at("Ceres Foundry");
    EXPECT_NE(ceres.station, vesta.station);
    EXPECT_DOUBLE_EQ(stored(ceres, "copper_ore"), 0) << "the copper ore stays at Vesta Exchange";
    // The second station's 10 units are its own: the settings give each station the same start
    // stock, so the figure alone does not point to a shared warehouse. The copper ore is what
    // tells the two apart.
    EXPECT_DOUBLE_EQ(stored(ceres, "iron_ore"), 10) << "Ceres Foundry holds its own start stock";
    undock();

    EXPECT_DOUBLE_EQ(stored(dock_at("Vesta Exchange"), "copper_ore"), 20);
}

} // namespace
} // namespace tervanix::test
