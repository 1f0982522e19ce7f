// The character step: input checks, look and facing, gaits and speeds,
// braking, jumps, the weapon's actions and their timing, the dead, and the
// capsule on steps and slopes of small fixture worlds.

#include "tests/character/step_helpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace tervanix::character {
namespace {

using namespace fixtures;
using net::CharacterActionKind;

// The vertical part is left out, so a speed measured here isn't changed by falling, jumping or
// settling onto the floor.
double horizontal_speed(const CharacterState& s)
{
    return std::hypot(s.velocity.x, s.velocity.y);
}

// Each case steps a fresh character once on its own flat floor. An accepted input must advance the
// tick by one; a refused one must return the exact error text and leave the state as it was.
TEST(CharacterStep, InputChecks)
{
    // Both non-finite kinds are needed: a NaN compares false against every limit, while an
    // infinity can be caught by a plain range test.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::array<float, 2> move;
        float yaw;
        float pitch;
        std::string error; // empty: accepted
    };
    // The length case works out as sqrt(0.64 + 0.64) = 1.1313709. The case with both an infinite
    // stick and a NaN yaw fixes the order of the checks, since only the stick may be named. The
    // pitch limit is a hundredth of a radian short of straight up, and both ends are themselves
    // allowed.
    std::vector<Case> const cases {
        { "a stick exactly one long", { 0.6f, 0.8f }, 0, 0, "" },
        { "a stick too long", { 0.8f, 0.8f }, 0, 0, "move_dir length 1.1313709 exceeds one" },
        { "a NaN stick", { nan, 0 }, 0, 0, "move_dir is not finite" },
        { "the stick before the look", { 0, inf }, nan, 0, "move_dir is not finite" },
        { "an infinite yaw", { 0, 0 }, -inf, 0, "look_yaw is not finite" },
        { "a NaN pitch", { 0, 0 }, 0, nan, "look_pitch is not finite" },
        { "the steepest look up", { 0, 0 }, 0, 1.5607964f, "" },
        { "the steepest look down", { 0, 0 }, 0, -1.5607964f, "" },
        { "a pitch past it", { 0, 0 }, 0, 1.5608f, "look_pitch 1.5608 is outside [-1.5607964, 1.5607964]" },
    };
    CharacterController const controller = test_controller();
    for (Case const& c : cases) {
        CharacterCollisionWorld world = flat_world();
        CharacterState state = standing_character();
        // Copied before the step, because character_step changes the state in place.
        CharacterState const before = state;
        CharacterInput input;
        input.move_dir = c.move;
        input.look_yaw = c.yaw;
        input.look_pitch = c.pitch;
        auto const report = character_step(controller, world, state, input);
        if (c.error.empty()) {
            EXPECT_TRUE(report.has_value()) << c.what;
            EXPECT_EQ(state.tick, before.tick + 1) << c.what;
        } else {
            // An ASSERT rather than an EXPECT, because the lines below read the error, which
            // exists only if the step was refused.
            ASSERT_FALSE(report.has_value()) << c.what;
            EXPECT_EQ(character_step_error_text(report.error()), c.error) << c.what;
            EXPECT_EQ(state, before) << c.what << ": a refused step leaves the state";
        }
    }
}

// Here the input is a default one and the state itself is bad. Each case spoils one part of a good
// character, and the error must name that part; an empty part marks a state that has to be
// accepted.
TEST(CharacterStep, RefusedStates)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(CharacterState&);
        std::string part;
    };
    // Limits on health depend on the actor kind: 101 is refused for the character as it comes from
    // standing_character, while 240 passes once it is made a commander.
    std::vector<Case> const cases {
        { "health past the pilot's maximum", [](CharacterState& s) { s.combat.counters[0] = 101; }, "combat" },
        { "a commander may have 240", [](CharacterState& s) {
             s.actor_kind = net::ground_actor_kind::GreyCommander { 2 };
             s.combat.counters[0] = 240;
         },
            "" },
        { "an alien look past the third", [](CharacterState& s) {
             s.actor_kind = net::ground_actor_kind::GreyAlien { 3 };
             s.combat.counters[0] = 50;
         },
            "combat" },
        { "a 43rd round in the magazine", [](CharacterState& s) { s.combat.counters[1] = 43; }, "combat" },
        { "a 901st round in reserve", [](CharacterState& s) { s.combat.counters[2] = 901; }, "combat" },
        { "tier bits of an empty slot", [](CharacterState& s) { s.weapon_profile = { 0x95, 0x000C }; }, "combat" },
        { "a position past the bounds", [](CharacterState& s) { s.position.y = -100000.5; }, "position" },
        { "a NaN yaw", [](CharacterState& s) { s.yaw = std::nan(""); }, "yaw" },
        { "an infinite velocity", [](CharacterState& s) { s.velocity.z = -HUGE_VAL; }, "velocity" },
    };
    CharacterController const controller = test_controller();
    CharacterCollisionWorld world = flat_world();
    for (Case const& c : cases) {
        CharacterState state = standing_character();
        c.spoil(state);
        CharacterState const before = state;
        auto const report = character_step(controller, world, state, CharacterInput {});
        if (c.part.empty()) {
            EXPECT_TRUE(report.has_value()) << c.what;
            continue;
        }
        ASSERT_FALSE(report.has_value()) << c.what;
        EXPECT_EQ(report.error(), CharacterStepError { character_step_error::InvalidCharacter { c.part } }) << c.what;
        // Tick and combat are compared instead of the whole state because one case has a NaN yaw.
        // A NaN never equals itself, so comparing yaws would fail even if the step had touched
        // nothing.
        EXPECT_EQ(state.tick, before.tick) << c.what;
        EXPECT_EQ(state.combat, before.combat) << c.what;
    }
}

TEST(CharacterStep, ConfigurationsAreCheckedWhenTheControllerIsBuilt)
{
    auto config = test_config();
    EXPECT_TRUE(new_character_controller(config).has_value());
    // The diameter is 2 * 0.3 = 0.6, so a crouched height of 0.5 can't hold the capsule's two
    // round ends.
    config.crouched_height = 0.5f; // below the capsule's diameter
    EXPECT_EQ(new_character_controller(config).error(), "capsule dimensions are invalid");
    // Starts again from good values, so that gravity is the only fault and the error can't come
    // from the crouched height.
    config = test_config();
    config.gravity = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(new_character_controller(config).error(), "controller values must all be finite");
}

// The starting state is acceptable and the fault appears only once the move has been worked out,
// so this covers a refusal late in the step. The caller must still get its old state back whole.
TEST(CharacterStep, MovingOffTheBoundsKeepsTheOldState)
{
    CharacterController const controller = test_controller();
    CharacterCollisionWorld world = new_physics_world();
    CharacterState state = standing_character();
    // Rising at close to 25 m/s, one tick carries the character more than half a metre, from
    // 99999.9 to beyond 100000.
    state.position.z = 99999.9;
    state.velocity.z = 25;
    // standing_character marks the character as grounded, which would contradict a start in
    // mid-air.
    state.flags[GROUNDED_FLAG] = false;
    CharacterState const before = state;
    auto const report = character_step(controller, world, state, CharacterInput {});
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(character_step_error_text(report.error()),
        "character position is not finite or outside the local world bounds");
    EXPECT_EQ(state, before);
}

// The view's yaw is kept in float within (-pi, pi]: 7 becomes 7 - 2 pi = 0.717, and minus pi
// becomes plus pi. The body's yaw is a double, so it is wrapped a second time and can end on the
// other side of the half turn from the view.
TEST(CharacterStep, LookYawWrapsAndTheBodyFollows)
{
    struct Case {
        float look;
        float expected;
        double body; // the body's yaw, wrapped again in double precision
    };
    // Expected values use the same float arithmetic as the wrap, which lets the checks below ask
    // for exact equality.
    std::vector<Case> const cases {
        { 7.0f, 7.0f - 6.2831855f, double(7.0f - 6.2831855f) },
        { -4.0f, 2.2831855f, double(2.2831855f) },
        // The f32 half turn lies just above pi in double precision.
        { 3.1415927f, 3.1415927f, double(3.1415927f) - 2 * M_PI },
        { -3.1415927f, 3.1415927f, double(3.1415927f) - 2 * M_PI },
        { 0.5f, 0.5f, 0.5 },
    };
    CharacterController const controller = test_controller();
    CharacterCollisionWorld world = flat_world();
    for (Case const& c : cases) {
        CharacterState state = standing_character();
        CharacterInput input;
        input.look_yaw = c.look;
        input.face_look = true;
        step_ok(controller, world, state, input);
        EXPECT_EQ(state.look_yaw, c.expected) << c.look;
        EXPECT_EQ(state.yaw, c.body) << c.look << ": facing the view";
    }

    // Without face_look the body turns to where it walks: the stick's right
    // at a view of yaw 0 is -y.
    CharacterState state = standing_character();
    CharacterInput input;
    input.move_dir = { 1, 0 };
    step_ok(controller, world, state, input);
    // A quarter turn is complete after a single step, so the body takes its new heading at once
    // instead of turning over several ticks.
    EXPECT_NEAR(state.yaw, -M_PI / 2, 1e-9);
    EXPECT_LT(state.position.y, 0);
}

// Up to half stick the speed grows from zero to walking, so a quarter gives 2 * 0.25 / 0.5 = 1.
// From half to full it blends walk into jog, so three quarters gives 3. Sprinting scales directly
// with the stick: 6.5 * 0.5 = 3.25. Crouching overrides sprint, and aiming does so only with a
// weapon in hand.
TEST(CharacterStep, GaitAndSpeedByStick)
{
    struct Case {
        const char* what;
        CharacterInput input;
        bool holding_weapon;
        double speed;
        // As the cases use it: 0 for no stick, 1 walk, 2 jog, 3 sprint, 4 crouched.
        uint8_t gait;
    };
    auto with = [](float stick, auto change) {
        CharacterInput input = forward(stick);
        change(input);
        return input;
    };
    auto same = [](CharacterInput&) {};
    std::vector<Case> const cases {
        { "quarter stick", forward(0.25f), false, 1.0, 1 },
        { "half stick walks", forward(0.5f), false, 2.0, 1 },
        { "three quarters between walk and jog", forward(0.75f), false, 3.0, 2 },
        { "full stick jogs", forward(1), false, 4.0, 2 },
        { "sprint", with(1, [](auto& i) { i.sprint = true; }), false, 6.5, 3 },
        { "sprint at half stick", with(0.5f, [](auto& i) { i.sprint = true; }), false, 3.25, 3 },
        { "sprint while aiming jogs", with(1, [](auto& i) { i.sprint = i.aim = true; }), true, 4.0, 2 },
        { "aim without a weapon in hand sprints", with(1, [](auto& i) { i.sprint = i.aim = true; }), false, 6.5, 3 },
        { "crouched", with(1, [](auto& i) { i.crouch = i.sprint = true; }), false, 1.5, 4 },
        { "no stick", with(0, same), false, 0.0, 0 },
    };
    CharacterController const controller = test_controller();
    for (Case const& c : cases) {
        CharacterCollisionWorld world = flat_world();
        CharacterState state = standing_character();
        state.weapon_held = c.holding_weapon;
        CharacterStepReport report;
        // Ground acceleration of 30 adds 1 m/s per tick of 1/30 s, so even the sprint reaches 6.5
        // in seven ticks; the rest show that the speed holds.
        for (int tick = 0; tick < 20; ++tick)
            report = step_ok(controller, world, state, c.input);
        EXPECT_NEAR(horizontal_speed(state), c.speed, 1e-4) << c.what;
        EXPECT_EQ(report.gait, c.gait) << c.what;
        EXPECT_EQ(state.gait, c.gait) << c.what;
        EXPECT_TRUE(grounded(state)) << c.what;
        EXPECT_NEAR(state.position.z, 0.02, 0.003) << c.what << ": the skin's width above the floor";
        EXPECT_NEAR(state.position.y, 0, 1e-6) << c.what << ": yaw 0 walks along +x";
    }
}

TEST(CharacterStep, BrakingOverOneTick)
{
    CharacterController const controller = test_controller();
    CharacterCollisionWorld world = flat_world();
    CharacterState state = standing_character();
    // Starts at the skin's width above the floor, the height at which a standing capsule rests, so
    // the tick is spent on braking and not on settling.
    state.position.z = 0.02;
    state.velocity = { 5, 0, 0 };
    step_ok(controller, world, state, CharacterInput {});
    // One tick covers two sixtieths of a second, hence the factor of two: 5 - 20 * 2 / 60 = 4.33.
    EXPECT_NEAR(state.velocity.x, 5 - 2 * 20 * double(1.0f / 60.0f), 1e-4);
    EXPECT_NEAR(state.velocity.y, 0, 1e-9);
    EXPECT_EQ(state.gait, 0) << "no stick asks for no gait, even while sliding to a stop";
}

} // namespace
} // namespace tervanix::character
