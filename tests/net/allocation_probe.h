#pragma once
// Watches the allocations of the calling thread: while a probe lives, the size
// of the largest single allocation is recorded. (This test program replaces
// the global operator new to see them.)

#include <cstddef>

namespace tervanix::test {

class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    size_t largest() const;
};

} // namespace tervanix::test
