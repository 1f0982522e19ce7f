// Messages of the reading error.

#include "platform/ron/ron_error.h"

#include "common/unicode_categories.h"
#include "common/unicode_tables.h"
#include "common/utf8.h"
#include "platform/ron/ron_reader.h"

#include <cstdio>

namespace tervanix::ron {

namespace {

void append_hex_escape(std::string& out, char32_t c)
{
    // Sixteen bytes always suffice: three for the opening, at most eight hex digits of a 32-bit
    // value, the closing brace and the terminator make 13. The output is thus never cut, and
    // length is exactly the number of bytes to append.
    char buffer[16];
    int const length = std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
    out.append(buffer, static_cast<size_t>(length));
}

// One character inside a quoted diagnostic text. `quote` is the quote
// character of the surrounding text, which is escaped; the other is not.
void append_escaped_char(std::string& out, char32_t c, char quote)
{
    // The short escapes come first, so a tab or newline gets its two-character form and never
    // reaches the hex escape below.
    switch (c) {
    case U'\0': out += "\\0"; return;
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\\': out += "\\\\"; return;
    default: break;
    }
    if (c == static_cast<char32_t>(quote)) {
        out += '\\';
        out += quote;
        return;
    }
    if (is_shown_escaped(c)) {
        append_hex_escape(out, c);
        return;
    }
    append_utf8(out, c);
}

// The result points either at a literal or into scratch, so it is valid only while scratch lives
// unchanged. message() joins it into its own string before its local scratch goes away.
const char* count_text(uint64_t count, std::string& scratch)
{
    if (count == 0)
        return "zero elements";
    if (count == 1)
        return "one element";
    scratch = std::to_string(count) + " elements";
    return scratch.c_str();
}

// "there are no variants", "expected `A` instead", "expected either `A` or
// `B` instead", "expected one of `A`, `B`, or `C` instead".
std::string expected_names(const std::vector<std::string>& names, std::string_view noun)
{
    // The noun is used only when there are no names to offer; the other forms list the names
    // alone.
    std::string out;
    switch (names.size()) {
    case 0:
        out = "there are no ";
        out += noun;
        return out;
    case 1:
        return "expected " + format_name(names[0]) + " instead";
    case 2:
        return "expected either " + format_name(names[0]) + " or " + format_name(names[1]) + " instead";
    default:
        out = "expected one of " + format_name(names[0]);
        // Covers only the names between the first and the last, since the last needs the "or". For
        // A, B, C it runs once, for B. At least three names are present here.
        for (size_t i = 1; i + 1 < names.size(); ++i)
            out += ", " + format_name(names[i]);
        out += ", or " + format_name(names.back()) + " instead";
        return out;
    }
}

// Carries its own leading space, so callers can append it directly; without an outer name the
// message simply continues.
std::string in_outer(const std::string& outer)
{
    return outer.empty() ? std::string {} : " in " + format_name(outer);
}

std::string position_text(TextPosition position)
{
    return std::to_string(position.line) + ":" + std::to_string(position.column);
}

} // namespace

// decode_utf8 moves p past each character and is given no end, so the text must be well-formed
// UTF-8 with no sequence cut off at its end.
std::string quote_text(std::string_view text)
{
    std::string out = "\"";
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end)
        append_escaped_char(out, decode_utf8(p), '"');
    out += '"';
    return out;
}

// Only the single quote is escaped here: an apostrophe gives '\'' while a double quote stays '"'.
std::string quote_char(char32_t c)
{
    std::string out = "'";
    append_escaped_char(out, c, '\'');
    out += '\'';
    return out;
}

// The underscore needs its own test because XID_Start does not contain it; a lone underscore
// therefore passes.
bool is_plain_identifier(std::string_view name)
{
    if (name.empty())
        return false;
    const char* p = name.data();
    const char* end = p + name.size();
    char32_t const first = decode_utf8(p);
    if (first != U'_' && !is_xid_start(first))
        return false;
    while (p < end) {
        if (!is_xid_continue(decode_utf8(p)))
            return false;
    }
    return true;
}

// Raw identifiers have no separate rule for the first character, so a name such as 1a is accepted
// as raw though it is not plain.
bool is_raw_identifier_char(char32_t c)
{
    return c == U'.' || c == U'+' || c == U'-' || is_xid_continue(c);
}

// Picks the form by what the name contains: abc gives `abc`, a-b gives `r#a-b`, and "a b" is
// quoted and marked as invalid.
std::string format_name(std::string_view name)
{
    // An empty name starts as false, skips the loop and takes the invalid form.
    bool raw_chars_only = !name.empty();
    const char* p = name.data();
    const char* end = p + name.size();
    while (raw_chars_only && p < end)
        raw_chars_only = is_raw_identifier_char(decode_utf8(p));
    if (!raw_chars_only)
        return quote_text(name) + "_[invalid identifier]";
    // The name can go in unescaped, because the check above admits no backquote, quote or control
    // character.
    std::string out = is_plain_identifier(name) ? "`" : "`r#";
    out += name;
    out += '`';
    return out;
}

// Each kind reads only its own fields, which must be filled when the error is made. The field
// number changes meaning with the kind: a byte index, a number base or the nesting limit.
std::string ReadError::message() const
{
    std::string scratch;
    switch (kind) {
    case ErrorKind::invalid_utf8:
        // A count of zero marks a sequence that is incomplete rather than one with a known number
        // of bad bytes.
        if (count == 0)
            return "incomplete utf-8 byte sequence from index " + std::to_string(number);
        return "invalid utf-8 sequence of " + std::to_string(count) + " bytes from index " + std::to_string(number);
    case ErrorKind::end_of_text: return "Unexpected end of RON";
    case ErrorKind::unclosed_block_comment: return "Unclosed block comment";
    case ErrorKind::unexpected_char: return "Unexpected char " + quote_char(character);
    case ErrorKind::trailing_characters: return "Non-whitespace trailing characters";
    case ErrorKind::expected_attribute: return "Expected an `#![enable(...)]` attribute";
    case ErrorKind::expected_attribute_end: return "Expected closing `)]` after the enable attribute";
    case ErrorKind::no_such_extension: return "No RON extension named " + format_name(name);
    case ErrorKind::expected_identifier: return "Expected identifier";
    case ErrorKind::suggest_raw_identifier:
        return "Found invalid std identifier " + quote_text(name) + ", try the raw identifier `r#" + name + "` instead";
    case ErrorKind::struct_name_mismatch:
        return "Expected struct " + format_name(expected) + " but found " + format_name(found);
    case ErrorKind::expected_struct_name:
        return "Expected the explicit struct name " + format_name(name) + ", but none was found";
    case ErrorKind::expected_struct_opening: return "Expected opening `(` for struct " + format_name(name);
    case ErrorKind::expected_opening: return "Expected opening `(`";
    case ErrorKind::expected_closing:
    case ErrorKind::expected_option_end: return "Expected closing `)`";
    case ErrorKind::expected_comma: return "Expected comma";
    case ErrorKind::expected_colon: return "Expected colon";
    case ErrorKind::expected_list: return "Expected opening `[`";
    case ErrorKind::expected_list_end: return "Expected closing `]`";
    case ErrorKind::expected_map: return "Expected opening `{`";
    case ErrorKind::expected_map_end: return "Expected closing `}`";
    case ErrorKind::expected_option: return "Expected option";
    case ErrorKind::expected_boolean: return "Expected boolean";
    case ErrorKind::expected_unit: return "Expected unit";
    case ErrorKind::expected_integer: return "Expected integer";
    case ErrorKind::expected_float: return "Expected float";
    case ErrorKind::expected_string: return "Expected string";
    case ErrorKind::expected_string_end: return "Expected end of string";
    case ErrorKind::expected_byte_string: return "Expected byte string";
    case ErrorKind::expected_char: return "Expected char";
    case ErrorKind::expected_byte_literal: return "Expected byte literal";
    case ErrorKind::invalid_escape: return detail;
    case ErrorKind::integer_out_of_bounds: return "Integer is out of bounds";
    case ErrorKind::invalid_digit:
        return "Invalid digit " + quote_char(character) + " for base " + std::to_string(number) + " integers";
    case ErrorKind::leading_underscore: return "Unexpected leading underscore in a number";
    case ErrorKind::float_underscore: return "Unexpected underscore in float";
    // Both texts go in as they are, unlike names, so any quoting must already be part of them.
    case ErrorKind::invalid_value: return "Expected " + expected + " but found " + found + " instead";
    case ErrorKind::wrong_length:
        return "Expected " + expected + " but found " + count_text(count, scratch) + " instead";
    // With outer Shape, found Cube and alternatives Circle and Square this reads: Unexpected
    // variant named `Cube` in enum `Shape`, expected either `Circle` or `Square` instead. Without
    // an outer name, the word enum moves in front of variant.
    case ErrorKind::no_such_variant:
        return "Unexpected " + std::string(outer.empty() ? "enum " : "") + "variant named " + format_name(found)
            + (outer.empty() ? std::string {} : " in enum " + format_name(outer)) + ", "
            + expected_names(alternatives, "variants");
    case ErrorKind::no_such_field:
        return "Unexpected field named " + format_name(found) + in_outer(outer) + ", "
            + expected_names(alternatives, "fields");
    case ErrorKind::missing_field: return "Unexpected missing field named " + format_name(name) + in_outer(outer);
    case ErrorKind::duplicate_field: return "Unexpected duplicate field named " + format_name(name) + in_outer(outer);
    case ErrorKind::nesting_limit:
        return "Exceeded the nesting limit of " + std::to_string(number)
            + "; raise `ReadSettings::nesting_limit` to read deeper documents";
    }
    // Reached only when kind matches none of the cases above.
    return "Unknown RON reading error";
}

// A range prints as 3:5-3:9: Expected comma; when start and end are equal, only one position is
// printed.
std::string ReadError::to_string() const
{
    std::string out = position_text(start);
    if (end != start)
        out += "-" + position_text(end);
    out += ": ";
    out += message();
    return out;
}

// Kind and positions survive only as part of the text, so code that needs them must look at the
// ReadError before converting.
Error to_error(const ReadError& error)
{
    return Error::msg(error.to_string());
}

// Scans from the beginning on each call, so the cost grows with the offset, which must not exceed
// the text's size. An offset on a newline still belongs to the line that newline ends.
TextPosition position_at(std::string_view text, size_t offset)
{
    TextPosition position;
    size_t line_start = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++position.line;
            line_start = i + 1;
        }
    }
    // Columns count characters from 1, not bytes. In "ab\nxéy" the y is at byte 6 and its line
    // starts at byte 3; the three bytes between hold two characters, giving column 3.
    position.column = static_cast<uint32_t>(1 + count_utf8_characters(text.substr(line_start, offset - line_start)));
    return position;
}

} // namespace tervanix::ron
