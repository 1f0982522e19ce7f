#pragma once
// Catches heap use on a thread that must not allocate (the audio thread).
//
// Linking alloc_guard.cpp replaces the global operator new and delete. While
// an AllocationGuard lives on a thread, every allocation and deallocation made
// on that thread is counted; other threads are not watched.
//
//     AllocationGuard guard;
//     mixer.render(buffer);
//     EXPECT_EQ(guard.count(), 0);

#include <cstddef>

namespace tervanix::test {

class AllocationGuard {
public:
    AllocationGuard();
    ~AllocationGuard();
    AllocationGuard(AllocationGuard const&) = delete;
    AllocationGuard& operator=(AllocationGuard const&) = delete;

    // Allocations plus deallocations on this thread since the guard was made.
    size_t count() const;
};

} // namespace tervanix::test
