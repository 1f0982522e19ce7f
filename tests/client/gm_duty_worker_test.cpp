// The duty worker over real QUIC on loopback: against the test universe's GM
// duty stream (pairing, duty token, world feed, possession, pilot actions) and
// against the scripted server (world feed overflow, shutdown during a connect),
// with every released secret buffer checked through the release hook.
#include "client/gm/gm_duty_worker.h"

#include "net/snapshot_assembly.h"
#include "tests/client/gm_worker_rig.h"
#include "tests/client/universe/universe_connection.h"
#include "tests/support/io_thread.h"
#include "tests/support/test_server.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace gs = net::gm_server;

// Both counts are atomic so that secrets released on other threads than the test's can be counted
// too. They live at file scope because the release hook is a plain function with no test object to
// write to.
std::atomic<size_t> released_secrets = 0;
std::atomic<size_t> unwiped_secrets = 0;

// Counts one release per call, and at most one unwiped buffer however many bytes are left in it:
// for the bytes 0, 0, 7, 9 both counts go up by one, at the 7. An empty buffer counts as released
// and wiped.
void check_released(std::span<const uint8_t> bytes)
{
    ++released_secrets;
    for (uint8_t b : bytes)
        if (b != 0) {
            ++unwiped_secrets;
            return;
        }
}

// A default test universe and one duty worker connected to it, made anew for each test, with the
// release hook in place from before the server starts until after it is gone.
class GmDutyWorkerUniverse : public testing::Test {
protected:
    void SetUp() override
    {
        // The counts outlive a test, so they are cleared here, before the hook is installed, or
        // the result would include releases of the test before.
        released_secrets = 0;
        unwiped_secrets = 0;
        // Installed before the server and the worker exist, so that the secrets they release while
        // starting are checked as well.
        set_secret_release_observer(check_released);
        auto started = test::UniverseServer::start({});
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);
        rig.emplace(GmConnectSettings { server->address(), "localhost", true });
    }

    // The order matters: the worker goes while its server is still there, then the server, and the
    // hook is taken out last, so that secrets released by destroying the two are still counted.
    // The unwiped count is final only after that.
    void TearDown() override
    {
        rig.reset();
        server.reset();
        set_secret_release_observer(nullptr);
        EXPECT_EQ(unwiped_secrets.load(), 0u) << "a secret buffer was released unwiped";
    }

    // Takes the worker from idle to on duty and uses up the three session events on the way, so
    // that the next event a test reads is the answer to its own next command. A failed pairing is
    // recorded but does not stop the calling test.
    void pair()
    {
        rig->send(gm_command::Pair { SecretString(server->gm_pairing_code()) });
        EXPECT_EQ(rig->events_named(3),
            (std::vector<std::string> { "Session Connecting", "Session Pairing", "Session OnDuty" }));
    }

    std::unique_ptr<test::UniverseServer> server;
    // Optional because the worker needs the address of a started server, which is known only
    // during SetUp.
    std::optional<WorkerRig> rig;
};

TEST_F(GmDutyWorkerUniverse, PairsThenResumesWithTheDutyToken)
{
    pair();
    // No code is sent this time. The state Reconnecting in place of Pairing shows that the worker
    // comes back on duty with the token it was given at the pairing.
    rig->send(gm_command::Reconnect {});
    EXPECT_EQ(rig->events_named(3),
        (std::vector<std::string> { "Session Connecting", "Session Reconnecting", "Session OnDuty" }));
    rig->send(gm_command::ExitDuty {});
    EXPECT_EQ(rig->next_event_name(), "Session Ended");
    rig->send(gm_command::Reconnect {}); // the token went with the end of duty
    EXPECT_EQ(rig->next_event_name(), "ConnectionLost");
    // Gives the check in TearDown its meaning: if the hook were never called, the unwiped count
    // would be zero whatever happened to the buffers.
    EXPECT_GT(released_secrets.load(), 0u);
}

TEST_F(GmDutyWorkerUniverse, AWrongCodeIsRefusedAndLeavesNoToken)
{
    std::string wrong = server->gm_pairing_code();
    // Changes one character and keeps the length, and the result differs from the real code
    // whatever that is: a code starting with A now starts with B, one starting with any other
    // character now starts with A.
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    rig->send(gm_command::Pair { SecretString(wrong) });
    auto const names = rig->events_named(2);
    EXPECT_EQ(names, (std::vector<std::string> { "Session Connecting", "Session Pairing" }));
    // Read as a whole event, not as a name, because the test needs the refusal code inside the
    // session state.
    auto refused = rig->next_event();
    ASSERT_TRUE(refused);
    auto* session = std::get_if<gm_event::Session>(&*refused);
    ASSERT_NE(session, nullptr);
    auto* state = std::get_if<gm_session::Refused>(&session->state);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->code, net::GmRefusalCode::InvalidPairing);
    // The refused pairing left nothing to resume with, so the worker reports the loss at once,
    // with no Connecting event before it.
    rig->send(gm_command::Reconnect {});
    EXPECT_EQ(rig->next_event_name(), "ConnectionLost");
}

// Follows one console through a whole turn of duty: it finds an NPC in the world feed, possesses
// it, steers it, lets it go, and then asks for an action on a pilot who is not there. The steps
// build on each other, so the order of the expected events is part of the test.
TEST_F(GmDutyWorkerUniverse, ObservesAZonePossessesAnNpcAndAnswersPilotActions)
{
    pair();
    rig->send(gm_command::Observe { net::ZoneId { 1 }, {} });
    EXPECT_EQ(rig->next_event_name(), "Server ObserverAttached");
    // The world feed carries the zone's entities, then its snapshots.
    size_t spawns = 0, snapshots = 0;
    std::optional<net::NpcId> npc;
    // The feed is polled without blocking, so the deadline bounds the loop. It ends early once it
    // has seen both two snapshots and an NPC ship; the NPC's id is needed for the possession
    // below.
    auto const until = std::chrono::steady_clock::now() + 5s;
    while ((snapshots < 2 || !npc) && std::chrono::steady_clock::now() < until) {
        auto message = rig->feed.try_receive();
        if (!message) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        if (auto* reliable = std::get_if<gs::ZoneReliable>(&*message)) {
            EXPECT_EQ(reliable->zone, net::ZoneId { 1 });
            if (auto* spawn = std::get_if<net::server_reliable::Spawn>(&reliable->message)) {
                ++spawns;
                if (auto* ship = std::get_if<net::entity_static::Ship>(&spawn->data))
                    if (auto* flown = std::get_if<net::actor_identity::Npc>(&ship->actor))
                        npc = flown->value.id;
            }
        } else {
            // While observing, the feed may hold zone messages and zone snapshots and nothing
            // else; another kind of message ends the test here.
            ASSERT_TRUE(std::holds_alternative<gs::ZoneSnapshot>(*message));
            ++snapshots;
        }
    }
    // Spawns are counted only until the loop ends, so this also checks that at least six entities
    // had arrived by the time the second snapshot and an NPC were seen.
    EXPECT_GT(spawns, 5u);
    EXPECT_GE(snapshots, 2u);
    ASSERT_TRUE(npc);

    rig->send(gm_command::PossessNpc { *npc });
    EXPECT_EQ(rig->next_event_name(), "Server NpcPossessionStarted");
    // Steering brings no event of its own: the next one expected is the end of the possession, so
    // an answer to this input would fail the check after the release.
    rig->send(gm_command::NpcInput { 1, net::GmNpcControl { 1000, 0, 0, 0, 0, 0 } });
    rig->send(gm_command::ReleaseNpc {});
    EXPECT_EQ(rig->next_event_name(), "Server NpcPossessionEnded");
    rig->send(gm_command::PilotAction { "gm-ui-1-5-rescue-1", net::PilotId { 5 }, net::GmSupportAction::Rescue,
        "stuck in a rock" });
    auto result = rig->next_event();
    ASSERT_TRUE(result);
    auto* server_message = std::get_if<gm_event::Server>(&*result);
    ASSERT_NE(server_message, nullptr);
    auto* answer = std::get_if<gs::PilotActionResult>(&server_message->message);
    ASSERT_NE(answer, nullptr);
    // The server hands back the id of the request, which is how a console can match an answer to
    // what it asked.
    EXPECT_EQ(answer->request_id, "gm-ui-1-5-rescue-1");
    EXPECT_EQ(answer->outcome, net::GmActionOutcome::Unavailable); // no such pilot in the zone
}

// A pilot flying a worn ship in the universe the console is on duty in.
class GmDutyWorkerWithPilot : public testing::Test {
protected:
    void SetUp() override
    {
        test::UniverseServerOptions options;
        // The hull travels in snapshots as a byte from 0 to 255, so half a hull shows as 128 (0.5
        // * 255 = 127.5, rounded up). A repair then has something to change.
        options.universe.station.start_hull_fraction = 0.5f;
        // This ship has an id the tests know in advance, the constant `npc`, so they can find it
        // in the feed and possess it by that id.
        options.universe.npc_ships = { { { npc, "Ore Wagon", net::NpcFaction::Civilian, net::NpcRole::Miner }, "Vesta Reach",
            { -420, 520 }, 0.0 } };
        auto started = test::UniverseServer::start(std::move(options));
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);
        auto opened = open_named_connection(pilot_io, server->address(), "Wrench");
        ASSERT_TRUE(opened) << opened.error().one_line();
        pilot.emplace(std::move(*opened));
        // The pilot must have its welcome before the console goes on, because the zone to observe
        // is taken from it, and `act` takes the pilot's id from it.
        ASSERT_TRUE(watch_pilot([&] { return welcome && own_hull; })) << "the pilot flies";
        rig.emplace(GmConnectSettings { server->address(), "localhost", true });
        rig->send(gm_command::Pair { SecretString(server->gm_pairing_code()) });
        EXPECT_EQ(rig->events_named(3),
            (std::vector<std::string> { "Session Connecting", "Session Pairing", "Session OnDuty" }));
        rig->send(gm_command::Observe { welcome->zone.id, {} });
        EXPECT_EQ(rig->next_event_name(), "Server ObserverAttached");
    }

    // Also runs when SetUp stopped halfway, so the pilot may not be there. The worker goes first;
    // the pilot's connection is then closed while its I/O thread and the server still exist, as
    // both are members destroyed later.
    void TearDown() override
    {
        rig.reset();
        if (pilot)
            close_on(pilot_io, *pilot);
    }

    // Takes what reaches the pilot until `done` holds; false after 10 s.
    bool watch_pilot(const std::function<bool()>& done)
    {
        // Empties the queue before asking `done`, so the condition sees the newest state. What was
        // learned stays in the fixture between calls, so a condition that already holds is met
        // after one pass, without waiting for new messages.
        for (auto const until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            while (auto event = pilot->inbound.try_receive()) {
                if (auto* reliable = std::get_if<connection_event::Reliable>(&*event)) {
                    if (auto* w = std::get_if<net::server_reliable::Welcome>(&reliable->message)) {
                        welcome = *w;
                        own_ship = w->your_net_id;
                    } else if (auto* jumped = std::get_if<net::server_reliable::Jumped>(&reliable->message)) {
                        // Entering a zone again may give the ship another net id. The old position
                        // is dropped so that a wait for the new place can be met only by a
                        // snapshot that arrives after the entry.
                        ++entries;
                        own_ship = jumped->your_net_id;
                        own_at.reset();
                    }
                } else if (auto* snapshot = std::get_if<connection_event::Snapshot>(&*event); snapshot && own_ship) {
                    for (const net::QuantEntity& entity : snapshot->snapshot.entities)
                        if (entity.net_id == *own_ship) {
                            own_hull = entity.hp;
                            // Positions in a snapshot are packed relative to its origin, so an
                            // entity must be unpacked with the origin of the snapshot it came in.
                            auto const state = net::dequantize_entity(entity, snapshot->snapshot.origin);
                            own_at = glm::dvec2(state.position.x, state.position.y);
                        }
                }
            }
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // The console's answer to one pilot support action on the pilot.
    std::optional<gs::PilotActionResult> act(std::string request_id, net::GmSupportAction action)
    {
        // The caller picks the request id, so that a test can send the same request twice and see
        // how the repeat is answered.
        rig->send(gm_command::PilotAction { request_id, welcome->pilot_id, action, "hull breach" });
        // Other events are read and thrown away. The first action result is returned without
        // comparing its id, so one request must be answered before the next is sent. The deadline
        // is checked between waits of up to 1 s, so giving up can take almost 9 s.
        for (auto const until = std::chrono::steady_clock::now() + 8s; std::chrono::steady_clock::now() < until;) {
            auto event = rig->next_event(1s);
            auto* server_message = event ? std::get_if<gm_event::Server>(&*event) : nullptr;
            if (auto* answer = server_message ? std::get_if<gs::PilotActionResult>(&server_message->message) : nullptr)
                return *answer;
        }
        return std::nullopt;
    }

    // Where the GM's world feed last put the universe's NPC ship, and how
    // the planets and stations of the zone reached it; false after 8 s.
    bool watch_feed(const std::function<bool()>& done)
    {
        // Takes messages out of the same feed that a test may read directly; what one reader
        // takes, the other does not see.
        for (auto const until = std::chrono::steady_clock::now() + 8s; std::chrono::steady_clock::now() < until;) {
            while (auto message = rig->feed.try_receive()) {
                if (auto* reliable = std::get_if<gs::ZoneReliable>(&*message)) {
                    if (auto* spawn = std::get_if<net::server_reliable::Spawn>(&reliable->message)) {
                        // The spawn links the NPC's lasting id to the net id that snapshots use.
                        // Until it has been seen, no position can be recorded for the ship.
                        if (auto* ship = std::get_if<net::entity_static::Ship>(&spawn->data))
                            if (auto* flown = std::get_if<net::actor_identity::Npc>(&ship->actor); flown && flown->value.id == npc)
                                npc_net_id = spawn->net_id;
                        if (auto* scenery = std::get_if<net::entity_static::Scenery>(&spawn->data))
                            ++scenery_seen[scenery->kind];
                    }
                } else if (auto* snapshot = std::get_if<gs::ZoneSnapshot>(&*message)) {
                    for (const net::QuantEntity& entity : snapshot->snapshot.entities)
                        if (npc_net_id && entity.net_id == *npc_net_id)
                            npc_at = glm::dvec2(net::dequantize_entity(entity, snapshot->snapshot.origin).position.x,
                                net::dequantize_entity(entity, snapshot->snapshot.origin).position.y);
                }
            }
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // The next message of the server to the console `on`; none after 8 s.
    static std::optional<net::GmServerMessage> next_server_message(WorkerRig& on)
    {
        // Events that are not from the server, such as heartbeat acknowledgements, are skipped, so
        // they cannot upset a test that waits for a particular answer. The console is a parameter
        // because one test has two of them.
        for (auto const until = std::chrono::steady_clock::now() + 8s; std::chrono::steady_clock::now() < until;) {
            auto event = on.next_event(1s);
            if (auto* server_message = event ? std::get_if<gm_event::Server>(&*event) : nullptr)
                return std::move(server_message->message);
        }
        return std::nullopt;
    }

    // The same wait on the fixture's own console, giving the name of the message where its
    // contents do not matter.
    std::optional<std::string> next_server_event()
    {
        for (auto const until = std::chrono::steady_clock::now() + 8s; std::chrono::steady_clock::now() < until;) {
            auto event = rig->next_event(1s);
            if (event && std::holds_alternative<gm_event::Server>(*event))
                return WorkerRig::describe_event(*event);
        }
        return std::nullopt;
    }

    // Used both to place the ship in SetUp and to recognise it in the feed, so the two cannot
    // drift apart.
    static constexpr net::NpcId npc { 2 };
    std::optional<net::NetId> npc_net_id;
    std::optional<glm::dvec2> npc_at;
    std::map<net::SceneryKind, int> scenery_seen;
    std::unique_ptr<test::UniverseServer> server;
    // Declared before the connection that runs on it, so it is destroyed after it; the server,
    // declared earlier still, outlives both.
    test::IoThread pilot_io;
    std::optional<GameConnection> pilot;
    std::optional<net::server_reliable::Welcome> welcome;
    std::optional<net::NetId> own_ship; // as the welcome or the last entry into the zone names it
    size_t entries = 0;                 // into the zone after the welcome
    std::optional<uint8_t> own_hull;
    std::optional<glm::dvec2> own_at;
    std::optional<WorkerRig> rig;
};

TEST_F(GmDutyWorkerWithPilot, ARepairMakesThePilotsHullWholeOnItsOwnScreen)
{
    ASSERT_EQ(*own_hull, 128) << "the pilot starts at half its hull";
    auto const repaired = act("gm-ui-1-repair-1", net::GmSupportAction::Repair);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->outcome, net::GmActionOutcome::Applied);
    // The console's answer alone would not show that the repair reached the pilot, so the test
    // waits for a full hull in the pilot's own snapshots.
    EXPECT_TRUE(watch_pilot([&] { return own_hull == 255; }))
        << "the pilot's own snapshots show its hull at " << int(*own_hull) << " of 255";
    // The same request id again: the server recognises the repeat and says so, instead of
    // reporting a second repair.
    auto const again = act("gm-ui-1-repair-1", net::GmSupportAction::Repair);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->outcome, net::GmActionOutcome::AlreadyApplied);
}

// A rescue takes the pilot's ship from far out back to its own place by the
// zone's spawn point, where it entered the zone: the pilot's client is told
// it enters the zone there, and its own snapshots show it there.
TEST_F(GmDutyWorkerWithPilot, ARescueBringsThePilotsShipBackToTheZonesSpawnPointOnItsOwnScreen)
{
    ASSERT_TRUE(watch_pilot([&] { return own_at.has_value(); })) << "the pilot sees its own ship";
    glm::dvec2 const entered_at = *own_at;
    // About 3600 m away (the length of 3000, 2000), so the 50 m allowed around each place cannot
    // overlap, and the ship is clearly at one or the other.
    glm::dvec2 const far_out = entered_at + glm::dvec2 { 3000, 2000 };
    ASSERT_TRUE(server->place_ship("Wrench", far_out));
    ASSERT_TRUE(watch_pilot([&] { return own_at && glm::length(*own_at - far_out) < 50; })) << "the ship is far out";

    auto const rescued = act("gm-ui-1-rescue-1", net::GmSupportAction::Rescue);
    ASSERT_TRUE(rescued);
    EXPECT_EQ(rescued->outcome, net::GmActionOutcome::Applied);
    // Exactly one entry: moving the ship far out did not count as one, and the rescue did. As an
    // entry clears the known position, the distance is measured from a later snapshot.
    EXPECT_TRUE(watch_pilot([&] { return entries == 1 && own_at && glm::length(*own_at - entered_at) < 50; }))
        << "the pilot enters the zone again by its spawn point (" << entries << " entries), its ship at "
        << (own_at ? glm::length(*own_at - entered_at) : -1.0) << " m from where it first entered";
    // This is the universe's record of the pilot; in this test it hides the fixture's connection
    // of the same name from here on. The universe's position is held to 1 m, the pilot's view
    // above to 50 m.
    auto const pilot = server->pilot("Wrench");
    ASSERT_TRUE(pilot && pilot->position);
    EXPECT_LT(glm::length(*pilot->position - entered_at), 1.0) << "the universe holds the ship there";
    auto const again = act("gm-ui-1-rescue-1", net::GmSupportAction::Rescue);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->outcome, net::GmActionOutcome::AlreadyApplied);
}

// Two consoles on duty: the one holding a ship keeps it when it asks for it
// again, and keeps it when it asks in vain for the ship the other holds.
TEST_F(GmDutyWorkerWithPilot, APossessionThatFailsOrAsksAgainKeepsTheShipTheConsoleHolds)
{
    // Any NPC ship but the fixture's own will do. The feed is read directly because `watch_feed`
    // remembers only the ship with the id `npc`.
    std::optional<net::NpcId> desk_npc;
    auto const until = std::chrono::steady_clock::now() + 8s;
    while (!desk_npc && std::chrono::steady_clock::now() < until) {
        auto message = rig->feed.try_receive();
        if (!message) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        if (auto* reliable = std::get_if<gs::ZoneReliable>(&*message))
            if (auto* spawn = std::get_if<net::server_reliable::Spawn>(&reliable->message))
                if (auto* ship = std::get_if<net::entity_static::Ship>(&spawn->data))
                    if (auto* flown = std::get_if<net::actor_identity::Npc>(&ship->actor); flown && flown->value.id != npc)
                        desk_npc = flown->value.id;
    }
    ASSERT_TRUE(desk_npc) << "a second NPC ship is in the zone";

    WorkerRig other(GmConnectSettings { server->address(), "localhost", true });
    other.send(gm_command::Pair { SecretString(server->gm_pairing_code()) });
    ASSERT_EQ(other.events_named(3),
        (std::vector<std::string> { "Session Connecting", "Session Pairing", "Session OnDuty" }));
    other.send(gm_command::Observe { welcome->zone.id, {} });
    ASSERT_EQ(other.next_event_name(), "Server ObserverAttached");
    // "started 2", "ended 7011 (TargetUnavailable)": what a console was told of a possession.
    auto const told = [](const std::optional<net::GmServerMessage>& message) -> std::string {
        if (!message)
            return "nothing";
        if (auto* started = std::get_if<gs::NpcPossessionStarted>(&*message))
            return "started " + std::to_string(started->npc.value);
        // The reason's number is used as the index into the list of its names, so a failed check
        // prints a word and not a number.
        if (auto* ended = std::get_if<gs::NpcPossessionEnded>(&*message))
            return "ended " + std::to_string(ended->npc.value) + " ("
                + std::string(describe<net::GmPossessionEndReason>().variants[size_t(ended->reason)]) + ")";
        // Any other message gives its own name, which matches none of the expected texts and shows
        // in the failure what came instead.
        return std::string(WorkerRig::variant_name(*message));
    };
    std::string const universe_ship = std::to_string(npc.value), desk_ship = std::to_string(desk_npc->value);
    // From here each console holds one ship: the other console the universe's ship, the fixture's
    // console the second one. The checks below all start from this.
    other.send(gm_command::PossessNpc { npc });
    ASSERT_EQ(told(next_server_message(other)), "started " + universe_ship);
    rig->send(gm_command::PossessNpc { *desk_npc });
    ASSERT_EQ(told(next_server_message(*rig)), "started " + desk_ship);

    rig->send(gm_command::PossessNpc { *desk_npc });
    EXPECT_EQ(told(next_server_message(*rig)), "started " + desk_ship) << "asked again, the console keeps its ship";
    // A refused possession is also reported as an end, naming the ship that was asked for. The
    // console never held ship 2, yet it is told "ended 2 (TargetUnavailable)"; that says nothing
    // about the ship it does hold.
    rig->send(gm_command::PossessNpc { npc });
    EXPECT_EQ(told(next_server_message(*rig)), "ended " + universe_ship + " (TargetUnavailable)")
        << "the other console holds that ship";
    // Asks from the other side: had the first console lost its ship through the failed request,
    // this possession would start instead of being refused.
    other.send(gm_command::PossessNpc { *desk_npc });
    EXPECT_EQ(told(next_server_message(other)), "ended " + desk_ship + " (TargetUnavailable)")
        << "the first console still holds its ship";
    other.send(gm_command::PossessNpc { npc });
    EXPECT_EQ(told(next_server_message(other)), "started " + universe_ship)
        << "the other console keeps the universe's ship, asked again";
    // The release names no ship, so the answer tells which one the server thinks this console was
    // holding.
    rig->send(gm_command::ReleaseNpc {});
    EXPECT_EQ(told(next_server_message(*rig)), "ended " + desk_ship + " (Released)")
        << "the first console lets go of the ship it kept";
}

// The universe's own NPC ship is possessed, flies on the console's steering
// and, let go, is free for the next possession; the zone's stations and its
// planets reach the console's 3D view as fixed objects.
TEST_F(GmDutyWorkerWithPilot, TheUniversesNpcShipIsPossessedAndSteeredAndTheZonesPlanetsAndStationsAreShown)
{
    ASSERT_TRUE(watch_feed([&] { return npc_at.has_value(); })) << "the NPC ship is in the GM's view";
    // A kind that never spawned reads as 0 from the map, so a zone without stations fails the
    // check instead of throwing.
    EXPECT_GT(scenery_seen[net::SceneryKind::Station], 0);
    EXPECT_GT(scenery_seen[net::SceneryKind::Planet], 0) << "the zone's planets are shown to the GM";
    glm::dvec2 const parked = *npc_at;
    rig->send(gm_command::PossessNpc { npc });
    EXPECT_EQ(next_server_event(), "Server NpcPossessionStarted");
    // 40 inputs 50 ms apart steer for about two seconds, with sequence numbers that rise from 1.
    // Only the first control value is set, and the ship must then have moved more than 20 m from
    // where it was parked.
    for (uint64_t sequence = 1; sequence <= 40; ++sequence) {
        rig->send(gm_command::NpcInput { sequence, net::GmNpcControl { 1000, 0, 0, 0, 0, 0 } });
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(watch_feed([&] { return glm::length(*npc_at - parked) > 20; }))
        << "the possessed ship flies ahead: it moved " << glm::length(*npc_at - parked) << " m";
    rig->send(gm_command::ReleaseNpc {});
    EXPECT_EQ(next_server_event(), "Server NpcPossessionEnded");
    rig->send(gm_command::PossessNpc { npc });
    EXPECT_EQ(next_server_event(), "Server NpcPossessionStarted") << "a released ship is free again";
    // Sent while the console holds ship 2 again. An id that no ship has gets the same kind of
    // answer as a ship held by someone else.
    rig->send(gm_command::PossessNpc { net::NpcId { 999 } });
    EXPECT_EQ(next_server_event(), "Server NpcPossessionEnded") << "an unknown ship is unavailable";
}

// A worker on duty with the scripted server, which accepted its pairing.
struct ScriptedDuty {
    // Plays both ends of a pairing: the worker's command goes out first, then the server side
    // accepts the connection, reads the request without looking at it, and answers with a token.
    // Checks here are EXPECT because an ASSERT, which returns from the function, cannot be used in
    // a constructor.
    ScriptedDuty()
    {
        auto started = test::TestServer::start();
        EXPECT_TRUE(started);
        server = std::move(*started);
        rig.emplace(GmConnectSettings { server->address(), "localhost", true });
        rig->send(gm_command::Pair { SecretString("ABCDE-FGHJK-MNPQR-STVWX") });
        auto accepted = server->accept();
        EXPECT_TRUE(accepted);
        console = std::move(*accepted);
        EXPECT_TRUE(console->read_gm_client_message());
        EXPECT_TRUE(console->write_gm_server_message(gs::Accepted { {}, SecretString("t") }));
        EXPECT_EQ(rig->events_named(3),
            (std::vector<std::string> { "Session Connecting", "Session Pairing", "Session OnDuty" }));
    }

    // Destroyed in reverse order: the server's end of the connection, then the worker, then the
    // server it was connected to.
    std::unique_ptr<test::TestServer> server;
    std::optional<WorkerRig> rig;
    std::shared_ptr<test::TestConnection> console;
};

TEST(GmDutyWorkerScripted, AFullWorldFeedDropsZoneMessagesAndTheWorkerGoesOn)
{
    ScriptedDuty duty;
    WorkerRig& rig = *duty.rig;
    auto* console = &duty.console;
    // Nothing reads the feed during this loop, so it fills up. The number must stay above
    // GM_WORLD_FEED_CAPACITY, or no message would be dropped and the test would prove nothing.
    for (uint32_t i = 0; i < 300; ++i)
        ASSERT_TRUE((*console)->write_gm_server_message(gs::ZoneReliable { net::ZoneId { 1 },
            net::server_reliable::Despawn { net::NetId { i } } }));
    // Sent after the zone messages, so its acknowledgement shows that the worker has dealt with
    // all 300 and was not held up by the full feed.
    ASSERT_TRUE((*console)->write_gm_server_message(gs::Heartbeat { 77, 0 }));
    EXPECT_EQ(rig.next_event_name(), "HeartbeatAcknowledged"); // the worker went on past the full feed
    size_t waiting = 0;
    while (rig.feed.try_receive())
        ++waiting;
    // Exactly the capacity is left waiting and the rest of the 300 is gone. Counting has also
    // emptied the feed, which the last part of the test relies on: whatever arrives then is new.
    EXPECT_EQ(waiting, GM_WORLD_FEED_CAPACITY);

    ASSERT_TRUE((*console)->write_gm_server_message(gs::ObserverDetached {}));
    EXPECT_EQ(rig.next_event_name(), "Server ObserverDetached");
    ASSERT_TRUE((*console)->write_gm_server_message(gs::ZoneReliable { net::ZoneId { 1 },
        net::server_reliable::Despawn { net::NetId { 1 } } }));
    auto const until = std::chrono::steady_clock::now() + 3s;
    bool arrived = false;
    while (!arrived && std::chrono::steady_clock::now() < until) {
        arrived = rig.feed.try_receive().has_value();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(arrived) << "zone messages flow again once the feed was drained";
}

TEST(GmDutyWorkerScripted, ExitDutyEndsWithinItsDeadlineAgainstAServerThatStopsReading)
{
    ScriptedDuty duty;
    WorkerRig& rig = *duty.rig;
    auto* console = &duty.console;
    (*console)->vanish(); // reads nothing and answers nothing from here on
    auto const started = std::chrono::steady_clock::now();
    rig.send(gm_command::ExitDuty {});
    EXPECT_EQ(rig.next_event_name(), "Session Ended");
    // The limit covers the whole exit as the console sees it, from the command to the Ended event,
    // with a server that never answers the goodbye.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1200ms);
    // The worker takes a new pairing after it.
    rig.send(gm_command::Pair { SecretString("ABCDE-FGHJK-MNPQR-STVWX") });
    EXPECT_EQ(rig.next_event_name(), "Session Connecting");
}

TEST(GmDutyWorkerScripted, ShutdownDuringAConnectEndsTheWorkerWithNoFurtherEvent)
{
    // A UDP socket that answers nothing: the handshake waits for ever.
    test::IoThread silent;
    // Port 0 lets the system pick a free port. The socket stays bound, so the worker's packets
    // have somewhere to arrive and are not turned away as they could be at a closed port.
    asio::ip::udp::socket socket(silent.io(), asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
    WorkerRig rig(GmConnectSettings { socket.local_endpoint(), "localhost", true });
    rig.send(gm_command::Pair { SecretString("ABCDE-FGHJK-MNPQR-STVWX") });
    EXPECT_EQ(rig.next_event_name(), "Session Connecting");
    // Gives the worker time to be in the middle of the handshake, so that the shutdown interrupts
    // a connect that is under way.
    std::this_thread::sleep_for(100ms);
    auto const started = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.shutdown.try_send(true));
    // The wait is longer than the 500 ms allowed below, so a slow shutdown fails with its own
    // message, and a worker that hangs ends the test here.
    ASSERT_EQ(rig.done.wait_for(2s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    // A worker told to shut down ends silently: neither a lost connection nor an end of duty is
    // reported for the connect it gave up.
    EXPECT_EQ(rig.next_event_name(200ms), "(none)");
}

TEST(GmDutyWorkerScripted, CommandsThatNeedDutyAreDroppedAndExitDutyStillEnds)
{
    test::IoThread silent;
    asio::ip::udp::socket socket(silent.io(), asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
    WorkerRig rig(GmConnectSettings { socket.local_endpoint(), "localhost", true });
    // Neither of these two gives an event. The first one to arrive is the end of duty, so a reply
    // or an error for either would show up in its place.
    rig.send(gm_command::Observe { net::ZoneId { 1 }, {} });
    rig.send(gm_command::DetachObserver {});
    rig.send(gm_command::ExitDuty {});
    EXPECT_EQ(rig.next_event_name(), "Session Ended");
    // With no pairing before it there is no token, so the worker reports the loss without trying
    // to connect.
    rig.send(gm_command::Reconnect {});
    EXPECT_EQ(rig.next_event_name(), "ConnectionLost");
}

} // namespace
} // namespace tervanix::client
