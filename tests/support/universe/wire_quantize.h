#pragma once

// The universe's side of the snapshot quantisation: doubles rounded into the
// narrow integers the wire carries, saturating rather than wrapping.

#include "sim/flight_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tervanix::test {

template<typename Int>
Int saturate(double value)
{
    if (std::isnan(value))
        return 0;
    double const rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(rounded);
}

// A heading in 65,536 steps of a whole turn.
inline uint16_t angle_steps(double radians)
{
    double const steps = std::round(radians / sim::two_pi * 65536.0);
    if (!std::isfinite(steps))
        return 0;
    return static_cast<uint16_t>(static_cast<int64_t>(steps) & 0xffff);
}

// 0..1 as 0..255.
inline uint8_t fraction_byte(double fraction)
{
    return static_cast<uint8_t>(std::clamp(std::round(fraction * 255.0), 0.0, 255.0));
}

} // namespace tervanix::test
