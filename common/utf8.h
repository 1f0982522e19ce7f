#pragma once
// UTF-8 validation, decoding and encoding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tervanix {

// Where a byte string stops being valid UTF-8.
struct Utf8Fault {
    size_t offset = 0;        // index of the first byte of the bad sequence
    size_t sequence_length = 0; // bytes of that sequence found bad; 0 when the text ends inside it
};

// The first fault of `text`, or offset == text.size() when all of it is valid.
Utf8Fault find_utf8_fault(std::string_view text);

inline bool is_valid_utf8(std::string_view text)
{
    return find_utf8_fault(text).offset == text.size();
}

// Decodes the character at `p` of valid UTF-8 text and moves `p` past it.
inline char32_t decode_utf8(const char*& p)
{
    auto const b0 = static_cast<uint8_t>(*p++);
    if (b0 < 0x80)
        return b0;
    if (b0 < 0xE0) {
        auto const b1 = static_cast<uint8_t>(*p++);
        return (char32_t(b0 & 0x1F) << 6) | (b1 & 0x3F);
    }
    if (b0 < 0xF0) {
        auto const b1 = static_cast<uint8_t>(*p++);
        auto const b2 = static_cast<uint8_t>(*p++);
        return (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
    }
    auto const b1 = static_cast<uint8_t>(*p++);
    auto const b2 = static_cast<uint8_t>(*p++);
    auto const b3 = static_cast<uint8_t>(*p++);
    return (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) | (char32_t(b2 & 0x3F) << 6) | (b3 & 0x3F);
}

// The number of bytes of the UTF-8 sequence that starts with `lead`.
inline size_t utf8_sequence_length(uint8_t lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// The C0 and C1 control characters and DEL: U+0000 to U+001F, U+007F to U+009F.
inline bool is_control_character(char32_t c)
{
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Whether UTF-8 text holds a control character (is_control_character). Looks at
// bytes only, so text that is not valid UTF-8 is read safely too.
bool contains_control_character(std::string_view text);

// The text without its leading and trailing Unicode white space. Bytes that
// are not valid UTF-8 (a character cut short included) are not white space,
// so text from outside is read safely too.
std::string_view trim_unicode_whitespace(std::string_view text);

// Bidirectional formatting characters, which would let a text reorder what
// is shown after it: the marks (U+061C, U+200E, U+200F), embeddings and
// overrides (U+202A to U+202E) and isolates (U+2066 to U+2069).
inline bool is_bidi_formatting_character(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Server text as the interface may show it: valid UTF-8 text without its
// control and bidirectional formatting characters, cut to at most
// `max_bytes` on a character boundary. Returns `text` itself when nothing is
// removed (the common case, without a copy); otherwise the cleaned text is
// built in `scratch` and a view of it returned.
std::string_view display_safe_text(std::string_view text, std::string& scratch, size_t max_bytes = 1024);

// Counts the characters (not bytes) of valid UTF-8 text.
size_t count_utf8_characters(std::string_view text);

// Valid UTF-8 text in double quotes, as messages quote outside text: double
// quotes, backslashes and control characters escaped ("a\"b\n", "\u{1b}").
std::string quote_for_message(std::string_view text);

// Valid UTF-8 text as a log line or a message may carry it without quotes:
// backslashes and control characters escaped as quote_for_message does, so
// that a line break in a name cannot start a line of its own ("a\\nb").
std::string escape_control_characters(std::string_view text);

} // namespace tervanix
