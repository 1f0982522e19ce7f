// The game state keeps the newest economy diagnostics sample.
#include "client/game_state/game_state.h"

#include <gtest/gtest.h>

namespace tervanix::client {
namespace {

namespace sr = net::server_reliable;
namespace sc = state_change;

// Makes a fresh heap-allocated snapshot on each call and moves its ownership into the message, so
// no two steps share a sample.
net::ServerReliable sample(uint64_t sequence, uint64_t tick)
{
    auto snapshot = std::make_unique<net::EconomyDiagnosticsSnapshot>();
    snapshot->sequence = sequence;
    snapshot->simulation_tick = tick;
    return sr::EconomyDiagnostics { std::move(snapshot) };
}

TEST(GameStateEconomy, KeepsTheNewestSample)
{
    GameState game;
    ASSERT_NE(game.economy_diagnostics, nullptr);
    EXPECT_EQ(game.economy_diagnostics->sequence, 0u); // the empty sample until the first arrives
    struct Step {
        uint64_t sequence, tick;
        bool kept;
        uint64_t held_tick;
    };
    // The steps share one game, so each result depends on the sample held before it. Sequence 3 at
    // tick 31 replaces the equal sequence 3 at tick 30, then sequence 2 is dropped and tick 31
    // stays.
    for (Step step : { Step { 0, 5, true, 5 }, Step { 3, 30, true, 30 }, Step { 3, 31, true, 31 },
             Step { 2, 20, false, 31 }, Step { 9, 90, true, 90 } }) {
        EXPECT_EQ(apply_server_reliable(game, sample(step.sequence, step.tick)),
            StateChange { sc::EconomyDiagnostics { step.kept } })
            << step.sequence;
        // Two steps carry sequence 3, so the tick is what tells which sample is held.
        EXPECT_EQ(game.economy_diagnostics->simulation_tick, step.held_tick);
    }
}

} // namespace
} // namespace tervanix::client
