// The capsule against small fixture worlds: steps it climbs and steps it does
// not, slopes by steepness, a ceiling over a jump and over a crouch, walls,
// and a long run over the fixture room that repeats bit for bit.

#include "tests/character/step_helpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace tervanix::character {
namespace {

using namespace fixtures;

// Walks along +x from x = 0 for the given ticks.
CharacterState walk(CharacterCollisionWorld& world, int ticks, CharacterInput input = forward())
{
    // Every step must succeed, as step_ok is used throughout, and only the final state is
    // returned. The world is the caller's, so obstacles have to be added before the call.
    CharacterController const controller = test_controller();
    CharacterState state = standing_character();
    for (int i = 0; i < ticks; ++i)
        step_ok(controller, world, state, input);
    return state;
}

// Each box stands on the floor with its near face at x = 2 and its far one at x = 6. At a jog 45
// ticks cover a little under 6 m, so a character that climbs is still on top at the end, while one
// that is stopped rests a radius and a skin's width before the face, at x = 1.68.
TEST(CharacterTerrain, StepsUpToTheStepHeight)
{
    struct Case {
        double height;
        bool climbs;
    };
    // The controller steps up to 0.35 m.
    std::vector<Case> const cases { { 0.1, true }, { 0.3, true }, { 0.45, false }, { 1.0, false } };
    for (Case const& c : cases) {
        CharacterCollisionWorld world = flat_world();
        ASSERT_TRUE(add_box_collider(world, { 4, 0, c.height / 2 }, { 2, 3, c.height / 2 }).has_value());
        CharacterState const state = walk(world, 45);
        if (c.climbs) {
            EXPECT_GT(state.position.x, 3.0) << c.height;
            EXPECT_NEAR(state.position.z, c.height + 0.02, 0.01) << c.height << ": on the step";
            EXPECT_TRUE(grounded(state)) << c.height;
        } else {
            EXPECT_NEAR(state.position.x, 2 - 0.3 - 0.02, 0.01) << c.height << ": held at the face";
            EXPECT_NEAR(state.position.z, 0.02, 0.01) << c.height;
        }
    }
}

// The ledge is low enough to climb, so its height can't be what stops the character; only the
// missing space behind the edge can.
TEST(CharacterTerrain, StepsNeedRoomBeyondThem)
{
    // A 0.2 m ledge with a wall 15 cm behind its edge: the capsule could rest
    // on the edge but has no room beyond it.
    CharacterCollisionWorld world = flat_world();
    ASSERT_TRUE(add_box_collider(world, { 2.5, 0, 0.1 }, { 0.5, 3, 0.1 }).has_value());
    // The wall's face is at x = 2.15 and the ledge's edge at x = 2.
    ASSERT_TRUE(add_box_collider(world, { 2.15 + 0.5, 0, 1.5 }, { 0.5, 3, 1.5 }).has_value());
    CharacterState const state = walk(world, 45);
    // Held at the ledge the capsule stops at 2 - 0.32 = 1.68. Up on the ledge and against the wall
    // it would be at 2.15 - 0.32 = 1.83, so 1.75 tells the two apart.
    EXPECT_LT(state.position.x, 1.75) << "against the edge, not over it";
    EXPECT_NEAR(state.position.z, 0.02, 0.01);
}

// The cases lie on both sides of the configured 45 degree limit. The wedge runs from x = 1 to x =
// 4, so its rise is 3 * tan(angle): 0.80 m at 15 degrees and 4.28 m at 55.
TEST(CharacterTerrain, SlopesByAngle)
{
    struct Case {
        double degrees;
        bool climbs;
    };
    std::vector<Case> const cases { { 15, true }, { 35, true }, { 55, false }, { 70, false } };
    for (Case const& c : cases) {
        CharacterCollisionWorld world = flat_world();
        double const rise = 3 * std::tan(c.degrees * M_PI / 180);
        std::vector<Point3> const wedge { { 1, -3, 0 }, { 4, -3, 0 }, { 1, 3, 0 }, { 4, 3, 0 }, { 4, -3, rise },
            { 4, 3, rise } };
        ASSERT_TRUE(add_convex_hull_collider(world, wedge).has_value());
        ASSERT_TRUE(add_box_collider(world, { 6, 0, rise / 2 }, { 2, 3, rise / 2 }).has_value()); // a landing
        // A level jog of 60 ticks covers just under 8 m, which is where the landing ends, so a
        // climber isn't expected to walk off its far side.
        CharacterState const state = walk(world, 60);
        if (c.climbs) {
            EXPECT_NEAR(state.position.z, rise + 0.02, 0.01) << c.degrees << " degrees: on the landing";
            EXPECT_GT(state.position.x, 4.3) << c.degrees;
        } else {
            // A little over the 0.35 m step height, because the capsule may still gain a step's
            // height at the foot of a slope it can't climb.
            EXPECT_LT(state.position.z, 0.4) << c.degrees << " degrees: no higher than a step";
            EXPECT_LT(state.position.x, 1.8) << c.degrees;
        }
    }
}

TEST(CharacterTerrain, SlidesDownASlopeTooSteepToStandOn)
{
    // 60 degrees, rising along +x from x = 0 to x = 3.
    CharacterCollisionWorld world = flat_world();
    double const rise = 3 * std::tan(60 * M_PI / 180);
    std::vector<Point3> const wedge { { 0, -3, 0 }, { 3, -3, 0 }, { 0, 3, 0 }, { 3, 3, 0 }, { 3, -3, rise },
        { 3, 3, rise } };
    ASSERT_TRUE(add_convex_hull_collider(world, wedge).has_value());
    CharacterController const controller = test_controller();
    CharacterState state = standing_character(2, 0);
    // The slope's surface at x = 2 is 2 * tan(60 degrees) = 3.46 m high, and the start is placed
    // relative to it.
    state.position.z = 2 * std::tan(60 * M_PI / 180) + 0.1;
    state.flags[GROUNDED_FLAG] = false;
    double const start_z = state.position.z;
    for (int i = 0; i < 30; ++i)
        step_ok(controller, world, state, CharacterInput {});
    EXPECT_LT(state.position.z, start_z - 1.5) << "slid down";
    EXPECT_LT(state.position.x, 1.5) << "away from the slope's top";
}

// The hull is a block 1.5 m high that falls from x = 0 to the floor at x = 3, a slope of about 27
// degrees. At 4 m/s a tick moves 0.13 m forward and the ground drops 0.07 m, well within the
// ground snap of 0.3, so the character must follow it down without leaving the ground.
TEST(CharacterTerrain, WalksDownASlopeOnTheGround)
{
    CharacterCollisionWorld world = flat_world();
    std::vector<Point3> const wedge { { 0, -3, 0 }, { 0, 3, 0 }, { -3, -3, 0 }, { -3, 3, 0 }, { 0, -3, 1.5 },
        { 0, 3, 1.5 }, { -3, -3, 1.5 }, { -3, 3, 1.5 }, { 3, -3, 0 }, { 3, 3, 0 } };
    ASSERT_TRUE(add_convex_hull_collider(world, wedge).has_value());
    CharacterController const controller = test_controller();
    CharacterState state = standing_character(-1, 0);
    // The block's top plus the skin's width, so the first tick has no drop to settle.
    state.position.z = 1.52;
    CharacterInput const input = forward();
    for (int i = 0; i < 40; ++i) {
        auto const report = step_ok(controller, world, state, input);
        EXPECT_TRUE(grounded(state)) << "tick " << i << " at x " << state.position.x;
        // A landing would mean that the character had been in the air for a moment, even if it is
        // grounded again when the tick ends.
        EXPECT_FALSE(report.landed) << i;
    }
    EXPECT_GT(state.position.x, 3);
    EXPECT_NEAR(state.position.z, 0.02, 0.01);
}

TEST(CharacterTerrain, WallsStopAndSlide)
{
    CharacterCollisionWorld world = flat_world();
    ASSERT_TRUE(add_box_collider(world, { 3, 0, 1.5 }, { 0.5, 5, 1.5 }).has_value());
    CharacterInput input = forward();
    CharacterState state = walk(world, 40, input);
    EXPECT_NEAR(state.position.x, 2.5 - 0.3 - 0.02, 0.01);
    // The velocity must be lost as well as the movement; otherwise the character would seem to be
    // jogging while it stands at the wall.
    EXPECT_LT(std::hypot(state.velocity.x, state.velocity.y), 0.01);

    // At 45 degrees into the wall the character slides along it.
    input.move_dir = { -0.70710677f, 0.70710677f };
    CharacterController const controller = test_controller();
    // A copy, so that state still holds the point where the slide began for the two comparisons
    // after the loop.
    CharacterState sliding = state;
    for (int i = 0; i < 10; ++i) {
        auto const report = step_ok(controller, world, sliding, input);
        EXPECT_GT(report.collisions, 0);
    }
    // Along the wall the stick asks for 4 * 0.707 = 2.83 m/s, which over ten ticks is at most 0.94
    // m; the lower bound leaves room for speeding up.
    EXPECT_GT(sliding.position.y - state.position.y, 0.5);
    EXPECT_NEAR(sliding.position.x, state.position.x, 0.005);
}

// Without the ceiling the first tick of a 5.5 m/s jump would rise more than the 0.1 m of headroom,
// so the contact falls inside that tick.
TEST(CharacterTerrain, CeilingStopsAJump)
{
    CharacterController const controller = test_controller();
    CharacterCollisionWorld world = flat_world();
    // 10 cm of headroom over the standing capsule's skin.
    ASSERT_TRUE(add_box_collider(world, { 0, 0, 1.82 + 0.1 + 0.5 }, { 5, 5, 0.5 }).has_value());
    CharacterState state = standing_character();
    state.position.z = 0.02;
    CharacterInput input;
    // The number stays at 1 for the ticks that follow, and the character is still expected to end
    // on the floor: a jump is asked for by a change of number, not by its value.
    input.jump_seq = 1;
    step_ok(controller, world, state, input);
    EXPECT_LE(state.velocity.z, 0) << "the rise ended at the ceiling within the tick";
    EXPECT_LT(state.position.z, 0.02 + 0.1 + 0.001);
    for (int i = 0; i < 20; ++i)
        step_ok(controller, world, state, input);
    EXPECT_TRUE(grounded(state));
    EXPECT_NEAR(state.position.z, 0.02, 0.01);
}

// The gap of 1.5 m admits the crouched capsule of 1.2 m but not the standing one of 1.8 m.
TEST(CharacterTerrain, CrouchUnderALowCeiling)
{
    CharacterController const controller = test_controller();
    CharacterCollisionWorld world = flat_world();
    // Underside 1.5 m up, from x = 1 to x = 4.
    ASSERT_TRUE(add_box_collider(world, { 2.5, 0, 1.5 + 0.5 }, { 1.5, 5, 0.5 }).has_value());
    CharacterState state = standing_character();
    CharacterInput input = forward();
    input.crouch = true;
    // At 1.5 m/s this covers almost 3 m, which leaves the character still under the ceiling's far
    // edge at x = 4.
    for (int i = 0; i < 60; ++i)
        step_ok(controller, world, state, input);
    EXPECT_GT(state.position.x, 2) << "crouched under the ceiling";
    EXPECT_TRUE(state.flags[CROUCHED_FLAG]);

    // Lets go of both stick and crouch, so the character asks to stand where there is no room and
    // has to stay crouched.
    input = {};
    auto report = step_ok(controller, world, state, input);
    EXPECT_TRUE(report.stand_blocked);
    EXPECT_TRUE(state.crouched);

    input = forward();
    // Stops on the tick in which the character stands, so report is that tick's and the last check
    // reads the moment of standing.
    for (int i = 0; i < 60 && state.crouched; ++i)
        report = step_ok(controller, world, state, input);
    EXPECT_FALSE(state.crouched) << "stands once out from under it";
    // The far edge at x = 4 plus the radius of 0.3: the whole width of the capsule has to be clear
    // before it may rise.
    EXPECT_GT(state.position.x, 4.3);
    EXPECT_FALSE(report.stand_blocked);
}

// A repeatable walk over the fixture room: the stick turns, sprints, jumps
// and crouches on a fixed pattern.
CharacterInput scripted_input(uint64_t i)
{
    CharacterInput input;
    float const phase = float(i % 360) * (6.2831855f / 360.0f);
    // The parts reach at most 0.6 and 0.8, and sqrt(0.36 + 0.64) = 1, so the stick stays within
    // the length that the input check allows. Larger factors could get the step refused.
    input.move_dir = { 0.6f * std::sin(phase * 3), 0.8f * std::cos(phase * 2) };
    // Runs from -4.8 to 4.8, past pi on both sides, so the yaw's wrapping is part of what must
    // repeat.
    input.look_yaw = float(i % 97) * 0.1f - 4.8f;
    input.look_pitch = 0.2f;
    input.sprint = (i / 90) % 3 == 0;
    input.crouch = (i / 150) % 5 == 4;
    input.face_look = (i / 200) % 2 == 1;
    // The cast wraps after 255, which is harmless here, as going from 255 to 0 is a change of
    // number like the others.
    input.jump_seq = uint8_t(i / 45);
    input.equip_seq = uint8_t(i / 400);
    input.reload_seq = uint8_t(i / 130);
    return input;
}

// Controller, world and characters are built anew on each call, so two runs share no state. The
// characters take turns within a tick, in a fixed order, in one world.
std::vector<CharacterState> run_room(int characters, int ticks)
{
    CharacterController const controller = test_controller();
    CharacterCollisionWorld world = fixture_room();
    std::vector<CharacterState> states;
    for (int c = 0; c < characters; ++c)
        states.push_back(standing_character(-9 + 6 * c, -9 + 5 * c));
    for (int t = 0; t < ticks; ++t)
        for (int c = 0; c < characters; ++c) {
            // Moves the script on by 7 per tick, and starts each character 31 further along so
            // that they don't act in unison.
            auto const report = character_step(controller, world, states[size_t(c)], scripted_input(t * 7 + c * 31));
            if (!report) {
                // The ASSERT macros return without a value and so can't be used in a function that
                // returns a vector; the failure is recorded and the run ended by hand.
                ADD_FAILURE() << "tick " << t << " character " << c << ": " << character_step_error_text(report.error());
                return states;
            }
        }
    return states;
}

// Equality alone treats 0.0 and -0.0 as the same, so position, velocity and yaw are also compared
// by their bits. The remaining fields rely on a == b.
bool bit_identical(const CharacterState& a, const CharacterState& b)
{
    auto same = [](double x, double y) { return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y); };
    return a == b && same(a.position.x, b.position.x) && same(a.position.y, b.position.y)
        && same(a.position.z, b.position.z) && same(a.velocity.x, b.velocity.x) && same(a.velocity.y, b.velocity.y)
        && same(a.velocity.z, b.velocity.z) && same(a.yaw, b.yaw);
}

TEST(CharacterTerrain, TenThousandStepsRepeatBitForBit)
{
    auto const first = run_room(3, 10000);
    auto const second = run_room(3, 10000);
    // Must stop the test on a mismatch, since the loop uses the first run's size to index the
    // second.
    ASSERT_EQ(first.size(), second.size());
    for (size_t c = 0; c < first.size(); ++c) {
        EXPECT_TRUE(bit_identical(first[c], second[c])) << "character " << c;
        // standing_character starts at tick 1000, and 10000 successful steps add one each.
        EXPECT_EQ(first[c].tick, 11000u);
        // Still inside the room, on or above the floor.
        EXPECT_LT(std::fabs(first[c].position.x), 12);
        EXPECT_LT(std::fabs(first[c].position.y), 12);
        EXPECT_GT(first[c].position.z, -0.01);
    }
}

} // namespace
} // namespace tervanix::character
