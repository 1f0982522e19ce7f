// The test universe's station services: what the docked view shows of the
// pilot's berth, and each request answered or refused for what the pilot
// cannot afford or does not hold.

#include "tests/support/universe/universe_server.h"
#include "tests/support/universe/universe_station.h"

#include <gtest/gtest.h>

namespace tervanix::test {
namespace {

namespace cr = net::client_reliable;

const sim::GameData& game_data()
{
    static sim::GameData const data = [] {
        auto loaded = sim::load_game_data(source_data_dir());
        EXPECT_TRUE(loaded.has_value());
        return loaded ? std::move(*loaded) : sim::GameData {};
    }();
    return data;
}

struct Berthed {
    int64_t credits = 1000;
    std::vector<net::CargoLine> hold;
    UniverseBerth berth;
    std::shared_ptr<const sim::HullDef> hull = sim::find_hull_def(game_data(), "prospector");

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
    net::StationView view;
    view.ship.id = net::ShipId { 1 };
    complete_station_view(view, berth, game_data(), *hull);
    EXPECT_EQ(view.capabilities.bits, 62);
    EXPECT_EQ(view.ship.hull_hp, 0.5f);
    EXPECT_GT(view.ship.repair_cost, 0);
    ASSERT_EQ(view.hangar.size(), 1u);
    ASSERT_TRUE(view.ship.drone_bay);
    ASSERT_EQ(view.ship.drone_bay->slots.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<net::drone_slot_state::Empty>(view.ship.drone_bay->slots[1].state));
    EXPECT_EQ(view.warehouse, settings.start_warehouse);
    EXPECT_EQ(view.catalogue.size(), game_data().hulls.size());
}

TEST(UniverseStation, RequestsAreAnsweredOrRefused)
{
    Berthed pilot;
    pilot.hold = { { "iron_ore", 10.0f } };
    EXPECT_EQ(pilot.ask(cr::Unload { "copper_ore" }), "nothing to unload");
    EXPECT_EQ(pilot.ask(cr::Unload { std::nullopt }), std::nullopt);
    EXPECT_TRUE(pilot.hold.empty());
    EXPECT_EQ(pilot.ask(cr::Load { "iron_ore", 20 }), "not enough in the warehouse");
    EXPECT_EQ(pilot.ask(cr::Load { "iron_ore", 4 }), std::nullopt);
    EXPECT_EQ(pilot.hold.size(), 1u);

    EXPECT_EQ(pilot.ask(cr::Buy { "silicate", 1 }), "the station does not sell that");
    EXPECT_EQ(pilot.ask(cr::Buy { "iron_ore", 1000 }), "not enough credits");
    EXPECT_EQ(pilot.ask(cr::Buy { "iron_ore", 2 }), std::nullopt);
    EXPECT_EQ(pilot.credits, 1000 - 30);

    EXPECT_EQ(pilot.ask(cr::Repair {}), "the hull needs no repair");
    pilot.berth.hull_fraction = 0.5f;
    pilot.credits = 0;
    EXPECT_EQ(pilot.ask(cr::Repair {}), "not enough credits");
    pilot.credits = 100000;
    EXPECT_EQ(pilot.ask(cr::Repair {}), std::nullopt);
    EXPECT_EQ(pilot.berth.hull_fraction, 1.0f);

    EXPECT_EQ(pilot.ask(cr::BuyShip { "hauler", "ivory", "Nova" }), "recipe resources are short");
    EXPECT_EQ(pilot.ask(cr::BuyShip { "skiff", "pink", "" }), "that colour is not offered");
    EXPECT_EQ(pilot.ask(cr::BuyShip { "skiff", "slate", "Star-Hopper" }), "invalid ship name");
    EXPECT_EQ(pilot.ask(cr::BuyShip { "skiff", "slate", "Nova 7" }), std::nullopt);
    ASSERT_EQ(pilot.berth.other_ships.size(), 1u);
    EXPECT_EQ(pilot.berth.other_ships[0].name, "Nova 7");

    EXPECT_EQ(pilot.ask(cr::RebuildDrone { 0 }), "this hull has no drone bay");
}

TEST(UniverseStation, ChartersAreSoldAtThePriceOrRefused)
{
    UniverseBerth berth;
    int64_t credits = 100;
    auto refused = purchase_charter(berth, credits, 500, net::StationRequestId { 1 });
    EXPECT_TRUE(std::holds_alternative<net::player_station_message::Refused>(refused));
    credits = 600;
    auto const bought = purchase_charter(berth, credits, 500, net::StationRequestId { 2 });
    auto const* status = std::get_if<net::player_station_message::CharterStatus>(&bought);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->count, 1u);
    EXPECT_EQ(status->credits, 100);
    EXPECT_EQ(status->request, net::StationRequestId { 2 });
}

} // namespace
} // namespace tervanix::test
