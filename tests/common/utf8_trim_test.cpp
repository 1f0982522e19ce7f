#include "common/utf8.h"

#include <gtest/gtest.h>

namespace tervanix {
namespace {

TEST(Utf8Trim, RemovesUnicodeWhiteSpaceAtBothEnds)
{
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    Case const cases[] = {
        { "", "" },
        { "   ", "" },
        { "host:1", "host:1" },
        { " \t\n\r\v\fhost:1 \n", "host:1" },
        // No-break, ideographic, em and line separator spaces are white space too.
        { "\u00a0\u3000host:1\u2003\u2028", "host:1" },
        { "a b", "a b" },
        { "\u3000", "" },
        // Not white space: zero-width space, and non-ASCII letters at the ends.
        { "\u200bx\u200b", "\u200bx\u200b" },
        { " é ", "é" },
        { "日本 ", "日本" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << c.text;
}

} // namespace
} // namespace tervanix
