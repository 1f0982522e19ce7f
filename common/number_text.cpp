#include "common/number_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tervanix {

Result<uint64_t> parse_decimal_unsigned(std::string_view text, uint64_t max)
{
    if (text.empty())
        return make_error(std::string(integer_empty_text));
    std::string_view digits = text;
    if (digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return make_error(std::string(integer_invalid_digit_text));
    // Digits are taken left to right; the first fault found is the one reported.
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return make_error(std::string(integer_invalid_digit_text));
        auto const digit = static_cast<uint64_t>(c - '0');
        if (value > (max - digit) / 10)
            return make_error(std::string(integer_too_large_text));
        value = value * 10 + digit;
    }
    return value;
}

namespace {

bool equals_ignoring_case(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i])
            return false;
    }
    return true;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// digits [ "." digits ] [ ("e" | "E") [sign] digits ], with at least one digit
// in the mantissa.
bool is_decimal_number(std::string_view text)
{
    size_t at = 0;
    size_t mantissa_digits = 0;
    while (at < text.size() && is_digit(text[at]))
        ++at, ++mantissa_digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && is_digit(text[at]))
            ++at, ++mantissa_digits;
    }
    if (mantissa_digits == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        size_t exponent_digits = 0;
        while (at < text.size() && is_digit(text[at]))
            ++at, ++exponent_digits;
        if (exponent_digits == 0)
            return false;
    }
    return at == text.size();
}

} // namespace

Result<double> parse_decimal_f64(std::string_view text)
{
    if (text.empty())
        return make_error(std::string(float_empty_text));
    std::string_view body = text;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    double value = 0;
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        value = std::numeric_limits<double>::infinity();
    } else if (equals_ignoring_case(body, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (is_decimal_number(body)) {
        auto const [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
        if (error == std::errc::result_out_of_range) {
            // from_chars leaves the value alone on overflow and underflow;
            // strtod gives the infinity or the (sub)normal nearest zero.
            std::string const copy(body);
            value = std::strtod(copy.c_str(), nullptr);
        } else if (error != std::errc() || end != body.data() + body.size()) {
            return make_error(std::string(float_invalid_text));
        }
    } else {
        return make_error(std::string(float_invalid_text));
    }
    return negative ? -value : value;
}

} // namespace tervanix
