// A pilot of the account gateway comes back where it left, over QUIC on
// loopback, whichever way it left: back to pilot select, signed out, the
// client restarted, or the link lost and resumed with its lease. The next
// welcome puts it back in flight where its ship was (its drone still out),
// docked at the station, on foot in the station's concourse or on the
// landing site's surface, where it stood; one that left a station's assault
// boards it again, on foot at its boarding zone.

#include "assetfmt/asset_root.h"
#include "net/auth_messages.h"
#include "tests/client/universe/universe_connection.h"

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace sr = net::server_reliable;
namespace cr = net::client_reliable;
namespace ar = net::auth_request;
namespace as = net::auth_server;
namespace csr = net::character_server_reliable;
namespace ccr = net::character_client_reliable;
namespace es = net::entity_static;
namespace cwk = net::character_world_key;

constexpr char returner_password[] = "password1";
net::PlanetId const returner_planet { 401 };          // Vesta Prime
net::SurfaceRegionId const returner_region { 5001 }; // its Harbour Flats

enum class Place { Flight, Docked, Concourse, LandingSite, Assault };
enum class Leaving { PilotSelect, SignOut, Restart, LostLink };

const char* name_of(Leaving way)
{
    switch (way) {
    case Leaving::PilotSelect: return "back to pilot select";
    case Leaving::SignOut: return "signed out";
    case Leaving::Restart: return "the client restarted";
    case Leaving::LostLink: return "the link lost and resumed";
    }
    return "";
}

std::string place_name(Place place)
{
    switch (place) {
    case Place::Flight: return "Flight";
    case Place::Docked: return "Docked";
    case Place::Concourse: return "Concourse";
    case Place::LandingSite: return "LandingSite";
    case Place::Assault: return "Assault";
    }
    return "";
}

void PrintTo(Place place, std::ostream* out) { *out << place_name(place); }

// What the pilot left behind, to be found again.
struct LeftAt {
    glm::dvec2 ship { 0, 0 };               // in flight
    std::optional<net::StationId> station;  // docked, or on foot in its concourse
    std::optional<net::CharacterWorldKey> world;
    glm::dvec3 feet { 0, 0, 0 }; // on foot, metres
};

glm::dvec3 feet_of(const net::CharacterOwnerSnapshot& snapshot)
{
    return glm::dvec3 { snapshot.state.x, snapshot.state.y, snapshot.state.z } * 0.001;
}

class UniverseReturn : public testing::TestWithParam<Place> {
protected:
    void SetUp() override
    {
        Place const place = GetParam();
        server = start_universe([place](test::UniverseSettings& settings) {
            // A surface, a concourse and the assault's deck are cooked;
            // docked stays docked without them.
            if (place == Place::Concourse || place == Place::LandingSite || place == Place::Assault)
                settings.assets_dir = assetfmt::default_asset_root();
            // A hull with a drone bay, to leave its drone out in flight.
            if (place == Place::Flight)
                settings.hull = "prospector";
        });
        ASSERT_TRUE(server);
    }

    std::string account(Leaving way) const { return "returner_" + std::to_string(static_cast<int>(way)); }
    std::string pilot_name(Leaving way) const { return "Returner" + std::to_string(static_cast<int>(way)); }

    const sr::Welcome& last_welcome(LoopbackPilot& pilot) const { return *pilot.since<sr::Welcome>(0).back(); }

    template<typename T>
    const T* character_since(LoopbackPilot& pilot, size_t mark) const
    {
        for (auto const* message : pilot.since<sr::Character>(mark))
            if (auto const* found = std::get_if<T>(&message->value))
                return found;
        return nullptr;
    }

    // Answers the world's announcement from `mark` on and waits for the entry.
    std::optional<csr::PrepareWorld> enter_the_world(LoopbackPilot& pilot, size_t mark)
    {
        if (!pilot.wait([&] { return character_since<csr::PrepareWorld>(pilot, mark) != nullptr; }, 20s))
            return std::nullopt;
        csr::PrepareWorld const prepared = *character_since<csr::PrepareWorld>(pilot, mark);
        size_t const walked = pilot.walked.size();
        pilot.send(cr::Character { ccr::WorldReady { { prepared.visit, prepared.info.content_hash } } });
        if (!pilot.wait([&] { return pilot.walked.size() > walked; }))
            return std::nullopt;
        return prepared;
    }

    // Walks forward, one input a tick as the client sends them, until the
    // feet moved half a metre: a spot of its own, off the world's entry point.
    void walk_off_the_entry(LoopbackPilot& pilot, const net::WorldVisit& visit)
    {
        glm::dvec3 const start = feet_of(pilot.walked.back());
        uint64_t tick = pilot.walked.back().tick + 1;
        net::CharacterAction forward;
        forward.move_dir = { 0, 1 };
        forward.look_yaw = float(std::numbers::pi / 2);
        forward.face_look = true;
        auto next_input = std::chrono::steady_clock::now();
        ASSERT_TRUE(pilot.wait([&] {
            if (std::chrono::steady_clock::now() >= next_input) {
                pilot.walk(visit, tick++, forward);
                next_input += std::chrono::microseconds(33'333);
            }
            return glm::length(feet_of(pilot.walked.back()) - start) > 0.5;
        }, 15s)) << "the pilot walks";
        // Stands still until the universe has stepped every input sent.
        size_t const seen = pilot.walked.size();
        ASSERT_TRUE(pilot.wait([&] { return pilot.walked.size() > seen + 10; }));
    }

    void dock_at(LoopbackPilot& pilot, const std::string& name, const std::string& station_name)
    {
        auto const& stations = last_welcome(pilot).zone.stations;
        auto const station = std::ranges::find(stations, station_name, &net::StationInfo::display);
        ASSERT_NE(station, stations.end());
        ASSERT_TRUE(server->place_ship(name, { station->pos.x, station->pos.y }));
        size_t const mark = pilot.received.size();
        pilot.send(cr::Dock {});
        ASSERT_TRUE(pilot.wait_for<sr::Docked>(mark));
        left.station = station->id;
    }

    void dock_at_vesta(LoopbackPilot& pilot, const std::string& name) { dock_at(pilot, name, "Vesta Exchange"); }

    // Enters the on-foot world announced after `mark` (`arrival` says how
    // the pilot came to it), walks off its entry and notes where it stood.
    void walk_off_into_the_world(LoopbackPilot& pilot, size_t mark, const char* arrival)
    {
        auto const prepared = enter_the_world(pilot, mark);
        ASSERT_TRUE(prepared) << arrival;
        ASSERT_NO_FATAL_FAILURE(walk_off_the_entry(pilot, prepared->visit));
        left.world = prepared->visit.key;
        left.feet = feet_of(pilot.walked.back());
    }

    // Takes the new pilot to the place the case asks for and notes it.
    void go_to(Place place, LoopbackPilot& pilot, const std::string& name)
    {
        switch (place) {
        case Place::Flight: {
            left.ship = { 1500, -2500 };
            ASSERT_TRUE(server->place_ship(name, left.ship));
            size_t const mark = pilot.received.size();
            pilot.send(cr::DroneCommand { net::drone_order::Deploy {} });
            ASSERT_TRUE(pilot.wait([&] { return drone_of(pilot, mark, last_welcome(pilot).your_net_id); }))
                << "the drone is out";
            left.ship = *server->pilot(name)->position;
            return;
        }
        case Place::Docked:
            return dock_at_vesta(pilot, name);
        case Place::Concourse: {
            size_t const mark = pilot.received.size();
            ASSERT_NO_FATAL_FAILURE(dock_at_vesta(pilot, name));
            return walk_off_into_the_world(pilot, mark, "docking walks into the concourse");
        }
        case Place::Assault: {
            size_t const mark = pilot.received.size();
            ASSERT_NO_FATAL_FAILURE(dock_at(pilot, name, "Hollow Spire"));
            return walk_off_into_the_world(pilot, mark, "docking at the occupied station boards its assault");
        }
        case Place::LandingSite: {
            const net::LandingSiteInfo* site = nullptr;
            for (const net::PlanetInfo& planet : last_welcome(pilot).zone.planets)
                for (const net::LandingSiteInfo& s : planet.landing_sites)
                    if (planet.id == returner_planet && s.region == returner_region)
                        site = &s;
            ASSERT_NE(site, nullptr);
            ASSERT_TRUE(server->place_ship(name, { site->approach_pos.x, site->approach_pos.y }));
            size_t const mark = pilot.received.size();
            pilot.send(cr::Land { returner_planet, returner_region });
            return walk_off_into_the_world(pilot, mark, "the pilot lands");
        }
        }
    }

    // The drone spawned from `mark` on that the ship `owner` carries.
    static bool drone_of(const LoopbackPilot& pilot, size_t mark, net::NetId owner)
    {
        for (auto const* spawn : pilot.since<sr::Spawn>(mark))
            if (auto const* drone = std::get_if<es::Drone>(&spawn->data); drone && drone->owner == owner)
                return true;
        return false;
    }

    void wait_until_gone(const std::string& name)
    {
        for (auto const until = std::chrono::steady_clock::now() + 10s;
             server->pilot(name) && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(5ms);
        ASSERT_FALSE(server->pilot(name)) << "the pilot left the world";
    }

    void sign_in_and_select(LoopbackPilot& pilot, const std::string& account_name)
    {
        size_t const mark = pilot.received.size();
        pilot.send(cr::Auth { ar::SignIn { { account_name, SecretString(returner_password), false } } });
        ASSERT_TRUE(pilot.wait([&] {
            for (auto const* auth : pilot.since<sr::Auth>(mark))
                if (std::holds_alternative<as::Authenticated>(auth->value))
                    return true;
            return false;
        })) << "signed in again";
        pilot.enter_again();
    }

    // Leaves the world the case's way and comes back: the pilot's connection
    // then, and the mark of the new welcome on it.
    std::pair<LoopbackPilot*, size_t> leave_and_return(Leaving way, std::unique_ptr<LoopbackPilot>& pilot,
        std::unique_ptr<LoopbackPilot>& second, const std::string& name)
    {
        switch (way) {
        case Leaving::PilotSelect:
            return { pilot.get(), pilot->leave_and_enter_again(*server, name) };
        case Leaving::SignOut: {
            pilot->send(cr::Auth { ar::SignOut {} });
            wait_until_gone(name);
            size_t const mark = pilot->received.size();
            sign_in_and_select(*pilot, account(way));
            return { pilot.get(), mark };
        }
        case Leaving::Restart: {
            std::optional<net::PilotId> const id = pilot->pilot_id;
            pilot.reset();
            wait_until_gone(name);
            pilot = std::make_unique<LoopbackPilot>(io, *server);
            pilot->pilot_id = id;
            pilot->hello(HelloWithToken {});
            sign_in_and_select(*pilot, account(way));
            return { pilot.get(), 0 };
        }
        case Leaving::LostLink: {
            // The old link goes silent; the client resumes on a new one with
            // its lease before the universe has noticed the loss.
            std::optional<SecretString> lease;
            for (auto const* auth : pilot->since<sr::Auth>(0))
                if (auto const* selected = std::get_if<as::PilotSelected>(&auth->value))
                    lease = selected->reconnect_lease;
            EXPECT_TRUE(lease);
            second = std::make_unique<LoopbackPilot>(io, *server);
            second->hello(HelloWithToken {});
            second->send(cr::Auth { ar::Reconnect { lease.value_or(SecretString("")) } });
            EXPECT_TRUE(second->wait_for<sr::Welcome>(0)) << "resumed";
            return { second.get(), 0 };
        }
        }
        return { pilot.get(), 0 };
    }

    // The welcome after `mark` puts the pilot back where it left.
    void expect_back(Place place, LoopbackPilot& pilot, size_t mark, const std::string& name)
    {
        ASSERT_TRUE(pilot.wait_for<sr::Welcome>(mark));
        // A copy: waiting below takes more messages into the log it lies in.
        sr::Welcome const welcome = *pilot.since<sr::Welcome>(mark).front();
        auto const in_universe = server->pilot(name);
        ASSERT_TRUE(in_universe);
        switch (place) {
        case Place::Flight: {
            EXPECT_FALSE(welcome.docked);
            EXPECT_FALSE(welcome.character_world);
            ASSERT_TRUE(in_universe->position) << "in flight";
            EXPECT_LT(glm::length(*in_universe->position - left.ship), 1.0) << "where its ship was";
            EXPECT_TRUE(pilot.wait([&] { return drone_of(pilot, mark, welcome.your_net_id); }))
                << "its drone is still out, beside the ship";
            return;
        }
        case Place::Docked:
            ASSERT_TRUE(welcome.docked) << "welcomed docked";
            EXPECT_EQ(welcome.docked->station, *left.station);
            EXPECT_FALSE(welcome.character_world);
            EXPECT_TRUE(in_universe->docked);
            EXPECT_FALSE(in_universe->on_foot);
            EXPECT_FALSE(in_universe->position);
            return;
        case Place::Concourse:
        case Place::LandingSite: {
            if (place == Place::Concourse) {
                ASSERT_TRUE(welcome.docked) << "welcomed docked at the station it walks";
                EXPECT_EQ(welcome.docked->station, *left.station);
            } else {
                EXPECT_FALSE(welcome.docked);
            }
            ASSERT_TRUE(welcome.character_world) << "welcomed on foot";
            EXPECT_EQ(*welcome.character_world, *left.world);
            size_t const walked = pilot.walked.size();
            auto const prepared = enter_the_world(pilot, mark);
            ASSERT_TRUE(prepared) << "the world is announced and entered";
            EXPECT_EQ(prepared->visit.key, *left.world);
            ASSERT_GT(pilot.walked.size(), walked);
            EXPECT_LT(glm::length(feet_of(pilot.walked.back()) - left.feet), 0.05)
                << "where it stood: (" << left.feet.x << ", " << left.feet.y << "), not at ("
                << feet_of(pilot.walked.back()).x << ", " << feet_of(pilot.walked.back()).y << ")";
            EXPECT_TRUE(in_universe->on_foot);
            return;
        }
        case Place::Assault: {
            ASSERT_TRUE(welcome.docked) << "welcomed docked at the station it fought in";
            EXPECT_EQ(welcome.docked->station, *left.station);
            ASSERT_TRUE(welcome.character_world) << "welcomed on foot, not to the bare station window";
            EXPECT_EQ(*welcome.character_world, *left.world);
            auto const prepared = enter_the_world(pilot, mark);
            ASSERT_TRUE(prepared) << "the assault's world is announced and entered";
            EXPECT_EQ(prepared->info.display, "Relay Deck");
            EXPECT_EQ(prepared->visit.key, *left.world);
            ASSERT_TRUE(prepared->info.encounter);
            net::Vec3 const boarding = prepared->info.encounter->safe_spawn;
            glm::dvec3 const feet = feet_of(pilot.walked.back());
            EXPECT_LT(std::hypot(feet.x - boarding.x, feet.y - boarding.y), 0.05) << "back at the boarding zone";
            EXPECT_TRUE(in_universe->on_foot);
            auto const fighting = server->pilot(name);
            ASSERT_TRUE(fighting);
            EXPECT_TRUE(fighting->ground_objective) << "the universe holds the pilot's assault";
            return;
        }
        }
    }

    test::IoThread io;
    std::unique_ptr<test::UniverseServer> server;
    LeftAt left;
};

TEST_P(UniverseReturn, TheNextWelcomePutsThePilotBackWhereItLeftWhicheverWayItLeft)
{
    for (Leaving const way : { Leaving::PilotSelect, Leaving::SignOut, Leaving::Restart, Leaving::LostLink }) {
        SCOPED_TRACE(name_of(way));
        std::string const name = pilot_name(way);
        left = {};
        auto pilot = std::make_unique<LoopbackPilot>(io, *server);
        std::unique_ptr<LoopbackPilot> second;
        pilot->enter_as_new_pilot(account(way), name);
        ASSERT_NO_FATAL_FAILURE(go_to(GetParam(), *pilot, name));
        auto const [back, mark] = leave_and_return(way, pilot, second, name);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(expect_back(GetParam(), *back, mark, name));
    }
}

INSTANTIATE_TEST_SUITE_P(Places, UniverseReturn,
    testing::Values(Place::Flight, Place::Docked, Place::Concourse, Place::LandingSite, Place::Assault),
    [](const testing::TestParamInfo<Place>& info) { return place_name(info.param); });

} // namespace
} // namespace tervanix::client
