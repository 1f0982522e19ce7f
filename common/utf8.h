#pragma once
// UTF-8 checks and Unicode white space.

#include <string_view>

namespace tervanix {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, no
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// True for the code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t code_point);

// `text` without leading and trailing Unicode white space. `text` must be
// valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

} // namespace tervanix
