/*
 * Replaces the program's global operator new and delete with malloc and free, so that a test can
 * raise a thread's flag around some code and read how many allocations it made there.
 */
#include "AllocationCount.h"

#include <cstdlib>
#include <new>

namespace allocationCount
{
thread_local bool counting = false;
thread_local int allocations = 0;

int countedProbe()
{
    allocations = 0;
    counting = true;
    auto* probe = new int (3);
    asm volatile ("" : : "g"(probe) : "memory"); // keeps the pair from being optimised away
    counting = false;
    delete probe;
    return allocations;
}
} // namespace allocationCount

void* operator new (std::size_t size)
{
    if (allocationCount::counting)
        ++allocationCount::allocations;
    // malloc may return null for zero bytes, which would look like a failure here.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
#pragma GCC diagnostic pop
