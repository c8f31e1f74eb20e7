#pragma once

#include <atomic>

namespace brask
{
// The processors this process may run on (its affinity mask, which `taskset` and container
// limits narrow; the number of processors on line is not).
int usableCores();

// The cores a render has free beyond the threads it already runs: a pass takes one for a second
// thread when one is free, so that a batch with a thread per core never runs more threads than
// cores, and a core a finished batch thread gives back serves the passes still going.
class Cores
{
public:
    explicit Cores (int spare) : free (spare) {}

    bool take() noexcept
    {
        for (int n = free.load(); n > 0;)
            if (free.compare_exchange_weak (n, n - 1))
                return true;
        return false;
    }
    void give() noexcept { ++free; }

private:
    std::atomic<int> free;
};
} // namespace brask
