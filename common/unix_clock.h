#pragma once
// The system clock as whole Unix milliseconds, the form the server's times
// take on the wire; none before the epoch.
//
//   int64_t const stamped = unix_now_ms().value_or(0);

#include <chrono>
#include <cstdint>
#include <optional>

namespace tervanix {

inline std::optional<int64_t> unix_now_ms()
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

} // namespace tervanix
