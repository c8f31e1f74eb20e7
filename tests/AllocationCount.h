#pragma once

// Heap allocations made on this thread while `counting` is set (AllocationCount.cpp replaces the
// program's operator new for it: one test binary, one copy).
namespace allocationCount
{
extern thread_local bool counting;
extern thread_local int allocations;

// What the counter counts of one allocation of its own: 1 when it works.
int countedProbe();
} // namespace allocationCount
