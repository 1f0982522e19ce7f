/*
 * Keeps one InputState up to date from window events and raw mouse motion, and answers the game's
 * questions from it. An event changes the held sets until a release, but the pressed sets, wheel
 * and mouse delta for one frame, so clear_frame_edges has to run after the game has read a frame
 * and before the next events are folded in. Cursor capture is separate: update_cursor_capture
 * compares what is wanted with what was last applied and touches the window only when the two
 * differ.
 */
#include "engine/input.h"

namespace tervanix::engine {

// The UI's claim masks the answer and not the record: a key pressed while the UI wants the
// keyboard stays in the held set and reads as held once the UI lets go.
bool key_held(InputState const& input, KeyId key) { return !input.ui_wants_keyboard && input.held_keys.contains(key); }
bool key_pressed(InputState const& input, KeyId key) { return !input.ui_wants_keyboard && input.pressed_keys.contains(key); }
// Skips the UI mask, so it still answers while the UI wants the keyboard.
bool key_held_focused(InputState const& input, KeyId key) { return input.focused && input.held_keys.contains(key); }
std::unordered_set<KeyId> const& keys_pressed(InputState const& input) { return input.pressed_keys; }

bool mouse_button_held(InputState const& input, ButtonId button)
{
    return !input.ui_wants_pointer && input.held_buttons.contains(button);
}

bool mouse_button_pressed(InputState const& input, ButtonId button)
{
    return !input.ui_wants_pointer && input.pressed_buttons.contains(button);
}

bool mouse_button_held_focused(InputState const& input, ButtonId button)
{
    return input.focused && input.held_buttons.contains(button);
}

std::unordered_set<ButtonId, ButtonIdHash> const& mouse_buttons_pressed(InputState const& input)
{
    return input.pressed_buttons;
}

namespace {

// A press counts as new only when the key or button was not already down, so
// auto-repeat never presses again.
template<typename Set, typename Id>
void fold_press(Set& held, Set& pressed, Id id, bool down)
{
    if (!down) {
        held.erase(id); // it stays pressed if it went down in this frame
        return;
    }
    if (held.insert(id).second)
        pressed.insert(id);
}

} // namespace

void handle_input_event(InputState& input, InputEvent const& event)
{
    if (auto const* focus = std::get_if<FocusChanged>(&event)) {
        input.focused = focus->focused;
        // Gaining and losing focus both empty the sets: a release that happens in another window
        // may not be reported here, and the key would then stay held.
        input.held_keys.clear();
        input.pressed_keys.clear();
        input.held_buttons.clear();
        input.pressed_buttons.clear();
        input.mouse_delta[0] = input.mouse_delta[1] = 0.0;
    } else if (auto const* key = std::get_if<KeyboardInput>(&event)) {
        if (key->synthetic || !key->key)
            return;
        fold_press(input.held_keys, input.pressed_keys, *key->key, key->pressed);
    } else if (auto const* moved = std::get_if<CursorMoved>(&event)) {
        input.cursor[0] = moved->x;
        input.cursor[1] = moved->y;
    } else if (auto const* lines = std::get_if<WheelLines>(&event)) {
        input.wheel += static_cast<double>(lines->y);
    } else if (auto const* pixels = std::get_if<WheelPixels>(&event)) {
        // Forty pixels count as one line, so a scroll of 100 pixels adds 2.5 to the same sum that
        // wheel lines feed.
        input.wheel += pixels->y / 40.0;
    } else if (auto const* button = std::get_if<MouseInput>(&event)) {
        fold_press(input.held_buttons, input.pressed_buttons, button->button, button->pressed);
    }
}

void add_raw_mouse_motion(InputState& input, double dx, double dy)
{
    if (!input.captured || !input.focused)
        return;
    input.mouse_delta[0] += dx;
    input.mouse_delta[1] += dy;
}

void clear_frame_edges(InputState& input)
{
    input.pressed_keys.clear();
    input.pressed_buttons.clear();
    input.gamepad.pressed = 0;
    input.wheel = 0.0;
    input.mouse_delta[0] = input.mouse_delta[1] = 0.0;
}

namespace {

Result<void> release_capture(InputState& input, CursorWindow& window)
{
    // A failed release returns here with capture_applied unchanged, so the next update tries
    // again.
    TRY(window.set_cursor_grab(CursorGrab::None));
    window.set_cursor_visible(true);
    input.captured = false;
    input.capture_applied = CaptureDecision::Release;
    input.mouse_delta[0] = input.mouse_delta[1] = 0.0;
    return {};
}

} // namespace

Result<void> update_cursor_capture(InputState& input, CursorWindow& window)
{
    bool wanted = input.capture_wish && input.focused;
    if (!wanted) {
        // capture_applied starts empty, so the first call releases even when no capture was ever
        // wanted, which puts the window in a known state.
        if (input.capture_applied == CaptureDecision::Release)
            return {};
        return release_capture(input, window);
    }

    auto decision = input.ui_wants_pointer ? CaptureDecision::Release : CaptureDecision::Grab;
    if (input.capture_applied == decision)
        return {};
    if (decision == CaptureDecision::Release)
        return release_capture(input, window);

    auto grabbed = window.set_cursor_grab(CursorGrab::Locked);
    if (!grabbed)
        grabbed = window.set_cursor_grab(CursorGrab::Confined); // the first error is dropped
    input.capture_applied = CaptureDecision::Grab; // not retried until the decision changes
    if (!grabbed) {
        window.set_cursor_visible(true);
        input.captured = false;
        return grabbed;
    }
    window.set_cursor_visible(false);
    input.captured = true;
    return {};
}

} // namespace tervanix::engine
