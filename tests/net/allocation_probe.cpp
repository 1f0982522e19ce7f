#include "tests/net/allocation_probe.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_probing = false;
thread_local size_t t_largest = 0;
}

void* operator new(size_t size)
{
    if (t_probing && size > t_largest)
        t_largest = size;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, size_t) noexcept
{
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

} // namespace tervanix::test
