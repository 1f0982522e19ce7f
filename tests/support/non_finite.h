#pragma once
// Not-a-number and infinity for the tables that feed non-finite values to a
// rule: one definition that every test program shares.

#include <limits>

namespace tervanix::test {

inline constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
inline constexpr float inf_f = std::numeric_limits<float>::infinity();
inline constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf_d = std::numeric_limits<double>::infinity();

} // namespace tervanix::test
