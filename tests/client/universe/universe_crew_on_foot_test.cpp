// Pilots on foot in the test universe over QUIC on loopback: three pilots who
// walk the same world (a station's concourse, a player station's interior, a
// landing site's surface) are each streamed the other two's characters, under
// their own visit; once one leaves the world the two who stay are still
// streamed each other and no longer the one who left, and pilots in different
// stations never see each other. Over links that lose 30 % of the datagrams
// each way, a client at one frame a second or at thirty never forgets a
// crewmate who stays on foot beside it, in a concourse or in the assault its
// party boarded.

#include "assetfmt/asset_root.h"
#include "client/ground/character_prediction.h"
#include "tests/character/character_fixtures.h"
#include "tests/client/universe/bare_character_feed.h"
#include "tests/client/universe/universe_connection.h"
#include "tests/support/lossy_relay.h"
#include "tests/support/universe/cooked_worlds.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace sr = net::server_reliable;
namespace cr = net::client_reliable;
namespace csr = net::character_server_reliable;
namespace ccr = net::character_client_reliable;

net::PlanetId const crew_planet { 401 };
net::SurfaceRegionId const crew_site { 5001 };

std::unique_ptr<test::UniverseServer> start_crew_universe()
{
    return start_universe([](test::UniverseSettings& settings) { settings.assets_dir = assetfmt::default_asset_root(); });
}

// One pilot of a run: its connection and, once it walks, its visit and the
// net id of its own character.
struct Walker {
    std::string name;
    LoopbackPilot pilot;
    net::WorldVisit visit;
    net::NetId character {};

    Walker(tervanix::test::IoThread& io, tervanix::test::UniverseServer& server, std::string pilot_name)
        : Walker(io, server.address(), std::move(pilot_name))
    {
    }

    Walker(tervanix::test::IoThread& io, asio::ip::udp::endpoint address, std::string pilot_name)
        : name(std::move(pilot_name))
        , pilot(io, address)
    {
        pilot.hello(HelloWithName { name });
        EXPECT_TRUE(pilot.wait_for<sr::Welcome>(0));
    }

    const net::ZoneInfo& zone() const { return pilot.since<sr::Welcome>(0).back()->zone; }

    template<typename T>
    const T* character_since(size_t mark) const
    {
        for (auto const* message : pilot.since<sr::Character>(mark))
            if (auto const* found = std::get_if<T>(&message->value))
                return found;
        return nullptr;
    }

    // Sends `go`, answers the world it prepares and waits until the character is in.
    void walk_in(const std::function<void()>& go)
    {
        size_t const mark = pilot.received.size();
        go();
        ASSERT_TRUE(pilot.wait([&] { return character_since<csr::PrepareWorld>(mark) != nullptr; }))
            << name << ": a world is prepared";
        csr::PrepareWorld const prepared = *character_since<csr::PrepareWorld>(mark);
        pilot.send(cr::Character { ccr::WorldReady { { prepared.visit, prepared.info.content_hash } } });
        ASSERT_TRUE(pilot.wait([&] { return character_since<csr::EnteredCharacterWorld>(mark) != nullptr; }));
        auto const& entered = *character_since<csr::EnteredCharacterWorld>(mark);
        visit = entered.visit;
        character = entered.controlled_net_id;
    }

    // The net ids the remote parts from `mark` on showed, each part checked
    // to belong to this walker's own visit.
    std::vector<uint32_t> seen_since(size_t mark) const
    {
        std::vector<uint32_t> ids;
        for (size_t i = mark; i < pilot.others.size(); ++i) {
            EXPECT_EQ(pilot.others[i].visit, visit) << name << ": a part under another visit";
            for (auto const& state : pilot.others[i].states)
                ids.push_back(state.net_id.value);
        }
        return ids;
    }

    // The net ids the remote parts of ticks after `tick` showed.
    std::vector<uint32_t> seen_after(uint64_t tick) const
    {
        std::vector<uint32_t> ids;
        for (auto const& part : pilot.others)
            if (part.tick > tick)
                for (auto const& state : part.states)
                    ids.push_back(state.net_id.value);
        return ids;
    }

    bool sees(const Walker& other, size_t mark = 0)
    {
        return pilot.wait([&] { return std::ranges::count(seen_since(mark), other.character.value) > 0; }, 5s);
    }

    // Lets a second of owner snapshots go by, to be sure what was not sent.
    void watch_a_second()
    {
        size_t const from = pilot.walked.size();
        EXPECT_TRUE(pilot.wait([&] { return pilot.walked.size() >= from + 30; }));
    }
};

glm::dvec2 crew_station_at(const Walker& walker, std::string_view display)
{
    auto const& stations = walker.zone().stations;
    auto const found = std::ranges::find(stations, display, &net::StationInfo::display);
    EXPECT_NE(found, stations.end()) << display;
    return found == stations.end() ? glm::dvec2 {} : glm::dvec2 { found->pos.x, found->pos.y };
}

void dock_and_walk_in(tervanix::test::UniverseServer& server, Walker& walker, glm::dvec2 where)
{
    ASSERT_TRUE(server.place_ship(walker.name, where));
    walker.walk_in([&] { walker.pilot.send(cr::Dock {}); });
}

// Waits for the pilot's welcome back in space, as its client sees the undock.
void undock_walker(tervanix::test::UniverseServer&, Walker& walker)
{
    size_t const mark = walker.pilot.received.size();
    walker.pilot.send(cr::Undock { net::ShipId { walker.pilot.since<sr::Welcome>(0).front()->pilot_id.value } });
    ASSERT_TRUE(walker.pilot.wait_for<sr::Welcome>(mark)) << walker.name << " is back in space";
}

// Three pilots, so that the two who stay still walk together once one leaves.
struct Crew {
    Walker ada, bram, cora;

    Crew(tervanix::test::IoThread& io, tervanix::test::UniverseServer& server)
        : ada(io, server, "Ada")
        , bram(io, server, "Bram")
        , cora(io, server, "Cora")
    {
    }

    std::array<Walker*, 3> all() { return { &ada, &bram, &cora }; }
};

struct CrewWorld {
    const char* name;
    // Brings the whole crew into the same world.
    std::function<void(tervanix::test::UniverseServer&, Crew&)> enter;
    // Takes one walker out of it.
    std::function<void(tervanix::test::UniverseServer&, Walker&)> leave;
};

void PrintTo(const CrewWorld& world, std::ostream* out)
{
    *out << world.name;
}

class UniverseCrewOnFoot : public testing::TestWithParam<CrewWorld> { };

TEST_P(UniverseCrewOnFoot, PilotsInOneWorldSeeEachOtherUntilOneLeaves)
{
    auto server = start_crew_universe();
    ASSERT_TRUE(server);
    tervanix::test::IoThread io;
    Crew crew(io, *server);
    GetParam().enter(*server, crew);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(crew.ada.character, crew.bram.character);
    ASSERT_NE(crew.ada.character, crew.cora.character);
    ASSERT_NE(crew.bram.character, crew.cora.character);

    for (Walker* viewer : crew.all()) {
        for (Walker* other : crew.all()) {
            if (viewer != other) {
                EXPECT_TRUE(viewer->sees(*other)) << viewer->name << " is streamed " << other->name << "'s character";
            }
        }
    }
    for (Walker* walker : crew.all())
        EXPECT_EQ(std::ranges::count(walker->seen_since(0), walker->character.value), 0)
            << walker->name << " is never streamed the own character";

    GetParam().leave(*server, crew.bram);
    ASSERT_FALSE(HasFatalFailure());
    // Every part of a later tick was sent after Bram had gone.
    uint64_t const left = server->tick();
    for (auto [stayer, other] : { std::pair { &crew.ada, &crew.cora }, std::pair { &crew.cora, &crew.ada } }) {
        EXPECT_TRUE(stayer->pilot.wait(
            [&] { return std::ranges::count(stayer->seen_after(left), other->character.value) >= 30; }))
            << "Bram left: " << stayer->name << " is still streamed " << other->name << "'s character, tick after tick";
        EXPECT_EQ(std::ranges::count(stayer->seen_after(left), crew.bram.character.value), 0)
            << "Bram left: " << stayer->name << " is no longer streamed his character";
    }
}

INSTANTIATE_TEST_SUITE_P(Worlds, UniverseCrewOnFoot,
    testing::Values(
        CrewWorld { "TheConcourseOfAStation",
            [](auto& server, Crew& crew) {
                glm::dvec2 const vesta = crew_station_at(crew.ada, "Vesta Exchange");
                for (Walker* walker : crew.all())
                    dock_and_walk_in(server, *walker, vesta);
            },
            undock_walker },
        CrewWorld { "APlayerStationsInterior",
            [](auto& server, Crew& crew) {
                glm::dvec2 const spot = crew_station_at(crew.ada, "Vesta Exchange") + glm::dvec2 { 0, 1500 };
                auto const station = server.give_player_station(crew.ada.name, "Ada Rest", spot);
                ASSERT_TRUE(station);
                // Open to every pilot, so that the others may dock too.
                size_t const mark = crew.bram.pilot.received.size();
                crew.ada.pilot.send_station_request(net::station_request::SetAccess { *station, net::StationAccess::Public, 1 });
                ASSERT_TRUE(crew.bram.pilot.wait([&] {
                    auto const upserts = crew.bram.pilot.stations_since<net::player_station_message::StationUpsert>(mark);
                    return std::ranges::any_of(upserts, [](auto const* u) { return u->value.access == net::StationAccess::Public; });
                }));
                for (Walker* walker : crew.all())
                    dock_and_walk_in(server, *walker, spot);
                EXPECT_TRUE(std::holds_alternative<net::character_world_key::Station>(crew.bram.visit.key));
            },
            undock_walker },
        CrewWorld { "ALandingSitesSurface",
            [](auto& server, Crew& crew) {
                net::LandingSiteInfo const* site = nullptr;
                for (const net::PlanetInfo& planet : crew.ada.zone().planets)
                    for (const net::LandingSiteInfo& s : planet.landing_sites)
                        if (planet.id == crew_planet && s.region == crew_site)
                            site = &s;
                ASSERT_TRUE(site);
                glm::dvec2 const approach { site->approach_pos.x, site->approach_pos.y };
                for (Walker* w : crew.all()) {
                    ASSERT_TRUE(server.place_ship(w->name, approach));
                    w->walk_in([&] { w->pilot.send(cr::Land { crew_planet, crew_site }); });
                }
            },
            // The connection closes: the pilot leaves the universe.
            [](auto& server, Walker& b) {
                b.pilot.send(cr::Goodbye {});
                ASSERT_TRUE(b.pilot.wait([&] { return !server.pilot(b.name); }));
            } }),
    [](const testing::TestParamInfo<CrewWorld>& info) { return std::string(info.param.name); });

TEST(UniverseCrewOnFootApart, PilotsInDifferentStationsDoNotSeeEachOther)
{
    auto server = start_crew_universe();
    ASSERT_TRUE(server);
    tervanix::test::IoThread io;
    Walker first(io, *server, "Ada"), second(io, *server, "Bram");
    dock_and_walk_in(*server, first, crew_station_at(first, "Vesta Exchange"));
    dock_and_walk_in(*server, second, crew_station_at(second, "Ceres Foundry"));
    ASSERT_FALSE(HasFatalFailure());
    first.watch_a_second();
    second.watch_a_second();
    EXPECT_TRUE(first.seen_since(0).empty()) << "Ada walks alone at Vesta Exchange";
    EXPECT_TRUE(second.seen_since(0).empty()) << "Bram walks alone at Ceres Foundry";
}

// ---- a crewmate seen over a lossy link ----

using Clock = std::chrono::steady_clock;

// Where the two pilots walk, and how far apart their clients take what
// arrived and send the inputs of the ticks that came due since their last
// frame (30 a second).
struct LossyWalk {
    const char* name;
    std::chrono::milliseconds frame;
    bool assault = false; // the station's assault, boarded as one party; else its concourse
};

void PrintTo(const LossyWalk& walk, std::ostream* out)
{
    *out << walk.name;
}

// A crewmate as the watcher's client keeps it: every character snapshot goes
// to the client's predictor in arrival order, and each time the crewmate
// drops out of the remote characters or comes back into them is noted with
// the ticks it happened at.
struct CrewmateWatch {
    struct Change {
        bool present = false;
        uint64_t server_tick = 0;   // the predictor's newest server tick then
        uint64_t universe_tick = 0; // the universe's own clock then
        uint64_t named = 0;         // the crewmate's newest tick held before a departure, or the one it came back with
        Clock::duration at {};      // since the watch began
    };

    CharacterPredictor predictor;
    uint32_t crewmate = 0;
    tervanix::test::UniverseServer* server = nullptr;
    Clock::time_point began = Clock::now();
    std::vector<Change> changes;
    uint64_t owner_snapshots = 0;
    uint64_t remote_parts = 0;
    uint64_t longest_unnamed = 0; // server ticks the crewmate went without a part naming it, while kept

    bool present() const { return predictor.remote_actors.contains(crewmate); }
    uint64_t newest_named() const { return present() ? predictor.remote_actors.at(crewmate).back().first : 0; }

    void take(const CharacterSnapshotMessage& message)
    {
        bool const was = present();
        uint64_t const last = newest_named();
        ++(std::holds_alternative<net::character_snapshot::Owner>(message) ? owner_snapshots : remote_parts);
        auto const fault = feed_bare_predictor(predictor, message);
        EXPECT_FALSE(fault) << *fault;
        if (auto const unnamed = ticks_unnamed(predictor, crewmate))
            longest_unnamed = std::max(longest_unnamed, *unnamed);
        if (present() != was)
            changes.push_back({ present(), predictor.latest_server_tick, server->tick(), was ? last : newest_named(),
                Clock::now() - began });
    }

    size_t departures() const { return size_t(std::ranges::count(changes, false, &Change::present)); }

    std::string story() const
    {
        std::string text;
        for (Change const& change : changes)
            text += std::string(change.present ? "back" : "gone") + " at "
                + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(change.at).count())
                + " ms: server tick " + std::to_string(change.server_tick) + ", universe tick "
                + std::to_string(change.universe_tick) + ", crewmate named at " + std::to_string(change.named) + "; ";
        return text + std::to_string(owner_snapshots) + " owner snapshots and " + std::to_string(remote_parts)
            + " remote parts taken, the crewmate kept unnamed for at most " + std::to_string(longest_unnamed)
            + " server ticks";
    }
};

// One pilot's frames: the ticks due since the last frame are sent in one go,
// each raised past the newest owner snapshot, as the on-foot frame does; a
// walker goes two seconds one way and two back.
struct FramedWalker {
    Walker& walker;
    bool walks = false;
    uint64_t next_tick = 0;
    uint64_t due = 0;

    void frame(Clock::duration since_start, uint64_t first_tick)
    {
        walker.pilot.wait([] { return true; }, std::chrono::milliseconds(0));
        uint64_t const due_by_now = first_tick + uint64_t(since_start / std::chrono::microseconds(33'333));
        for (; due < due_by_now; ++due) {
            if (!walker.pilot.walked.empty())
                next_tick = std::max(next_tick, walker.pilot.walked.back().tick + 1);
            net::CharacterAction action;
            if (walks)
                action.move_dir = { 0, (due / 60) % 2 ? 1.0f : -1.0f };
            walker.pilot.walk(walker.visit, next_tick++, action);
        }
    }
};

// How long the pilots walk under the loss: a vanish of 2 s stands out in it
// many times over.
constexpr auto lossy_walk = 20s;

class UniverseCrewOnFootUnderLoss : public testing::TestWithParam<LossyWalk> { };

// Two pilots stand and walk in one world, both links losing 30 % of the
// datagrams each way, both clients at the same frame rate. The crewmate stays
// connected and on foot all along, so its character is named tick after
// tick and the watcher's client must never forget it.
TEST_P(UniverseCrewOnFootUnderLoss, ACrewmateOnFootIsNeverForgottenUnderThirtyPercentLoss)
{
    LossyWalk const walk = GetParam();
    auto server = start_universe([&](test::UniverseSettings& settings) {
        settings.assets_dir = assetfmt::default_asset_root();
        if (!walk.assault)
            return;
        auto deck = test::cooked_relay_deck(settings.assets_dir, true);
        ASSERT_TRUE(deck) << deck.error().one_line();
        settings.ground_mission = std::move(*deck);
    });
    ASSERT_TRUE(server);
    tervanix::test::LossyRelay relay(server->address(), { .seed = 30, .loss = 0.0 });
    tervanix::test::IoThread io;
    Walker ada(io, relay.address(), "Ada"), bram(io, relay.address(), "Bram");
    // The assault is boarded at any station: the zone's first.
    glm::dvec2 const station = walk.assault
        ? glm::dvec2 { ada.zone().stations.at(0).pos.x, ada.zone().stations.at(0).pos.y }
        : crew_station_at(ada, "Vesta Exchange");
    if (walk.assault) {
        ASSERT_TRUE(server->form_party({ ada.name, bram.name }));
    }
    dock_and_walk_in(*server, ada, station);
    dock_and_walk_in(*server, bram, station);
    ASSERT_FALSE(HasFatalFailure());

    auto const* prepared = ada.character_since<csr::PrepareWorld>(0);
    auto const* entered = ada.character_since<csr::EnteredCharacterWorld>(0);
    ASSERT_TRUE(prepared && entered);
    EXPECT_EQ(prepared->info.display, walk.assault ? "Relay Deck" : "Vesta Exchange");
    auto predictor = new_character_predictor(*entered, prepared->info, 0, character::fixtures::flat_world());
    ASSERT_TRUE(predictor) << predictor.error();
    CrewmateWatch watch { std::move(*predictor), bram.character.value, server.get() };
    ada.pilot.on_character_snapshot = [&](const CharacterSnapshotMessage& message) { watch.take(message); };
    ASSERT_TRUE(ada.pilot.wait([&] { return watch.present(); })) << "Ada's client keeps Bram on a clean link";

    FramedWalker frames[] = { { ada, false }, { bram, true } };
    relay.set_loss(0.3);
    auto const loss_started = Clock::now();
    uint64_t const first_tick = server->tick();
    for (auto next_frame = loss_started; Clock::now() - loss_started < lossy_walk; next_frame += walk.frame) {
        for (FramedWalker& framed : frames)
            framed.frame(Clock::now() - loss_started, first_tick);
        std::this_thread::sleep_until(next_frame + walk.frame);
    }
    relay.set_loss(0.0);
    ada.pilot.wait([] { return true; }, std::chrono::milliseconds(0));

    auto const relayed = relay.counts();
    std::string const link = "; relayed to the server " + std::to_string(relayed.to_server) + " lost "
        + std::to_string(relayed.lost_to_server) + ", to the clients " + std::to_string(relayed.to_client) + " lost "
        + std::to_string(relayed.lost_to_client);
    std::printf("%s: %s%s\n", walk.name, watch.story().c_str(), link.c_str());
    EXPECT_EQ(watch.departures(), 0u) << "Bram, connected and on foot, is never forgotten: " << watch.story() << link;
    EXPECT_TRUE(ada.pilot.wait([&] { return watch.present(); })) << "Bram is kept once the loss ends: " << watch.story();
    // Metres, by Bram's own snapshots: the walk went on under the loss.
    double farthest = 0;
    std::optional<net::QuantCharacterState> from;
    for (auto const& own : bram.pilot.walked)
        if (own.tick >= first_tick) {
            from = from.value_or(own.state);
            farthest = std::max(farthest, std::hypot(own.state.x - from->x, own.state.y - from->y) / 1000);
        }
    EXPECT_GT(farthest, 1.0) << "Bram walks to and fro under the loss";
}

INSTANTIATE_TEST_SUITE_P(Walks, UniverseCrewOnFootUnderLoss,
    testing::Values(LossyWalk { "TheConcourseAtOneFrameASecond", std::chrono::milliseconds(1000) },
        LossyWalk { "TheConcourseAtThirtyFramesASecond", std::chrono::milliseconds(33) },
        LossyWalk { "TheAssaultAtOneFrameASecond", std::chrono::milliseconds(1000), true }),
    [](const testing::TestParamInfo<LossyWalk>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tervanix::client
