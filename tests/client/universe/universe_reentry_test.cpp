// The test universe over QUIC on loopback, as pilots of the account gateway
// find it: a published station exterior reaches its owner and the other
// pilots after each of them goes back to pilot select and enters again, and
// with every welcome the contract log; the owner's worn ship is repaired at
// its own station, and the station decommissioned under its docked owner is
// refused as not found when walked into; and Dock Control at a zone's
// station opens the station's screens on foot, from which the pilot walks on
// in the concourse.

#include "assetfmt/asset_root.h"
#include "client/connection.h"
#include "net/auth_messages.h"
#include "tests/client/universe/universe_connection.h"
#include "tests/support/universe/cooked_worlds.h"
#include "tests/support/io_thread.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <numbers>
#include <thread>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace sr = net::server_reliable;
namespace cr = net::client_reliable;
namespace ar = net::auth_request;
namespace psm = net::player_station_message;
namespace csr = net::character_server_reliable;
namespace ccr = net::character_client_reliable;

glm::dvec2 first_station_of(const LoopbackPilot& pilot)
{
    auto const welcomes = pilot.since<sr::Welcome>(0);
    auto const& station = welcomes.back()->zone.stations.at(0);
    return { station.pos.x, station.pos.y };
}

// The published exterior reaches the owner and a pilot beside it at once,
// and both again after each of them goes back to pilot select and enters
// again: the record first, then the exterior of its revision with its
// document. Every welcome is followed by the pilot's contract log.
TEST(UniverseReentry, APublishedExteriorAndTheContractLogFollowEveryWelcome)
{
    auto server = start_universe();
    ASSERT_TRUE(server);
    test::IoThread io;
    LoopbackPilot owner(io, *server), other(io, *server);
    struct Entrant {
        LoopbackPilot& pilot;
        std::string name;
    };
    std::vector<Entrant> const pilots { { owner, "Keeper" }, { other, "Neighbour" } };
    for (Entrant const& p : pilots) {
        size_t const welcome = p.pilot.enter_as_new_pilot(p.name + "_account", p.name);
        ASSERT_TRUE(p.pilot.wait_for<sr::Quest>(welcome)) << p.name << ": the contract log after the first welcome";
    }

    glm::dvec2 const spot = first_station_of(owner) + glm::dvec2 { 0, 1500 };
    auto const station = server->give_player_station("Keeper", "Keepers Rest", spot);
    ASSERT_TRUE(station);
    size_t const before_publish = owner.received.size(), other_before_publish = other.received.size();
    owner.send_station_request(net::station_request::PublishExterior { *station, 0, 1 });
    for (LoopbackPilot* p : { &owner, &other }) {
        size_t const mark = p == &owner ? before_publish : other_before_publish;
        ASSERT_TRUE(p->wait([&] { return !p->stations_since<psm::ExteriorUpdated>(mark).empty(); }))
            << "the publish reaches " << (p == &owner ? "its owner" : "the other pilot");
        auto const exteriors = p->stations_since<psm::ExteriorUpdated>(mark);
        EXPECT_EQ(exteriors.size(), 1u) << "once";
        EXPECT_EQ(exteriors.front()->value->revision, 1u);
    }

    for (Entrant const& p : pilots) {
        SCOPED_TRACE(p.name + " enters again");
        size_t const welcome = p.pilot.leave_and_enter_again(*server, p.name);
        ASSERT_TRUE(p.pilot.wait([&] {
            return !p.pilot.stations_since<psm::ExteriorUpdated>(welcome).empty()
                && p.pilot.first_since<sr::Quest>(welcome).has_value();
        }));
        size_t const welcome_at = *p.pilot.first_since<sr::Welcome>(welcome);
        auto const upserts = p.pilot.stations_since<psm::StationUpsert>(welcome_at);
        auto const exteriors = p.pilot.stations_since<psm::ExteriorUpdated>(welcome_at);
        ASSERT_EQ(upserts.size(), 1u);
        ASSERT_EQ(exteriors.size(), 1u);
        EXPECT_EQ(upserts.front()->value.id, *station);
        ASSERT_TRUE(upserts.front()->value.exterior);
        EXPECT_TRUE(upserts.front()->value.exterior->published);
        net::StationExteriorView const& exterior = *exteriors.front()->value;
        EXPECT_EQ(exterior.station, *station);
        EXPECT_EQ(exterior.revision, upserts.front()->value.exterior->revision);
        EXPECT_TRUE(exterior.document) << "the document the client builds the station from";

        // The log comes after the welcome, which empties the client's.
        auto const quest_at = p.pilot.first_since<sr::Quest>(welcome);
        EXPECT_GT(*quest_at, welcome_at);
        auto const* log = std::get_if<net::quest_server::Log>(&*p.pilot.since<sr::Quest>(welcome).front()->value);
        EXPECT_NE(log, nullptr) << "the contract log";
    }
}

// A new pilot named "Keeper" is given a station 1.5 km off the zone's first
// station and docks there: the view it is docked with, none when it could
// not dock at its own station.
std::optional<net::StationView> dock_at_a_new_own_station(test::UniverseServer& server, LoopbackPilot& owner)
{
    owner.enter_as_new_pilot("keeper_account", "Keeper");
    glm::dvec2 const spot = first_station_of(owner) + glm::dvec2 { 0, 1500 };
    auto const station = server.give_player_station("Keeper", "Keepers Rest", spot);
    if (!station || !server.place_ship("Keeper", spot))
        return std::nullopt;
    size_t const mark = owner.received.size();
    owner.send(cr::Dock {});
    if (!owner.wait_for<sr::Docked>(mark) || owner.since<sr::Docked>(mark).front()->view.station != *station)
        return std::nullopt;
    return owner.since<sr::Docked>(mark).front()->view;
}

// A worn ship is repaired at its pilot's own station as at a zone's
// station: the credits fall by the repair's price and the hull is whole.
TEST(UniverseReentry, TheOwnStationRepairsItsOwnersShip)
{
    auto server = start_universe([](test::UniverseSettings& settings) {
        settings.station.start_hull_fraction = 0.6f;
        settings.start_credits = 5000;
    });
    ASSERT_TRUE(server);
    test::IoThread io;
    LoopbackPilot owner(io, *server);
    auto const at_own_station = dock_at_a_new_own_station(*server, owner);
    ASSERT_TRUE(at_own_station) << "docked at the own station";
    net::StationView const docked = *at_own_station;
    EXPECT_FALSE(docked.visitor);
    EXPECT_TRUE(docked.capabilities.bits & 32) << "its view offers repairs";
    EXPECT_NEAR(docked.ship.hull_hp, 0.6f, 1e-6);
    ASSERT_GT(docked.ship.repair_cost, 0);

    size_t const mark = owner.received.size();
    owner.send(cr::Repair {});
    ASSERT_TRUE(owner.wait([&] {
        return owner.first_since<sr::StationUpdated>(mark) || owner.first_since<sr::StationRefused>(mark);
    }));
    ASSERT_TRUE(owner.since<sr::StationRefused>(mark).empty())
        << owner.since<sr::StationRefused>(mark).front()->reason;
    net::StationView const repaired = owner.since<sr::StationUpdated>(mark).front()->view;
    EXPECT_EQ(repaired.ship.hull_hp, 1.0f);
    EXPECT_EQ(repaired.credits, docked.credits - docked.ship.repair_cost);
    EXPECT_EQ(server->pilot("Keeper")->credits, repaired.credits);
}

// An owner docked at its station decommissions it: the universe removes it,
// and walking into it afterwards is refused as a station not found, with no
// world prepared and the pilot left docked.
TEST(UniverseReentry, WalkingIntoTheOwnStationDecommissionedWhileDockedIsRefusedAsNotFound)
{
    auto server = start_universe([](test::UniverseSettings& settings) {
        auto offered = test::offer_player_station_interiors(settings, assetfmt::default_asset_root());
        ASSERT_TRUE(offered) << offered.error().one_line();
    });
    ASSERT_TRUE(server);
    test::IoThread io;
    LoopbackPilot owner(io, *server);
    auto const docked = dock_at_a_new_own_station(*server, owner);
    ASSERT_TRUE(docked) << "docked at the own station";

    size_t mark = owner.received.size();
    owner.send_station_request(net::station_request::Decommission { docked->station, 1 });
    ASSERT_TRUE(owner.wait([&] { return !owner.stations_since<psm::StationRemoved>(mark).empty(); }));

    mark = owner.received.size();
    EXPECT_FALSE(server->enter_station_interior("Keeper")) << "walked into a station that is gone";
    ASSERT_TRUE(owner.wait_for<sr::StationRefused>(mark));
    EXPECT_EQ(owner.since<sr::StationRefused>(mark).front()->reason, "Station not found");
    EXPECT_TRUE(owner.since<sr::Character>(mark).empty()) << "no world is prepared";
    auto const pilot = server->pilot("Keeper");
    ASSERT_TRUE(pilot) << "the pilot is still in the universe";
    EXPECT_TRUE(pilot->docked) << "the pilot stays docked";
}

// At Vesta Exchange, Dock Control is a service like the market: the station's
// screens open on foot and serve the pilot there; when the pilot closes them
// it walks on in the concourse, and it may open them again and undock.
TEST(UniverseReentry, DockControlAtAZoneStationOpensItsScreensOnFootAndThePilotWalksOn)
{
    auto concourse = test::cooked_station_interior(assetfmt::default_asset_root());
    ASSERT_TRUE(concourse) << concourse.error().one_line();
    auto server = start_universe([&](test::UniverseSettings& settings) {
        settings.station_interior = std::move(*concourse);
        settings.station.start_hull_fraction = 0.8f;
    });
    ASSERT_TRUE(server);
    test::IoThread io;
    LoopbackPilot walker(io, *server);
    walker.hello(HelloWithName { "Walker" });
    ASSERT_TRUE(walker.wait_for<sr::Welcome>(0));
    auto const& stations = walker.since<sr::Welcome>(0).front()->zone.stations;
    auto const vesta = std::ranges::find(stations, std::string("Vesta Exchange"), &net::StationInfo::display);
    ASSERT_NE(vesta, stations.end());
    ASSERT_TRUE(server->place_ship("Walker", { vesta->pos.x, vesta->pos.y }));

    size_t mark = walker.received.size();
    walker.send(cr::Dock {});
    auto const character = [&](size_t from) {
        std::vector<const net::CharacterServerReliable*> found;
        for (auto const* message : walker.since<sr::Character>(from))
            found.push_back(&message->value);
        return found;
    };
    auto const prepared = [&]() -> const csr::PrepareWorld* {
        for (auto const* message : character(mark))
            if (auto const* p = std::get_if<csr::PrepareWorld>(message))
                return p;
        return nullptr;
    };
    ASSERT_TRUE(walker.wait([&] { return prepared() != nullptr; })) << "docking walks into the concourse";
    net::WorldVisit const visit = prepared()->visit;
    auto const dock_control = std::ranges::find(
        prepared()->info.interactables, net::CharacterService::DockControl, &net::CharacterInteractableInfo::service);
    ASSERT_NE(dock_control, prepared()->info.interactables.end());
    walker.send(cr::Character { ccr::WorldReady { { visit, prepared()->info.content_hash } } });
    ASSERT_TRUE(walker.wait([&] { return !walker.walked.empty(); })) << "the pilot walks the concourse";

    auto const result_since = [&](size_t from) -> std::optional<net::CharacterInteractionResult> {
        for (auto const* message : character(from))
            if (auto const* r = std::get_if<csr::InteractionResult>(message); r && r->target == dock_control->id)
                return r->result;
        return std::nullopt;
    };
    auto const open_dock_control = [&] {
        size_t const at = walker.received.size();
        walker.send(cr::Character { ccr::Interact { visit, dock_control->id } });
        EXPECT_TRUE(walker.wait([&] { return result_since(at).has_value(); }));
        auto const result = result_since(at);
        auto const* authorized = result ? std::get_if<net::character_interaction_result::Authorized>(&*result) : nullptr;
        EXPECT_TRUE(authorized && authorized->service == net::CharacterService::DockControl)
            << "Dock Control is authorised as the station's screens";
        EXPECT_TRUE(server->pilot("Walker")->on_foot) << "the pilot stays on foot";
    };
    open_dock_control();

    // The screens serve the pilot on foot: the repair of the worn ship.
    mark = walker.received.size();
    walker.send(cr::Repair {});
    ASSERT_TRUE(walker.wait_for<sr::StationUpdated>(mark));
    EXPECT_EQ(walker.since<sr::StationUpdated>(mark).front()->view.ship.hull_hp, 1.0f);

    // CLOSE ends the interaction; the pilot walks on in the concourse.
    walker.send(cr::Character { ccr::EndInteraction { { visit } } });
    size_t const walked_before = walker.walked.size();
    ASSERT_TRUE(walker.wait([&] { return walker.walked.size() > walked_before; }));
    int32_t const start_y = walker.walked.back().state.y;
    uint64_t tick = walker.walked.back().tick + 1;
    net::CharacterAction forward;
    forward.move_dir = { 0, 1 };
    forward.look_yaw = float(std::numbers::pi / 2);
    forward.face_look = true;
    auto next_input = std::chrono::steady_clock::now();
    ASSERT_TRUE(walker.wait([&] {
        if (std::chrono::steady_clock::now() >= next_input) { // one input a tick, as the client sends them
            walker.walk(visit, tick++, forward);
            next_input += std::chrono::microseconds(33'333);
        }
        return std::abs(walker.walked.back().state.y - start_y) > 500; // millimetres
    }, 15s)) << "the pilot walks after closing Dock Control";
    EXPECT_TRUE(server->pilot("Walker")->on_foot);

    // Dock Control again, and out into space from its Hangar.
    open_dock_control();
    mark = walker.received.size();
    walker.send(cr::Undock { net::ShipId { walker.since<sr::Welcome>(0).front()->pilot_id.value } });
    ASSERT_TRUE(walker.wait_for<sr::Welcome>(mark));
    EXPECT_FALSE(server->pilot("Walker")->on_foot);
    EXPECT_FALSE(server->pilot("Walker")->docked);
}

} // namespace
} // namespace tervanix::client
