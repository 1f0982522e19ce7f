#pragma once
// Text helpers of the maps: Unicode upper and lower casing of UTF-8 labels
// (character by character through the C.UTF-8 locale's case tables, so
// "ß" stays one character) and the number forms the maps print.
//
//     map_upper("Vesta Reach")   // "VESTA REACH"

#include <string>
#include <string_view>

namespace tervanix::client::hud {

// Invalid UTF-8 is passed through byte for byte.
std::string map_upper(std::string_view text);
std::string map_lower(std::string_view text);

// printf-style formatting into a std::string, for the maps' "{:.1}" texts.
std::string map_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace tervanix::client::hud
