/*
 * Exercises error chains and early return through TRY. Four small helpers supply the failures: one
 * adds context to another's error, and one passes on an error from a function that returns no
 * value. The printing test builds chains from the inside out and compares the one-line and
 * multi-line forms.
 */
#include "common/error.h"

#include <gtest/gtest.h>

namespace tervanix {
namespace {

Result<int> parse_positive(int value)
{
    if (value <= 0)
        return make_error("value " + std::to_string(value) + " is not positive");
    return value;
}

Result<int> doubled(int value)
{
    // TRY yields the int on success and otherwise returns the error from doubled() at once, so the
    // context has to be attached inside it.
    int const checked = TRY(with_context(parse_positive(value), "checking input"));
    return checked * 2;
}

Result<void> must_be_even(int value)
{
    if (value % 2 != 0)
        return make_error("odd");
    return {};
}

Result<int> even_then_ten(int value)
{
    // The error crosses from Result<void> to Result<int>; on success there is no value to keep.
    TRY(must_be_even(value));
    return 10;
}

TEST(Error, PrintedForms)
{
    struct Case {
        std::vector<std::string> chain; // outermost first
        std::string one_line;
        std::string multi_line;
    };
    // A single cause is printed without a number, while two or more are counted from 0. Further
    // lines of a cause are indented to line up with its first.
    std::vector<Case> const cases = {
        { { "root" }, "root", "root" },
        { { "connecting", "timed out" }, "connecting: timed out", "connecting\n\nCaused by:\n    timed out" },
        { { "loading assets/manifest.ron", "parsing", "1:1: Expected opening `(`" },
            "loading assets/manifest.ron: parsing: 1:1: Expected opening `(`",
            "loading assets/manifest.ron\n\nCaused by:\n    0: parsing\n    1: 1:1: Expected opening `(`" },
        { { "top", "two\nlines" }, "top: two\nlines", "top\n\nCaused by:\n    two\n    lines" },
        { { "top", "a", "b\nc" }, "top: a: b\nc", "top\n\nCaused by:\n    0: a\n    1: b\n       c" },
    };
    for (auto const& c : cases) {
        Error error = Error::msg(c.chain.back());
        // Starts from the root cause and wraps outwards: with three entries i takes 1 and then 0,
        // and with one entry the body never runs.
        for (size_t i = c.chain.size() - 1; i-- > 0;)
            error = std::move(error).context(c.chain[i]);
        EXPECT_EQ(error.chain(), c.chain);
        EXPECT_EQ(error.one_line(), c.one_line);
        EXPECT_EQ(error.multi_line(), c.multi_line);
    }
}

TEST(Error, TryPropagatesAndUnwraps)
{
    EXPECT_EQ(doubled(4).value(), 8);
    auto failed = doubled(-1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().one_line(), "checking input: value -1 is not positive");

    EXPECT_EQ(even_then_ten(2).value(), 10);
    EXPECT_EQ(even_then_ten(3).error().message(), "odd");
}

} // namespace
} // namespace tervanix
