#include "engine/ui_input.h"

#include <algorithm>
#include <set>

namespace tervanix::engine {

namespace {

// SDL's scan codes of the modifier keys and the space bar.
constexpr int k_left_ctrl = 224, k_left_shift = 225, k_left_alt = 226, k_left_gui = 227;
constexpr int k_right_ctrl = 228, k_right_shift = 229, k_right_alt = 230, k_right_gui = 231;
constexpr int k_space = 44;

// What a key does in a text field: types (letters, digits, punctuation, the
// space bar), only changes what the typing keys type (Shift), or acts (edits,
// moves the focus or the caret, or modifies a shortcut).
enum class KeyRole { types, shapes, acts };

KeyRole role_of(int scancode)
{
    if ((scancode >= 4 && scancode <= 39) || (scancode >= 45 && scancode <= 56) || scancode == k_space)
        return KeyRole::types;
    if (scancode == k_left_shift || scancode == k_right_shift)
        return KeyRole::shapes;
    return KeyRole::acts;
}

bool is_text(UiInputEvent const* event) { return event && std::holds_alternative<UiTextEvent>(*event); }

// What the frame being filled has taken so far.
//
// A typing key's press that types, and its release, may share a frame with
// every other letter typed: the text carries what was typed. Its release is
// then held over to the next frame, so the key is still seen down for one
// frame; Shift's release likewise, while nothing it changes the meaning of
// came in the frame.
struct FrameSoFar {
    std::set<int> keys_changed;
    std::set<int> keys_pressed;
    std::set<int> typed_keys;     // pressed this frame, and the press typed
    std::set<int> held_releases;  // taken, and left for the next frame to show
    std::set<int> late_releases;  // releases the last frame left to this one
    std::set<int> buttons_changed;
    bool acting_key_changed = false;
    bool text = false;
    bool wheel = false;

    bool shift_held_over() const
    {
        return held_releases.contains(k_left_shift) || held_releases.contains(k_right_shift);
    }

    // Whether the text that follows a typing press would wait.
    bool text_waits() const { return acting_key_changed || !buttons_changed.empty(); }

    // A press of a key whose release this frame shows late, or the last frame
    // left to this one: the key is seen down throughout.
    bool presses_again(int scancode) const
    {
        return held_releases.contains(scancode) || late_releases.contains(scancode);
    }

    bool key_defers(UiKeyEvent const& key, UiInputEvent const* next) const
    {
        if (!buttons_changed.empty())
            return true;
        KeyRole const role = role_of(key.scancode);
        if (role == KeyRole::types && key.down && is_text(next))
            return text_waits() || (keys_changed.contains(key.scancode) && !presses_again(key.scancode));
        if (role == KeyRole::types && !key.down && typed_keys.contains(key.scancode))
            return false;
        if (role == KeyRole::shapes) {
            if (acting_key_changed)
                return true;
            if (key.down)
                return keys_changed.contains(key.scancode) && !presses_again(key.scancode);
            return !keys_pressed.contains(key.scancode) && keys_changed.contains(key.scancode);
        }
        bool const acting_down = key.down && role == KeyRole::acts;
        return keys_changed.contains(key.scancode) || late_releases.contains(key.scancode)
            || (acting_down && text) || (role == KeyRole::acts && shift_held_over());
    }

    // Whether `event` must wait for the next frame; `next` is the event
    // queued after it, if any.
    bool defers(UiInputEvent const& event, UiInputEvent const* next) const
    {
        struct Visitor {
            FrameSoFar const& frame;
            UiInputEvent const* next;
            bool operator()(UiKeyEvent const& key) const { return frame.key_defers(key, next); }
            bool operator()(UiTextEvent const&) const { return frame.text_waits(); }
            bool operator()(UiPointerEvent const&) const { return !frame.buttons_changed.empty() || frame.wheel; }
            bool operator()(UiButtonEvent const& button) const
            {
                return frame.buttons_changed.contains(button.button) || frame.wheel || frame.shift_held_over();
            }
            bool operator()(UiWheelEvent const&) const { return !frame.buttons_changed.empty(); }
            bool operator()(UiFocusEvent const&) const { return false; }
        };
        return std::visit(Visitor { *this, next }, event);
    }

    // Takes `event`; false when it is held over rather than applied now.
    bool take(UiInputEvent const& event, UiInputEvent const* next)
    {
        if (auto const* key = std::get_if<UiKeyEvent>(&event))
            return take_key(*key, next);
        if (auto const* button = std::get_if<UiButtonEvent>(&event))
            buttons_changed.insert(button->button);
        else if (std::holds_alternative<UiTextEvent>(event))
            text = true;
        else if (std::holds_alternative<UiWheelEvent>(event))
            wheel = true;
        return true;
    }

    bool take_key(UiKeyEvent const& key, UiInputEvent const* next)
    {
        KeyRole const role = role_of(key.scancode);
        if (key.held_over) {
            late_releases.insert(key.scancode);
            return true;
        }
        bool const holds_release = !key.down
            && ((role == KeyRole::types && typed_keys.contains(key.scancode))
                || (role == KeyRole::shapes && keys_pressed.contains(key.scancode)));
        keys_changed.insert(key.scancode);
        acting_key_changed = acting_key_changed || role == KeyRole::acts;
        if (holds_release) {
            held_releases.insert(key.scancode);
            return false;
        }
        if (key.down) {
            keys_pressed.insert(key.scancode);
            held_releases.erase(key.scancode);
            if (role == KeyRole::types && is_text(next))
                typed_keys.insert(key.scancode);
        }
        return true;
    }
};

bool key_down(UiInputState const& state, int a, int b) { return state.keys_down[a] || state.keys_down[b]; }

} // namespace

std::vector<UiInputEvent> take_frame_events(std::deque<UiInputEvent>& pending)
{
    std::vector<UiInputEvent> frame_events;
    FrameSoFar frame;
    bool taken_any = false;
    while (!pending.empty()) {
        UiInputEvent const* next = pending.size() > 1 ? &pending[1] : nullptr;
        if (taken_any && frame.defers(pending.front(), next))
            break;
        taken_any = true;
        if (frame.take(pending.front(), next))
            frame_events.push_back(std::move(pending.front()));
        pending.pop_front();
    }
    for (int scancode : frame.held_releases)
        pending.push_front(UiKeyEvent { scancode, false, true });
    return frame_events;
}

bool UiInputState::shift() const { return key_down(*this, k_left_shift, k_right_shift); }
bool UiInputState::ctrl() const { return key_down(*this, k_left_ctrl, k_right_ctrl); }
bool UiInputState::alt() const { return key_down(*this, k_left_alt, k_right_alt); }
bool UiInputState::super() const { return key_down(*this, k_left_gui, k_right_gui); }

void begin_ui_input_frame(UiInputState& state)
{
    state.wheel_x = state.wheel_y = 0;
    state.text.clear();
    state.focus_lost = false;
}

void apply_ui_input(UiInputState& state, UiInputEvent const& event)
{
    if (auto const* key = std::get_if<UiKeyEvent>(&event)) {
        if (key->scancode > 0 && key->scancode < UiInputState::k_key_count)
            state.keys_down[key->scancode] = key->down;
    } else if (auto const* text = std::get_if<UiTextEvent>(&event)) {
        state.text += text->utf8;
    } else if (auto const* pointer = std::get_if<UiPointerEvent>(&event)) {
        state.pointer_x = pointer->x;
        state.pointer_y = pointer->y;
        state.pointer_inside = pointer->inside;
    } else if (auto const* button = std::get_if<UiButtonEvent>(&event)) {
        if (button->button >= 0 && button->button < 3)
            state.buttons_down[button->button] = button->down;
    } else if (auto const* wheel = std::get_if<UiWheelEvent>(&event)) {
        state.wheel_x += wheel->x;
        state.wheel_y += wheel->y;
    } else if (auto const* focus = std::get_if<UiFocusEvent>(&event)) {
        if (!focus->focused) {
            std::fill(std::begin(state.keys_down), std::end(state.keys_down), false);
            std::fill(std::begin(state.buttons_down), std::end(state.buttons_down), false);
            state.focus_lost = true;
        }
    }
}

} // namespace tervanix::engine
