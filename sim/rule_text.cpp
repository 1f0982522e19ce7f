#include "sim/rule_text.h"

#include "common/utf8.h"

#include <charconv>
#include <cmath>

namespace tervanix::sim {

std::string plain_decimal(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Fixed notation without a precision is the shortest exact form; the
    // largest double has 309 integer digits.
    char buffer[400];
    auto const end = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed).ptr;
    return std::string(buffer, end);
}

bool is_lowercase_slug(std::string_view text)
{
    if (text.empty())
        return false;
    for (char const c : text) {
        bool const allowed = (c >= '0' && c <= '9') || c == '_' || (c >= 'a' && c <= 'z');
        if (!allowed)
            return false;
    }
    return true;
}

bool is_blank(std::string_view text)
{
    return trim_unicode_whitespace(text).empty();
}

} // namespace tervanix::sim
