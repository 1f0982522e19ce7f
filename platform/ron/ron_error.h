#pragma once
// Text forms used inside reading-error messages (internal to platform/ron).

#include "platform/ron/ron_reader.h"

#include <string>
#include <string_view>

namespace tervanix::ron {

// A text in double quotes with the usual escapes: "a\"b".
std::string quote_text(std::string_view text);
// A character in single quotes: 'x', '\n', '\u{200b}'.
std::string quote_char(char32_t c);
// A name as messages show it: `name`, `r#a.b`, or "a b"_[invalid identifier].
std::string format_name(std::string_view name);
// A letter or "_" followed by identifier characters.
bool is_plain_identifier(std::string_view name);
// The characters of a raw identifier: identifier characters and . + -
bool is_raw_identifier_char(char32_t c);
// Line and column of a byte offset of valid UTF-8 text.
TextPosition position_at(std::string_view text, size_t offset);

} // namespace tervanix::ron
