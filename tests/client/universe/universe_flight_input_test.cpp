// The own ship's inputs over QUIC on loopback, as the universe steps them:
// one step a tick on the input for it; a tick whose input was lost (a later
// one came) is stepped on the last input that came, so the ship stays where
// the client's prediction put it; with no input at all the ship waits.

#include "client/connection.h"
#include "client/game_state/own_ship_predictor.h"
#include "tests/client/universe/universe_connection.h"
#include "tests/support/universe/universe_server.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace tervanix::client::universe_flight_input_test {
namespace {

using namespace std::chrono_literals;
namespace sr = net::server_reliable;

constexpr const char* pilot_name = "Steady";
// Open space, far from the zone's stations, rocks and clouds.
constexpr glm::dvec2 open_space { -2000, -2000 };

class UniverseFlightInputs : public UniverseConnectionTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(connect({}, pilot_name)); }

    void send_input(uint64_t tick, const net::FlightInput& input)
    {
        asio::post(io.io(), [this, tick, input] { (void)send_ship_input(*connection, tick, input); });
    }

    std::optional<test::UniversePilot> steady() { return server->pilot(pilot_name); }
};

TEST_F(UniverseFlightInputs, ALostInputsTickIsSteppedOnTheLastInputThatCameAndNoInputMakesTheShipWait)
{
    ASSERT_TRUE(wait_for<sr::Welcome>());
    net::HullStats const stats = last_of<sr::Welcome>()->hull_stats;
    ASSERT_TRUE(server->place_ship(pilot_name, open_space));
    auto const start = steady();
    ASSERT_TRUE(start && start->position);
    test::ShipInputTotals const before = server->datagram_totals().ship_inputs;

    // Full ahead on a steady turn, the input of one tick lost on the way.
    // The reference flies every tick as the universe should: the lost one
    // on the input before it.
    net::FlightInput steady_turn;
    steady_turn.throttle = 1;
    steady_turn.turn = 0.4f;
    constexpr uint64_t first_tick = 1000;
    constexpr uint64_t lost_tick = first_tick + 20;
    constexpr uint64_t last_tick = first_tick + 40;
    OwnShipPredictor reference = init_own_ship_predictor(*start->position, start->heading, stats);
    for (uint64_t tick = first_tick; tick <= last_tick; ++tick) {
        step_own_ship_predictor(reference, tick, steady_turn);
        if (tick != lost_tick)
            send_input(tick, steady_turn);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(run_until([&] { return steady()->last_input_tick == last_tick; }, 20s))
        << "the last input was applied; the universe is at input tick " << steady()->last_input_tick;

    auto const flown = steady();
    test::ShipInputTotals const after = server->datagram_totals().ship_inputs;
    EXPECT_EQ(after.applied - before.applied, last_tick - first_tick) << "every input that came stepped the ship";
    EXPECT_EQ(after.never_came - before.never_came, 1u) << "the lost input's tick";
    double const off = glm::distance(*flown->position, reference.pose.position);
    EXPECT_LT(off, 1e-3) << "the ship is " << off << " m from where 41 steps put it, (" << flown->position->x << ", "
                         << flown->position->y << ") against (" << reference.pose.position.x << ", "
                         << reference.pose.position.y << ")";
    EXPECT_NEAR(flown->heading, reference.pose.heading, 1e-6);

    // With no input waiting the ship stays where it is, however fast it
    // flew, and every tick it waits is counted.
    uint64_t const waiting_from = server->tick();
    ASSERT_TRUE(run_until([&] { return server->tick() >= waiting_from + 15; }, 20s));
    auto const waited = steady();
    EXPECT_EQ(*waited->position, *flown->position) << "the ship moved without its pilot";
    EXPECT_GE(server->datagram_totals().ship_inputs.waited - after.waited, 15u);
}

} // namespace
} // namespace tervanix::client::universe_flight_input_test
