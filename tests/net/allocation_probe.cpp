#include "tests/net/allocation_probe.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_probing = false;
thread_local size_t t_largest = 0;

thread_local const void* t_watched = nullptr;
thread_local size_t t_watched_size = 0;
thread_local bool t_watched_released = false;
thread_local bool t_watched_zeroed = false;

// Looks at a block that is about to be freed, if it is the watched one.
void inspect_release(void* memory)
{
    if (memory == nullptr || memory != t_watched)
        return;
    auto const* bytes = static_cast<const unsigned char*>(memory);
    bool zeroed = true;
    for (size_t i = 0; i < t_watched_size; ++i)
        zeroed = zeroed && bytes[i] == 0;
    t_watched_released = true;
    t_watched_zeroed = zeroed;
    t_watched = nullptr;
}
}

void* operator new(size_t size)
{
    if (t_probing && size > t_largest)
        t_largest = size;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

// The array forms too, so that a block of bytes the codec allocates is
// probed like any other (and the test support's own replacements are never
// linked in beside these).
void* operator new[](size_t size)
{
    return operator new(size);
}

void operator delete(void* memory) noexcept
{
    inspect_release(memory);
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    operator delete(memory);
}

void operator delete[](void* memory, size_t) noexcept
{
    operator delete(memory);
}

void operator delete(void* memory, size_t) noexcept
{
    inspect_release(memory);
    std::free(memory);
}

namespace tervanix::test {

AllocationProbe::AllocationProbe()
{
    t_probing = true;
    t_largest = 0;
}

AllocationProbe::~AllocationProbe()
{
    t_probing = false;
}

size_t AllocationProbe::largest() const
{
    return t_largest;
}

ReleaseWatch::ReleaseWatch(const void* block, size_t size)
{
    t_watched = block;
    t_watched_size = size;
    t_watched_released = false;
    t_watched_zeroed = false;
}

ReleaseWatch::~ReleaseWatch()
{
    t_watched = nullptr;
}

bool ReleaseWatch::released() const
{
    return t_watched_released;
}

bool ReleaseWatch::zeroed() const
{
    return t_watched_zeroed;
}

} // namespace tervanix::test
