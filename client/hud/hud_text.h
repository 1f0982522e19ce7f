#pragma once
// The HUD's text rules: shortening with "...", full upper-casing, fixed
// decimals and the grouped credit balance.
//
//   truncate_label("Aurora Vance", 10)     // "Aurora Va..." (keeps max - 1 characters)
//   truncate_hud_label("Aurora Vance", 10) // "Aurora Van..." (keeps max characters)
//   credits_text(-1234567)                 // "-1,234,567"

#include <cstdint>
#include <string>
#include <string_view>

namespace tervanix::client::hud {

// A text of `max` characters (Unicode scalar values) or more becomes its
// first max - 1 characters and "..."; shorter texts come back whole.
std::string truncate_label(std::string_view text, size_t max);
// A text longer than `max` characters becomes its first `max` and "...".
std::string truncate_hud_label(std::string_view text, size_t max);
// Upper case by the C.UTF-8 locale's character mapping.
std::string to_upper_text(std::string_view text);
// A float with `decimals` digits after the point; a non-finite value prints as 0.
std::string fixed_text(double value, int decimals);
// Decimal with a comma between groups of three digits; computed from the
// unsigned magnitude, so the most negative balance prints whole.
std::string credits_text(int64_t credits);

} // namespace tervanix::client::hud
