#include "common/utf8.h"

#include <cstdint>
#include <optional>

namespace tervanix {

namespace {

struct Decoded {
    char32_t code_point = 0;
    size_t length = 0;
};

// Decodes the code point that starts at `text[at]`; nothing when the bytes
// there are not well-formed UTF-8.
std::optional<Decoded> decode_at(std::string_view text, size_t at)
{
    auto const byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t const lead = byte(at);
    if (lead < 0x80)
        return Decoded { lead, 1 };

    size_t length = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < length)
        return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        uint8_t const next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return std::nullopt;
    return Decoded { code_point, length };
}

} // namespace

bool is_valid_utf8(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        auto const decoded = decode_at(text, at);
        if (!decoded)
            return false;
        at += decoded->length;
    }
    return true;
}

bool is_unicode_whitespace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text)
{
    // Leading: decode forwards.
    size_t start = 0;
    while (start < text.size()) {
        auto const decoded = decode_at(text, start);
        if (!decoded || !is_unicode_whitespace(decoded->code_point))
            break;
        start += decoded->length;
    }
    // Trailing: step back to the start of each code point.
    size_t end = text.size();
    while (end > start) {
        size_t begin = end - 1;
        while (begin > start && (static_cast<uint8_t>(text[begin]) & 0xC0) == 0x80)
            --begin;
        auto const decoded = decode_at(text, begin);
        if (!decoded || begin + decoded->length != end || !is_unicode_whitespace(decoded->code_point))
            break;
        end = begin;
    }
    return text.substr(start, end - start);
}

} // namespace tervanix
