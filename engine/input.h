#pragma once
// The engine's picture of keyboard, mouse and gamepad for the current frame,
// and the cursor capture that follows the game's wish, the window focus and
// the UI's interest in the pointer.

#include "common/error.h"
#include "engine/gamepad.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <variant>

namespace tervanix::engine {

// A physical key: the window layer's scan code (SDL_Scancode), which names the
// key's position independent of the keyboard layout.
enum class KeyId : uint8_t { };

// The keys the game reads by their place on the keyboard, by scan code.
namespace scan {
inline constexpr KeyId a { 4 }, d { 7 }, e { 8 }, f { 9 }, i { 12 }, q { 20 }, r { 21 }, s { 22 }, v { 25 }, w { 26 },
    x { 27 };
inline constexpr KeyId enter { 40 }, escape { 41 }, space { 44 }, slash { 56 }, f4 { 61 }, keypad_enter { 88 };
inline constexpr KeyId left_control { 224 }, left_shift { 225 }, right_shift { 229 };
} // namespace scan

enum class ButtonKind : uint16_t { Left, Right, Middle, Back, Forward, Other };

struct ButtonId {
    ButtonKind kind = ButtonKind::Left;
    uint16_t number = 0; // for Other buttons
    bool operator==(ButtonId const&) const = default;
};

struct ButtonIdHash {
    size_t operator()(ButtonId id) const
    {
        return std::hash<uint32_t> {}((uint32_t(id.kind) << 16) | id.number);
    }
};

enum class CaptureDecision : uint8_t { Grab, Release };

struct InputState {
    GamepadState gamepad;
    std::unordered_set<KeyId> held_keys;
    std::unordered_set<KeyId> pressed_keys;
    std::unordered_set<ButtonId, ButtonIdHash> held_buttons;
    std::unordered_set<ButtonId, ButtonIdHash> pressed_buttons;
    double cursor[2] { 0.0, 0.0 }; // physical pixels
    double wheel = 0.0;             // lines during this frame
    double mouse_delta[2] { 0.0, 0.0 };
    bool ui_wants_pointer = false;
    bool ui_wants_keyboard = false;
    bool focused = true;
    bool captured = false;
    std::optional<CaptureDecision> capture_applied;
    bool capture_wish = false; // set by the game
};

// Queries for the game.
bool key_held(InputState const& input, KeyId key);
bool key_pressed(InputState const& input, KeyId key);
bool key_held_focused(InputState const& input, KeyId key);
std::unordered_set<KeyId> const& keys_pressed(InputState const& input);
bool mouse_button_held(InputState const& input, ButtonId button);
bool mouse_button_pressed(InputState const& input, ButtonId button);
bool mouse_button_held_focused(InputState const& input, ButtonId button);
std::unordered_set<ButtonId, ButtonIdHash> const& mouse_buttons_pressed(InputState const& input);

// ---------------------------------------------------------------------------
// Window events that the input state folds in

struct FocusChanged {
    bool focused = false;
};
struct KeyboardInput {
    std::optional<KeyId> key; // none: no physical key code
    bool pressed = false;
    bool synthetic = false;
};
struct CursorMoved {
    double x = 0, y = 0;
};
struct WheelLines {
    float x = 0, y = 0;
};
struct WheelPixels {
    double x = 0, y = 0;
};
struct MouseInput {
    ButtonId button;
    bool pressed = false;
};
struct OtherInputEvent { };

using InputEvent = std::variant<FocusChanged, KeyboardInput, CursorMoved, WheelLines, WheelPixels, MouseInput, OtherInputEvent>;

void handle_input_event(InputState& input, InputEvent const& event);
// Raw mouse motion reaches the frame only while the cursor is captured and
// the window has focus.
void add_raw_mouse_motion(InputState& input, double dx, double dy);
// Clears what lasts one frame: pressed keys and buttons, the pad's pressed
// mask, wheel travel and raw mouse motion.
void clear_frame_edges(InputState& input);

// ---------------------------------------------------------------------------
// Cursor capture

enum class CursorGrab : uint8_t { None, Confined, Locked };

// What cursor capture needs of the window.
class CursorWindow {
public:
    virtual ~CursorWindow() = default;
    virtual Result<void> set_cursor_grab(CursorGrab grab) = 0;
    virtual void set_cursor_visible(bool visible) = 0;
};

// Applies the capture wish to the window: locked, else confined, when wanted
// and the UI leaves the pointer alone; released otherwise.
Result<void> update_cursor_capture(InputState& input, CursorWindow& window);

} // namespace tervanix::engine
