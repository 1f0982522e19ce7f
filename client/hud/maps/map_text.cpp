/*
 * Changes the case of map labels and formats their numbers. Both casing functions pass a
 * per-character mapping to map_characters, which decodes, maps and re-encodes each character. The
 * case table is shared and looked up once; with the classic fallback only ASCII letters change.
 */
#include "client/hud/maps/map_text.h"

#include "common/utf8.h"

#include <cstdarg>
#include <cstdio>
#include <locale>

namespace tervanix::client::hud {

namespace {

const std::ctype<wchar_t>& unicode_case_table()
{
    // glibc carries C.UTF-8 built in; a classic locale (ASCII only) stands in
    // where it is missing.
    static const std::locale locale = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    // The facet belongs to the locale, so the static locale keeps the returned reference valid.
    return std::use_facet<std::ctype<wchar_t>>(locale);
}

template <typename Map>
std::string map_characters(std::string_view text, Map map)
{
    if (!is_valid_utf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    while (p < end)
        append_utf8(out, map(decode_utf8(p)));
    return out;
}

} // namespace

std::string map_upper(std::string_view text)
{
    auto const& table = unicode_case_table();
    return map_characters(text, [&](char32_t c) { return char32_t(table.toupper(wchar_t(c))); });
}

std::string map_lower(std::string_view text)
{
    auto const& table = unicode_case_table();
    return map_characters(text, [&](char32_t c) { return char32_t(table.tolower(wchar_t(c))); });
}

std::string map_format(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    int const length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0)
        return {};
    // vsnprintf returns the length without the terminator: 255 characters fit the buffer, while
    // 256 need the second pass.
    if (size_t(length) < sizeof buffer)
        return std::string(buffer, size_t(length));
    std::string out(size_t(length) + 1, '\0');
    // The first vsnprintf used up the argument list, so it is started again.
    va_start(args, format);
    std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    out.resize(size_t(length));
    return out;
}

} // namespace tervanix::client::hud
