/*
 * Renders numbers and text for debug output so that floats read as floats and odd characters stay
 * visible. Both float widths share one template that picks plain or exponent notation by
 * magnitude. Quoting and shortening go through the same escaper, which works by character on valid
 * UTF-8 and by byte on anything else.
 */
#include "common/debug_text.h"

#include "common/unicode_categories.h"
#include "common/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tervanix {

namespace {

template<typename F>
void append_float(std::string& out, F value)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    char buffer[64];
    F const magnitude = std::fabs(value);
    // Zero, and 1e-4 up to but not including 1e16, are written plainly, which also keeps the text
    // well inside the buffer; 1e300 in fixed form would need 301 digits.
    bool const plain = magnitude == 0 || (magnitude >= F(1e-4) && magnitude < F(1e16));
    auto const end = std::to_chars(buffer, buffer + sizeof(buffer), value,
        plain ? std::chars_format::fixed : std::chars_format::scientific).ptr;
    std::string_view text(buffer, static_cast<size_t>(end - buffer));
    if (plain) {
        out += text;
        // The shortest form drops a zero fraction: 3.0 comes back as "3" and leaves as "3.0".
        if (text.find('.') == std::string_view::npos)
            out += ".0";
        return;
    }
    // "2.5e-07" -> "2.5e-7", "1e+16" -> "1e16".
    size_t const e = text.find('e');
    out += text.substr(0, e + 1);
    std::string_view exponent = text.substr(e + 1);
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
        if (exponent.front() == '-')
            out += '-';
        exponent.remove_prefix(1);
    }
    while (exponent.size() > 1 && exponent.front() == '0')
        exponent.remove_prefix(1);
    out += exponent;
}

} // namespace

void append_debug_float(std::string& out, double value)
{
    append_float(out, value);
}

void append_debug_float(std::string& out, float value)
{
    // Formatted as a float: widened to double, 0.1f would print as 0.10000000149011612.
    append_float(out, value);
}

std::string debug_float(double value)
{
    std::string out;
    append_float(out, value);
    return out;
}

std::string debug_quoted(std::string_view text)
{
    std::string out;
    append_debug_quoted(out, text);
    return out;
}

void append_debug_quoted(std::string& out, std::string_view text)
{
    out += '"';
    append_debug_escaped(out, text);
    out += '"';
}

void append_debug_escaped(std::string& out, std::string_view text)
{
    auto const escape_code_point = [&](char32_t c) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
        out += escaped;
    };
    // Judged for the whole text: a single bad byte makes even a well-formed two-byte character
    // elsewhere appear as \xc3\xa9.
    bool const valid = is_valid_utf8(text);
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
        // Decoding moves at past the character, so start to at spans its original bytes.
        const char* const start = at;
        // Text that is not UTF-8 is shown byte by byte, its high bytes escaped.
        char32_t const c = valid ? decode_utf8(at) : static_cast<unsigned char>(*at++);
        if (!valid && c >= 0x80) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
            out += escaped;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case 0: out += "\\0"; break;
        default:
            // Controls, format characters (bidirectional overrides included) and
            // the like are shown as escapes, so a text cannot steer the terminal.
            if (is_shown_escaped(c))
                escape_code_point(c);
            else
                out.append(start, at);
        }
    }
}

std::string shown_text(std::string_view text, size_t longest)
{
    std::string shown;
    // The limit counts input bytes, so the escaped result can be longer than it.
    if (text.size() <= longest) {
        append_debug_escaped(shown, text);
        return shown;
    }
    // Back to the start of a character, so that valid text stays readable.
    size_t cut = longest;
    // With bytes 61 c3 a9 and a limit of 2, text[2] is a continuation byte, so the cut steps back
    // to 1 and the result is "a...".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    append_debug_escaped(shown, text.substr(0, cut));
    return shown + "...";
}

} // namespace tervanix
