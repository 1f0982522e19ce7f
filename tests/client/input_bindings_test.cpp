/*
 * Checks how an input binding converts to and from the text kept in the config, the label shown on
 * screen, and the engine's key and button codes. One test sends each key out and back through the
 * conversions. The others pin exact names, labels and codes in tables, so a change that still
 * agrees with itself in both directions but alters stored text fails too. Input that names no
 * binding must come back as an empty optional. The tests share no state and can run in any order.
 */
#include "client/settings/input_bindings.h"

#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include <set>
#include <vector>

namespace tervanix::client {
namespace {

std::vector<BindingKey> all_keys()
{
    std::vector<BindingKey> keys;
    // Keys are made by casting a counter, so the enumerators must run from 0 to BINDING_KEY_COUNT
    // - 1 without gaps; a gap would put a value here that names no key.
    for (size_t i = 0; i < BINDING_KEY_COUNT; ++i)
        keys.push_back(static_cast<BindingKey>(i));
    return keys;
}

TEST(InputBindings, EveryKeyRoundTripsThroughItsTextAndItsPhysicalKey)
{
    // These sets hold views, not copies, and each insert compares with earlier entries, so the
    // name and label text must outlive the loop.
    std::set<std::string_view> names;
    std::set<std::string_view> labels;
    std::set<uint8_t> codes;
    for (BindingKey key : all_keys()) {
        InputBinding const binding = KeyboardKey { key };
        std::string const text = binding_to_config_string(binding);
        EXPECT_EQ(text, "keyboard:" + std::string(key_config_name(key)));
        EXPECT_EQ(parse_binding_string(text), binding) << text;
        EXPECT_EQ(parse_key_config_name(key_config_name(key)), key);
        EXPECT_EQ(key_from_window_key_code(key_to_window_key_code(key)), key) << text;
        EXPECT_EQ(binding_display_label(binding), key_display_label(key));
        names.insert(key_config_name(key));
        labels.insert(key_display_label(key));
        // The code is narrowed to 8 bits, so two keys whose codes differ only above the low byte
        // would collide here and leave the set short.
        codes.insert(static_cast<uint8_t>(key_to_window_key_code(key)));
    }
    // A set drops duplicates, so a full count proves that no two keys share a name, a label or a
    // code.
    EXPECT_EQ(names.size(), BINDING_KEY_COUNT);
    EXPECT_EQ(labels.size(), BINDING_KEY_COUNT);
    EXPECT_EQ(codes.size(), BINDING_KEY_COUNT);
    EXPECT_EQ(parse_binding_string("keyboard:pause"), InputBinding(KeyboardKey { BindingKey::Pause }));
}

TEST(InputBindings, KeysRunInStepAcrossTheirRanges)
{
    struct Case {
        BindingKey key;
        std::string_view name, label;
        SDL_Scancode code;
    };
    // Both ends of the digits and of F13 to F24 are sampled, because a wrong offset shows there.
    // SDL numbers the 0 key after 9, so Digit0 cannot be reached by counting down from the code
    // for 1. Other rows cover keys whose names differ between the sides: Quote is stored as
    // "quote", shown as ' and matched to SDL_SCANCODE_APOSTROPHE.
    Case const cases[] = {
        { BindingKey::KeyA, "key_a", "A", SDL_SCANCODE_A },
        { BindingKey::KeyL, "key_l", "L", SDL_SCANCODE_L },
        { BindingKey::KeyT, "key_t", "T", SDL_SCANCODE_T },
        { BindingKey::Digit0, "digit_0", "0", SDL_SCANCODE_0 },
        { BindingKey::Digit9, "digit_9", "9", SDL_SCANCODE_9 },
        { BindingKey::F13, "f13", "F13", SDL_SCANCODE_F13 },
        { BindingKey::F24, "f24", "F24", SDL_SCANCODE_F24 },
        { BindingKey::SuperLeft, "super_left", "Left Super", SDL_SCANCODE_LGUI },
        { BindingKey::Quote, "quote", "'", SDL_SCANCODE_APOSTROPHE },
        { BindingKey::Backquote, "backquote", "`", SDL_SCANCODE_GRAVE },
        { BindingKey::IntlBackslash, "intl_backslash", "Intl Backslash", SDL_SCANCODE_NONUSBACKSLASH },
        { BindingKey::ArrowUp, "arrow_up", "Up Arrow", SDL_SCANCODE_UP },
        { BindingKey::Numpad0, "numpad_0", "Numpad 0", SDL_SCANCODE_KP_0 },
        { BindingKey::NumpadEqual, "numpad_equal", "Numpad =", SDL_SCANCODE_KP_EQUALS },
        { BindingKey::Pause, "pause", "Pause", SDL_SCANCODE_PAUSE },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(key_config_name(c.key), c.name);
        EXPECT_EQ(key_display_label(c.key), c.label);
        EXPECT_EQ(key_to_window_key_code(c.key), static_cast<engine::KeyId>(c.code)) << c.name;
    }
}

TEST(InputBindings, KeysOutsideTheTableHaveNoBinding)
{
    for (SDL_Scancode code : { SDL_SCANCODE_ESCAPE, SDL_SCANCODE_APPLICATION, SDL_SCANCODE_INTERNATIONAL1,
             SDL_SCANCODE_INTERNATIONAL3, SDL_SCANCODE_KP_COMMA, SDL_SCANCODE_NONUSHASH, SDL_SCANCODE_MUTE })
        EXPECT_EQ(key_from_window_key_code(static_cast<engine::KeyId>(code)), std::nullopt) << code;
    int bound = 0;
    // Each code that maps to a key adds 1, so the total also catches a stray mapping that the list
    // above does not name. Binding one more code below 256 means raising the expected 116.
    for (int code = 0; code < 256; ++code)
        bound += key_from_window_key_code(static_cast<engine::KeyId>(code)).has_value();
    EXPECT_EQ(bound, 116);
}

TEST(InputBindings, ParsesTextsAsTheTableSays)
{
    struct Case {
        std::string_view text;
        std::optional<InputBinding> expected;
    };
    using K = BindingKey;
    // Prefixed texts must match exactly, including case and spaces. Numbers after "other_" may
    // carry a plus sign or leading zeros, so "+7" and "007" both give 7, though 7 is written back
    // as "other_7". 65535 is the largest accepted; 65536 is rejected, not wrapped to 0. Without a
    // prefix only a single letter, or "Key" and a letter, is taken, with the letter in either
    // case. The lone byte "\xc3" is negative where char is signed, which a careless letter test
    // would mishandle.
    Case const cases[] = {
        { "keyboard:key_t", KeyboardKey { K::KeyT } },
        { "keyboard:", std::nullopt },
        { "keyboard:KEY_T", std::nullopt },
        { "Keyboard:key_t", std::nullopt },
        { "keyboard:key_t ", std::nullopt },
        { " keyboard:key_t", std::nullopt },
        { "keyboard:escape", std::nullopt },
        { "mouse:left", MouseLeft {} },
        { "mouse:right", MouseRight {} },
        { "mouse:middle", MouseMiddle {} },
        { "mouse:back", MouseBack {} },
        { "mouse:forward", MouseForward {} },
        { "mouse:other_0", MouseOther { 0 } },
        { "mouse:other_+7", MouseOther { 7 } },
        { "mouse:other_007", MouseOther { 7 } },
        { "mouse:other_65535", MouseOther { 65535 } },
        { "mouse:other_65536", std::nullopt },
        { "mouse:other_99999999999999999999", std::nullopt },
        { "mouse:other_-7", std::nullopt },
        { "mouse:other_+", std::nullopt },
        { "mouse:other_", std::nullopt },
        { "mouse:other_1a", std::nullopt },
        { "mouse:other_ 1", std::nullopt },
        { "mouse:", std::nullopt },
        { "mouse:Left", std::nullopt },
        { "mouse:lef", std::nullopt },
        { "t", KeyboardKey { K::KeyT } },
        { "T", KeyboardKey { K::KeyT } },
        { "KeyT", KeyboardKey { K::KeyT } },
        { "Keyt", KeyboardKey { K::KeyT } },
        { "key_t", std::nullopt },
        { "keyT", std::nullopt },
        { "5", std::nullopt },
        { "Key5", std::nullopt },
        { "KeyTT", std::nullopt },
        { "tt", std::nullopt },
        { "", std::nullopt },
        { "\xc3", std::nullopt },
    };
    // The text is printed in quotes so that an empty case or one with a stray space can be told
    // apart in a failure message.
    for (const Case& c : cases)
        EXPECT_EQ(parse_binding_string(c.text), c.expected) << '"' << c.text << '"';
}

TEST(InputBindings, MouseTextsAndLabels)
{
    struct Case {
        InputBinding binding;
        std::string_view text, label;
    };
    Case const cases[] = {
        { MouseLeft {}, "mouse:left", "Left Mouse" },
        { MouseRight {}, "mouse:right", "Right Mouse" },
        { MouseMiddle {}, "mouse:middle", "Middle Mouse" },
        { MouseBack {}, "mouse:back", "Mouse Back" },
        { MouseForward {}, "mouse:forward", "Mouse Forward" },
        { MouseOther { 7 }, "mouse:other_7", "Mouse 7" },
        { MouseOther { 12 }, "mouse:other_12", "Mouse 12" },
        { MouseOther { 0 }, "mouse:other_0", "Mouse 0" },
        { MouseOther { 65535 }, "mouse:other_65535", "Mouse 65535" },
        { KeyboardKey { BindingKey::Quote }, "keyboard:quote", "'" },
        { KeyboardKey { BindingKey::PageUp }, "keyboard:page_up", "Page Up" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(binding_to_config_string(c.binding), c.text);
        EXPECT_EQ(binding_display_label(c.binding), c.label);
        EXPECT_EQ(parse_binding_string(c.text), c.binding);
    }
}

TEST(InputBindings, MouseBindingsMatchTheEngineButtons)
{
    // The list type is spelled out because the elements are of different types, and a bare braced
    // list could not be deduced.
    for (InputBinding binding : std::initializer_list<InputBinding> {
             MouseLeft {}, MouseRight {}, MouseMiddle {}, MouseBack {}, MouseForward {}, MouseOther { 9 } }) {
        auto button = binding_mouse_button(binding);
        // Stops the test before the dereference below if a mouse binding has no button.
        ASSERT_TRUE(button.has_value());
        EXPECT_EQ(binding_from_mouse_button(*button), binding);
    }
    EXPECT_EQ(binding_mouse_button(KeyboardKey { BindingKey::KeyT }), std::nullopt);
}

} // namespace
} // namespace tervanix::client
