#pragma once
// Sums that stop at the type's limit instead of wrapping: counters and totals
// fed by received or configured values must never overflow.

#include <cstdint>
#include <limits>

namespace tervanix {

inline uint64_t saturating_add(uint64_t a, uint64_t b)
{
    uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::numeric_limits<uint64_t>::max();
    return sum;
}

inline int64_t saturating_add(int64_t a, int64_t b)
{
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

} // namespace tervanix

namespace tervanix {

// A float turned into an unsigned 32-bit integer, truncated toward zero: NaN
// and negative values give 0, values above the range give its maximum.
inline uint32_t saturating_u32(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

} // namespace tervanix
