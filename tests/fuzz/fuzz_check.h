#pragma once
// A fuzz target's own rule about what it read: when the rule breaks, the
// target aborts, which the fuzzer reports as a finding with the input.

#include <cstdlib>

namespace tervanix::fuzz {

inline void fuzz_check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace tervanix::fuzz
