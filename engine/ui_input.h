#pragma once
// The window's pointer, button, wheel, key and text events on their way to
// the UI toolkit. The toolkit reads a state per frame, so a key tapped and
// released between two frames would never be seen down; the queue hands the
// events over in order and spreads them over as many frames as it takes for
// every press and release to be seen in a frame of its own.

#include <cstdint>
#include <deque>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::engine {

// A key by the window layer's scan code.
struct UiKeyEvent {
    int scancode = 0;
    bool down = false;
    // A release the frame of its press took and left to the next frame, so
    // the key is seen down for a frame.
    bool held_over = false;
};
struct UiTextEvent {
    std::string utf8;
};
// The pointer in window coordinates; `inside` false when it left the window.
struct UiPointerEvent {
    float x = 0, y = 0;
    bool inside = true;
};
// 0 left, 1 right, 2 middle.
struct UiButtonEvent {
    int button = 0;
    bool down = false;
};
struct UiWheelEvent {
    float x = 0, y = 0; // lines
};
// Focus lost lets go of every key and button.
struct UiFocusEvent {
    bool focused = false;
};

using UiInputEvent = std::variant<UiKeyEvent, UiTextEvent, UiPointerEvent, UiButtonEvent, UiWheelEvent, UiFocusEvent>;

// Takes from the front of `pending` the events one UI frame applies. A frame
// ends before an event the toolkit could not tell apart from one already
// taken: a second change of one key or button; a press of a key that edits,
// moves the focus or modifies after text, and text after any change of such a
// key (typed text lands in the field that has the focus by then); a key, text,
// pointer move or wheel after a button changed (a click lands where it was
// made). A letter, digit, punctuation or space key whose press typed text, and
// Shift, are the exception: their releases are taken in the frame of their
// press, so every letter typed joins it, and go back to the front of `pending`
// as held over, for the next frame to show; a key or button that Shift would
// change the meaning of waits for that frame. At least one event is taken
// when any is pending.
std::vector<UiInputEvent> take_frame_events(std::deque<UiInputEvent>& pending);

// What the toolkit sees after the events so far: keys and buttons down, the
// pointer, and the wheel and text of the current frame.
struct UiInputState {
    static constexpr int k_key_count = 512;
    bool keys_down[k_key_count] {};
    bool buttons_down[3] {};
    float pointer_x = 0, pointer_y = 0;
    bool pointer_inside = false;
    float wheel_x = 0, wheel_y = 0;
    std::string text;
    bool focus_lost = false; // in this frame

    bool shift() const;
    bool ctrl() const;
    bool alt() const;
    bool super() const;
};

// Starts a frame: wheel, text and the focus flag last one frame.
void begin_ui_input_frame(UiInputState& state);
void apply_ui_input(UiInputState& state, UiInputEvent const& event);

} // namespace tervanix::engine
