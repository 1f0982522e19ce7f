#pragma once
// Number literals of the RON notation (internal to platform/ron).
//
// The scanners work on a stretch of text and report where they stopped, so
// the reader can both read a typed number and try a literal one way and then
// another while skipping a value of unknown kind.

#include "platform/ron/ron_reader.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tervanix::ron {

enum class IntKind : uint8_t { i8, i16, i32, i64, u8, u16, u32, u64, any };

// Where an escape stands, which decides what \x and \u may give.
enum class TextMode : uint8_t {
    text,         // \x escapes in a row form one UTF-8 character
    character,    // a character literal: \x gives ASCII only
    bytes,        // a byte text: \x gives any byte
    byte_literal, // b'...': \x gives any byte, \u is refused
};

struct EscapeScan {
    bool ok = true;
    ErrorKind error = ErrorKind::invalid_escape;
    const char* message = nullptr; // the invalid-escape message
};

// Reads one escape; p stands after the backslash and moves past what was
// read. Appends what the escape stands for to `out` when it is not null.
EscapeScan scan_escape(const char*& p, const char* end, std::string* out, TextMode mode);

// "an 32-bit unsigned integer": the article is always "an", as the
// established reader writes it.
std::string integer_expected_text(IntKind kind);
std::string float_expected_text(unsigned bits);
// The game data files name the expected type by its width: "u8", "i64".
std::string integer_width_name(IntKind kind);

struct IntegerLiteral {
    bool ok = false;
    ErrorKind error = ErrorKind::expected_integer;
    const char* stop = nullptr; // end of the literal, or where the failure was found
    IntKind kind = IntKind::any;  // the literal's own type (from its suffix or the target)
    bool negative = false;
    uint64_t magnitude = 0;
    char32_t digit = 0;
    uint8_t base = 10;
    const char* escape_message = nullptr;

    // The reading error of a literal that failed.
    ReadError failure() const;
};

// Reads an integer literal: sign, byte literal, base prefix, digits, suffix.
// Without a suffix the digits are read at `target`; IntKind::any reads them as
// a 64-bit integer of the literal's sign.
IntegerLiteral scan_integer(const char* p, const char* end, IntKind target);

struct FloatLiteral {
    bool ok = false;
    ErrorKind error = ErrorKind::expected_float;
    const char* stop = nullptr;
    unsigned suffix_bits = 0; // 32 or 64 when a suffix stands
    int special = 0;          // 0: a decimal number; 1: inf, -1: -inf, 2: NaN, -2: -NaN
    std::string_view digits;  // the decimal number without separators or "+"
};

// Reads a float literal: a special word or a decimal number, each with an
// optional f32/f64 suffix. `scratch` holds the digits when separators had to
// be dropped.
FloatLiteral scan_float(const char* p, const char* end, std::string& scratch);

// Whether a literal at p is read as a float rather than an integer when its
// kind is unknown: its float characters reach further than its integer ones.
bool looks_like_float(const char* p, const char* end);

// Converts a decimal number (checked against the strict grammar first).
// Rounds directly to the target width; a magnitude beyond the range gives an
// infinity, one below it a zero of the written sign.
bool convert_decimal(std::string_view digits, float& out);
bool convert_decimal(std::string_view digits, double& out);

struct SpaceScan {
    bool ok = true;
    ErrorKind error = ErrorKind::end_of_text;
    const char* stop = nullptr;        // after the white space, or where the fault was found
    const char* fault_start = nullptr; // the "/" that opened the faulty comment
    char32_t character = 0;            // the character after a stray "/"
};

// Skips white space and comments ("//" to the end of the line, nested "/* */").
SpaceScan scan_space(const char* p, const char* end);

// The end of the plain or raw identifier at p, or p when none stands there
// (the openings of texts and byte texts are none).
const char* plain_identifier_end(const char* p, const char* end);

// Character classes.
// Length of the multi-byte white-space character at p (U+0085, U+200E,
// U+200F, U+2028, U+2029), or 0.
size_t multibyte_whitespace_length(const char* p, const char* end);
// Whether the character at p (if any) continues an identifier.
bool ident_continue_at(const char* p, const char* end);
// The end of the run of identifier characters at p; with `raw` also . + -
const char* identifier_run(const char* p, const char* end, bool raw);
// Whether a text or byte text opens at p: b" b' br# br" r" r#" r##
bool opens_text(const char* p, const char* end);

} // namespace tervanix::ron
