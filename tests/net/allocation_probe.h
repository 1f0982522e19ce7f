#pragma once
// Watches the allocations of the calling thread: while a probe lives, the size
// of the largest single allocation is recorded; a release watch tells whether
// one block held only zeros when it was released. (This test program replaces
// the global operator new and delete to see them.)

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

// Watches one heap block of the calling thread until it is released, and then
// records whether its first `size` bytes were all zero at that moment.
class ReleaseWatch {
public:
    ReleaseWatch(const void* block, size_t size);
    ~ReleaseWatch();
    ReleaseWatch(const ReleaseWatch&) = delete;
    ReleaseWatch& operator=(const ReleaseWatch&) = delete;

    bool released() const;
    bool zeroed() const;
};

} // namespace tervanix::test
