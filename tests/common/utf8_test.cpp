// Quoting outside text for messages.

#include "common/utf8.h"

#include <gtest/gtest.h>

namespace tervanix {
namespace {

TEST(Utf8, QuoteForMessage)
{
    EXPECT_EQ(quote_for_message("plain"), "\"plain\"");
    EXPECT_EQ(quote_for_message("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(quote_for_message("\n\r\t"), "\"\\n\\r\\t\"");
    // The length is given because a view made from the literal alone would stop at the NUL and be
    // empty.
    EXPECT_EQ(quote_for_message(std::string_view("\0", 1)), "\"\\0\"");
    EXPECT_EQ(quote_for_message("\x1b[1m\x7f"), "\"\\u{1b}[1m\\u{7f}\"");
    // The two bytes C2 85 are one control character, U+0085, and give one escape; the printable é
    // and the single quote stay as they are.
    EXPECT_EQ(quote_for_message("\xc2\x85 caf\xc3\xa9 '"), "\"\\u{85} caf\xc3\xa9 '\"");
}

TEST(Utf8, EscapeControlCharacters)
{
    struct Case {
        std::string_view text;
        std::string_view escaped;
    };
    // Backslashes are doubled so that a backslash followed by n in the text stays distinct from an
    // escaped line break.
    Case const cases[] = {
        { "pilot_7", "pilot_7" },
        { "ace\nbots ok: 9/9", "ace\\nbots ok: 9/9" }, // a line break cannot start a forged line
        { "a\"b", "a\"b" },                            // quotes stay: nothing is quoted
        { "back\\slash", "back\\\\slash" },
        { "\r\t\x1b[31m\x7f\xc2\x85", "\\r\\t\\u{1b}[31m\\u{7f}\\u{85}" },
        { "caf\xc3\xa9", "caf\xc3\xa9" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(escape_control_characters(c.text), c.escaped) << c.text;
}

} // namespace
} // namespace tervanix
