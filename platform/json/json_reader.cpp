// The strict JSON reader: tokens, values and records, with the messages and
// positions of the established JSON reader whose documents the client reads.
//
// Positions. A syntax error points just after the byte that broke the rule
// ("peek" errors count the byte looked at, the others the bytes consumed).
// A value of the wrong kind points after it when it is a number, a text,
// true, false or null, and before it when it is an object or an array. The
// errors about a record's fields point where the record's reader stopped:
// past the white space after the key of an unknown or repeated field, past
// the closing character for a missing field or a short array.

#include "platform/json/json_reader.h"

#include "common/number_text.h"

#include "common/utf8.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tervanix::json {

namespace {

constexpr std::string_view eof_value = "EOF while parsing a value";
constexpr std::string_view eof_list = "EOF while parsing a list";
constexpr std::string_view eof_object = "EOF while parsing an object";
constexpr std::string_view eof_string = "EOF while parsing a string";
constexpr std::string_view invalid_number = "invalid number";
constexpr std::string_view number_out_of_range = "number out of range";
constexpr std::string_view trailing_characters = "trailing characters";
constexpr std::string_view trailing_comma = "trailing comma";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_whitespace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// A double rounded to the nearest float; beyond the float range an infinity
// of the same sign (the conversion itself would be undefined there).
float to_float(double value)
{
    // Halfway between the largest float and the next power of two: from here
    // on, round-to-nearest-even gives infinity.
    constexpr double overflow_threshold = 0x1.ffffffp127;
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr float largest = std::numeric_limits<float>::max();
    if (std::isfinite(value) && std::fabs(value) >= overflow_threshold)
        return value > 0 ? infinity : -infinity;
    if (std::isfinite(value) && std::fabs(value) > largest)
        return value > 0 ? largest : -largest;
    return static_cast<float>(value);
}

// The shortest text that reads back as `value`, laid out as the established
// reader prints floats: 1.0, 0.001, 1e39, 1.5e-7, -0.0.
std::string format_double(double value)
{
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0.0";
    DecimalDigits const number = shortest_digits(value);
    std::string out = number.negative ? "-" : "";
    std::string const& digits = number.digits;
    int const exponent = number.point - 1;
    int const length = static_cast<int>(digits.size());
    int const point = number.point; // digits before the decimal point
    if (point >= length && point <= 21) {
        out += digits + std::string(static_cast<size_t>(point - length), '0') + ".0";
    } else if (point > 0 && point <= 21) {
        out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    } else if (point > -6 && point <= 0) {
        out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (length > 1)
            out += "." + digits.substr(1);
        out += "e" + std::to_string(exponent);
    }
    return out;
}

// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`".
std::string expected_fields(const RecordLayout& layout)
{
    auto const tick = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    switch (layout.field_count) {
    case 0: return "there are no fields";
    case 1: return "expected " + tick(layout.field_names[0]);
    case 2: return "expected " + tick(layout.field_names[0]) + " or " + tick(layout.field_names[1]);
    default: {
        std::string out = "expected one of " + tick(layout.field_names[0]);
        for (size_t i = 1; i < layout.field_count; ++i)
            out += ", " + tick(layout.field_names[i]);
        return out;
    }
    }
}

// For a number literal with a non-zero digit: m such that its value lies in
// [10^(m-1), 10^m), give or take rounding.
long long decimal_magnitude(std::string_view literal)
{
    size_t const exponent_at = std::min(literal.find_first_of("eE"), literal.size());
    std::string_view const digits = literal.substr(0, exponent_at);
    size_t const point = std::min(digits.find('.'), digits.size());
    size_t const leading = digits.find_first_of("123456789");
    long long magnitude = leading < point ? static_cast<long long>(point - leading)
                                          : -static_cast<long long>(leading - point - 1);
    if (exponent_at < literal.size()) {
        long long exponent = 0;
        std::from_chars(literal.data() + exponent_at + 1 + (literal[exponent_at + 1] == '+'),
            literal.data() + literal.size(), exponent);
        magnitude += exponent;
    }
    return magnitude;
}

size_t find_field(const RecordLayout& layout, std::string_view name)
{
    for (size_t i = 0; i < layout.field_count; ++i) {
        if (layout.field_names[i] == name)
            return i;
    }
    return layout.field_count;
}

} // namespace

std::string ReadError::to_string() const
{
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Error to_error(const ReadError& error) { return Error::msg(error.to_string()); }

// A number as the reader keeps it: exact when it is an integer that fits 64
// bits, otherwise a double.
struct Reader::Number {
    enum class Kind : uint8_t { unsigned_integer, negative_integer, floating } kind = Kind::unsigned_integer;
    uint64_t magnitude = 0; // integers: the absolute value
    double value = 0;       // floating

    std::string found() const
    {
        switch (kind) {
        case Kind::unsigned_integer: return "integer `" + std::to_string(magnitude) + "`";
        case Kind::negative_integer: return "integer `-" + std::to_string(magnitude) + "`";
        case Kind::floating: return "floating point `" + format_double(value) + "`";
        }
        return {};
    }
};

Reader::Reader(std::string_view text, uint32_t nesting_limit)
    : m_begin(text.data())
    , m_end(text.data() + text.size())
    , m_pos(text.data())
    , m_levels_left(nesting_limit)
{
}

// ---------------------------------------------------------------------------
// Failures

bool Reader::fail_at(const char* at, std::string message)
{
    m_failed = true;
    m_error_at = at;
    m_error_message = std::move(message);
    return false;
}

bool Reader::fail_peek(std::string message) { return fail_at(std::min(m_end, m_pos + 1), std::move(message)); }

bool Reader::fail_invalid_type(const std::string& found, std::string_view expected)
{
    return fail_here("invalid type: " + found + ", expected " + std::string(expected));
}

ReadError Reader::take_error()
{
    ReadError error;
    error.message = std::move(m_error_message);
    const char* line_start = m_begin;
    for (const char* p = m_begin; p < m_error_at; ++p) {
        if (*p == '\n') {
            ++error.line;
            line_start = p + 1;
        }
    }
    error.column = static_cast<size_t>(m_error_at - line_start);
    return error;
}

// ---------------------------------------------------------------------------
// Structure

void Reader::skip_whitespace()
{
    while (m_pos < m_end && is_whitespace(*m_pos))
        ++m_pos;
}

// Skips white space and shows the first byte of a value.
bool Reader::peek_value(char& c)
{
    skip_whitespace();
    if (m_pos == m_end)
        return fail_peek(std::string(eof_value));
    c = *m_pos;
    return true;
}

// Up to the limit of nested arrays and objects; one more fails.
bool Reader::enter_level()
{
    if (m_levels_left == 0)
        return fail_peek("recursion limit exceeded");
    --m_levels_left;
    return true;
}

bool Reader::end_document()
{
    skip_whitespace();
    if (m_pos != m_end)
        return fail_peek(std::string(trailing_characters));
    return true;
}

// Before each item of an array or object: another item follows (`more`),
// or the closing character stands next (not consumed).
bool Reader::next_item(Close close, bool& first, bool& more)
{
    bool const list = close == Close::list;
    char const closing = list ? ']' : '}';
    skip_whitespace();
    if (m_pos == m_end)
        return fail_peek(std::string(list ? eof_list : eof_object));
    if (*m_pos == closing) {
        more = false;
        return true;
    }
    if (*m_pos == ',' && !first) {
        ++m_pos;
        skip_whitespace();
    } else if (first) {
        first = false;
    } else {
        return fail_peek(list ? "expected `,` or `]`" : "expected `,` or `}`");
    }
    if (m_pos == m_end)
        return fail_peek(std::string(eof_value));
    if (*m_pos == closing)
        return fail_peek(std::string(trailing_comma));
    more = true;
    return true;
}

bool Reader::next_element(bool& first, bool& more) { return next_item(Close::list, first, more); }

// Before each member of an object: its key (`more`), or the closing brace.
bool Reader::next_key(bool& first, bool& more, std::string& key)
{
    if (!next_item(Close::object, first, more))
        return false;
    if (!more)
        return true;
    if (*m_pos != '"')
        return fail_peek("key must be a string");
    ++m_pos;
    key.clear();
    return parse_string_body(key);
}

bool Reader::object_colon()
{
    skip_whitespace();
    if (m_pos == m_end)
        return fail_peek(std::string(eof_object));
    if (*m_pos != ':')
        return fail_peek("expected `:`");
    ++m_pos;
    return true;
}

// After the items of an array or object: the closing character. Quiet, it
// moves as far as it would and reports nothing: a record's field error,
// which takes the place of its complaint, is placed there.
bool Reader::close_group(Close close, bool quiet)
{
    bool const list = close == Close::list;
    auto const complain = [&](std::string_view message) { return quiet ? false : fail_peek(std::string(message)); };
    skip_whitespace();
    if (m_pos == m_end)
        return complain(list ? eof_list : eof_object);
    if (*m_pos == (list ? ']' : '}')) {
        ++m_pos;
        return true;
    }
    if (*m_pos == ',') {
        if (!list)
            return complain(trailing_comma);
        ++m_pos;
        skip_whitespace();
        if (m_pos < m_end && *m_pos == ']')
            return complain(trailing_comma);
    }
    return complain(trailing_characters);
}

// The content of "[" or "{" one level deeper, then the closing character.
template<typename F>
bool Reader::enclosed(Close close, F&& visit)
{
    if (!enter_level())
        return false;
    ++m_pos;
    if (!visit())
        return false;
    leave_level();
    return close_group(close);
}

bool Reader::read_list(void* list, bool (*read_element)(Reader&, void* list))
{
    char c = 0;
    if (!peek_value(c))
        return false;
    if (c != '[')
        return peek_invalid_type("a sequence");
    return enclosed(Close::list, [&] {
        bool first = true;
        for (;;) {
            bool more = false;
            if (!next_element(first, more))
                return false;
            if (!more)
                return true;
            if (!read_element(*this, list))
                return false;
        }
    });
}

bool Reader::read_map(void* map, bool (*read_entry)(Reader&, void* map, std::string& key))
{
    char c = 0;
    if (!peek_value(c))
        return false;
    if (c != '{')
        return peek_invalid_type("a map");
    return enclosed(Close::object, [&] {
        bool first = true;
        std::string key;
        for (;;) {
            bool more = false;
            if (!next_key(first, more, key))
                return false;
            if (!more)
                return true;
            if (!object_colon() || !read_entry(*this, map, key))
                return false;
        }
    });
}

bool Reader::read_array(size_t count, void* array, bool (*read_element)(Reader&, void* array, size_t index))
{
    char c = 0;
    if (!peek_value(c))
        return false;
    std::string const expected = "an array of length " + std::to_string(count);
    if (c != '[')
        return peek_invalid_type(expected);
    return enclosed(Close::list, [&] {
        bool first = true;
        for (size_t i = 0; i < count; ++i) {
            bool more = false;
            if (!next_element(first, more))
                return false;
            if (!more) {
                close_group(Close::list, true);
                return fail_here("invalid length " + std::to_string(i) + ", expected " + expected);
            }
            if (!read_element(*this, array, i))
                return false;
        }
        return true;
    });
}

bool Reader::read_record(const RecordLayout& layout, void* record)
{
    char c = 0;
    if (!peek_value(c))
        return false;
    if (c == '{')
        return enclosed(Close::object, [&] { return record_fields(layout, record); });
    if (c == '[')
        return enclosed(Close::list, [&] { return record_values(layout, record); });
    return peek_invalid_type("struct " + std::string(layout.name));
}

// The object form: named fields in any order, each once, none unknown.
bool Reader::record_fields(const RecordLayout& layout, void* record)
{
    std::bitset<256> seen;
    bool first = true;
    std::string key;
    for (;;) {
        bool more = false;
        if (!next_key(first, more, key))
            return false;
        if (!more)
            break;
        size_t const index = find_field(layout, key);
        if (index == layout.field_count) {
            close_group(Close::object, true);
            return fail_here("unknown field `" + key + "`, " + expected_fields(layout));
        }
        if (seen[index]) {
            close_group(Close::object, true);
            return fail_here("duplicate field `" + key + "`");
        }
        if (!object_colon() || !layout.read_field[index](*this, record))
            return false;
        seen.set(index);
    }
    for (size_t i = 0; i < layout.field_count; ++i) {
        if (!seen[i] && layout.presence[i] == Presence::required) {
            close_group(Close::object, true);
            return fail_here("missing field `" + std::string(layout.field_names[i]) + "`");
        }
    }
    return true;
}

// The array form: the field values in declared order; trailing defaulted
// fields may be left off.
bool Reader::record_values(const RecordLayout& layout, void* record)
{
    bool first = true;
    for (size_t i = 0; i < layout.field_count; ++i) {
        bool more = false;
        if (!next_element(first, more))
            return false;
        if (more) {
            if (!layout.read_field[i](*this, record))
                return false;
            continue;
        }
        if (layout.presence[i] == Presence::required) {
            close_group(Close::list, true);
            std::string const count = layout.field_count == 1 ? "1 element"
                                                              : std::to_string(layout.field_count) + " elements";
            return fail_here("invalid length " + std::to_string(i) + ", expected struct " + std::string(layout.name)
                + " with " + count);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// A value of the wrong kind: read it far enough to name it.

bool Reader::peek_invalid_type(std::string_view expected)
{
    char const c = *m_pos;
    switch (c) {
    case 'n':
        ++m_pos;
        return parse_ident("ull") && fail_invalid_type("null", expected);
    case 't':
        ++m_pos;
        return parse_ident("rue") && fail_invalid_type("boolean `true`", expected);
    case 'f':
        ++m_pos;
        return parse_ident("alse") && fail_invalid_type("boolean `false`", expected);
    case '"': {
        ++m_pos;
        std::string text;
        return parse_string_body(text) && fail_invalid_type("string " + quote_for_message(text), expected);
    }
    case '[': return fail_invalid_type("sequence", expected);
    case '{': return fail_invalid_type("map", expected);
    default: break;
    }
    if (c == '-' || is_digit(c)) {
        bool const positive = c != '-';
        if (!positive)
            ++m_pos;
        Number number;
        return parse_number(positive, number) && fail_invalid_type(number.found(), expected);
    }
    return fail_peek("expected value");
}

bool Reader::parse_ident(std::string_view rest)
{
    for (char expected : rest) {
        if (m_pos == m_end)
            return fail_here(std::string(eof_value));
        if (*m_pos++ != expected)
            return fail_here("expected ident");
    }
    return true;
}

// ---------------------------------------------------------------------------
// Numbers

// A number where a value of `expected` must stand; anything else is of the
// wrong kind.
bool Reader::read_number(std::string_view expected, Number& number)
{
    char c = 0;
    if (!peek_value(c))
        return false;
    if (c != '-' && !is_digit(c))
        return peek_invalid_type(expected);
    bool const positive = c != '-';
    if (!positive)
        ++m_pos;
    return parse_number(positive, number);
}

bool Reader::read_u32(uint32_t& value)
{
    Number number;
    if (!read_number("u32", number))
        return false;
    switch (number.kind) {
    case Number::Kind::unsigned_integer:
        if (number.magnitude > std::numeric_limits<uint32_t>::max())
            return fail_here("invalid value: " + number.found() + ", expected u32");
        value = static_cast<uint32_t>(number.magnitude);
        return true;
    case Number::Kind::negative_integer: return fail_here("invalid value: " + number.found() + ", expected u32");
    case Number::Kind::floating: return fail_invalid_type(number.found(), "u32");
    }
    return false;
}

bool Reader::read_f32(float& value)
{
    Number number;
    if (!read_number("f32", number))
        return false;
    // Integers convert directly, without a detour through double.
    switch (number.kind) {
    case Number::Kind::unsigned_integer: value = static_cast<float>(number.magnitude); break;
    case Number::Kind::negative_integer: value = -static_cast<float>(number.magnitude); break;
    case Number::Kind::floating: value = to_float(number.value); break;
    }
    return true;
}

// A number after its optional "-" (already consumed when !positive):
// "0" or a non-zero digit and more digits, an optional fraction, an optional
// exponent. Integers that fit 64 bits stay exact; the rest are doubles.
bool Reader::parse_number(bool positive, Number& number)
{
    const char* start = positive ? m_pos : m_pos - 1;
    if (m_pos == m_end)
        return fail_here(std::string(eof_value));
    char const first = *m_pos++;
    uint64_t magnitude = 0;
    bool fits = true;
    if (first == '0') {
        if (m_pos < m_end && is_digit(*m_pos))
            return fail_peek(std::string(invalid_number));
    } else if (first >= '1' && first <= '9') {
        magnitude = static_cast<uint64_t>(first - '0');
        while (m_pos < m_end && is_digit(*m_pos)) {
            auto const digit = static_cast<uint64_t>(*m_pos - '0');
            if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
                fits = false;
            else if (fits)
                magnitude = magnitude * 10 + digit;
            ++m_pos;
        }
    } else {
        return fail_here(std::string(invalid_number));
    }
    bool zero = fits && magnitude == 0;
    bool fractional = false;
    if (!parse_fraction_and_exponent(zero, fractional))
        return false;
    if (!fractional && fits) {
        if (positive) {
            number.kind = Number::Kind::unsigned_integer;
            number.magnitude = magnitude;
            return true;
        }
        // -0 and values below the signed 64-bit range become doubles.
        if (magnitude != 0 && magnitude <= (uint64_t(1) << 63)) {
            number.kind = Number::Kind::negative_integer;
            number.magnitude = magnitude;
            return true;
        }
    }
    return number_to_double(start, zero, number);
}

bool Reader::parse_fraction_and_exponent(bool& zero, bool& fractional)
{
    if (m_pos < m_end && *m_pos == '.') {
        fractional = true;
        ++m_pos;
        const char* digits = m_pos;
        while (m_pos < m_end && is_digit(*m_pos)) {
            zero = zero && *m_pos == '0';
            ++m_pos;
        }
        if (m_pos == digits)
            return fail_peek(m_pos == m_end ? std::string(eof_value) : std::string(invalid_number));
    }
    if (m_pos < m_end && (*m_pos == 'e' || *m_pos == 'E')) {
        fractional = true;
        ++m_pos;
        bool positive_exponent = true;
        if (m_pos < m_end && (*m_pos == '+' || *m_pos == '-'))
            positive_exponent = *m_pos++ == '+';
        if (m_pos == m_end)
            return fail_here(std::string(eof_value));
        if (!is_digit(*m_pos++))
            return fail_here(std::string(invalid_number));
        int32_t exponent = m_pos[-1] - '0';
        while (m_pos < m_end && is_digit(*m_pos)) {
            int32_t const digit = *m_pos++ - '0';
            if (exponent > (std::numeric_limits<int32_t>::max() - digit) / 10) {
                // An exponent past 32 bits: an error when it makes the value
                // grow; zero when it makes it shrink.
                if (!zero && positive_exponent)
                    return fail_here(std::string(number_out_of_range));
                while (m_pos < m_end && is_digit(*m_pos))
                    ++m_pos;
                zero = true;
                return true;
            }
            exponent = exponent * 10 + digit;
        }
    }
    return true;
}

// The literal from `start` to here, correctly rounded to a double. Beyond
// the double range: "number out of range"; below it: zero of its sign.
bool Reader::number_to_double(const char* start, bool zero, Number& number)
{
    number.kind = Number::Kind::floating;
    bool const negative = *start == '-';
    double value = 0;
    auto const [ptr, ec] = std::from_chars(start, m_pos, value);
    if (zero || ec == std::errc::result_out_of_range) {
        if (!zero && decimal_magnitude(std::string_view(start, static_cast<size_t>(m_pos - start))) > 0)
            return fail_here(std::string(number_out_of_range));
        number.value = negative ? -0.0 : 0.0;
        return true;
    }
    if (ec != std::errc() || ptr != m_pos)
        return fail_here(std::string(invalid_number));
    number.value = value;
    return true;
}

// ---------------------------------------------------------------------------
// Texts

bool Reader::read_string(std::string& value)
{
    char c = 0;
    if (!peek_value(c))
        return false;
    if (c != '"')
        return peek_invalid_type("a string");
    ++m_pos;
    value.clear();
    return parse_string_body(value);
}

// After the opening quote: the characters up to the closing quote, escapes
// resolved.
bool Reader::parse_string_body(std::string& out)
{
    for (;;) {
        const char* run = m_pos;
        while (m_pos < m_end && *m_pos != '"' && *m_pos != '\\' && static_cast<unsigned char>(*m_pos) >= 0x20)
            ++m_pos;
        out.append(run, static_cast<size_t>(m_pos - run));
        if (m_pos == m_end)
            return fail_here(std::string(eof_string));
        char const c = *m_pos++;
        if (c == '"')
            break;
        if (c != '\\')
            return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
        if (!parse_escape(out))
            return false;
    }
    if (!is_valid_utf8(out))
        return fail_here("invalid unicode code point");
    return true;
}

bool Reader::parse_escape(std::string& out)
{
    if (m_pos == m_end)
        return fail_here(std::string(eof_string));
    switch (*m_pos++) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': return parse_unicode_escape(out);
    default: return fail_here("invalid escape");
    }
}

// Four hexadecimal digits; a leading surrogate must be followed by a
// "\u" escape of a trailing one.
bool Reader::parse_unicode_escape(std::string& out)
{
    uint32_t first = 0;
    if (!decode_hex_escape(first))
        return false;
    if (first >= 0xDC00 && first <= 0xDFFF)
        return fail_here("lone leading surrogate in hex escape");
    if (first < 0xD800 || first > 0xDBFF) {
        append_utf8(out, first);
        return true;
    }
    for (char expected : { '\\', 'u' }) {
        if (m_pos == m_end)
            return fail_here(std::string(eof_string));
        if (*m_pos++ != expected)
            return fail_here("unexpected end of hex escape");
    }
    uint32_t second = 0;
    if (!decode_hex_escape(second))
        return false;
    if (second < 0xDC00 || second > 0xDFFF)
        return fail_here("lone leading surrogate in hex escape");
    append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    return true;
}

bool Reader::decode_hex_escape(uint32_t& value)
{
    if (m_end - m_pos < 4) {
        m_pos = m_end;
        return fail_here(std::string(eof_string));
    }
    const char* digits = m_pos;
    m_pos += 4;
    // Exactly four hexadecimal digits; from_chars takes no sign or prefix
    // for an unsigned value.
    uint16_t code = 0;
    auto const [end, ec] = std::from_chars(digits, m_pos, code, 16);
    if (ec != std::errc() || end != m_pos)
        return fail_here("invalid escape");
    value = code;
    return true;
}

} // namespace tervanix::json
