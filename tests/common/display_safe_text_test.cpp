// Server text made safe to show: controls and bidirectional formatting
// characters go, the rest is kept byte for byte, and long text is cut on a
// character boundary.
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace tervanix {
namespace {

TEST(DisplaySafeText, RemovesControlsAndBidiFormattingOnly)
{
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    Case const cases[] = {
        { "", "" },
        { "Vesta Exchange", "Vesta Exchange" },
        { "Ceres\nFoundry\t", "CeresFoundry" },
        { "bell\x07 and del\x7f", "bell and del" },
        { "c1\u0085\u009bend", "c1end" },
        { "abc\u202edcba", "abcdcba" },
        { "\u2066iso\u2069 \u200emark\u200f \u061c", "iso mark " },
        // Kept: letters sharing a lead byte with what is removed.
        { "\u00e9t\u00e9 \u2014 \u20ac5 \u0634", "\u00e9t\u00e9 \u2014 \u20ac5 \u0634" },
        // Bytes that are not UTF-8 end the text.
        { "ok\xff\xfe rest", "ok" },
    };
    for (Case const& c : cases) {
        std::string scratch;
        EXPECT_EQ(display_safe_text(c.text, scratch), c.shown) << c.text;
    }
}

TEST(DisplaySafeText, CleanTextComesBackWithoutACopy)
{
    std::string scratch = "untouched";
    std::string_view const text = "Hollow Spire";
    std::string_view const shown = display_safe_text(text, scratch);
    EXPECT_EQ(shown.data(), text.data());
    EXPECT_EQ(scratch, "untouched");
}

TEST(DisplaySafeText, LongTextIsCutOnACharacterBoundary)
{
    std::string scratch;
    EXPECT_EQ(display_safe_text("abcdef", scratch, 4), "abcd");
    EXPECT_EQ(display_safe_text("ab\u00e9\u00e9", scratch, 3), "ab") << "the second byte of \u00e9 would not fit";
    EXPECT_EQ(display_safe_text("a\nb\nc", scratch, 2), "ab") << "removed characters do not count";
}

} // namespace
} // namespace tervanix
