// The game connection through a relay that loses 30 % of the datagrams both
// ways: a burst of missile launches at a locked target among parked haulers,
// with the universe's spawns, detonations and snapshots coming back
// meanwhile, must leave a connection that brings snapshots at their rate
// again soon after the loss ends.

#include "client/connection.h"
#include "tests/client/universe/universe_connection.h"
#include "tests/support/io_thread.h"
#include "tests/support/lossy_relay.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tervanix::client {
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
        for (uint64_t i = 0; i < lossy_link_haulers; ++i)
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
            snapshots.note();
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
        asio::post(io.io(), [this, tick = ++input_tick, input = input] {
            (void)send_ship_input(*connection, tick, input);
        });
    }

    bool fly_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        return run_until(done, limit, 33ms);
    }

    std::optional<test::LossyRelay> relay;
    test::ArrivalLog snapshots;
    net::NetId own {};
    net::NetId patrol {};
    uint8_t rounds = 0;
    size_t missiles_spawned = 0;
    uint64_t input_tick = 0;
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

} // namespace
} // namespace tervanix::client
