// The on-foot controls of a frame: the movement keys move the character
// relative to the screen whatever way it faces, and nothing moves while the
// keyboard is not the game's, a transition is pending or a panel is open.

#include "client/play/ground_play.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace tervanix::client::play {
namespace {

constexpr engine::KeyId key_a { 4 }, key_d { 7 }, key_s { 22 }, key_w { 26 }, left_shift { 225 };
// Angles are in radians, anticlockwise from +x, so north is +y. root_half is the size of each
// component of a diagonal unit vector.
constexpr float east = 0;
constexpr float north_east = std::numbers::pi_v<float> / 4;
constexpr float root_half = std::numbers::sqrt2_v<float> / 2;

// Where a character facing `facing` goes with this input (the controller's
// reading of move_dir: x to the right, y forward).
std::array<double, 2> world_direction(const character::CharacterInput& input, float facing)
{
    // Forward is (cos, sin) and right is (sin, -cos), each scaled by its input axis. Facing
    // north-east with move_dir { 1, 0 } gives about (0.71, -0.71), which is south-east.
    double const s = std::sin(facing);
    double const k = std::cos(facing);
    return { s * input.move_dir[0] + k * input.move_dir[1], s * input.move_dir[1] - k * input.move_dir[0] };
}

TEST(GroundControls, MovementKeysFollowTheScreen)
{
    struct Case {
        const char* name;
        std::vector<engine::KeyId> keys;
        float facing;
        std::array<double, 2> world; // expected direction of travel
    };
    Case const cases[] = {
        { "W facing east goes up the screen, north-east", { key_w }, east, { root_half, root_half } },
        { "W facing north-east goes straight ahead", { key_w }, north_east, { root_half, root_half } },
        { "W and A go north", { key_w, key_a }, east, { 0, 1 } },
        { "D goes down-right, south-east", { key_d }, north_east, { root_half, -root_half } },
        { "S facing east goes south-west", { key_s }, east, { -root_half, -root_half } },
        { "all four cancel", { key_w, key_a, key_s, key_d }, east, { 0, 0 } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CharacterPlayState ground;
        ground.facing_override = c.facing;
        engine::InputState input;
        input.held_keys.insert(c.keys.begin(), c.keys.end());
        character::CharacterInput const sampled = sample_ground_controls(ground, input, true);
        // The keys are relative to the screen but move_dir is relative to the character, so the
        // facing has to be taken out of it. For W facing east, move_dir must be about (-0.71,
        // 0.71), forward and left, to come out here as (0.71, 0.71).
        auto const world = world_direction(sampled, c.facing);
        EXPECT_NEAR(world[0], c.world[0], 1e-5);
        EXPECT_NEAR(world[1], c.world[1], 1e-5);
        // W and A are two unit directions at a right angle, with a sum about 1.41 long. It has to
        // be scaled back so that a diagonal is no faster than a single key.
        EXPECT_LE(std::hypot(sampled.move_dir[0], sampled.move_dir[1]), 1.0f);
        EXPECT_EQ(sampled.look_yaw, c.facing) << "the facing is kept";
        EXPECT_TRUE(sampled.face_look);
    }
}

TEST(GroundControls, NothingMovesWhileTheKeyboardIsElsewhere)
{
    struct Case {
        const char* name;
        bool keyboard_for_game;
        bool focused;
        bool transition_pending;
        bool panel_open;
        bool moves;
    };
    // Each blocked row differs from the free one in a single flag, which shows that each condition
    // is enough by itself.
    Case const cases[] = {
        { "free", true, true, false, false, true },
        { "a text field has the keyboard", false, true, false, false, false },
        { "the window has no focus", true, false, false, false, false },
        { "a transition is pending", true, true, true, false, false },
        { "a service panel is open", true, true, false, true, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CharacterPlayState ground;
        ground.facing_override = north_east;
        ground.transition_pending = c.transition_pending;
        ground.service_panel_open = c.panel_open;
        engine::InputState input;
        input.focused = c.focused;
        input.held_keys = { key_w, left_shift };
        character::CharacterInput const sampled = sample_ground_controls(ground, input, c.keyboard_for_game);
        // Facing north-east, W is straight ahead and puts 1 on the forward axis, so 0.5 tells
        // moving from standing. Sprint is blocked along with the movement, but the facing is not,
        // or the character would turn whenever a panel opens.
        EXPECT_EQ(sampled.move_dir[1] > 0.5f, c.moves);
        EXPECT_EQ(sampled.sprint, c.moves);
        EXPECT_EQ(sampled.look_yaw, north_east) << "the facing stays";
    }
}

TEST(GroundControls, TheViewClockAndTheCountersGoWithTheInput)
{
    struct Case {
        double view_clock;
        uint64_t view_tick;
        uint8_t view_frac;
    };
    // The clock splits into a whole tick and a fraction in 256ths: 998.5 gives 998 and 0.5 * 256 =
    // 128. A negative clock becomes 0 and a huge one the largest tick, both without a fraction,
    // because converting such a double directly is undefined in C++.
    Case const cases[] = {
        { 998.5, 998, 128 },
        { 0, 0, 0 },
        { -3.25, 0, 0 },
        { 1e30, std::numeric_limits<uint64_t>::max(), 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.view_clock);
        CharacterPlayState ground;
        ground.view_clock = c.view_clock;
        ground.jump_seq = 3;
        ground.equip_seq = 4;
        ground.reload_seq = 5;
        // No key is held, so the counters can come only from the play state, and they pass through
        // unchanged.
        character::CharacterInput const sampled = sample_ground_controls(ground, engine::InputState {}, true);
        EXPECT_EQ(sampled.view_tick, c.view_tick);
        EXPECT_EQ(sampled.view_frac, c.view_frac);
        EXPECT_EQ(sampled.jump_seq, 3);
        EXPECT_EQ(sampled.equip_seq, 4);
        EXPECT_EQ(sampled.reload_seq, 5);
        EXPECT_EQ(sampled.look_yaw, north_east) << "with no character the facing is the camera's";
    }
}

} // namespace
} // namespace tervanix::client::play
