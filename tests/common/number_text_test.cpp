/*
 * Checks the decimal parsers for unsigned integers and doubles against tables of accepted and
 * refused text. Both return a Result, and the refusals are compared with the message constants, so
 * the kind of fault matters as well as the failure. The two differ on range: an integer that does
 * not fit is an error, while a double becomes infinity or zero.
 */
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tervanix {
namespace {

struct UnsignedCase {
    std::string_view text;
    std::optional<uint64_t> value; // nullopt: refused with `message`
    std::string_view message;
};

TEST(NumberText, UnsignedDecimal)
{
    // One leading plus and leading zeros are accepted, but a minus is refused even for zero. The
    // two long numbers are the largest 64-bit value and the one after it.
    UnsignedCase const cases[] = {
        { "0", 0, {} },
        { "+3", 3, {} },
        { "007", 7, {} },
        { "18446744073709551615", std::numeric_limits<uint64_t>::max(), {} },
        { "18446744073709551616", std::nullopt, integer_too_large_text },
        { "", std::nullopt, integer_empty_text },
        { "+", std::nullopt, integer_invalid_digit_text },
        { "-1", std::nullopt, integer_invalid_digit_text },
        { "-0", std::nullopt, integer_invalid_digit_text },
        { "++1", std::nullopt, integer_invalid_digit_text },
        { " 1", std::nullopt, integer_invalid_digit_text },
        { "1 ", std::nullopt, integer_invalid_digit_text },
        { "1_000", std::nullopt, integer_invalid_digit_text },
        { "0x10", std::nullopt, integer_invalid_digit_text },
    };
    for (const auto& c : cases) {
        auto const parsed = parse_decimal<uint64_t>(c.text);
        if (c.value) {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(*parsed, *c.value) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error().one_line(), c.message) << c.text;
        }
    }
}

TEST(NumberText, NarrowUnsignedReportsTheFirstFault)
{
    EXPECT_EQ(*parse_decimal<uint16_t>("65535"), 65535);
    EXPECT_EQ(parse_decimal<uint16_t>("65536").error().one_line(), integer_too_large_text);
    // Digits are read left to right: the overflow comes before the bad digit.
    EXPECT_EQ(parse_decimal<uint16_t>("99999x").error().one_line(), integer_too_large_text);
    // Here the x is met at the second character, before the value can pass 65535.
    EXPECT_EQ(parse_decimal<uint16_t>("9x9999").error().one_line(), integer_invalid_digit_text);
}

TEST(NumberText, Float)
{
    struct Case {
        std::string_view text;
        double value;
    };
    // A missing digit on one side of the point is accepted, and 1e-400, too small for a double,
    // gives 0.
    Case const accepted[] = {
        { "30", 30 }, { "2.5", 2.5 }, { "+2.5", 2.5 }, { "-5", -5 }, { "1.", 1 }, { ".5", 0.5 },
        { "1e3", 1000 }, { "1E-2", 0.01 }, { "2.5e+1", 25 }, { "inf", INFINITY }, { "-Infinity", -INFINITY },
        { "1e400", INFINITY }, { "-1e400", -INFINITY }, { "1e-400", 0 },
    };
    for (const auto& c : accepted) {
        auto const parsed = parse_decimal_f64(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.value) << c.text;
    }
    // NaN compares unequal to itself, so it cannot go in the table above.
    EXPECT_TRUE(std::isnan(*parse_decimal_f64("NaN")));
    EXPECT_TRUE(std::isnan(*parse_decimal_f64("-nan")));

    EXPECT_EQ(parse_decimal_f64("").error().one_line(), float_empty_text);
    // Hexadecimal floats and nan(1) are forms that the C function strtod accepts, but they are
    // refused here.
    for (std::string_view refused : { "+", "-", ".", "e5", "1e", "1e+", " 1", "1 ", "1,5", "0x1p3", "nan(1)", "infinit", "1.2.3", "--1" })
        EXPECT_EQ(parse_decimal_f64(refused).error().one_line(), float_invalid_text) << refused;
}

} // namespace
} // namespace tervanix
