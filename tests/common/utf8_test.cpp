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
    EXPECT_EQ(quote_for_message(std::string_view("\0", 1)), "\"\\0\"");
    EXPECT_EQ(quote_for_message("\x1b[1m\x7f"), "\"\\u{1b}[1m\\u{7f}\"");
    EXPECT_EQ(quote_for_message("\xc2\x85 caf\xc3\xa9 '"), "\"\\u{85} caf\xc3\xa9 '\"");
}

} // namespace
} // namespace tervanix
