// The game connection through a relay that loses datagrams: a burst of
// missile launches at a locked target among parked haulers under 30 % loss
// both ways, with the universe's spawns, detonations and snapshots coming
// back meanwhile; and total outages of one way or both while the corvette
// flies. Each must leave a connection that brings snapshots at their rate
// again soon after the loss ends, and whose inputs reach the universe at
// theirs (the acknowledged input tick moves on as before).

#include "client/connection.h"
#include "tests/client/universe/universe_connection.h"
#include "tests/support/io_thread.h"
#include "tests/support/lossy_relay.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <ostream>
#include <string>

namespace tervanix::client::lossy_link_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace sr = net::server_reliable;
namespace es = net::entity_static;

constexpr const char* pilot_name = "Relayed";
constexpr glm::dvec2 start_at { 360, 330 };
constexpr glm::dvec2 patrol_at { 560, 330 };
constexpr net::NpcId lossy_link_patrol { 1 };
constexpr uint64_t lossy_link_haulers = 30;
// An input acknowledged later than this after it was sent is not fresh: it
// waited out the loss somewhere on the way.
constexpr auto fresh_input_age = 500ms;
// The same for a snapshot, by how far the universe's tick has gone past its own.
constexpr uint64_t fresh_snapshot_ticks = 15;
// A rate counts as back once it has held for this many whole seconds running.
constexpr int rate_held_seconds = 3;

class LossyLink : public UniverseConnectionTest {
protected:
    void SetUp() override
    {
        test::UniverseServerOptions options;
        options.universe.hull = "corvette";
        options.universe.npc_ships = { { { lossy_link_patrol, "Vigil Patrol 9", net::NpcFaction::StarwardVigil,
                                             net::NpcRole::Police },
            "Vesta Reach", patrol_at, 0.0 } };
        options.universe.npc_return_s = 1;
        // Haulers parked beside the start make each snapshot fill whole
        // datagrams, as in a busy sector; a lost tail of small snapshots
        // would take many packets to fill the congestion window.
        options.universe.max_ships_in_view = std::max(options.universe.max_ships_in_view, size_t(haulers) + 2);
        for (uint64_t i = 0; i < haulers; ++i)
            options.universe.npc_ships.push_back({ { net::NpcId { 100 + i }, "Hauler " + std::to_string(i),
                                                       net::NpcFaction::Civilian, net::NpcRole::Hauler },
                "Vesta Reach", start_at + glm::dvec2 { -300.0 + 60.0 * double(i % 6), 250.0 + 60.0 * double(i / 6) }, 0.0 });
        auto started = test::UniverseServer::start(std::move(options));
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);
        relay.emplace(server->address(), test::LossyRelayOptions { .seed = 30, .loss = 0.0 });
        auto opened = open_named_connection(io, relay->address(), pilot_name);
        ASSERT_TRUE(opened) << opened.error().one_line();
        connection.emplace(std::move(*opened));
    }

    void TearDown() override
    {
        if (relay)
            relay->set_loss(0.0);
        UniverseConnectionTest::TearDown();
    }

    void take(ConnectionEvent& event) override
    {
        if (auto* snapshot = std::get_if<connection_event::Snapshot>(&event)) {
            // A snapshot held up in an outage and let through at its end is
            // not the universe coming back.
            if (server->tick() < snapshot->snapshot.tick + fresh_snapshot_ticks)
                snapshots.note();
            note_acknowledged(snapshot->snapshot.last_input_tick);
            for (auto const& entity : snapshot->snapshot.entities)
                if (entity.net_id == own)
                    rounds = entity.rounds;
        } else if (auto* reliable = std::get_if<connection_event::Reliable>(&event)) {
            if (auto const* spawn = std::get_if<sr::Spawn>(&reliable->message)) {
                if (std::holds_alternative<es::Missile>(spawn->data))
                    ++missiles_spawned;
                if (auto const* ship = std::get_if<es::Ship>(&spawn->data))
                    if (auto const* npc = std::get_if<net::actor_identity::Npc>(&ship->actor); npc && npc->value.id == lossy_link_patrol)
                        patrol = spawn->net_id;
            } else if (auto const* welcome = std::get_if<sr::Welcome>(&reliable->message)) {
                own = welcome->your_net_id;
            }
            received.push_back(std::move(reliable->message));
        }
    }

    // The corvette flies its input at 30 steps a second, aimed at the patrol.
    void between_polls() override
    {
        if (input.target)
            input.target = patrol; // a destroyed patrol comes back as a new entity
        sent_at[++input_tick] = Clock::now();
        asio::post(io.io(), [this, tick = input_tick, input = input] {
            (void)send_ship_input(*connection, tick, input);
        });
    }

    // One arrival per input tick the universe acknowledged anew that was sent
    // under fresh_input_age ago: the rate at which it takes fresh inputs in.
    // A jump of the acknowledgement over inputs that never came, and the
    // inputs held up in an outage and let through at its end, count nothing.
    void note_acknowledged(uint64_t tick)
    {
        auto const now = Clock::now();
        for (auto it = sent_at.upper_bound(acknowledged); it != sent_at.end() && it->first <= tick; ++it)
            if (now - it->second < fresh_input_age)
                inputs_taken.note(now);
        acknowledged = std::max(acknowledged, tick);
        sent_at.erase(sent_at.begin(), sent_at.upper_bound(acknowledged));
    }

    bool fly_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        return run_until(done, limit, 33ms);
    }

    // Set before SetUp by a fixture that wants a busier sector.
    uint64_t haulers = lossy_link_haulers;
    std::optional<test::LossyRelay> relay;
    test::ArrivalLog snapshots;
    test::ArrivalLog inputs_taken;
    uint64_t acknowledged = 0;
    net::NetId own {};
    net::NetId patrol {};
    uint8_t rounds = 0;
    size_t missiles_spawned = 0;
    uint64_t input_tick = 0;
    std::map<uint64_t, Clock::time_point> sent_at; // the inputs not yet acknowledged
    net::FlightInput input;
};

TEST_F(LossyLink, SnapshotsComeBackAtTheirRateSoonAfterABurstOfLaunchesUnderThirtyPercentLoss)
{
    ASSERT_TRUE(fly_until([&] { return own.value != 0 && rounds > 0; }, 15s));
    ASSERT_TRUE(server->place_ship(pilot_name, start_at));
    ASSERT_TRUE(fly_until([&] { return patrol.value != 0; }, 10s)) << "the patrol in view";
    input.target = patrol;
    input.aim_x = patrol_at.x;
    input.aim_y = patrol_at.y;
    // The rate the universe keeps on a clean link, as this machine runs it now.
    fly_until([] { return false; }, 1500ms);
    size_t const clean_rate = snapshots.in_second_before(Clock::now());
    ASSERT_GE(clean_rate, 5u) << "snapshots flow before the loss";

    relay->set_loss(0.3);
    auto const loss_started = Clock::now();
    // Forty launches, five a second; the launcher fires what it has loaded.
    for (int launch = 0; launch < 40; ++launch) {
        ++input.launch_seq;
        fly_until([] { return false; }, 200ms);
    }
    fly_until([] { return false; }, 1s);
    relay->set_loss(0.0);
    auto const loss_ended = Clock::now();
    size_t const spawned_under_loss = missiles_spawned;

    // Back at their rate: a second with at least half the clean rate, within 5 s.
    bool const back = fly_until([&] { return snapshots.in_second_before(Clock::now()) >= (clean_rate + 1) / 2; }, 5s);
    auto const relayed = relay->counts();
    EXPECT_TRUE(back) << "snapshots per second from the start of the loss: " << snapshots.per_second_since(loss_started)
                      << "(clean " << clean_rate << ", loss ended after "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(loss_ended - loss_started).count()
                      << " ms); relayed to the server " << relayed.to_server << " lost " << relayed.lost_to_server
                      << ", to the client " << relayed.to_client << " lost " << relayed.lost_to_client;
    EXPECT_GT(spawned_under_loss, 0u) << "the launcher fired under the loss";
}

// The universe tells the inputs it applied from those that never came, whose
// ticks it stepped on the last input that came: the figures that say where a
// bot's prediction error comes from.
TEST_F(LossyLink, TheUniverseCountsTheShipInputsThatNeverCame)
{
    ASSERT_TRUE(fly_until([&] { return own.value != 0; }, 15s));
    input.throttle = 1.0f;
    ASSERT_TRUE(fly_until([&] { return server->datagram_totals().ship_inputs.applied >= 20; }, 10s));
    test::ShipInputTotals const clean = server->datagram_totals().ship_inputs;
    EXPECT_EQ(clean.never_came, 0u) << "nothing is lost on a clean link";

    uint64_t const lost_before = relay->counts().lost_to_server;
    relay->set_loss(1.0, 0.0);
    fly_until([] { return false; }, 500ms);
    relay->set_loss(0.0);
    uint64_t const lost = relay->counts().lost_to_server - lost_before;
    test::ShipInputTotals at_gap;
    ASSERT_TRUE(fly_until([&] {
        at_gap = server->datagram_totals().ship_inputs;
        return at_gap.never_came > 0;
    }, 5s));
    // The lost ticks are stepped first, one a tick, then the inputs that came after them.
    EXPECT_TRUE(fly_until([&] { return server->datagram_totals().ship_inputs.applied > at_gap.applied; }, 5s));
    test::ShipInputTotals const after = server->datagram_totals().ship_inputs;
    // Half a second of inputs, 30 a second, went with the lost packets.
    EXPECT_GE(after.never_came, 8u);
    EXPECT_LE(after.never_came, lost);
    EXPECT_GT(after.applied, clean.applied);
    EXPECT_EQ(after.dropped_from_full_queue, 0u);
}

// A total outage of one way or both (everything in flight lost, the
// congestion window full): the shares lost toward the server and toward the
// client.
struct Outage {
    const char* name;
    double to_server;
    double to_client;
};

// Named in test listings by its name, not its bytes.
void PrintTo(const Outage& outage, std::ostream* out)
{
    *out << outage.name;
}

// Three times the haulers, every one in view: each snapshot takes three
// datagrams, so a blackout of 2.5 s fills the congestion window the clean
// flight grew (about 43 KB) with datagrams alone. With one datagram a
// snapshot, 15 KB a second, the window is not full before the link comes
// back, and the outage never reaches the state that is hard to leave. (With
// only the way toward the client dark, the universe still acknowledges the
// inputs it gets; with its window full it sends nothing else, and the QUIC
// library puts a PING in every third such packet, which its loss timer
// covers. That case is a check of the recovery, not of the covered datagrams.)
class LinkOutage : public LossyLink, public ::testing::WithParamInterface<Outage> {
protected:
    LinkOutage() { haulers = 3 * lossy_link_haulers; }
};

TEST_P(LinkOutage, SnapshotsAndInputsComeBackAtTheirRatesWithinFiveSecondsOfAnOutage)
{
    Outage const outage = GetParam();
    ASSERT_TRUE(fly_until([&] { return own.value != 0 && rounds > 0; }, 15s));
    ASSERT_TRUE(server->place_ship(pilot_name, start_at));
    input.throttle = 0.5f;
    input.turn = 1.0f; // circles, so the inputs keep changing what the ship does
    fly_until([] { return false; }, 1500ms);
    size_t const clean_snapshots = snapshots.in_second_before(Clock::now());
    size_t const clean_inputs = inputs_taken.in_second_before(Clock::now());
    ASSERT_GE(clean_snapshots, 5u) << "snapshots flow before the outage";
    ASSERT_GE(clean_inputs, 15u) << "inputs are taken before the outage";

    relay->set_loss(outage.to_server, outage.to_client);
    auto const loss_started = Clock::now();
    fly_until([] { return false; }, 2500ms);
    relay->set_loss(0.0);

    // Back at half their clean rates within 5 s, and held there: the seconds
    // that follow the first at that rate must keep to it too.
    auto const at_rate = [](const test::ArrivalLog& log, size_t clean) {
        return log.holds_rate((clean + 1) / 2, rate_held_seconds, Clock::now());
    };
    bool snapshots_back = false;
    bool inputs_back = false;
    fly_until(
        [&] {
            snapshots_back = snapshots_back || at_rate(snapshots, clean_snapshots);
            inputs_back = inputs_back || at_rate(inputs_taken, clean_inputs);
            return snapshots_back && inputs_back;
        },
        5s + std::chrono::seconds(rate_held_seconds - 1));
    auto const relayed = relay->counts();
    std::string const story = "; relayed to the server " + std::to_string(relayed.to_server) + " lost "
        + std::to_string(relayed.lost_to_server) + ", to the client " + std::to_string(relayed.to_client) + " lost "
        + std::to_string(relayed.lost_to_client);
    EXPECT_TRUE(snapshots_back) << "snapshots per second from the start of the outage: "
                                << snapshots.per_second_since(loss_started) << "(clean " << clean_snapshots << ")"
                                << story;
    EXPECT_TRUE(inputs_back) << "input ticks acknowledged per second from the start of the outage: "
                             << inputs_taken.per_second_since(loss_started) << "(clean " << clean_inputs << ")"
                             << story;
}

INSTANTIATE_TEST_SUITE_P(Outages, LinkOutage,
    ::testing::Values(Outage { "BlackoutBothWays", 1.0, 1.0 }, Outage { "BlackoutTowardTheClient", 0.0, 1.0 },
        Outage { "BlackoutTowardTheServer", 1.0, 0.0 }),
    [](const ::testing::TestParamInfo<Outage>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tervanix::client::lossy_link_test
