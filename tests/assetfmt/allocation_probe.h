#pragma once
// Counts the heap allocations of this test program while a probe is alive, to
// show that a reader sizes its memory by the file and not by what the file
// announces.

#include <cstddef>

namespace tervanix {

class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(AllocationProbe const&) = delete;
    AllocationProbe& operator=(AllocationProbe const&) = delete;

    size_t largest_allocation() const;
    size_t total_allocated() const;
};

} // namespace tervanix
