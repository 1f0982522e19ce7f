// Control bindings: keys, mouse and pad into control slots.

#include "engine/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tervanix::engine {
namespace {

// Checks how evaluate_controls turns a binding list and one input snapshot into control state.
// Buttons come out as held and pressed masks with one bit per slot; axes[0] carries movement and
// axes[1] carries look. The evaluating tests fill an idle snapshot, then pass it with a time step
// and a flag that, when true, shuts out the mouse.
constexpr KeyId k_w { 26 }, k_a { 4 }, k_s { 22 }, k_d { 7 }, k_space { 44 };

// The pad must be connected for the stick and button values set by the tests to count. Focus is
// left at its default, which lets pad input through.
InputState idle_input()
{
    InputState input;
    input.gamepad.connected = true;
    return input;
}

TEST(Controls, DefaultAndGroundLists)
{
    EXPECT_EQ(default_control_bindings().size(), 26u);
    auto ground = ground_control_bindings();
    EXPECT_EQ(ground.size(), 21u);
    // Slot 1 has no mouse binding on foot; slots 3, 4 and 10 are unbound.
    for (auto const& binding : ground) {
        // A binding is a variant, so the generic lambda reads the slot from whichever alternative
        // it holds.
        uint8_t slot = std::visit([](auto const& b) { return b.slot; }, binding);
        EXPECT_NE(slot, 3);
        EXPECT_NE(slot, 4);
        EXPECT_NE(slot, 10);
        EXPECT_FALSE(std::holds_alternative<MouseMotionBinding>(binding));
    }
}

TEST(Controls, MovementKeys)
{
    auto bindings = default_control_bindings();
    struct Case {
        std::vector<KeyId> held;
        glm::dvec2 axis;
    };
    // Two keys at right angles sum to length 1.41 and are scaled back to 1, so each part is
    // sqrt(0.5). Opposite keys sum to zero, which has to stay zero and not be divided by its
    // length.
    double const r = std::sqrt(0.5);
    Case const cases[] = {
        { { k_w }, { 0, 1 } },
        { { k_w, k_d }, { r, r } },
        { { k_w, k_s }, { 0, 0 } },
        { { k_a, k_s }, { -r, -r } },
        { {}, { 0, 0 } },
    };
    for (auto const& c : cases) {
        auto input = idle_input();
        input.held_keys.insert(c.held.begin(), c.held.end());
        auto state = evaluate_controls(bindings, input, 0.016, false);
        EXPECT_NEAR(state.axes[0].x, c.axis.x, 1e-12);
        EXPECT_NEAR(state.axes[0].y, c.axis.y, 1e-12);
    }
}

TEST(Controls, SticksDeadZoneAndCurve)
{
    auto bindings = default_control_bindings();
    // The first argument picks the stick by its x axis, 0 for left or 2 for right; y is the next
    // index.
    auto stick = [&](int axis_x, double x, double y, double dt) {
        auto input = idle_input();
        input.gamepad.axes[axis_x] = x;
        input.gamepad.axes[axis_x + 1] = y;
        return evaluate_controls(bindings, input, dt, false);
    };
    EXPECT_EQ(stick(0, 0.1, 0.1, 0.016).axes[0], glm::dvec2(0.0));
    auto full = stick(0, 1.0, 0.0, 0.016).axes[0];
    EXPECT_NEAR(full.x, 1.0, 1e-12);
    // One NaN axis discards the whole stick, including the valid 0.5 on y.
    EXPECT_EQ(stick(0, std::nan(""), 0.5, 0.016).axes[0], glm::dvec2(0.0));

    // Right stick half way past the dead zone: 0.5^1.7 of (2.8, 2.2), times dt clamped to 0.1.
    double r = 0.12 + 0.5 * (1 - 0.12);
    // r is 0.56, and (0.56 - 0.12) / 0.88 = 0.5, so the look is 2.8 * 0.308 * 0.1, about 0.086. An
    // infinite time step gives no look at all instead of being clamped to 0.1.
    auto look = stick(2, r, 0.0, 0.2).axes[1];
    EXPECT_NEAR(look.x, 2.8 * std::pow(0.5, 1.7) * 0.1, 1e-9);
    EXPECT_EQ(stick(2, r, 0.0, std::numeric_limits<double>::infinity()).axes[1], glm::dvec2(0.0));

    // WASD plus a full stick is normalised.
    auto input = idle_input();
    input.held_keys.insert(k_w);
    input.gamepad.axes[0] = 1.0;
    auto both = evaluate_controls(bindings, input, 0.016, false).axes[0];
    // W gives (0, 1) and the stick (1, 0); their sum, of length 1.41, is cut to 1.
    EXPECT_NEAR(glm::length(both), 1.0, 1e-12);
}

TEST(Controls, Gating)
{
    auto bindings = default_control_bindings();
    auto input = idle_input();
    input.held_keys.insert(k_space);
    input.pressed_keys.insert(k_space);
    input.held_buttons.insert({ ButtonKind::Right, 0 });
    input.gamepad.held = 1u << 3; // North: slot 6
    input.gamepad.pressed = 1u << 3;
    input.captured = true;
    input.mouse_delta[0] = 100;

    auto all = evaluate_controls(bindings, input, 0.016, false);
    // Space sets slot 3, the right mouse button slot 7 and the pad slot 6. The mouse button is
    // only held in the snapshot, so slot 7 is absent from pressed.
    EXPECT_EQ(all.held, (1u << 3) | (1u << 7) | (1u << 6));
    EXPECT_EQ(all.pressed, (1u << 3) | (1u << 6));
    EXPECT_NEAR(all.axes[1].x, 0.2, 1e-12);

    auto keyboard_taken = input;
    keyboard_taken.ui_wants_keyboard = true;
    EXPECT_EQ(evaluate_controls(bindings, keyboard_taken, 0.016, false).held, 1u << 7); // pads off, mouse on

    auto unfocused = input;
    unfocused.focused = false;
    // Without focus only the pad drops out; keys and mouse buttons in the snapshot still count.
    EXPECT_EQ(evaluate_controls(bindings, unfocused, 0.016, false).held, (1u << 3) | (1u << 7));

    auto suppressed = evaluate_controls(bindings, input, 0.016, true);
    // Suppression removes the mouse button and mouse look but leaves the key and the pad.
    EXPECT_EQ(suppressed.held, (1u << 3) | (1u << 6));
    EXPECT_EQ(suppressed.axes[1], glm::dvec2(0.0));

    auto released = input;
    released.captured = false;
    EXPECT_EQ(evaluate_controls(bindings, released, 0.016, false).axes[1], glm::dvec2(0.0));
}

TEST(Controls, OutOfRangeBindingsAreSkipped)
{
    std::vector<ControlBinding> bindings = {
        KeyButtonBinding { k_space, 13 },
        KeyAxisBinding { k_w, 200, { 0, 1 } },
        PadButtonBinding { 16, 0 },
        PadButtonBinding { 255, 1 },
        StickAxisBinding { 2, 6, 1, false, 0, 1, { 1, 1 }, false },
        StickAxisBinding { 2, 0, 99, false, 0, 1, { 1, 1 }, false },
    };
    auto input = idle_input();
    input.held_keys = { k_space, k_w };
    // Every pad bit is set, and the keys and a stick axis are active, so a binding that slipped
    // past the range checks would show in the result. The checks must also come before any shift,
    // since shifting a 32-bit value by 255 is undefined.
    input.gamepad.held = 0xffffffff;
    input.gamepad.axes[0] = 1.0;
    auto state = evaluate_controls(bindings, input, 0.016, false);
    EXPECT_EQ(state.held, 0);
    for (auto const& axis : state.axes)
        EXPECT_EQ(axis, glm::dvec2(0.0));
}

} // namespace
} // namespace tervanix::engine
