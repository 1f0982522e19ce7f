#include "engine/ui_input.h"

#include <algorithm>
#include <set>

namespace tervanix::engine {

namespace {

// SDL's scan codes of the modifier keys.
constexpr int k_left_ctrl = 224, k_left_shift = 225, k_left_alt = 226, k_left_gui = 227;
constexpr int k_right_ctrl = 228, k_right_shift = 229, k_right_alt = 230, k_right_gui = 231;

// Letters, digits and punctuation: keys whose press types text and does
// nothing else in a field, so their text may share their frame.
bool types_only(int scancode) { return (scancode >= 4 && scancode <= 39) || (scancode >= 45 && scancode <= 56); }

// What the frame being filled has taken so far.
struct FrameSoFar {
    std::set<int> keys_changed;
    std::set<int> buttons_changed;
    bool acting_key_changed = false; // a key that edits, moves the focus or modifies went down or up
    bool text = false;
    bool wheel = false;

    // Whether `event` must wait for the next frame.
    bool defers(UiInputEvent const& event) const
    {
        struct Visitor {
            FrameSoFar const& frame;
            bool operator()(UiKeyEvent const& key) const
            {
                bool const acting_down = key.down && !types_only(key.scancode);
                return frame.keys_changed.contains(key.scancode) || (acting_down && frame.text)
                    || !frame.buttons_changed.empty();
            }
            bool operator()(UiTextEvent const&) const
            {
                return frame.acting_key_changed || !frame.buttons_changed.empty();
            }
            bool operator()(UiPointerEvent const&) const { return !frame.buttons_changed.empty() || frame.wheel; }
            bool operator()(UiButtonEvent const& button) const
            {
                return frame.buttons_changed.contains(button.button) || frame.wheel;
            }
            bool operator()(UiWheelEvent const&) const { return !frame.buttons_changed.empty(); }
            bool operator()(UiFocusEvent const&) const { return false; }
        };
        return std::visit(Visitor { *this }, event);
    }

    void take(UiInputEvent const& event)
    {
        if (auto const* key = std::get_if<UiKeyEvent>(&event)) {
            keys_changed.insert(key->scancode);
            acting_key_changed = acting_key_changed || !types_only(key->scancode);
        } else if (auto const* button = std::get_if<UiButtonEvent>(&event)) {
            buttons_changed.insert(button->button);
        } else if (std::holds_alternative<UiTextEvent>(event)) {
            text = true;
        } else if (std::holds_alternative<UiWheelEvent>(event)) {
            wheel = true;
        }
    }
};

bool key_down(UiInputState const& state, int a, int b) { return state.keys_down[a] || state.keys_down[b]; }

} // namespace

std::vector<UiInputEvent> take_frame_events(std::deque<UiInputEvent>& pending)
{
    std::vector<UiInputEvent> frame_events;
    FrameSoFar frame;
    while (!pending.empty()) {
        if (!frame_events.empty() && frame.defers(pending.front()))
            break;
        frame.take(pending.front());
        frame_events.push_back(std::move(pending.front()));
        pending.pop_front();
    }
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
