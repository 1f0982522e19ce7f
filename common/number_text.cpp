/*
 * Converts between numbers and decimal text. The parsers accept a strict grammar and answer a
 * fault with one of the fixed error texts; for floats the grammar is checked here and the standard
 * library then does the conversion. In the other direction, a finite value is split into sign,
 * digits and the place of the decimal point, which positional_text lays out without an exponent.
 */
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
        // Tests whether value * 10 + digit would exceed max without computing it. With max 255 and
        // value 25, digit 5 gives 250 / 10 = 25 and passes, while digit 6 gives 249 / 10 = 24 and
        // fails.
        if (value > (max - digit) / 10)
            return make_error(std::string(integer_too_large_text));
        value = value * 10 + digit;
    }
    return value;
}

namespace {

// `lower` must already be lower case, as only `text` is folded. The cast matters because
// std::tolower is undefined for negative char values other than EOF.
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
    // Rejects "", "." and "e5", while "1." and ".5" pass with one digit each.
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
    // The sign is taken off here because from_chars accepts no leading "+". A second sign, as in
    // "+-1", then fails the grammar check, and so does the empty body left by a lone sign.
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
    // Negating last also carries the sign over to "-0" and "-inf".
    return negative ? -value : value;
}

namespace {

// to_chars in scientific form gives the shortest round-trip digits
// ("-9.6666664e-01"); they are taken apart into sign, digits and exponent.
template<typename Float>
DecimalDigits shortest_digits_of(Float value)
{
    char buffer[64];
    auto const result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view const text(buffer, static_cast<size_t>(result.ptr - buffer));
    size_t const exponent_at = text.find('e');
    std::string_view mantissa = text.substr(0, exponent_at);
    std::string_view const exponent_text = text.substr(exponent_at + 1);
    int exponent = 0;
    // from_chars takes no leading "+", so "+03" is read from its second character, while "-01" is
    // read whole.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+'), exponent_text.data() + exponent_text.size(), exponent);

    DecimalDigits out;
    if (mantissa.front() == '-') {
        out.negative = true;
        mantissa.remove_prefix(1);
    }
    for (char c : mantissa) {
        if (c != '.')
            out.digits += c;
    }
    // The mantissa has one digit before its point and 0.<digits> has none, hence the 1.
    // "9.6666664e-01" gives digits "96666664" with point 0, and "1e+03" gives "1" with point 4.
    out.point = exponent + 1;
    return out;
}

} // namespace

DecimalDigits shortest_digits(float value) { return shortest_digits_of(value); }
DecimalDigits shortest_digits(double value) { return shortest_digits_of(value); }

std::string positional_text(const DecimalDigits& number, std::string_view whole_suffix)
{
    std::string out;
    if (number.negative)
        out += '-';
    std::string const& digits = number.digits;
    // The value is below 1: digits "1" with point -6 become "0.", six zeros and "1", which is
    // 0.0000001.
    if (number.point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-number.point), '0');
        out += digits;
    } else if (static_cast<size_t>(number.point) >= digits.size()) {
        // No fraction is left: digits "1" with point 4 get three zeros, "1000", and then the
        // suffix.
        out += digits;
        out.append(static_cast<size_t>(number.point) - digits.size(), '0');
        out += whole_suffix;
    } else {
        // The point falls inside the digits: "25" with point 1 becomes "2.5".
        out.append(digits, 0, static_cast<size_t>(number.point));
        out += '.';
        out.append(digits, static_cast<size_t>(number.point));
    }
    return out;
}

} // namespace tervanix
