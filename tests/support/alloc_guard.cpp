/*
 * Replaces the program's global operator new and delete with malloc-backed versions that count
 * heap calls for a watched thread. The operators end in allocate() and release(), which call
 * note(); it adds to a thread-local counter only while a guard has raised the thread-local flag.
 * Threads share no state here, so no lock is needed. A thread holds one guard at a time, because a
 * second would zero the count and its end would stop the watch for both.
 */
#include "tests/support/alloc_guard.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_watching = false;
thread_local size_t t_count = 0;

void note()
{
    if (t_watching)
        ++t_count;
}

void* allocate(std::size_t size, std::size_t alignment)
{
    note();
    // malloc(0) may return null, yet operator new must give a non-null pointer for an empty
    // request.
    if (size == 0)
        size = 1;
    // aligned_alloc takes a size that is a multiple of the alignment, so 100 bytes at 64 become
    // 163 / 64 * 64 = 128.
    void* memory = alignment > alignof(std::max_align_t)
        ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
        : std::malloc(size);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void release(void* memory)
{
    if (!memory)
        return;
    // Comes after the null test, so deleting null does not count.
    note();
    std::free(memory);
}

} // namespace

namespace tervanix::test {

AllocationGuard::AllocationGuard()
{
    t_count = 0;
    t_watching = true;
}

AllocationGuard::~AllocationGuard() { t_watching = false; }

size_t AllocationGuard::count() const { return t_count; }

} // namespace tervanix::test

void* operator new(std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, static_cast<std::size_t>(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate(size, static_cast<std::size_t>(alignment)); }
void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
    try {
        return allocate(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept
{
    try {
        return allocate(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
