#include "common/utf8.h"

#include "common/unicode_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tervanix {

namespace {

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

} // namespace

Utf8Fault find_utf8_fault(std::string_view text)
{
    auto const* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t const size = text.size();
    size_t i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        uint8_t const lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The second byte's range depends on the lead byte: this refuses
        // overlong forms, surrogates and values past U+10FFFF.
        uint8_t low = 0x80, high = 0xBF;
        size_t length;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return { i, 1 };
        }
        for (size_t k = 1; k < length; ++k) {
            if (i + k >= size)
                return { i, 0 };
            uint8_t const b = bytes[i + k];
            bool const ok = k == 1 ? (b >= low && b <= high) : is_continuation(b);
            if (!ok)
                return { i, k };
        }
        i += length;
    }
    return { size, 0 };
}

namespace {

// Whether the bytes from `at` to `end` are exactly one whole, valid UTF-8
// character that is white space. Text from outside may be cut inside a
// character or hold bytes that are no UTF-8 at all: those are never white
// space, and nothing past `end` is read.
bool utf8_trim_whitespace_at(const char* at, const char* end)
{
    size_t const length = utf8_sequence_length(static_cast<uint8_t>(*at));
    if (length > static_cast<size_t>(end - at) || !is_valid_utf8(std::string_view(at, length)))
        return false;
    return is_unicode_whitespace(decode_utf8(at));
}

} // namespace

std::string_view trim_unicode_whitespace(std::string_view text)
{
    const char* begin = text.data();
    const char* const end_of_text = text.data() + text.size();
    while (begin < end_of_text && utf8_trim_whitespace_at(begin, end_of_text))
        begin += utf8_sequence_length(static_cast<uint8_t>(*begin));
    const char* end = end_of_text;
    while (end > begin) {
        // Step back to the lead byte of the last character.
        const char* last = end - 1;
        while (last > begin && is_continuation(static_cast<uint8_t>(*last)))
            --last;
        if (static_cast<size_t>(end - last) != utf8_sequence_length(static_cast<uint8_t>(*last))
            || !utf8_trim_whitespace_at(last, end))
            break;
        end = last;
    }
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool contains_control_character(std::string_view text)
{
    // U+0080 to U+009F are the two bytes C2 80 to C2 9F; no other sequence
    // holds a byte below 0x20 or the byte 0x7F.
    auto const* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t const b = bytes[i];
        if (b < 0x20 || b == 0x7F)
            return true;
        if (b == 0xC2 && i + 1 < text.size() && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F)
            return true;
    }
    return false;
}

std::string_view display_safe_text(std::string_view text, std::string& scratch, size_t max_bytes)
{
    // Every character removed starts with one of these bytes; text without
    // them is shown as it is.
    auto const may_need_cleaning = [](char byte) {
        auto const b = static_cast<uint8_t>(byte);
        return b < 0x20 || b == 0x7F || b == 0xC2 || b == 0xD8 || b == 0xE2;
    };
    size_t const valid = find_utf8_fault(text).offset;
    if (valid == text.size() && text.size() <= max_bytes && std::none_of(text.begin(), text.end(), may_need_cleaning))
        return text;
    scratch.clear();
    text = text.substr(0, valid);
    for (const char* p = text.data(); p < text.data() + text.size();) {
        const char* const start = p;
        char32_t const c = decode_utf8(p);
        if (is_control_character(c) || is_bidi_formatting_character(c))
            continue;
        if (scratch.size() + static_cast<size_t>(p - start) > max_bytes)
            break;
        scratch.append(start, p);
    }
    return scratch;
}

size_t count_utf8_characters(std::string_view text)
{
    size_t count = 0;
    for (char c : text)
        count += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return count;
}

namespace {

// Backslashes and control characters as escapes; double quotes too when the
// text goes between them.
void append_escaped(std::string& out, std::string_view text, bool in_quotes)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        char32_t const c = decode_utf8(p);
        switch (c) {
        case U'"':
            out += in_quotes ? "\\\"" : "\"";
            continue;
        case U'\\': out += "\\\\"; continue;
        case U'\n': out += "\\n"; continue;
        case U'\r': out += "\\r"; continue;
        case U'\t': out += "\\t"; continue;
        case U'\0': out += "\\0"; continue;
        default: break;
        }
        if (is_control_character(c)) {
            char buffer[16];
            int const length = std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
            out.append(buffer, static_cast<size_t>(length));
            continue;
        }
        append_utf8(out, c);
    }
}

} // namespace

std::string quote_for_message(std::string_view text)
{
    std::string out = "\"";
    append_escaped(out, text, true);
    out += '"';
    return out;
}

std::string escape_control_characters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text, false);
    return out;
}

} // namespace tervanix
