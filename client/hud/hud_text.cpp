/*
 * Shortens, upper-cases and formats short texts for the HUD. Both truncating functions ask
 * prefix_bytes where to cut, so valid UTF-8 is cut between characters, while an invalid text is
 * counted byte by byte. Upper-casing shares one C.UTF-8 locale, created on first use and kept from
 * then on.
 */
#include "client/hud/hud_text.h"

#include "common/utf8.h"

#include <clocale>
#include <cmath>
#include <cwctype>
#include <fmt/format.h>
#include <locale.h>
#include <optional>

namespace tervanix::client::hud {
namespace {

// The byte length of the first `count` characters of `text`, or none when
// the text has no more than `count`.
std::optional<size_t> prefix_bytes(std::string_view text, size_t count)
{
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i) {
        if (bytes >= text.size())
            return std::nullopt;
        bytes += is_valid_utf8(text) ? utf8_sequence_length(static_cast<uint8_t>(text[bytes])) : 1;
    }
    if (bytes >= text.size())
        return std::nullopt;
    return bytes;
}

locale_t utf8_locale()
{
    static locale_t const locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

std::string truncate_label(std::string_view text, size_t max)
{
    // Zero is handled apart because max - 1 would wrap around to the largest size_t; limits 0 and
    // 1 both turn a non-empty text into "..." alone.
    auto const bytes = prefix_bytes(text, max == 0 ? 0 : max - 1);
    if (!bytes)
        return std::string(text);
    return std::string(text.substr(0, *bytes)) + "...";
}

std::string truncate_hud_label(std::string_view text, size_t max)
{
    auto const bytes = prefix_bytes(text, max);
    if (!bytes)
        return std::string(text);
    return std::string(text.substr(0, *bytes)) + "...";
}

std::string to_upper_text(std::string_view text)
{
    if (!is_valid_utf8(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    std::string out;
    out.reserve(text.size());
    locale_t const locale = utf8_locale();
    for (const char* p = text.data(); p < text.data() + text.size();) {
        // decode_utf8 moves p past the character, which is what advances the loop. Without a
        // locale, non-ASCII characters stay as they are.
        char32_t c = decode_utf8(p);
        if (c < 0x80)
            c = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
        else if (locale)
            c = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
        append_utf8(out, c);
    }
    return out;
}

std::string fixed_text(double value, int decimals)
{
    if (!std::isfinite(value))
        value = 0;
    // The sign is checked after rounding: -0.04 at one decimal formats as "-0.0" and comes out as
    // "0.0".
    std::string text = fmt::format("{:.{}f}", value, decimals);
    // "-0" and "-0.0" read as zero.
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string credits_text(int64_t credits)
{
    uint64_t const magnitude = credits < 0 ? uint64_t(0) - static_cast<uint64_t>(credits) : static_cast<uint64_t>(credits);
    std::string const digits = std::to_string(magnitude);
    std::string out = credits < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits is left: 1234567 gets one before index
        // 1 (6 left) and index 4 (3 left).
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace tervanix::client::hud
