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

TEST(Utf8Trim, BytesThatAreNoUtf8AreNotWhiteSpaceAndNothingPastTheTextIsRead)
{
    // Each text is a view that ends inside an em space (E2 80 83) whose last
    // bytes lie just past it, or holds bytes that are no UTF-8: none of them
    // is white space, and the bytes past the view never count.
    std::string_view const buffer = "\xE2\x80\x83y x\xE2\x80\x83";
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    Case const cases[] = {
        // Starts inside a cut em space; ends inside one; holds the whole one.
        { buffer.substr(0, 2), buffer.substr(0, 2) },
        { buffer.substr(5, 3), buffer.substr(5, 3) },
        { buffer.substr(5, 4), "x" },
        // A stray continuation byte and a lone lead byte; a cut sequence
        // before a blank; a byte that leads no UTF-8 sequence.
        { "\x80 a \xC2", "\x80 a \xC2" },
        { " \xE2\x80\x20", "\xE2\x80" },
        { "\xF8\x80\x80\x80", "\xF8\x80\x80\x80" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << testing::PrintToString(c.text);
}

} // namespace
} // namespace tervanix
