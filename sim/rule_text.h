#pragma once
// The text pieces that the game data and zone checks put into their messages,
// and the text tests the rules share.

#include <string>
#include <string_view>

namespace tervanix::sim {

// A number as the check messages print it: the shortest digits that read
// back to the same value, never an exponent and no trailing ".0" (2000,
// 0.35, -0.5); "NaN", "inf" and "-inf" for the values that are not finite.
std::string plain_decimal(double value);

// Non-empty and only "0" to "9", "_" and "a" to "z".
bool is_lowercase_slug(std::string_view text);

// Nothing left after trimming Unicode white space at both ends.
bool is_blank(std::string_view text);

} // namespace tervanix::sim
