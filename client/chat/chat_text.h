#pragma once
// ASCII-only case folding for chat words and pilot names: command words and
// names are compared without the case of A to Z; every other byte, non-ASCII
// letters included, must match exactly.

#include <algorithm>
#include <string>
#include <string_view>

namespace tervanix::client::chat {

inline char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lowercase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

inline bool ascii_equal_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

} // namespace tervanix::client::chat
