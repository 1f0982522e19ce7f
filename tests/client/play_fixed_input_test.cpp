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
    // One frame of `dt` seconds, the clock moving on by as much.
    void send(double dt) { frame(dt, dt); }
    // One frame that lasted `seconds` on the clock, of which the engine hands
    // on `dt` (it caps a frame's time).
    void frame(double seconds, double dt)
    {
        m_now += std::chrono::duration_cast<PlayClock::duration>(std::chrono::duration<double>(seconds));
        send_fixed_inputs(play(), dt, m_now);
    }

    Receiver<NetCommand> m_commands;
    std::unique_ptr<PlayState> m_play;
    PlayInstant m_now = PlayInstant {} + std::chrono::seconds(100);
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
        send(fixed_step_seconds);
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
    send(0.02);
    EXPECT_EQ(sent(), 0u);
    EXPECT_DOUBLE_EQ(play().step_accumulator, 0.02);
    send(0.02);
    EXPECT_EQ(sent(), 1u);
    EXPECT_NEAR(play().step_accumulator, 0.04 - fixed_step_seconds, 1e-12);
    EXPECT_EQ(play().inputs_sent, 1u);
}

TEST_F(FixedInputTest, HistoryKeepsTheNewest256Inputs)
{
    for (int i = 0; i < 300; ++i)
        send(fixed_step_seconds);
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
        send(fixed_step_seconds);
    EXPECT_EQ(sent(), 10u);
    EXPECT_EQ(play().input_tick, 12u);
    EXPECT_TRUE(play().predictor->pending_inputs.empty());
    EXPECT_EQ(play().predictor->pose.position, glm::dvec2(0, 0));
}

TEST_F(FixedInputTest, NothingIsSentForADestroyedShipOrWithoutControl)
{
    play().game.death = DeathState {};
    send(0.1);
    send(0.1);
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(play().input_tick, 2u);
    EXPECT_LT(play().step_accumulator, fixed_step_seconds) << "the time is consumed";

    play().game.death.reset();
    play().flight_control_active = false;
    send(0.1);
    EXPECT_EQ(sent(), 0u);
}

TEST_F(FixedInputTest, SkippedStepKeepsTickAndHistoryButMovesPreviousPose)
{
    play().acked_input_tick = 100;
    play().input_tick = 120;
    play().predictor->pose.position = { 5, 6 };
    send(fixed_step_seconds);
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(play().input_tick, 120u);
    EXPECT_TRUE(play().predictor->pending_inputs.empty());
    ASSERT_TRUE(play().previous_pose);
    EXPECT_EQ(play().previous_pose->position, glm::dvec2(5, 6));
}

// Every input ahead of the acknowledgement lost: the server's ship waits for
// the next one, so skipping must not go on for ever. Skips that meet no new
// acknowledgement for two round trips and 100 ms (at most a second) send one
// input; an acknowledgement that moves starts the wait again.
TEST_F(FixedInputTest, SkipsWithNoAcknowledgementForTheirWaitSendOneInput)
{
    using namespace std::chrono_literals;
    EXPECT_EQ(stalled_lead_wait(0ns), 100ms);
    EXPECT_EQ(stalled_lead_wait(20ms), 140ms);
    EXPECT_EQ(stalled_lead_wait(450ms), 1s);
    EXPECT_EQ(stalled_lead_wait(-5ms), 100ms);
    EXPECT_EQ(stalled_lead_wait(std::chrono::nanoseconds::max()), 1s);

    play().round_trip = 20ms; // a wait of 140 ms: the step that starts it and four more skip, the next sends
    play().acked_input_tick = 100;
    play().input_tick = 120;
    auto const steps_sent = [&](uint32_t steps) {
        size_t total = 0;
        for (uint32_t i = 0; i < steps; ++i) {
            send(fixed_step_seconds);
            total += sent();
        }
        return total;
    };
    EXPECT_EQ(steps_sent(5), 0u);
    std::vector<uint64_t> ticks;
    send(fixed_step_seconds);
    EXPECT_EQ(sent(&ticks), 1u) << "a stalled lead sends again after its wait";
    EXPECT_EQ(ticks, std::vector<uint64_t> { 121 });
    EXPECT_EQ(steps_sent(4), 0u) << "and then waits again";
    EXPECT_EQ(steps_sent(1), 1u);

    play().acked_input_tick = 101; // still far above the band
    EXPECT_EQ(steps_sent(5), 0u);
    EXPECT_EQ(steps_sent(1), 1u);
}

// A total outage toward the server: every input sent in it is lost, while the
// world keeps coming. Frames at 60, 30, 2 and 1 a second, each step's time
// capped at 0.1 s as the engine caps a frame's; a sent input reaches the
// server half a round trip later when the link is up, and its acknowledgement
// is back a round trip after it was sent. After the link's return the server
// must take an input, and so the held key, within a second and a half.
TEST_F(FixedInputTest, AfterAnOutageTowardTheServerAnInputReachesItWithinASecondAndAHalfAtAnyFrameRate)
{
    using namespace std::chrono_literals;
    constexpr double round_trip = 0.02;
    constexpr double outage_from = 5.0;
    constexpr double outage_until = 8.0;
    for (double const frames_a_second : { 60.0, 30.0, 2.0, 1.0 }) {
        SCOPED_TRACE(std::to_string(frames_a_second) + " frames a second");
        SetUp();
        play().round_trip = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(round_trip));
        double const frame_seconds = 1.0 / frames_a_second;
        std::vector<std::pair<double, uint64_t>> taken; // when the server took an input, its tick
        std::optional<double> answered_at;
        for (double t = 0; t < outage_until + 4.0; t += frame_seconds) {
            for (auto const& [at, tick] : taken)
                if (at + round_trip / 2 <= t)
                    play().acked_input_tick = std::max(play().acked_input_tick, tick);
            frame(frame_seconds, std::min(frame_seconds, 0.1));
            std::vector<uint64_t> ticks;
            sent(&ticks);
            bool const lost = t >= outage_from && t < outage_until;
            if (lost || ticks.empty())
                continue;
            for (uint64_t tick : ticks)
                taken.emplace_back(t + round_trip / 2, tick);
            if (t >= outage_until && !answered_at)
                answered_at = t + round_trip / 2;
        }
        ASSERT_TRUE(answered_at) << "no input reached the server after the outage";
        EXPECT_LE(*answered_at - outage_until, 1.5) << "the server took the first input after the outage "
                                                     << *answered_at - outage_until << " s after the link's return";
    }
}

TEST_F(FixedInputTest, VisualCorrectionFadesWithFrameTime)
{
    play().predictor->visual_offset = { 10, -4 };
    send(0.05);
    EXPECT_NEAR(play().predictor->visual_offset.x, 5, 1e-12);
    EXPECT_NEAR(play().predictor->visual_offset.y, -2, 1e-12);
    send(0.25);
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
