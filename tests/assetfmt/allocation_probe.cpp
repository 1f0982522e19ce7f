/*
 * Replaces the global new and delete so that, while a probe is armed, requests through them add to
 * a running total and may raise a recorded maximum. The counters belong to the whole program, so
 * probes must not overlap: a second one zeroes the first one's counts, and whichever ends first
 * stops the counting for both.
 */
#include "tests/assetfmt/allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace tervanix {
namespace {

std::atomic<bool> g_armed { false };
std::atomic<size_t> g_largest { 0 };
std::atomic<size_t> g_total { 0 };

void* counted_allocation(size_t size)
{
    if (g_armed.load(std::memory_order_relaxed)) {
        // Frees are not subtracted, so this is the sum requested, not the memory in use.
        g_total.fetch_add(size, std::memory_order_relaxed);
        size_t seen = g_largest.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends once size is stored or another thread
        // has recorded at least as much.
        while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) { }
    }
    // malloc(0) may return null, which would be mistaken for exhausted memory.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

AllocationProbe::AllocationProbe()
{
    g_largest = 0;
    g_total = 0;
    g_armed = true;
}

AllocationProbe::~AllocationProbe()
{
    g_armed = false;
}

size_t AllocationProbe::largest_allocation() const
{
    return g_largest;
}

size_t AllocationProbe::total_allocated() const
{
    return g_total;
}

} // namespace tervanix

// The program's allocation functions, replaced so the probe sees every request.
void* operator new(size_t size)
{
    return tervanix::counted_allocation(size);
}

void* operator new[](size_t size)
{
    return tervanix::counted_allocation(size);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, size_t) noexcept
{
    std::free(memory);
}
