// The token layer: white space and comments, identifiers, numbers, texts.

#include "platform/ron/ron_tokens.h"

#include "common/unicode_tables.h"
#include "common/utf8.h"
#include "platform/ron/ron_error.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tervanix::ron {

namespace {

// Each class is one bit, so a byte may belong to several at once: "e" is an identifier character,
// a hexadecimal digit and a float character. The scanners test one bit and take runs of matching
// bytes, so widening a class changes where every run over it ends.
enum : uint8_t {
    class_space = 1,       // ASCII white space
    class_ident_start = 2, // letters and "_"
    class_ident = 4,       // letters, digits and "_"
    class_int = 8,         // hexadecimal digits and "_"
    class_float = 16,      // digits, + - . e E _
};

constexpr auto make_classes()
{
    std::array<uint8_t, 256> table {};
    // The four blanks that Reader::skip_whitespace handles itself, plus \v and \f, which reach
    // this table only through scan_space.
    for (char c : std::string_view(" \t\n\r\v\f"))
        table[static_cast<uint8_t>(c)] |= class_space;
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] |= class_ident_start | class_ident;
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] |= class_ident_start | class_ident;
    // The underscore is a name character and also a digit separator, so it must be in both number
    // classes. Otherwise a run over "1_000" would stop after the "1". The digit readers check
    // where it stands and drop it.
    table['_'] |= class_ident_start | class_ident | class_int | class_float;
    for (int c = '0'; c <= '9'; ++c)
        table[c] |= class_ident | class_int | class_float;
    for (int c = 'a'; c <= 'f'; ++c)
        table[c] |= class_int;
    for (int c = 'A'; c <= 'F'; ++c)
        table[c] |= class_int;
    // A sign or an exponent letter may stand anywhere in a float run, so a run such as "1+2" is
    // collected whole. is_decimal_number then refuses it.
    for (char c : std::string_view("+-.eE"))
        table[static_cast<uint8_t>(c)] |= class_float;
    return table;
}

constexpr auto classes = make_classes();

// The cast matters because char may be signed: a byte from 0x80 up would otherwise become a
// negative index. Such bytes have no class, so a run ends at the first non-ASCII character.
bool has_class(char c, uint8_t cls) { return (classes[static_cast<uint8_t>(c)] & cls) != 0; }

// Needs p <= end. The length is compared first, so memcmp never reads past the end of the text,
// and a caller may ask for a long prefix close to the end.
bool starts_with(const char* p, const char* end, std::string_view text)
{
    return static_cast<size_t>(end - p) >= text.size() && std::memcmp(p, text.data(), text.size()) == 0;
}

// Gives 0 to 15, or -1 for anything else. Decimal, octal and binary digits go through here too,
// and read_digits compares the result with its base.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char* run_of(const char* p, const char* end, uint8_t cls)
{
    while (p < end && has_class(*p, cls))
        ++p;
    return p;
}

// The float-character run at p, cut before a ".." inside it.
const char* float_run(const char* p, const char* end)
{
    const char* q = p;
    while (q < end && has_class(*q, class_float)) {
        // A range such as "1..5" must not be taken as one number: the run stops after "1" and
        // leaves ".." to the caller. A single dot, as in "1.5", stays in the run.
        if (*q == '.' && q + 1 < end && q[1] == '.')
            break;
        ++q;
    }
    return q;
}

struct IntTypeInfo {
    unsigned bits;
    bool is_signed;
};

IntTypeInfo info_of(IntKind kind)
{
    switch (kind) {
    case IntKind::i8: return { 8, true };
    case IntKind::i16: return { 16, true };
    case IntKind::i32: return { 32, true };
    case IntKind::i64: return { 64, true };
    case IntKind::u8: return { 8, false };
    case IntKind::u16: return { 16, false };
    case IntKind::u32: return { 32, false };
    case IntKind::u64:
    // Without a target type the widest unsigned range is assumed. scan_integer picks i64 itself
    // when such a literal is negative.
    case IntKind::any: return { 64, false };
    }
    return { 64, false };
}

// The largest magnitude a value of `kind` may have with the given sign.
uint64_t magnitude_limit(IntKind kind, bool negative)
{
    auto const [bits, is_signed] = info_of(kind);
    // Two's complement reaches one further below zero: for i8 the limit is 1 << 7 = 128 with a
    // minus and 127 without. An unsigned type gets 0 for a negative sign, so "-0" is accepted and
    // "-1" is out of bounds.
    if (negative)
        return is_signed ? (uint64_t(1) << (bits - 1)) : 0;
    if (is_signed)
        return (uint64_t(1) << (bits - 1)) - 1;
    // 64 bits are handled apart because shifting a 64-bit value by 64 is undefined. For u8 the
    // shift gives 256 - 1 = 255.
    return bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t(1) << bits) - 1;
}

struct Suffix {
    std::string_view text;
    IntKind kind;
};

// No entry is a prefix of another, and scan_integer also refuses a match followed by an identifier
// character, so the order of the entries does not matter.
constexpr Suffix integer_suffixes[] = {
    { "i8", IntKind::i8 }, { "i16", IntKind::i16 }, { "i32", IntKind::i32 }, { "i64", IntKind::i64 },
    { "u8", IntKind::u8 }, { "u16", IntKind::u16 }, { "u32", IntKind::u32 }, { "u64", IntKind::u64 },
};

// Reads the digit run [p, run_end) in `base` as a value of `kind`, checking
// each step for overflow before it is taken.
void read_digits(IntegerLiteral& out, const char* p, const char* run_end, uint8_t base, IntKind kind, bool negative)
{
    out.base = base;
    if (p == run_end) {
        out.error = ErrorKind::expected_integer;
        out.stop = p;
        return;
    }
    // Only a leading underscore is refused. Later ones are skipped wherever they stand, so "1__0_"
    // reads as 10.
    if (*p == '_') {
        out.error = ErrorKind::leading_underscore;
        out.stop = p;
        return;
    }
    uint64_t const limit = magnitude_limit(kind, negative);
    uint64_t value = 0;
    for (const char* q = p; q < run_end; ++q) {
        if (*q == '_')
            continue;
        uint64_t scaled;
        // Two checks are needed: the product may wrap 64 bits, or it may fit there and still pass
        // the limit of a narrower type. For u8 and "300", value 30 scales to 300, which is over
        // 255.
        if (__builtin_mul_overflow(value, base, &scaled) || scaled > limit) {
            out.error = ErrorKind::integer_out_of_bounds;
            out.stop = run_end;
            return;
        }
        int const digit = hex_value(*q);
        // The run was collected as hexadecimal digits whatever the base, so digits too large for
        // the base show up here: the "2" in "0b12", or the "a" in "1a". stop is set on that digit,
        // so the literal ends just before it.
        if (digit >= base) {
            out.error = ErrorKind::invalid_digit;
            out.digit = static_cast<char32_t>(*q);
            out.stop = q;
            return;
        }
        // Comparing against the room left avoids an addition that could wrap. For u8 and "256",
        // scaled is 250 and the room is 5, so the digit 6 fails, while "255" just fits.
        if (static_cast<uint64_t>(digit) > limit - scaled) {
            out.error = ErrorKind::integer_out_of_bounds;
            out.stop = run_end;
            return;
        }
        value = scaled + static_cast<uint64_t>(digit);
    }
    out.ok = true;
    out.magnitude = value;
    out.negative = negative;
    out.stop = run_end;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, then digits with an optional fraction, or a fraction alone,
// then an optional exponent with at least one digit.
bool is_decimal_number(std::string_view text)
{
    size_t i = 0;
    size_t const n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t const integer_start = i;
    while (i < n && is_digit(text[i]))
        ++i;
    size_t digits = i - integer_start;
    if (i < n && text[i] == '.') {
        ++i;
        size_t const fraction_start = i;
        while (i < n && is_digit(text[i]))
            ++i;
        digits += i - fraction_start;
    }
    // Integer and fraction digits are counted together, so either side of the dot may be empty but
    // not both.
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t const exponent_start = i;
        while (i < n && is_digit(text[i]))
            ++i;
        if (i == exponent_start)
            return false;
    }
    return i == n;
}

// Whether a number the converter found out of range is too large (rather
// than too small): the decimal exponent of its leading digit is not negative.
bool exceeds_one(std::string_view text)
{
    size_t i = 0;
    size_t const n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    int64_t leading_exponent = 0;
    bool seen_nonzero = false;
    int64_t integer_digits_after_lead = 0;
    while (i < n && is_digit(text[i])) {
        if (seen_nonzero)
            ++integer_digits_after_lead;
        else if (text[i] != '0')
            seen_nonzero = true;
        ++i;
    }
    // With a nonzero integer digit the fraction cannot change the leading power, so its digits are
    // only stepped over to reach the exponent.
    if (seen_nonzero) {
        leading_exponent = integer_digits_after_lead;
        if (i < n && text[i] == '.')
            ++i;
        while (i < n && is_digit(text[i]))
            ++i;
    } else if (i < n && text[i] == '.') {
        ++i;
        int64_t position = 0;
        while (i < n && is_digit(text[i])) {
            ++position;
            if (!seen_nonzero && text[i] != '0') {
                seen_nonzero = true;
                // The first digit after the dot counts as 10^-1, so in "0.05" the 5 at position 2
                // gives -2.
                leading_exponent = -position;
            }
            ++i;
        }
    }
    int64_t exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        while (i < n && is_digit(text[i])) {
            // Digits past this bound are dropped, which keeps the exponent below ten thousand
            // million and far from overflowing int64_t however many digits the document writes.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (negative)
            exponent = -exponent;
    }
    return leading_exponent + exponent >= 0;
}

template<typename F>
bool convert_decimal_to(std::string_view text, F& out)
{
    // The sign is taken before the text is changed. It is needed below, where the result is built
    // from a magnitude instead of coming from the converter.
    bool const negative = !text.empty() && text.front() == '-';
    // std::from_chars takes a "-" but no "+".
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    F value {};
    auto const [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range && ptr == text.data() + text.size()) {
        // The converter leaves the value unwritten; give the limit it passed.
        F const magnitude = exceeds_one(text) ? std::numeric_limits<F>::infinity() : F(0);
        // "-1e999" becomes negative infinity and "-1e-999" becomes negative zero. A number beyond
        // the range of F is therefore a valid value here and not an error.
        out = negative ? -magnitude : magnitude;
        return true;
    }
    if (ec != std::errc() || ptr != text.data() + text.size())
        return false;
    out = value;
    return true;
}

// Advances p over two hexadecimal digits. result is written only on failure, so a caller that
// passes a fresh EscapeScan can return it unchanged as its success result.
bool read_hex_pair(const char*& p, const char* end, uint8_t& byte, EscapeScan& result)
{
    int value = 0;
    for (int k = 0; k < 2; ++k) {
        if (p == end) {
            result = { false, ErrorKind::end_of_text, nullptr };
            return false;
        }
        int const digit = hex_value(*p);
        // Steps over the whole character, even one that is no hexadecimal digit. The error span
        // then ends after the offending character and not inside a multi-byte sequence.
        p += utf8_sequence_length(static_cast<uint8_t>(*p));
        if (digit < 0) {
            result = { false, ErrorKind::invalid_escape, "Non-hex digit found" };
            return false;
        }
        value = value * 16 + digit;
    }
    byte = static_cast<uint8_t>(value);
    return true;
}

EscapeScan escape_error(const char* message) { return { false, ErrorKind::invalid_escape, message }; }

} // namespace

// p must stand just after the backslash. On success it ends after the escape; on failure it stands
// after the last character looked at, which callers use as the end of the error span. Decoded
// bytes are appended to out, and a null out checks the escape without storing anything.
EscapeScan scan_escape(const char*& p, const char* end, std::string* out, TextMode mode)
{
    if (p == end)
        return { false, ErrorKind::end_of_text, nullptr };
    char const c = *p;
    p += utf8_sequence_length(static_cast<uint8_t>(c));
    char simple = 0;
    switch (c) {
    case '\'': simple = '\''; break;
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    // The value equals the initial one, but the case is needed: without it "\0" would fall to the
    // default and be refused as unknown.
    case '0': simple = '\0'; break;
    case 'x': {
        EscapeScan result;
        uint8_t bytes[4];
        if (!read_hex_pair(p, end, bytes[0], result))
            return result;
        // Byte texts and byte literals take any value from \x00 to \xFF as one raw byte. In the
        // other modes only ASCII may stand alone, since a lone byte from 0x80 up is not valid
        // UTF-8.
        if (mode == TextMode::bytes || mode == TextMode::byte_literal || bytes[0] < 0x80) {
            if (out)
                out->push_back(static_cast<char>(bytes[0]));
            return result;
        }
        if (mode == TextMode::character)
            return escape_error("Not a valid byte-escaped Unicode character");
        // Further \x escapes must complete one UTF-8 encoded character.
        for (size_t i = 1; i < 4; ++i) {
            // The text \xE2\x82\xAC shows the loop: E2 alone is incomplete, E2 82 still is, and E2
            // 82 AC is valid, so three bytes are appended together. Anything but another \x escape
            // before the sequence is complete is an error.
            if (!starts_with(p, end, "\\x"))
                return escape_error("Not a valid byte-escaped Unicode character");
            p += 2;
            if (!read_hex_pair(p, end, bytes[i], result))
                return result;
            std::string_view const sequence(reinterpret_cast<const char*>(bytes), i + 1);
            if (is_valid_utf8(sequence)) {
                if (out)
                    out->append(sequence);
                return result;
            }
        }
        return escape_error("Not a valid byte-escaped Unicode character");
    }
    case 'u': {
        if (p == end || *p != '{') {
            if (p < end)
                p += utf8_sequence_length(static_cast<uint8_t>(*p));
            return escape_error("Missing { in Unicode escape");
        }
        ++p;
        uint32_t value = 0;
        int digits = 0;
        // Six digits at most, so value stays within 0xFFFFFF and cannot overflow. A closing brace
        // ends the loop early, and a seventh digit is caught below as a missing brace.
        while (digits < 6) {
            if (p == end)
                return { false, ErrorKind::end_of_text, nullptr };
            if (*p == '}')
                break;
            int const digit = hex_value(*p);
            p += utf8_sequence_length(static_cast<uint8_t>(*p));
            ++digits;
            if (digit < 0)
                return escape_error("Non-hex digit found");
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        if (digits == 0)
            return escape_error("Expected 1-6 digits, got 0 digits in Unicode escape");
        if (p == end || *p != '}') {
            if (p < end)
                p += utf8_sequence_length(static_cast<uint8_t>(*p));
            return escape_error("No } at the end of Unicode escape");
        }
        ++p;
        // Six digits can exceed the last Unicode scalar value, 0x10FFFF, and surrogates have no
        // UTF-8 encoding. Both must be refused before append_utf8, or the output would not be
        // valid text.
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return escape_error("Not a valid Unicode-escaped character");
        // A byte literal has to yield exactly one byte, and scan_integer reads only the first byte
        // of the result. A Unicode escape could append several, so it is refused even for an ASCII
        // value.
        if (mode == TextMode::byte_literal)
            return escape_error("Unexpected Unicode escape in byte literal");
        if (out)
            append_utf8(*out, value);
        return {};
    }
    default:
        return escape_error("Unknown escape character");
    }
    if (out)
        out->push_back(simple);
    return {};
}

bool convert_decimal(std::string_view digits, float& out) { return convert_decimal_to(digits, out); }
bool convert_decimal(std::string_view digits, double& out) { return convert_decimal_to(digits, out); }

// Returns the byte length of a non-ASCII blank at p, or 0 when there is none. The two-byte form is
// U+0085; the three-byte forms are U+200E, U+200F, U+2028 and U+2029. p must be before end because
// the first byte is read unchecked.
size_t multibyte_whitespace_length(const char* p, const char* end)
{
    auto const b0 = static_cast<uint8_t>(p[0]);
    if (b0 == 0xC2)
        return end - p >= 2 && static_cast<uint8_t>(p[1]) == 0x85 ? 2 : 0;
    if (b0 == 0xE2 && end - p >= 3 && static_cast<uint8_t>(p[1]) == 0x80) {
        auto const b2 = static_cast<uint8_t>(p[2]);
        if (b2 == 0x8E || b2 == 0x8F || b2 == 0xA8 || b2 == 0xA9)
            return 3;
    }
    return 0;
}

// Tells whether a word or suffix ending at p would really run on, as "true" does in "trueish". The
// end of the text counts as a boundary. decode_utf8 gets no end pointer, so the text must already
// be known to be valid UTF-8.
bool ident_continue_at(const char* p, const char* end)
{
    if (p >= end)
        return false;
    if (static_cast<uint8_t>(*p) < 0x80)
        return has_class(*p, class_ident);
    return is_xid_continue(decode_utf8(p));
}

// Does not check the first character: a caller that wants a proper identifier start tests it
// beforehand. With raw set, ".", "+" and "-" also belong to the name.
const char* identifier_run(const char* p, const char* end, bool raw)
{
    while (p < end) {
        if (static_cast<uint8_t>(*p) < 0x80) {
            if (!has_class(*p, class_ident) && !(raw && (*p == '.' || *p == '+' || *p == '-')))
                break;
            ++p;
            continue;
        }
        // Decoding advances its pointer, so it works on a copy. p moves only once the character is
        // known to belong to the name.
        const char* next = p;
        if (!is_xid_continue(decode_utf8(next)))
            break;
        p = next;
    }
    return p;
}

// Separates texts from names that begin with the same letters. r#"a"# and b"a" open a text,
// whereas r#name is a raw identifier and "bar" a plain one. The identifier readers call this
// before they look at the r# prefix.
bool opens_text(const char* p, const char* end)
{
    if (end - p < 2)
        return false;
    if (p[0] == 'b')
        return p[1] == '"' || p[1] == '\'' || starts_with(p, end, "br#") || starts_with(p, end, "br\"");
    if (p[0] == 'r')
        return p[1] == '"' || starts_with(p, end, "r#\"") || starts_with(p, end, "r##");
    return false;
}

// Copies all details whatever the error kind. The digit and base have a meaning only for
// invalid_digit, and the message only for a bad escape in a byte literal.
ReadError IntegerLiteral::failure() const
{
    ReadError out;
    out.kind = error;
    out.character = digit;
    out.number = base;
    if (escape_message)
        out.detail = escape_message;
    return out;
}

std::string integer_expected_text(IntKind kind)
{
    auto const [bits, is_signed] = info_of(kind);
    return "an " + std::to_string(bits) + "-bit " + (is_signed ? "signed integer" : "unsigned integer");
}

std::string float_expected_text(unsigned bits)
{
    return "a " + std::to_string(bits) + "-bit floating point number";
}

std::string integer_width_name(IntKind kind)
{
    auto const [bits, is_signed] = info_of(kind);
    return (is_signed ? "i" : "u") + std::to_string(bits);
}

bool looks_like_float(const char* p, const char* end)
{
    if (p == end)
        return false;
    const char* start = p + ((*p == '+' || *p == '-') ? 1 : 0);
    // The float run is longer only if a character that no integer holds follows the digits. "1.5"
    // compares 3 with 1 and is a float; "12" compares 2 with 2 and is not. A range "1..5" compares
    // 1 with 1, because float_run stops at the dots.
    return float_run(start, end) - start > run_of(start, end, class_int) - start;
}

// Steps over blanks and comments and consumes nothing else, so stop is the first character of the
// next token or the end of the text. fault_start has a meaning only on failure, where it marks the
// slash that opened the faulty comment.
SpaceScan scan_space(const char* p, const char* end)
{
    SpaceScan out;
    while (p < end) {
        char const c = *p;
        if (has_class(c, class_space)) {
            ++p;
            continue;
        }
        if (static_cast<uint8_t>(c) >= 0x80) {
            size_t const length = multibyte_whitespace_length(p, end);
            if (length == 0)
                break;
            p += length;
            continue;
        }
        if (c != '/')
            break;
        out.fault_start = p;
        if (p + 1 == end) {
            out.ok = false;
            out.error = ErrorKind::end_of_text;
            out.stop = end;
            return out;
        }
        if (p[1] == '/') {
            auto const* newline = static_cast<const char*>(std::memchr(p + 2, '\n', static_cast<size_t>(end - p - 2)));
            // p is left on the line feed, which the next round skips as an ordinary blank. A
            // comment on the last line may end with the text.
            p = newline ? newline : end;
            continue;
        }
        if (p[1] == '*') {
            // Block comments nest: each "/*" inside needs its own "*/".
            p += 2;
            size_t depth = 1;
            while (depth > 0) {
                while (p < end && *p != '/' && *p != '*')
                    ++p;
                if (p == end) {
                    out.ok = false;
                    out.error = ErrorKind::unclosed_block_comment;
                    out.stop = end;
                    return out;
                }
                if (p + 1 < end && p[0] == '/' && p[1] == '*') {
                    ++depth;
                    p += 2;
                } else if (p + 1 < end && p[0] == '*' && p[1] == '/') {
                    --depth;
                    p += 2;
                } else {
                    ++p;
                }
            }
            continue;
        }
        const char* other = p + 1;
        out.ok = false;
        out.error = ErrorKind::unexpected_char;
        // A single slash is no token, so the character after it is reported. decode_utf8 moves
        // other past that character, which makes the span cover both.
        out.character = decode_utf8(other);
        out.stop = other;
        return out;
    }
    out.stop = p;
    return out;
}

// Returns p itself when no identifier starts there, so callers compare the result with p instead
// of handling an error. For r#name the end includes the prefix in the token, whereas
// read_identifier strips it from the name.
const char* plain_identifier_end(const char* p, const char* end)
{
    if (p == end || opens_text(p, end))
        return p;
    if (starts_with(p, end, "r#")) {
        const char* run_end = identifier_run(p + 2, end, true);
        return run_end == p + 2 ? p : run_end;
    }
    const char* next = p;
    char32_t const first = decode_utf8(next);
    if (first != U'_' && !is_xid_start(first))
        return p;
    return identifier_run(next, end, false);
}

// Reads a sign or a byte literal, then a base prefix, digits and a type suffix. The suffix decides
// the range and is reported in kind; without one the literal takes the target type. stop is set on
// every path, since the reader moves its position there even after a failure.
IntegerLiteral scan_integer(const char* p, const char* end, IntKind target)
{
    IntegerLiteral out;
    out.stop = p;
    if (p == end) {
        out.error = ErrorKind::end_of_text;
        return out;
    }
    bool negative = false;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        negative = true;
        ++p;
    } else if (starts_with(p, end, "b'")) {
        // A byte literal: one ASCII character or escape, of type u8.
        p += 2;
        if (p == end) {
            out.error = ErrorKind::end_of_text;
            out.stop = p;
            return out;
        }
        uint8_t byte = 0;
        if (*p == '\\') {
            ++p;
            std::string value;
            EscapeScan const escape = scan_escape(p, end, &value, TextMode::byte_literal);
            if (!escape.ok) {
                out.error = escape.error;
                out.escape_message = escape.message;
                out.stop = p;
                return out;
            }
            // Every escape accepted in byte_literal mode appends exactly one byte, so value[0]
            // exists.
            byte = static_cast<uint8_t>(value[0]);
        } else if (static_cast<uint8_t>(*p) < 0x80) {
            byte = static_cast<uint8_t>(*p++);
        } else {
            p += utf8_sequence_length(static_cast<uint8_t>(*p));
            out.error = ErrorKind::expected_byte_literal;
            out.stop = p;
            return out;
        }
        if (p == end || *p != '\'') {
            out.error = ErrorKind::expected_byte_literal;
            out.stop = p;
            return out;
        }
        out.ok = true;
        out.kind = IntKind::u8;
        out.magnitude = byte;
        out.stop = p + 1;
        return out;
    }

    uint8_t base = 10;
    // The prefix must be taken off before the run is collected, because "b" is itself a
    // hexadecimal digit. "0b101" leaves the run "101" in base 2, which is 5.
    if (starts_with(p, end, "0b")) {
        base = 2;
        p += 2;
    } else if (starts_with(p, end, "0o")) {
        base = 8;
        p += 2;
    } else if (starts_with(p, end, "0x")) {
        base = 16;
        p += 2;
    }
    const char* run_end = run_of(p, end, class_int);

    // Neither "i" nor "u" is a hexadecimal digit, so a suffix always ends the digit run, even in
    // "0xFFu8", which reads FF as 255. A longer word such as "i88" matches no suffix and stays
    // unread after the digits.
    if (run_end < end && (*run_end == 'i' || *run_end == 'u')) {
        for (auto const& suffix : integer_suffixes) {
            if (!starts_with(run_end, end, suffix.text) || ident_continue_at(run_end + suffix.text.size(), end))
                continue;
            read_digits(out, p, run_end, base, suffix.kind, negative);
            out.kind = suffix.kind;
            // A malformed digit run ends the literal where it was found;
            // otherwise the suffix belongs to it.
            if (out.ok || (out.error != ErrorKind::leading_underscore && out.error != ErrorKind::invalid_digit))
                out.stop = run_end + suffix.text.size();
            return out;
        }
    }

    IntKind const kind = target != IntKind::any ? target : (negative ? IntKind::i64 : IntKind::u64);
    read_digits(out, p, run_end, base, kind, negative);
    // An unsuffixed literal reports the requested kind, so the comparison in read_integer_as
    // passes. For IntKind::any it stays any, although the range checked was that of i64 or u64.
    out.kind = target;
    return out;
}

// Finds the extent of a float literal and its digits but does not convert them; read_float_as does
// that. The digits view either the text or scratch, so they must be used before scratch changes
// again.
FloatLiteral scan_float(const char* p, const char* end, std::string& scratch)
{
    FloatLiteral out;
    out.stop = p;

    struct Special {
        std::string_view text;
        // The size tells the value, 1 for infinity and 2 for NaN, and the sign is that of the
        // literal. read_float_as switches on these numbers, so the two places must agree.
        int value;
    };
    static constexpr Special specials[] = {
        { "inf", 1 }, { "+inf", 1 }, { "-inf", -1 }, { "NaN", 2 }, { "+NaN", 2 }, { "-NaN", -2 },
    };
    // A cheap test of the first character spares ordinary numbers the comparison with all six
    // words.
    bool const may_be_special = p < end && (*p == 'i' || *p == 'N' || *p == '+' || *p == '-');
    for (auto const& special : specials) {
        if (!may_be_special || !starts_with(p, end, special.text))
            continue;
        const char* after = p + special.text.size();
        if (!ident_continue_at(after, end)) {
            out.ok = true;
            out.special = special.value;
            out.stop = after;
            return out;
        }
        // "inf" directly followed by "f32" is one literal with a suffix. "infinity" matches
        // neither form; it then fails below, because "i" starts no float run.
        for (unsigned bits : { 32u, 64u }) {
            std::string_view const suffix = bits == 32 ? "f32" : "f64";
            if (starts_with(after, end, suffix) && !ident_continue_at(after + 3, end)) {
                out.ok = true;
                out.special = special.value;
                out.suffix_bits = bits;
                out.stop = after + 3;
                return out;
            }
        }
    }

    const char* run_end = float_run(p, end);
    if (run_end == p) {
        out.error = ErrorKind::expected_float;
        return out;
    }
    if (*p == '_') {
        out.error = ErrorKind::leading_underscore;
        return out;
    }
    // Separators: an underscore after a digit or exponent letter seen since
    // the start or the last ".".
    bool allow_underscore = false;
    bool has_underscore = false;
    for (const char* q = p; q < run_end; ++q) {
        char const c = *q;
        // "1_000.5" is accepted and becomes "1000.5", while "1._5" stops at the underscore because
        // the dot cleared the flag. A sign leaves the flag as it was, so "+_1" is refused too.
        if (c == '_') {
            if (!allow_underscore) {
                out.error = ErrorKind::float_underscore;
                out.stop = q;
                return out;
            }
            has_underscore = true;
        } else if (is_digit(c) || c == 'e' || c == 'E') {
            allow_underscore = true;
        } else if (c == '.') {
            allow_underscore = false;
        }
    }
    if (has_underscore) {
        scratch.clear();
        for (const char* q = p; q < run_end; ++q) {
            if (*q != '_')
                scratch.push_back(*q);
        }
        out.digits = scratch;
    } else {
        out.digits = std::string_view(p, static_cast<size_t>(run_end - p));
    }

    out.stop = run_end;
    if (run_end < end && *run_end == 'f') {
        for (unsigned bits : { 32u, 64u }) {
            std::string_view const suffix = bits == 32 ? "f32" : "f64";
            if (starts_with(run_end, end, suffix) && !ident_continue_at(run_end + 3, end)) {
                out.suffix_bits = bits;
                out.stop = run_end + 3;
                break;
            }
        }
    }
    // Checked on the digits without separators. Moving stop back to p gives the error an empty
    // span at the start of the number.
    if (!is_decimal_number(out.digits)) {
        out.error = ErrorKind::expected_float;
        out.stop = p;
        return out;
    }
    out.ok = true;
    return out;
}

// ---------------------------------------------------------------------------
// Reader: token operations

// The common case, plain ASCII blanks and indentation, stays inline and cheap;
// comments, the rarer blanks and anything non-ASCII go the slow way.
bool Reader::skip_whitespace()
{
    mark();
    {
        const char* p = m_pos;
        const char* const end = m_end;
        for (;;) {
            while (end - p >= 8) {
                uint64_t word;
                // memcpy reads the eight bytes from any alignment. All bytes of the constant are
                // the same space character, so the byte order of the machine does not matter.
                std::memcpy(&word, p, 8);
                if (word != 0x2020202020202020ull)
                    break;
                p += 8;
            }
            if (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
                ++p;
                continue;
            }
            break;
        }
        m_pos = p;
        // An ASCII character above the space that is not a slash can start neither a blank nor a
        // comment, so nothing is left to skip. The position was stored just before, so the slow
        // path goes on from here and does not rescan the blanks.
        if (p == end || (*p != '/' && static_cast<uint8_t>(*p) < 0x80 && *p > ' '))
            return true;
    }
    return skip_whitespace_slow();
}

bool Reader::skip_whitespace_slow()
{
    SpaceScan const space = scan_space(m_pos, m_end);
    m_pos = space.stop;
    if (space.ok)
        return true;
    ReadError error;
    error.kind = space.error;
    error.character = space.character;
    return fail_span(std::move(error), space.fault_start, space.stop);
}

bool Reader::next_is(char c)
{
    // Marking although nothing is consumed makes a failure raised right after this test point at
    // the current place, and not at the blanks or token before it.
    mark();
    return m_pos < m_end && *m_pos == c;
}

bool Reader::consume(char c)
{
    mark();
    if (m_pos < m_end && *m_pos == c) {
        ++m_pos;
        return true;
    }
    return false;
}

bool Reader::consume_text(std::string_view text)
{
    mark();
    if (!starts_with(m_pos, m_end, text))
        return false;
    m_pos += text.size();
    return true;
}

bool Reader::next_is_word(std::string_view word)
{
    mark();
    return starts_with(m_pos, m_end, word) && !ident_continue_at(m_pos + word.size(), m_end);
}

bool Reader::consume_word(std::string_view word)
{
    if (!next_is_word(word))
        return false;
    m_pos += word.size();
    return true;
}

bool Reader::ident_char_next()
{
    mark();
    return ident_continue_at(m_pos, m_end);
}

// The name is a view into the document and stays valid only as long as that text does. On failure
// the position does not move, so the error is placed where the name should have begun.
bool Reader::read_identifier(std::string_view& name)
{
    mark();
    const char* p = m_pos;
    if (p == m_end)
        return fail(ErrorKind::end_of_text);
    if (opens_text(p, m_end))
        return fail(ErrorKind::expected_identifier);
    if (starts_with(p, m_end, "r#")) {
        const char* run_end = identifier_run(p + 2, m_end, true);
        if (run_end == p + 2)
            return fail(ErrorKind::expected_identifier);
        name = std::string_view(p + 2, static_cast<size_t>(run_end - p - 2));
        m_pos = run_end;
        return true;
    }
    const char* next = p;
    char32_t const first = decode_utf8(next);
    const char* name_end = first == U'_' || is_xid_start(first) ? identifier_run(next, m_end, false) : p;
    // A name holding (or starting with) what only a raw identifier may hold.
    if (name_end == p ? is_raw_identifier_char(first)
                      : name_end < m_end && (*name_end == '.' || *name_end == '+' || *name_end == '-')) {
        ReadError error;
        error.kind = ErrorKind::suggest_raw_identifier;
        // Scanning again with the raw rules takes in the whole intended name: for "my-name" the
        // plain run ends at "my", but the suggestion names "my-name".
        error.name.assign(p, identifier_run(p, m_end, true));
        return fail(std::move(error));
    }
    if (name_end == p)
        return fail(ErrorKind::expected_identifier);
    name = std::string_view(p, static_cast<size_t>(name_end - p));
    m_pos = name_end;
    return true;
}

bool Reader::read_comma(bool& had_comma)
{
    if (!skip_whitespace())
        return false;
    had_comma = consume(',');
    if (had_comma)
        return skip_whitespace();
    return true;
}

// The first call for a group has to pass had_comma as true, or its first element would be reported
// as a missing comma. A trailing comma is accepted: "1, )" gives more = false. "1 2" fails, having
// neither comma nor terminator. At the end of the text after a comma, more is true and reading the
// element has to report the end.
bool Reader::has_element(char terminator, bool had_comma, bool& more)
{
    if (!skip_whitespace())
        return false;
    bool const at_terminator = next_is(terminator);
    if (had_comma || at_terminator) {
        more = !at_terminator;
        return true;
    }
    return fail(ErrorKind::expected_comma);
}

// ---------------------------------------------------------------------------
// Reader: scalar values

bool Reader::read_bool(bool& value)
{
    // Whole words only: "trueish" matches neither word and fails without being consumed.
    if (consume_word("true")) {
        value = true;
        return true;
    }
    if (consume_word("false")) {
        value = false;
        return true;
    }
    return fail(ErrorKind::expected_boolean);
}

bool Reader::read_integer_as(IntKind kind, uint64_t& magnitude, bool& negative)
{
    mark();
    const char* start = m_pos;
    IntegerLiteral const literal = scan_integer(m_pos, m_end, kind);
    // The position moves even on failure, because the span and the literal text quoted in the
    // error both run from start to m_pos.
    m_pos = literal.stop;
    if (!literal.ok)
        return fail_span(literal.failure(), start, m_pos);
    // Only a suffix or a byte literal can make the kinds differ. "5u8" read into an int32_t fails
    // here although 5 would fit, and b'a' is accepted only for uint8_t.
    if (literal.kind != kind)
        return fail_invalid_value(m_settings.family == Family::game_data ? integer_width_name(kind)
                                                                          : integer_expected_text(kind),
            start);
    magnitude = literal.magnitude;
    negative = literal.negative;
    return true;
}

template<typename I>
bool Reader::read_integer_of(I& value, IntKind kind)
{
    uint64_t magnitude = 0;
    bool negative = false;
    if (!read_integer_as(kind, magnitude, negative))
        return false;
    // The magnitude fits I with its sign ("-0" being the only negative value
    // an unsigned type takes); two's complement negation gives the value.
    value = static_cast<I>(negative ? uint64_t(0) - magnitude : magnitude);
    return true;
}

bool Reader::read_integer(uint8_t& value) { return read_integer_of(value, IntKind::u8); }
bool Reader::read_integer(uint16_t& value) { return read_integer_of(value, IntKind::u16); }
bool Reader::read_integer(uint32_t& value) { return read_integer_of(value, IntKind::u32); }
bool Reader::read_integer(uint64_t& value) { return read_integer_of(value, IntKind::u64); }
bool Reader::read_integer(int8_t& value) { return read_integer_of(value, IntKind::i8); }
bool Reader::read_integer(int16_t& value) { return read_integer_of(value, IntKind::i16); }
bool Reader::read_integer(int32_t& value) { return read_integer_of(value, IntKind::i32); }
bool Reader::read_integer(int64_t& value) { return read_integer_of(value, IntKind::i64); }

template<typename F>
bool Reader::read_float_as(F& value)
{
    constexpr unsigned bits = sizeof(F) * 8;
    mark();
    const char* start = m_pos;
    FloatLiteral const literal = scan_float(m_pos, m_end, m_scratch);
    m_pos = literal.stop;
    if (!literal.ok)
        return fail_span(literal.error, start, m_pos);
    // Zero means that no suffix was written, which suits both types. "1.5f64" read into a float is
    // refused rather than narrowed.
    if (literal.suffix_bits != 0 && literal.suffix_bits != bits)
        return fail_invalid_value(m_settings.family == Family::game_data ? "f" + std::to_string(bits)
                                                                          : float_expected_text(bits),
            start);
    switch (literal.special) {
    case 1: value = std::numeric_limits<F>::infinity(); return true;
    case -1: value = -std::numeric_limits<F>::infinity(); return true;
    case 2: value = std::numeric_limits<F>::quiet_NaN(); return true;
    case -2: value = -std::numeric_limits<F>::quiet_NaN(); return true;
    default: break;
    }
    if (!convert_decimal(literal.digits, value)) {
        m_pos = start;
        return fail_span(ErrorKind::expected_float, start, start);
    }
    return true;
}

bool Reader::read_float(float& value) { return read_float_as(value); }
bool Reader::read_float(double& value) { return read_float_as(value); }

// m_pos must already stand after the literal, since the text from start up to it is quoted in the
// error.
bool Reader::fail_invalid_value(std::string expected, const char* start)
{
    ReadError error;
    error.kind = ErrorKind::invalid_value;
    error.expected = std::move(expected);
    error.found.assign(start, m_pos);
    return fail_span(std::move(error), start, m_pos);
}

// ---------------------------------------------------------------------------
// Reader: texts

bool Reader::read_string(std::string& value) { return read_text_token(&value, TextMode::text); }

// The span begins at the opening of the whole text or character literal, not at the backslash, and
// ends where scan_escape stopped.
bool Reader::fail_escape(const EscapeScan& escape, const char* token_start, const char* at)
{
    m_pos = at;
    ReadError error;
    error.kind = escape.error;
    if (escape.message)
        error.detail = escape.message;
    return fail_span(std::move(error), token_start, at);
}

// A quoted text with escapes, or a raw text r#"..."#. With `out` null the
// text is checked and skipped without building anything.
bool Reader::read_text_token(std::string* out, TextMode mode)
{
    mark();
    const char* start = m_pos;
    const char* p = m_pos;
    ErrorKind const not_a_text = mode == TextMode::bytes ? ErrorKind::expected_byte_string : ErrorKind::expected_string;
    if (mode == TextMode::bytes) {
        // b"..." or br"..." / br#"..."#
        if (!starts_with(p, m_end, "b\"") && !starts_with(p, m_end, "br"))
            return fail(not_a_text);
        // Past the "b" a byte string has the same shape as a plain one, so both share the code
        // below. Only the mode still tells scan_escape which escapes to accept.
        ++p;
    }
    if (p < m_end && *p == '"') {
        ++p;
        auto const* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(m_end - p)));
        if (!quote) {
            m_pos = m_end;
            return fail_span(ErrorKind::expected_string_end, start, m_end);
        }
        // If no backslash stands before the first quote, that quote closes the text and the
        // content is copied in one piece. Otherwise the quote itself may be escaped, so the slower
        // loop has to find the end.
        auto const* backslash = static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(quote - p)));
        if (!backslash) {
            if (out)
                out->assign(p, quote);
            m_pos = quote + 1;
            return true;
        }
        // This assignment replaces whatever out held; the loop only appends. For "a\"b" it stores
        // a, the escape adds the quote, and the next run adds b. If a later part fails, out keeps
        // the pieces read so far.
        if (out)
            out->assign(p, backslash);
        p = backslash + 1;
        for (;;) {
            EscapeScan const escape = scan_escape(p, m_end, out, mode);
            if (!escape.ok)
                return fail_escape(escape, start, p);
            // The next quote or backslash, whichever comes first.
            const char* q = p;
            while (q < m_end && *q != '"' && *q != '\\')
                ++q;
            if (q == m_end) {
                m_pos = m_end;
                return fail_span(ErrorKind::expected_string_end, start, m_end);
            }
            if (out)
                out->append(p, q);
            // Steps over the quote or backslash that was found. After a backslash this is the
            // place where scan_escape expects p on the next round.
            p = q + 1;
            if (*q == '"') {
                m_pos = p;
                return true;
            }
        }
    }
    if (p < m_end && *p == 'r') {
        ++p;
        const char* hashes = p;
        while (p < m_end && *p == '#')
            ++p;
        size_t const hash_count = static_cast<size_t>(p - hashes);
        if (p == m_end || *p != '"') {
            m_pos = p;
            return fail_span(not_a_text, start, p);
        }
        ++p;
        const char* content = p;
        for (;;) {
            auto const* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(m_end - p)));
            if (!quote) {
                m_pos = m_end;
                return fail_span(ErrorKind::expected_string_end, start, m_end);
            }
            const char* q = quote + 1;
            // Counting stops at hash_count, so further "#" characters are left for the caller. In
            // r##"a"#b"## the second quote has only one "#" after it and belongs to the content;
            // the third has two and closes the text. With no hashes the first quote closes it.
            while (q < m_end && *q == '#' && static_cast<size_t>(q - quote - 1) < hash_count)
                ++q;
            if (static_cast<size_t>(q - quote - 1) == hash_count) {
                if (out)
                    out->assign(content, quote);
                m_pos = q;
                return true;
            }
            p = quote + 1;
        }
    }
    return fail(not_a_text);
}

bool Reader::skip_char_literal()
{
    mark();
    const char* start = m_pos;
    const char* p = m_pos;
    if (p == m_end || *p != '\'')
        return fail(ErrorKind::expected_char);
    ++p;
    if (p == m_end) {
        m_pos = p;
        return fail_span(ErrorKind::end_of_text, start, p);
    }
    if (*p == '\\') {
        ++p;
        // No output is needed, but the escape is still checked. In character mode a \x escape from
        // 0x80 up is refused, because it cannot stand for one character by itself.
        EscapeScan const escape = scan_escape(p, m_end, nullptr, TextMode::character);
        if (!escape.ok)
            return fail_escape(escape, start, p);
    } else {
        // Moves by a whole UTF-8 sequence, so a multi-byte character counts as one and the closing
        // quote is looked for after its last byte.
        p += utf8_sequence_length(static_cast<uint8_t>(*p));
    }
    if (p == m_end || *p != '\'') {
        m_pos = p;
        return fail_span(ErrorKind::expected_char, start, p);
    }
    m_pos = p + 1;
    return true;
}

} // namespace tervanix::ron
