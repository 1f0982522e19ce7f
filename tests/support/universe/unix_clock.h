#pragma once
// The wall clock as the universe's messages carry it: Unix milliseconds. The
// gateway's token and deletion times, the GM desk's heartbeats and leases,
// and the party's and chat's message times all read this one clock, so that
// a client showing two of them as the time of day shows the same time.

#include <chrono>
#include <cstdint>

namespace tervanix::test {

inline uint64_t unix_now_ms()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

} // namespace tervanix::test
