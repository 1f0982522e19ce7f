#pragma once
// Input bindings: the mouse button or keyboard key that triggers an action
// (push to talk, the contract log), their text form in the settings file,
// their labels, and the 116 bindable keys with their physical key codes.
//
//     InputBinding ptt = parse_binding_string("keyboard:key_t").value();
//     binding_display_label(ptt);    // "T"
//     binding_to_config_string(ptt); // "keyboard:key_t"

#include "engine/input.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tervanix::client {

// The bindable keyboard keys, in table order. Keys outside this set (Escape,
// the menu key, media keys) can never become a binding.
enum class BindingKey : uint8_t {
    // clang-format off
    KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
    KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
    Space, Tab, Backspace, Enter, CapsLock,
    ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, SuperLeft, SuperRight,
    Backquote, Backslash, BracketLeft, BracketRight, Comma, Equal, IntlBackslash, Minus,
    Period, Quote, Semicolon, Slash,
    Insert, Delete, Home, End, PageUp, PageDown,
    ArrowUp, ArrowDown, ArrowLeft, ArrowRight,
    NumLock, Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
    NumpadAdd, NumpadDecimal, NumpadDivide, NumpadEnter, NumpadEqual, NumpadMultiply, NumpadSubtract,
    PrintScreen, ScrollLock, Pause,
    // clang-format on
};

inline constexpr size_t BINDING_KEY_COUNT = 116;

struct MouseLeft {
    bool operator==(const MouseLeft&) const = default;
};
struct MouseRight {
    bool operator==(const MouseRight&) const = default;
};
struct MouseMiddle {
    bool operator==(const MouseMiddle&) const = default;
};
struct MouseBack {
    bool operator==(const MouseBack&) const = default;
};
struct MouseForward {
    bool operator==(const MouseForward&) const = default;
};
// Any further mouse button, by the window layer's button number.
struct MouseOther {
    uint16_t number = 0;
    bool operator==(const MouseOther&) const = default;
};
struct KeyboardKey {
    BindingKey key = BindingKey::KeyA;
    bool operator==(const KeyboardKey&) const = default;
};

using InputBinding = std::variant<MouseLeft, MouseRight, MouseMiddle, MouseBack, MouseForward, MouseOther, KeyboardKey>;

// "mouse:left", "mouse:other_7", "keyboard:key_t". Never holds blanks.
std::string binding_to_config_string(const InputBinding& binding);

// The binding written by binding_to_config_string, or one of two short forms
// of a letter key ("t", "T", "KeyT"); none for anything else. Exact and
// case-sensitive, nothing trimmed.
std::optional<InputBinding> parse_binding_string(std::string_view text);

// "Left Mouse", "Mouse 7", "Page Up".
std::string binding_display_label(const InputBinding& binding);

// "key_a" ... "pause".
std::string_view key_config_name(BindingKey key);
// "A", "Left Shift", "Numpad +".
std::string_view key_display_label(BindingKey key);
// The key whose settings name is exactly `name`.
std::optional<BindingKey> parse_key_config_name(std::string_view name);

// The bindable key on a physical key of the window layer, or none.
std::optional<BindingKey> key_from_window_key_code(engine::KeyId code);
engine::KeyId key_to_window_key_code(BindingKey key);

// The engine's mouse button for a mouse binding; none for a keyboard key.
std::optional<engine::ButtonId> binding_mouse_button(const InputBinding& binding);
// The mouse binding for a button the engine reports.
InputBinding binding_from_mouse_button(engine::ButtonId button);

} // namespace tervanix::client
