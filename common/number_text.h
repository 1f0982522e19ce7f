#pragma once
// Strict parsers for numbers written as text (command-line values, ports).
//
// Unsigned integers: an optional leading "+", then decimal digits only.
// Floats: an optional sign, then digits with an optional fraction and exponent
// ("1", "1.", ".5", "2.5e-3"), or "inf", "infinity", "nan" in any case. No
// white space is skipped. The error texts are fixed, so messages that quote
// them stay stable.

#include "common/error.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tervanix {

inline constexpr std::string_view integer_empty_text = "cannot parse integer from empty string";
inline constexpr std::string_view integer_invalid_digit_text = "invalid digit found in string";
inline constexpr std::string_view integer_too_large_text = "number too large to fit in target type";
inline constexpr std::string_view float_empty_text = "cannot parse float from empty string";
inline constexpr std::string_view float_invalid_text = "invalid float literal";

// Parses an unsigned decimal integer no larger than `max`.
Result<uint64_t> parse_decimal_unsigned(std::string_view text, uint64_t max);

template<std::unsigned_integral T>
Result<T> parse_decimal(std::string_view text)
{
    auto const value = TRY(parse_decimal_unsigned(text, std::numeric_limits<T>::max()));
    return static_cast<T>(value);
}

Result<double> parse_decimal_f64(std::string_view text);

// The shortest decimal digits that read back as a finite value:
// value = (negative ? -1 : 1) * 0.<digits> * 10^point. Zero has the digits "0"
// and point 1.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    int point = 0;
};
DecimalDigits shortest_digits(float value);
DecimalDigits shortest_digits(double value);

// The digits laid out without an exponent, zeros padded: "1000", "0.0000001",
// "2.5"; `whole_suffix` (".0" or nothing) follows a value with no fraction.
std::string positional_text(const DecimalDigits& number, std::string_view whole_suffix);

} // namespace tervanix
