// The on-foot fixed ticks, the door cues they hand to the audio and the relay
// marker, on the on-foot play state with recording stand-ins.

#include "client/ground/ground_ticks.h"

#include "tests/character/character_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tervanix::client {
namespace {

// Drives the on-foot play state through its fixed ticks and reads the results from recorded
// callbacks, the predictor and a draw list. Frame time goes into an accumulator; each whole tick
// of 1/30 s numbers one input, sends it and keeps it as pending in the predictor, and the
// remainder waits for the next frame. This needs an active world with an owner state, which the
// shared helper sets up. Door cues and the relay marker are checked apart from the ticks, on plain
// states without a world.
net::WorldVisit station_visit()
{
    return { net::character_world_key::Station { net::StationId { 4 } }, 1 };
}

// An active world on the flat floor with the pilot standing at the origin.
CharacterPlayState active_state(std::vector<CharacterInputMessage>& sent)
{
    CharacterPlayState state;
    net::CharacterWorldInfo info;
    info.controller = character::fixtures::test_config();
    auto predictor = new_character_predictor(
        { station_visit(), net::NetId { 7 }, 100 }, info, 1, character::fixtures::flat_world());
    // Only records a failure, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(predictor);
    // Without an owner state no tick runs, so the pilot is given one here.
    predictor->state = character::fixtures::standing_character();
    state.world_slot = character_world_slot::Active { std::make_unique<CharacterPredictor>(std::move(*predictor)) };
    // One past tick 100, at which the predictor was created, so the first input sent carries 101.
    state.next_tick = 101;
    // The callback holds a reference to the caller's vector, which therefore has to outlive the
    // returned state.
    state.services.send_input = [&](const CharacterInputMessage& message) { sent.push_back(message); };
    return state;
}

TEST(GroundTicks, DueTicksAreSentWithABacklogOfASecond)
{
    struct Case {
        const char* name;
        double dt;
        uint32_t ticks;
    };
    // A tick lasts about 0.0333 s: 0.07 s holds two, and 0.25 s holds seven and a half, of which
    // seven run. A 3 s stall would be ninety ticks but runs only thirty, and a NaN frame time runs
    // none.
    Case const cases[] = {
        { "less than a tick", 0.02, 0 },
        { "one tick", 0.034, 1 },
        { "two ticks", 0.07, 2 },
        { "a frame at 4 frames a second", 0.25, 7 },
        { "a 1 s frame is a hair short of thirty", 1.0, 29 },
        { "a longer stall counts a second's thirty", 3.0, 30 },
        { "no time", std::numeric_limits<double>::quiet_NaN(), 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CharacterInputMessage> sent;
        CharacterPlayState state = active_state(sent);
        state.input.move_dir = { 0, 1 };
        EXPECT_EQ(run_character_ticks(state, c.dt), c.ticks);
        // Stops here on a wrong count, since the loop below indexes the vector up to the expected
        // number.
        ASSERT_EQ(sent.size(), c.ticks);
        for (uint32_t i = 0; i < c.ticks; ++i) {
            EXPECT_EQ(sent[i].tick, 101 + i);
            EXPECT_EQ(sent[i].visit, station_visit());
            EXPECT_EQ(sent[i].input.move_dir[1], 1.0f);
        }
        EXPECT_EQ(state.next_tick, 101 + c.ticks);
        // No server state arrives in this test, so each input sent is still pending.
        EXPECT_EQ(active_predictor(state)->pending.size(), c.ticks);
    }
}

// Four seconds of walking with the trigger held, in frames of `frame_seconds`:
// the inputs sent and where the predicted pilot ends up.
struct HeldWalk {
    std::vector<CharacterInputMessage> sent;
    double distance = 0;
};

HeldWalk walk_with_fire_held(double frame_seconds)
{
    // Declared before the state, whose send callback writes into this object's vector, so the
    // vector is still there for as long as the callback is.
    HeldWalk walk;
    CharacterPlayState state = active_state(walk.sent);
    state.input.move_dir = { 0, 1 };
    state.input.aim = true;
    state.input.fire = true;
    auto const start = active_predictor(state)->state->position;
    // Adding up frame times is inexact, so the small margin keeps a sum just short of 4 from
    // adding one more frame. Frames of 1/5 s give 20 calls.
    for (double elapsed = 0; elapsed < 4.0 - 1e-9; elapsed += frame_seconds)
        run_character_ticks(state, frame_seconds);
    auto const end = active_predictor(state)->state->position;
    walk.distance = std::hypot(end.x - start.x, end.y - start.y);
    return walk;
}

// Four seconds are 120 ticks at any frame rate. One tick of difference is allowed because rounding
// can leave the last one in the accumulator.
TEST(GroundTicks, HeldFireAndMovementRideEveryTickWhateverTheFrameRate)
{
    HeldWalk const smooth = walk_with_fire_held(1.0 / 60.0);
    ASSERT_GE(smooth.sent.size(), 119u);
    ASSERT_GT(smooth.distance, 1.0);
    for (double const frame_seconds : { 1.0 / 5.0, 1.0 / 4.0, 1.0 / 3.0, 1.0 }) {
        SCOPED_TRACE(frame_seconds);
        HeldWalk const slow = walk_with_fire_held(frame_seconds);
        EXPECT_NEAR(double(slow.sent.size()), double(smooth.sent.size()), 1.0) << "one input per tick of 1/30 s";
        for (size_t i = 0; i < slow.sent.size(); ++i) {
            EXPECT_TRUE(slow.sent[i].input.fire) << i;
            EXPECT_EQ(slow.sent[i].input.move_dir[1], 1.0f) << i;
            // The first input has no predecessor to compare with.
            if (i > 0) {
                EXPECT_EQ(slow.sent[i].tick, slow.sent[i - 1].tick + 1) << "no tick is skipped";
            }
        }
        // One tick more or less is under 1 percent of 120, so 3 percent leaves room for it but not
        // for lost frames of movement.
        EXPECT_NEAR(slow.distance, smooth.distance, smooth.distance * 0.03) << "the walk follows the ticks";
    }
}

TEST(GroundTicks, UntilTheFirstOwnerStateNoTickRuns)
{
    std::vector<CharacterInputMessage> sent;
    CharacterPlayState state = active_state(sent);
    active_predictor(state)->state.reset();
    // Together with the frame below this makes 0.09 s, enough for two ticks. It has to be dropped,
    // or the time spent waiting would run as a burst once the state arrives.
    state.tick_accumulator = 0.02;
    EXPECT_EQ(run_character_ticks(state, 0.07), 0u);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(state.next_tick, 101u) << "the tick numbers wait for the character";
    EXPECT_EQ(state.tick_accumulator, 0.0);
}

TEST(GroundTicks, TheNextTickIsRaisedPastTheNewestServerTick)
{
    std::vector<CharacterInputMessage> sent;
    CharacterPlayState state = active_state(sent);
    // The counter stands at 101, far behind the server's 140. It jumps to 141 and moves on to 142
    // after the one tick.
    active_predictor(state)->latest_server_tick = 140;
    EXPECT_EQ(run_character_ticks(state, 0.034), 1u);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].tick, 141u);
    EXPECT_EQ(state.next_tick, 142u);
}

// Looks up each cue by name and plays it at the cue's position. A cue with an unknown name is
// dropped with the rest, so the event list is empty afterwards and nothing plays twice.
TEST(GroundTicks, DoorCuesPlayWhenTheirSoundIsKnown)
{
    CharacterPlayState state;
    std::vector<std::pair<uint32_t, net::Vec3>> played;
    state.services.play_door_sound = [&](uint32_t sound, const net::Vec3& at) { played.emplace_back(sound, at); };
    state.door_sounds = { { "sounds/open", 11 } };
    state.doors.sound_events = {
        { "sounds/open", 1, { 1, 2, 3 }, 50, DoorPhase::Opening },
        { "sounds/unknown", 2, { 4, 5, 6 }, 50, DoorPhase::Opening },
    };
    play_door_sounds(state);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].first, 11u);
    EXPECT_EQ(played[0].second, (net::Vec3 { 1, 2, 3 }));
    EXPECT_TRUE(state.doors.sound_events.empty());
}

TEST(GroundTicks, RelayMarkerFrameAndLight)
{
    using Phase = net::GroundObjectivePhase;
    struct Case {
        Phase phase;
        glm::vec3 color;
    };
    Case const cases[] = {
        { Phase::RelayOnline, { 0.2f, 0.9f, 0.72f } },
        { Phase::CommanderActive, { 1.0f, 0.35f, 0.16f } },
        { Phase::Cleared, { 0.35f, 0.75f, 0.40f } },
    };
    for (Case const& c : cases) {
        GroundObjectiveState objective;
        objective.relay_position = net::Vec3 { 10, 20, 1 };
        objective.status = net::GroundObjectiveStatus {};
        objective.status->phase = c.phase;
        engine::DrawList draw;
        // The relay at (10, 20, 1) seen from (10, 20, 0) is (0, 0, 1), and the frame floats 0.06
        // above it at 1.06.
        draw_interaction_marker(objective, draw, { 10, 20, 0 });
        // Three beams trace three sides of a rectangle 1.6 by 1.0; the side at y = 0.5 has none.
        ASSERT_EQ(draw.beams.size(), 3u);
        EXPECT_EQ(draw.beams[0].start, glm::vec3(-0.8f, -0.5f, 1.06f));
        EXPECT_EQ(draw.beams[0].end, glm::vec3(0.8f, -0.5f, 1.06f));
        EXPECT_EQ(draw.beams[1].end, glm::vec3(-0.8f, 0.5f, 1.06f));
        EXPECT_EQ(draw.beams[2].start, glm::vec3(0.8f, -0.5f, 1.06f));
        EXPECT_EQ(draw.beams[2].end, glm::vec3(0.8f, 0.5f, 1.06f));
        for (auto const& beam : draw.beams) {
            EXPECT_EQ(beam.color, c.color);
            EXPECT_EQ(beam.width, 0.035f);
            EXPECT_EQ(beam.intensity, 1.5f);
        }
        ASSERT_EQ(draw.lights.size(), 1u);
        // The light hangs 1 above the frame and shines down on it.
        EXPECT_EQ(draw.lights[0].position, glm::vec3(0, 0, 2.06f));
        EXPECT_EQ(draw.lights[0].direction, glm::vec3(0, 0, -1));
        EXPECT_EQ(draw.lights[0].range, 2.0f);
        // An outer cone of -1 is the cosine of 180 degrees, so the cone cuts nothing off.
        EXPECT_EQ(draw.lights[0].outer_cone, -1.0f);
    }
    // A known position alone is not enough, because the colour depends on the phase in the status.
    GroundObjectiveState unknown;
    unknown.relay_position = net::Vec3 { 1, 1, 1 };
    engine::DrawList draw;
    draw_interaction_marker(unknown, draw, {});
    EXPECT_TRUE(draw.beams.empty() && draw.lights.empty()) << "no status, no marker";
}

} // namespace
} // namespace tervanix::client
