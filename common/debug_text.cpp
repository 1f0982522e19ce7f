#include "common/debug_text.h"

#include "common/unicode_tables.h"
#include "common/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tervanix {

std::string debug_float(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    auto const [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // The shortest form of a whole number has no point ("3"); keep one zero.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    auto const escape_code_point = [&](char32_t c) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
        out += escaped;
    };
    bool const valid = is_valid_utf8(text);
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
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
    out += '"';
    return out;
}

} // namespace tervanix
