// The fixed-step input sender: steps from frame time, the lead over the
// server's acknowledgement, the bounded input history, held prediction and a
// destroyed own ship.

#include "client/play/fixed_input.h"
#include "tests/client/game_fixture.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>

namespace tervanix::client::play {
namespace {

class FixedInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_play = std::make_unique<PlayState>(fixture::play_state(m_commands));
        m_play->game.hull_stats = client::fixture::hull_stats();
        m_play->predictor = init_own_ship_predictor({ 0, 0 }, 0, *m_play->game.hull_stats);
        m_play->flight_control_active = true;
        m_play->current_input.throttle = 1;
    }

    PlayState& play() { return *m_play; }
    size_t sent(std::vector<uint64_t>* ticks = nullptr) { return fixture::drain(m_commands, ticks); }

    Receiver<NetCommand> m_commands;
    std::unique_ptr<PlayState> m_play;
};

struct LeadCase {
    int64_t rtt_ms;
    uint64_t acked; // 0: none yet
    uint64_t ahead;
    size_t inputs;
};

TEST_F(FixedInputTest, LeadControlSendsTwoOneOrNoneAStep)
{
    LeadCase const cases[] = {
        { 0, 0, 50, 1 },   // before the first acknowledgement: one, whatever the lead
        { 900, 0, 1, 1 },
        { 0, 100, 1, 2 },  // h = 0: below 2 speeds up
        { 0, 100, 2, 1 },
        { 0, 100, 8, 1 },
        { 0, 100, 9, 0 },  // above 8 skips
        { 100, 100, 3, 2 }, // h = ceil(1.5) = 2: below 4 speeds up
        { 100, 100, 4, 1 },
        { 100, 100, 10, 1 },
        { 100, 100, 11, 0 },
    };
    for (auto const& c : cases) {
        SetUp();
        play().round_trip = std::chrono::milliseconds(c.rtt_ms);
        play().acked_input_tick = c.acked;
        play().input_tick = (c.acked == 0 ? 100 : c.acked) + c.ahead;
        uint64_t const tick_before = play().input_tick;
        send_fixed_inputs(play(), fixed_step_seconds);
        std::vector<uint64_t> ticks;
        EXPECT_EQ(sent(&ticks), c.inputs) << "rtt " << c.rtt_ms << " acked " << c.acked << " ahead " << c.ahead;
        EXPECT_EQ(play().input_tick, tick_before + c.inputs);
        for (size_t i = 0; i < ticks.size(); ++i)
            EXPECT_EQ(ticks[i], tick_before + 1 + i);
        EXPECT_EQ(play().speedups, c.inputs == 2 ? 1u : 0u);
        EXPECT_EQ(play().skips, c.inputs == 0 ? 1u : 0u);
    }
}

TEST_F(FixedInputTest, FrameTimeCarriesBetweenFrames)
{
    send_fixed_inputs(play(), 0.02);
    EXPECT_EQ(sent(), 0u);
    EXPECT_DOUBLE_EQ(play().step_accumulator, 0.02);
    send_fixed_inputs(play(), 0.02);
    EXPECT_EQ(sent(), 1u);
    EXPECT_NEAR(play().step_accumulator, 0.04 - fixed_step_seconds, 1e-12);
    EXPECT_EQ(play().inputs_sent, 1u);
}

TEST_F(FixedInputTest, HistoryKeepsTheNewest256Inputs)
{
    for (int i = 0; i < 300; ++i)
        send_fixed_inputs(play(), fixed_step_seconds);
    EXPECT_EQ(sent(), 300u);
    auto const& history = play().predictor->pending_inputs;
    ASSERT_EQ(history.size(), 256u);
    EXPECT_EQ(history.back().tick, play().input_tick);
    EXPECT_EQ(history.front().tick, play().input_tick - 255);
    EXPECT_GT(play().predictor->pose.position.x, 100.0) << "the ship was predicted forward";
}

TEST_F(FixedInputTest, HeldPredictionSendsButDoesNotPredict)
{
    play().prediction_held = true;
    for (int i = 0; i < 10; ++i)
        send_fixed_inputs(play(), fixed_step_seconds);
    EXPECT_EQ(sent(), 10u);
    EXPECT_EQ(play().input_tick, 12u);
    EXPECT_TRUE(play().predictor->pending_inputs.empty());
    EXPECT_EQ(play().predictor->pose.position, glm::dvec2(0, 0));
}

TEST_F(FixedInputTest, NothingIsSentForADestroyedShipOrWithoutControl)
{
    play().game.death = DeathState {};
    send_fixed_inputs(play(), 0.1);
    send_fixed_inputs(play(), 0.1);
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(play().input_tick, 2u);
    EXPECT_LT(play().step_accumulator, fixed_step_seconds) << "the time is consumed";

    play().game.death.reset();
    play().flight_control_active = false;
    send_fixed_inputs(play(), 0.1);
    EXPECT_EQ(sent(), 0u);
}

TEST_F(FixedInputTest, SkippedStepKeepsTickAndHistoryButMovesPreviousPose)
{
    play().acked_input_tick = 100;
    play().input_tick = 120;
    play().predictor->pose.position = { 5, 6 };
    send_fixed_inputs(play(), fixed_step_seconds);
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(play().input_tick, 120u);
    EXPECT_TRUE(play().predictor->pending_inputs.empty());
    ASSERT_TRUE(play().previous_pose);
    EXPECT_EQ(play().previous_pose->position, glm::dvec2(5, 6));
}

// Every input ahead of the acknowledgement lost: the server's ship waits for
// the next one, so skipping must not go on for ever. A second of skips with no
// new acknowledgement sends one input; an acknowledgement that moves starts
// the second again.
TEST_F(FixedInputTest, SkipsWithNoAcknowledgementForASecondSendOneInput)
{
    play().acked_input_tick = 100;
    play().input_tick = 120;
    auto const steps_sent = [&](uint32_t steps) {
        size_t total = 0;
        for (uint32_t i = 0; i < steps; ++i) {
            send_fixed_inputs(play(), fixed_step_seconds);
            total += sent();
        }
        return total;
    };
    EXPECT_EQ(steps_sent(stalled_lead_steps), 0u);
    std::vector<uint64_t> ticks;
    send_fixed_inputs(play(), fixed_step_seconds);
    EXPECT_EQ(sent(&ticks), 1u) << "a stalled lead sends again after a second";
    EXPECT_EQ(ticks, std::vector<uint64_t> { 121 });
    EXPECT_EQ(steps_sent(stalled_lead_steps - 1), 0u) << "and then waits another second";

    play().acked_input_tick = 101; // still far above the band
    EXPECT_EQ(steps_sent(stalled_lead_steps), 0u);
    EXPECT_EQ(steps_sent(1), 1u);
}

TEST_F(FixedInputTest, VisualCorrectionFadesWithFrameTime)
{
    play().predictor->visual_offset = { 10, -4 };
    send_fixed_inputs(play(), 0.05);
    EXPECT_NEAR(play().predictor->visual_offset.x, 5, 1e-12);
    EXPECT_NEAR(play().predictor->visual_offset.y, -2, 1e-12);
    send_fixed_inputs(play(), 0.25);
    EXPECT_EQ(play().predictor->visual_offset, glm::dvec2(0, 0));
}

TEST_F(FixedInputTest, ObstaclesComeFromTheStaticTableWithin600Metres)
{
    play().visuals.statics[net::NetId { 4 }] = StaticVisual { .transform = { { 700, 0 }, 0 }, .radius = 150 };
    play().visuals.statics[net::NetId { 5 }] = StaticVisual { .transform = { { 900, 0 }, 0 }, .radius = 301 };
    play().visuals.statics[net::NetId { 6 }] = StaticVisual { .transform = { { 750, 0 }, 0 }, .radius = 150 };
    auto const circles = nearby_obstacle_circles(play().visuals.statics, { 0, 0 });
    ASSERT_EQ(circles.size(), 2u); // 750 is not below 150 + 600, 900 is below 301 + 600
    EXPECT_EQ(circles[0].center, glm::dvec2(700, 0));
    EXPECT_EQ(circles[1].center, glm::dvec2(900, 0));
}

} // namespace
} // namespace tervanix::client::play
