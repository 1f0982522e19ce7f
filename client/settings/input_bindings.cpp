/*
 * Translates a binding between its forms: settings text, on-screen label, the engine's key id or
 * mouse button, and the InputBinding variant. Keyboard keys all go through one constant table
 * whose row index equals the BindingKey value, so key to text, label or scan code is a plain
 * index. The way back is a scan over the names for text and a 256-entry inverse table, built at
 * compile time, for scan codes. Mouse buttons have no table; their texts are spelled out once in
 * the writer and once in the parser, and the two must agree. Nothing here changes after start-up,
 * so calls may come in any order.
 */
#include "client/settings/input_bindings.h"

#include <SDL2/SDL_scancode.h>

#include <array>

namespace tervanix::client {

namespace {

// Ties together the three outward forms of one key. The views point at string literals, so text
// handed out from a row stays valid for the whole run.
struct KeyRow {
    // Written to and matched exactly against the settings file, so renaming one makes bindings
    // already saved under the old name unreadable.
    std::string_view name;
    // Shown to the player only; no parser reads it back, so it can be reworded freely.
    std::string_view label;
    SDL_Scancode code; // the physical key: the window layer's scan code
};

// One row per BindingKey, in its order.
constexpr std::array<KeyRow, BINDING_KEY_COUNT> KEY_TABLE { {
    { "key_a", "A", SDL_SCANCODE_A },
    { "key_b", "B", SDL_SCANCODE_B },
    { "key_c", "C", SDL_SCANCODE_C },
    { "key_d", "D", SDL_SCANCODE_D },
    { "key_e", "E", SDL_SCANCODE_E },
    { "key_f", "F", SDL_SCANCODE_F },
    { "key_g", "G", SDL_SCANCODE_G },
    { "key_h", "H", SDL_SCANCODE_H },
    { "key_i", "I", SDL_SCANCODE_I },
    { "key_j", "J", SDL_SCANCODE_J },
    { "key_k", "K", SDL_SCANCODE_K },
    { "key_l", "L", SDL_SCANCODE_L },
    { "key_m", "M", SDL_SCANCODE_M },
    { "key_n", "N", SDL_SCANCODE_N },
    { "key_o", "O", SDL_SCANCODE_O },
    { "key_p", "P", SDL_SCANCODE_P },
    { "key_q", "Q", SDL_SCANCODE_Q },
    { "key_r", "R", SDL_SCANCODE_R },
    { "key_s", "S", SDL_SCANCODE_S },
    { "key_t", "T", SDL_SCANCODE_T },
    { "key_u", "U", SDL_SCANCODE_U },
    { "key_v", "V", SDL_SCANCODE_V },
    { "key_w", "W", SDL_SCANCODE_W },
    { "key_x", "X", SDL_SCANCODE_X },
    { "key_y", "Y", SDL_SCANCODE_Y },
    { "key_z", "Z", SDL_SCANCODE_Z },
    { "digit_0", "0", SDL_SCANCODE_0 },
    { "digit_1", "1", SDL_SCANCODE_1 },
    { "digit_2", "2", SDL_SCANCODE_2 },
    { "digit_3", "3", SDL_SCANCODE_3 },
    { "digit_4", "4", SDL_SCANCODE_4 },
    { "digit_5", "5", SDL_SCANCODE_5 },
    { "digit_6", "6", SDL_SCANCODE_6 },
    { "digit_7", "7", SDL_SCANCODE_7 },
    { "digit_8", "8", SDL_SCANCODE_8 },
    { "digit_9", "9", SDL_SCANCODE_9 },
    { "f1", "F1", SDL_SCANCODE_F1 },
    { "f2", "F2", SDL_SCANCODE_F2 },
    { "f3", "F3", SDL_SCANCODE_F3 },
    { "f4", "F4", SDL_SCANCODE_F4 },
    { "f5", "F5", SDL_SCANCODE_F5 },
    { "f6", "F6", SDL_SCANCODE_F6 },
    { "f7", "F7", SDL_SCANCODE_F7 },
    { "f8", "F8", SDL_SCANCODE_F8 },
    { "f9", "F9", SDL_SCANCODE_F9 },
    { "f10", "F10", SDL_SCANCODE_F10 },
    { "f11", "F11", SDL_SCANCODE_F11 },
    { "f12", "F12", SDL_SCANCODE_F12 },
    { "f13", "F13", SDL_SCANCODE_F13 },
    { "f14", "F14", SDL_SCANCODE_F14 },
    { "f15", "F15", SDL_SCANCODE_F15 },
    { "f16", "F16", SDL_SCANCODE_F16 },
    { "f17", "F17", SDL_SCANCODE_F17 },
    { "f18", "F18", SDL_SCANCODE_F18 },
    { "f19", "F19", SDL_SCANCODE_F19 },
    { "f20", "F20", SDL_SCANCODE_F20 },
    { "f21", "F21", SDL_SCANCODE_F21 },
    { "f22", "F22", SDL_SCANCODE_F22 },
    { "f23", "F23", SDL_SCANCODE_F23 },
    { "f24", "F24", SDL_SCANCODE_F24 },
    { "space", "Space", SDL_SCANCODE_SPACE },
    { "tab", "Tab", SDL_SCANCODE_TAB },
    { "backspace", "Backspace", SDL_SCANCODE_BACKSPACE },
    { "enter", "Enter", SDL_SCANCODE_RETURN },
    { "caps_lock", "Caps Lock", SDL_SCANCODE_CAPSLOCK },
    { "shift_left", "Left Shift", SDL_SCANCODE_LSHIFT },
    { "shift_right", "Right Shift", SDL_SCANCODE_RSHIFT },
    { "control_left", "Left Ctrl", SDL_SCANCODE_LCTRL },
    { "control_right", "Right Ctrl", SDL_SCANCODE_RCTRL },
    { "alt_left", "Left Alt", SDL_SCANCODE_LALT },
    { "alt_right", "Right Alt", SDL_SCANCODE_RALT },
    { "super_left", "Left Super", SDL_SCANCODE_LGUI },
    { "super_right", "Right Super", SDL_SCANCODE_RGUI },
    { "backquote", "`", SDL_SCANCODE_GRAVE },
    { "backslash", "Backslash", SDL_SCANCODE_BACKSLASH },
    { "bracket_left", "[", SDL_SCANCODE_LEFTBRACKET },
    { "bracket_right", "]", SDL_SCANCODE_RIGHTBRACKET },
    { "comma", ",", SDL_SCANCODE_COMMA },
    { "equal", "=", SDL_SCANCODE_EQUALS },
    { "intl_backslash", "Intl Backslash", SDL_SCANCODE_NONUSBACKSLASH },
    { "minus", "-", SDL_SCANCODE_MINUS },
    { "period", ".", SDL_SCANCODE_PERIOD },
    { "quote", "'", SDL_SCANCODE_APOSTROPHE },
    { "semicolon", ";", SDL_SCANCODE_SEMICOLON },
    { "slash", "/", SDL_SCANCODE_SLASH },
    { "insert", "Insert", SDL_SCANCODE_INSERT },
    { "delete", "Delete", SDL_SCANCODE_DELETE },
    { "home", "Home", SDL_SCANCODE_HOME },
    { "end", "End", SDL_SCANCODE_END },
    { "page_up", "Page Up", SDL_SCANCODE_PAGEUP },
    { "page_down", "Page Down", SDL_SCANCODE_PAGEDOWN },
    { "arrow_up", "Up Arrow", SDL_SCANCODE_UP },
    { "arrow_down", "Down Arrow", SDL_SCANCODE_DOWN },
    { "arrow_left", "Left Arrow", SDL_SCANCODE_LEFT },
    { "arrow_right", "Right Arrow", SDL_SCANCODE_RIGHT },
    { "num_lock", "Num Lock", SDL_SCANCODE_NUMLOCKCLEAR },
    { "numpad_0", "Numpad 0", SDL_SCANCODE_KP_0 },
    { "numpad_1", "Numpad 1", SDL_SCANCODE_KP_1 },
    { "numpad_2", "Numpad 2", SDL_SCANCODE_KP_2 },
    { "numpad_3", "Numpad 3", SDL_SCANCODE_KP_3 },
    { "numpad_4", "Numpad 4", SDL_SCANCODE_KP_4 },
    { "numpad_5", "Numpad 5", SDL_SCANCODE_KP_5 },
    { "numpad_6", "Numpad 6", SDL_SCANCODE_KP_6 },
    { "numpad_7", "Numpad 7", SDL_SCANCODE_KP_7 },
    { "numpad_8", "Numpad 8", SDL_SCANCODE_KP_8 },
    { "numpad_9", "Numpad 9", SDL_SCANCODE_KP_9 },
    { "numpad_add", "Numpad +", SDL_SCANCODE_KP_PLUS },
    { "numpad_decimal", "Numpad .", SDL_SCANCODE_KP_PERIOD },
    { "numpad_divide", "Numpad /", SDL_SCANCODE_KP_DIVIDE },
    { "numpad_enter", "Numpad Enter", SDL_SCANCODE_KP_ENTER },
    { "numpad_equal", "Numpad =", SDL_SCANCODE_KP_EQUALS },
    { "numpad_multiply", "Numpad *", SDL_SCANCODE_KP_MULTIPLY },
    { "numpad_subtract", "Numpad -", SDL_SCANCODE_KP_MINUS },
    { "print_screen", "Print Screen", SDL_SCANCODE_PRINTSCREEN },
    { "scroll_lock", "Scroll Lock", SDL_SCANCODE_SCROLLLOCK },
    { "pause", "Pause", SDL_SCANCODE_PAUSE },
} };

// Too many rows would not compile, but too few would leave empty rows at the end; a last row named
// "pause" rules that out.
static_assert(KEY_TABLE.back().name == "pause");
// These checks pin the first or last key of several groups to its row, for example Digit0 = 26
// after the 26 letters and Space = 60 after ten digits and 24 function keys. They catch a row
// added or dropped in an earlier group, but not two rows swapped inside one, so new keys need the
// same place in both lists.
static_assert(KEY_TABLE[static_cast<size_t>(BindingKey::Pause)].name == "pause");
static_assert(KEY_TABLE[static_cast<size_t>(BindingKey::Digit0)].name == "digit_0");
static_assert(KEY_TABLE[static_cast<size_t>(BindingKey::Space)].name == "space");
static_assert(KEY_TABLE[static_cast<size_t>(BindingKey::Backquote)].name == "backquote");
static_assert(KEY_TABLE[static_cast<size_t>(BindingKey::Insert)].name == "insert");
static_assert(KEY_TABLE[static_cast<size_t>(BindingKey::NumLock)].name == "num_lock");
static_assert(KEY_TABLE[static_cast<size_t>(BindingKey::NumpadAdd)].name == "numpad_add");

// Every key's scan code fits the engine's one-byte key id.
constexpr bool codes_fit_key_id()
{
    for (const KeyRow& row : KEY_TABLE) {
        // Zero is SDL's "no key" code, and the upper bound also keeps every code a valid index
        // into the 256-entry inverse table below.
        if (row.code <= SDL_SCANCODE_UNKNOWN || row.code > 0xFF)
            return false;
    }
    return true;
}
// Makes the narrowing cast in key_to_window_key_code lossless; a key with a larger scan code stops
// the build here.
static_assert(codes_fit_key_id());

// Scan code to key, built once from the table.
constexpr std::array<int16_t, 256> KEY_BY_CODE = [] {
    std::array<int16_t, 256> table {};
    // Unbound codes need a marker other than 0, because 0 is the row of KeyA; without the fill
    // every unlisted key would read as "A".
    table.fill(-1);
    // For example, T has scan code 23 and row 19, so entry 23 becomes 19. Rows need distinct
    // codes, since a later row would overwrite an earlier one's entry.
    for (size_t i = 0; i < KEY_TABLE.size(); ++i)
        table[static_cast<size_t>(KEY_TABLE[i].code)] = static_cast<int16_t>(i);
    return table;
}();

// The index is not checked: the key must be one of the enumerators, as the parsers and the inverse
// lookup here produce.
const KeyRow& row_of(BindingKey key)
{
    return KEY_TABLE[static_cast<size_t>(key)];
}

constexpr std::string_view KEYBOARD_PREFIX = "keyboard:";
constexpr std::string_view MOUSE_PREFIX = "mouse:";
constexpr std::string_view OTHER_PREFIX = "other_";

// An optional "+" and one or more decimal digits worth at most 65535; leading
// zeros are fine.
std::optional<uint16_t> parse_button_number(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // Tested after the sign is removed, so a lone "+" is refused as well as an empty text.
    if (text.empty())
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Checking after each digit keeps the running value at 65535 or less before the next
        // multiplication, so it can't wrap 32 bits however long the text is. "65536" reaches 6553,
        // then 65536, and is refused.
        if (value > UINT16_MAX)
            return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

// Takes the text after "mouse:". The words must match those that binding_to_config_string writes,
// or a saved binding would not load again.
std::optional<InputBinding> parse_mouse_binding(std::string_view rest)
{
    if (rest == "left")
        return MouseLeft {};
    if (rest == "right")
        return MouseRight {};
    if (rest == "middle")
        return MouseMiddle {};
    if (rest == "back")
        return MouseBack {};
    if (rest == "forward")
        return MouseForward {};
    // "other_7" gives button 7; "other_+07" gives the same button and is written back as
    // "other_7". A missing or oversized number falls through to none.
    if (rest.starts_with(OTHER_PREFIX)) {
        if (auto number = parse_button_number(rest.substr(OTHER_PREFIX.size())))
            return MouseOther { *number };
    }
    return std::nullopt;
}

// A single letter, either case, names the letter key.
std::optional<InputBinding> parse_letter(char c)
{
    if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    // Builds the settings name and lets the table decide: 'T' becomes "key_t" and is found, while
    // '5' becomes "key_5", which no row has, so a lone digit is no short form. The array has no
    // terminating zero, hence the explicit length.
    char const name[] = { 'k', 'e', 'y', '_', c };
    if (auto key = parse_key_config_name(std::string_view(name, sizeof name)))
        return KeyboardKey { *key };
    return std::nullopt;
}

std::string decimal(uint16_t number)
{
    return std::to_string(number);
}

} // namespace

std::string binding_to_config_string(const InputBinding& binding)
{
    // One overload per variant alternative; std::visit does not compile if one is missing, so a
    // new kind of binding must be handled here, in the label and in the engine button lookup.
    struct Writer {
        std::string operator()(MouseLeft) const { return "mouse:left"; }
        std::string operator()(MouseRight) const { return "mouse:right"; }
        std::string operator()(MouseMiddle) const { return "mouse:middle"; }
        std::string operator()(MouseBack) const { return "mouse:back"; }
        std::string operator()(MouseForward) const { return "mouse:forward"; }
        std::string operator()(MouseOther other) const { return "mouse:other_" + decimal(other.number); }
        std::string operator()(KeyboardKey key) const
        {
            return std::string(KEYBOARD_PREFIX) + std::string(key_config_name(key.key));
        }
    };
    return std::visit(Writer {}, binding);
}

std::optional<InputBinding> parse_binding_string(std::string_view text)
{
    // A recognized prefix settles the form: "keyboard:t" is none and is not retried as the short
    // form "t".
    if (text.starts_with(KEYBOARD_PREFIX)) {
        if (auto key = parse_key_config_name(text.substr(KEYBOARD_PREFIX.size())))
            return KeyboardKey { *key };
        return std::nullopt;
    }
    if (text.starts_with(MOUSE_PREFIX))
        return parse_mouse_binding(text.substr(MOUSE_PREFIX.size()));
    if (text.size() == 1)
        return parse_letter(text[0]);
    // The length test makes index 3 valid and keeps out longer names such as "KeyTab". The last
    // letter may be either case, so "Keyt" reads like "KeyT".
    if (text.size() == 4 && text.starts_with("Key"))
        return parse_letter(text[3]);
    return std::nullopt;
}

// Separate from the settings text and not meant to be parsed: button 7 shows as "Mouse 7" but is
// saved as "mouse:other_7".
std::string binding_display_label(const InputBinding& binding)
{
    struct Labeller {
        std::string operator()(MouseLeft) const { return "Left Mouse"; }
        std::string operator()(MouseRight) const { return "Right Mouse"; }
        std::string operator()(MouseMiddle) const { return "Middle Mouse"; }
        std::string operator()(MouseBack) const { return "Mouse Back"; }
        std::string operator()(MouseForward) const { return "Mouse Forward"; }
        std::string operator()(MouseOther other) const { return "Mouse " + decimal(other.number); }
        std::string operator()(KeyboardKey key) const { return std::string(key_display_label(key.key)); }
    };
    return std::visit(Labeller {}, binding);
}

std::string_view key_config_name(BindingKey key)
{
    return row_of(key).name;
}

std::string_view key_display_label(BindingKey key)
{
    return row_of(key).label;
}

std::optional<BindingKey> parse_key_config_name(std::string_view name)
{
    // A linear search over 116 rows. The row found converts straight to the key because the table
    // follows the enum's order.
    for (size_t i = 0; i < KEY_TABLE.size(); ++i) {
        // The length test first keeps most comparisons to one integer compare.
        if (KEY_TABLE[i].name.size() == name.size() && KEY_TABLE[i].name == name)
            return static_cast<BindingKey>(i);
    }
    return std::nullopt;
}

std::optional<BindingKey> key_from_window_key_code(engine::KeyId code)
{
    // The unsigned byte keeps the index between 0 and 255, so every code has an entry; Escape, for
    // one, holds -1 and gives none.
    int16_t const index = KEY_BY_CODE[static_cast<uint8_t>(code)];
    if (index < 0)
        return std::nullopt;
    return static_cast<BindingKey>(index);
}

// The inverse of key_from_window_key_code for every key in the table.
engine::KeyId key_to_window_key_code(BindingKey key)
{
    return static_cast<engine::KeyId>(row_of(key).code);
}

std::optional<engine::ButtonId> binding_mouse_button(const InputBinding& binding)
{
    using engine::ButtonKind;
    struct Button {
        std::optional<engine::ButtonId> operator()(MouseLeft) const { return engine::ButtonId { ButtonKind::Left }; }
        std::optional<engine::ButtonId> operator()(MouseRight) const { return engine::ButtonId { ButtonKind::Right }; }
        std::optional<engine::ButtonId> operator()(MouseMiddle) const { return engine::ButtonId { ButtonKind::Middle }; }
        std::optional<engine::ButtonId> operator()(MouseBack) const { return engine::ButtonId { ButtonKind::Back }; }
        std::optional<engine::ButtonId> operator()(MouseForward) const
        {
            return engine::ButtonId { ButtonKind::Forward };
        }
        std::optional<engine::ButtonId> operator()(MouseOther other) const
        {
            // Only this kind carries a button number; the named buttons are told apart by their
            // kind alone.
            return engine::ButtonId { ButtonKind::Other, other.number };
        }
        // None tells the caller that the binding is a key, to be compared through
        // key_to_window_key_code instead.
        std::optional<engine::ButtonId> operator()(KeyboardKey) const { return std::nullopt; }
    };
    return std::visit(Button {}, binding);
}

InputBinding binding_from_mouse_button(engine::ButtonId button)
{
    switch (button.kind) {
    case engine::ButtonKind::Left: return MouseLeft {};
    case engine::ButtonKind::Right: return MouseRight {};
    case engine::ButtonKind::Middle: return MouseMiddle {};
    case engine::ButtonKind::Back: return MouseBack {};
    case engine::ButtonKind::Forward: return MouseForward {};
    // Leaves the switch for the shared return below, which also covers a kind value outside the
    // list. With no default label, compilers that check enum switches can point out a newly added
    // kind.
    case engine::ButtonKind::Other: break;
    }
    // Keeps the engine's number, so binding_mouse_button gives back the same kind and number for
    // such a button.
    return MouseOther { button.number };
}

} // namespace tervanix::client
