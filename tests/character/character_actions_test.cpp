// The small action machine of the step: equip, holster and reload with their
// timing and wrapping request counters, jumps and landings, and the dead.

#include "tests/character/step_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace tervanix::character {
namespace {

using namespace fixtures;
using net::CharacterActionKind;

// A step takes the state from tick t to t + 1, and an action that begins in it is stamped with t.
// A press is a rise in a counter and not a held button, so the input is carried from step to step
// and raised only at the listed ticks. Pressing equip with the weapon in hand means holster.
TEST(CharacterActions, EquipHolsterAndReloadTimeline)
{
    enum class Press { Equip, Reload };
    struct Expect {
        std::optional<CharacterActionKind> action;
        uint64_t start;
        bool held; // weapon_is_held after the step
    };
    // Presses made at the step from the given tick, and what the state shows
    // after the step from the given tick.
    std::multimap<uint64_t, Press> const presses {
        { 1000, Press::Equip },
        { 1005, Press::Equip },  // lost: the equip is still under way
        { 1040, Press::Reload }, // lost as well
        { 1071, Press::Reload }, // the equip is over: reload
        { 1080, Press::Equip },  // interrupts the reload: holster at once
        { 1100, Press::Reload }, // lost while holstering
    };
    std::map<uint64_t, Expect> const expected {
        { 1000, { CharacterActionKind::Equip, 1000, false } },
        { 1005, { CharacterActionKind::Equip, 1000, false } },
        { 1015, { CharacterActionKind::Equip, 1000, false } },
        { 1016, { CharacterActionKind::Equip, 1000, true } }, // tick 1017: 17 ticks in
        { 1040, { CharacterActionKind::Equip, 1000, true } },
        { 1071, { CharacterActionKind::Reload, 1071, true } },
        { 1080, { CharacterActionKind::Holster, 1080, true } },
        { 1100, { CharacterActionKind::Holster, 1080, true } },
        { 1117, { CharacterActionKind::Holster, 1080, true } },
        { 1118, { CharacterActionKind::Holster, 1080, false } }, // tick 1119: 39 ticks in
        { 1130, { CharacterActionKind::Holster, 1080, false } },
    };
    CharacterController const controller = test_controller();
    CharacterCollisionWorld world = flat_world();
    CharacterState state = standing_character();
    // These are the rounds in the magazine. With room left, the reload at 1071 is not refused as
    // one into a full magazine.
    state.combat.counters[1] = 12;
    CharacterInput input;
    uint16_t const first_seq = state.action_seq;
    for (uint64_t tick = 1000; tick <= 1130; ++tick) {
        ASSERT_EQ(state.tick, tick);
        auto [from, to] = presses.equal_range(tick);
        for (auto it = from; it != to; ++it)
            ++(it->second == Press::Equip ? input.equip_seq : input.reload_seq);
        step_ok(controller, world, state, input);
        // A lost press is consumed as well. Were it left pending, the equip pressed at 1005 could
        // fire once the first one had ended.
        EXPECT_EQ(state.last_equip_seq, input.equip_seq) << "every press is consumed, tick " << tick;
        EXPECT_EQ(state.last_reload_seq, input.reload_seq) << tick;
        auto const want = expected.find(tick);
        if (want == expected.end())
            continue;
        EXPECT_EQ(state.action, want->second.action) << tick;
        EXPECT_EQ(state.action_start_tick, want->second.start) << tick;
        EXPECT_EQ(weapon_is_held(state), want->second.held) << tick;
        EXPECT_EQ(state.flags[WEAPON_HELD_FLAG], state.weapon_held) << tick;
    }
    // Six presses make three actions: those at 1005, 1040 and 1100 must not move the counter. The
    // cast wraps the sum to 16 bits, because the addition itself is done in int and would run past
    // 65535.
    EXPECT_EQ(state.action_seq, uint16_t(first_seq + 3)) << "equip, reload, holster";
    EXPECT_EQ(state.combat.counters[1], 12) << "rounds move with the server's reload, not here";
}

TEST(CharacterActions, RefusedReloadsAreConsumed)
{
    struct Case {
        const char* what;
        void (*set)(CharacterState&);
    };
    // The size of the magazine follows the weapon profile: the fixture's weapon is full at 30 and
    // the other profile at 42, so 41 rounds leave room for the reload that starts at the end of
    // the test.
    std::vector<Case> const cases {
        { "a full magazine", [](CharacterState& s) { s.combat.counters[1] = 30; } },
        { "a full large magazine", [](CharacterState& s) {
             s.weapon_profile = { 0x95, 0xC000 };
             s.combat.counters[1] = 42;
         } },
        { "an empty reserve", [](CharacterState& s) { s.combat.counters[2] = 0; } },
        { "the weapon holstered", [](CharacterState& s) { s.weapon_held = false; } },
        { "no weapon", [](CharacterState& s) { s.weapon_profile = {}; } },
    };
    CharacterController const controller = test_controller();
    CharacterCollisionWorld world = flat_world();
    for (Case const& c : cases) {
        CharacterState state = standing_character();
        // A weapon in hand and 10 rounds make a reload possible. The case then takes away one
        // condition, so its setter has to run after these two lines.
        state.weapon_held = true;
        state.combat.counters[1] = 10;
        c.set(state);
        CharacterInput input;
        input.reload_seq = 1;
        step_ok(controller, world, state, input);
        EXPECT_EQ(state.action, std::nullopt) << c.what;
        EXPECT_EQ(state.last_reload_seq, 1) << c.what;
    }
    // The same reload with room in the magazine starts.
    CharacterState state = standing_character();
    state.weapon_held = true;
    state.weapon_profile = { 0x95, 0xC000 };
    state.combat.counters[1] = 41;
    CharacterInput input;
    input.reload_seq = 1;
    step_ok(controller, world, state, input);
    EXPECT_EQ(state.action, CharacterActionKind::Reload);
}

// The 8-bit distance from the last counter to the new one decides: 1 to 127 is a press, 0 or
// anything from 128 up is not. From 250 to 3 the distance is 9, a press. From 250 to 200 it is
// 206, taken as old. From 0 to 128 it is 128, the first value refused.
TEST(CharacterActions, RequestCountersWrap)
{
    struct Case {
        uint8_t last;
        uint8_t input;
        bool request;
    };
    std::vector<Case> const cases {
        { 250, 3, true },
        { 250, 200, false },
        { 250, 250, false },
        { 255, 0, true },
        { 0, 127, true },
        { 0, 128, false },
    };
    CharacterController const controller = test_controller();
    CharacterCollisionWorld world = flat_world();
    for (Case const& c : cases) {
        CharacterState state = standing_character();
        state.last_equip_seq = c.last;
        CharacterInput input;
        input.equip_seq = c.input;
        step_ok(controller, world, state, input);
        EXPECT_EQ(state.action == CharacterActionKind::Equip, c.request) << int(c.last) << " -> " << int(c.input);
        // An old value must not move the stored counter back, or the next current value would
        // count as a press again.
        EXPECT_EQ(state.last_equip_seq, c.request ? c.input : c.last) << int(c.last) << " -> " << int(c.input);
    }
}

// With no weapon in the profile, the running reload ends in the next step even though weapon_held
// is still set. The end counts as a change of action: action_seq moves on, from 65535 to 0, and
// the start tick becomes that of the step, 1000.
TEST(CharacterActions, LosingTheWeaponEndsItsAction)
{
    CharacterController const controller = test_controller();
    CharacterCollisionWorld world = flat_world();
    CharacterState state = standing_character();
    state.weapon_profile = {};
    state.weapon_held = true;
    state.action = CharacterActionKind::Reload;
    state.action_start_tick = 995;
    state.action_seq = 65535;
    CharacterInput input;
    // Both presses and the aim arrive in the same step. The presses are used up, but without a
    // weapon none of the three takes effect.
    input.equip_seq = 4;
    input.reload_seq = 9;
    input.aim = true;
    step_ok(controller, world, state, input);
    EXPECT_EQ(state.action, std::nullopt);
    EXPECT_EQ(state.action_seq, 0) << "wraps";
    EXPECT_EQ(state.action_start_tick, 1000u);
    EXPECT_FALSE(state.weapon_held);
    EXPECT_FALSE(state.flags[WEAPON_HELD_FLAG]);
    EXPECT_FALSE(state.flags[AIMING_FLAG]);
    EXPECT_EQ(state.last_equip_seq, 4);
    EXPECT_EQ(state.last_reload_seq, 9);
}

TEST(CharacterActions, TheDeadStayPut)
{
    CharacterController const controller = test_controller();
    CharacterCollisionWorld world = flat_world();
    CharacterState state = standing_character(3, 4);
    // Counter 0 at zero is what makes the character dead. The velocity, action, gait and aim set
    // below are there for the step to clear.
    state.combat.counters[0] = 0;
    state.velocity = { 2, 1, -3 };
    state.weapon_held = true;
    state.action = CharacterActionKind::Reload;
    state.action_start_tick = 990;
    state.gait = 2;
    state.flags[AIMING_FLAG] = true;
    CharacterInput input = {};
    input.move_dir = { 0, 1 };
    input.jump_seq = 5;
    input.equip_seq = 6;
    input.reload_seq = 7;
    input.aim = true;
    auto const report = character_step(controller, world, state, input);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(*report, CharacterStepReport {});
    EXPECT_EQ(state.position, (net::Vec3 { 3, 4, 0 }));
    EXPECT_EQ(state.velocity, (net::Vec3 { 0, 0, 0 }));
    EXPECT_EQ(state.action, std::nullopt);
    EXPECT_EQ(state.action_start_tick, 1000u);
    EXPECT_EQ(state.gait, 0);
    EXPECT_FALSE(state.flags[AIMING_FLAG]);
    // The dead still use up their presses, so none is left pending for a later step, and the tick
    // still moves on.
    EXPECT_EQ(state.last_jump_seq, 5);
    EXPECT_EQ(state.last_equip_seq, 6);
    EXPECT_EQ(state.last_reload_seq, 7);
    EXPECT_EQ(state.tick, 1001u);
    // Death ends the action but does not put the weapon away.
    EXPECT_TRUE(state.flags[WEAPON_HELD_FLAG]);
}

TEST(CharacterActions, JumpAndLand)
{
    CharacterController const controller = test_controller();
    CharacterCollisionWorld world = flat_world();
    CharacterState state = standing_character();
    CharacterInput input;
    input.jump_seq = 1;
    CharacterStepReport report = step_ok(controller, world, state, input);
    EXPECT_TRUE(report.jumped);
    EXPECT_EQ(state.action, CharacterActionKind::Jump);
    EXPECT_FALSE(grounded(state));
    EXPECT_EQ(state.gait, 5);
    EXPECT_GT(state.velocity.z, 0);

    input.jump_seq = 2; // a press in the air is consumed and does nothing
    report = step_ok(controller, world, state, input);
    EXPECT_FALSE(report.jumped);
    EXPECT_EQ(state.last_jump_seq, 2);

    // Two steps are already done, the take-off and the press in the air.
    int ticks = 2;
    double top = 0;
    // The cap of 60 ends the loop if no landing comes. A normal flight needs about 18 ticks.
    while (!report.landed && ticks < 60) {
        report = step_ok(controller, world, state, input);
        // Leaving out the first two heights does no harm, as the peak comes after 5.5 / 18 = 0.31
        // s, at about the ninth tick.
        top = std::max(top, state.position.z);
        ++ticks;
    }
    EXPECT_TRUE(report.landed);
    EXPECT_EQ(state.action, CharacterActionKind::Land);
    EXPECT_TRUE(grounded(state));
    EXPECT_EQ(state.velocity.z, 0);
    // 5.5 m/s against 18 m/s^2: about 0.84 m high and 0.61 s (18 ticks) up and down.
    EXPECT_NEAR(top, 0.84, 0.06);
    EXPECT_NEAR(ticks, 18, 2);

    // A jump while reloading leaves the reload running.
    state.weapon_held = true;
    state.combat.counters[1] = 5;
    input.reload_seq = 1;
    // The reload replaces the Land action left from the fall, whereas the jump that follows does
    // not replace the reload.
    step_ok(controller, world, state, input);
    ASSERT_EQ(state.action, CharacterActionKind::Reload);
    input.jump_seq = 3;
    report = step_ok(controller, world, state, input);
    EXPECT_TRUE(report.jumped);
    EXPECT_EQ(state.action, CharacterActionKind::Reload);
}

} // namespace
} // namespace tervanix::character
