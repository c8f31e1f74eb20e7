/*
 * Keeps two threads in step by counting blocks under one lock. Each side sleeps until the other's
 * count reaches a target it has set, and a target of -1 tells the other side that no wake-up is
 * needed. A stop or a failure wakes the sleeper whatever the counts.
 */
#include "render/Relay.h"

#include <algorithm>

namespace brask
{
Relay::Relay (int size, long long count) : places (size), batch (std::max (1, size / 4)), blocks (count) {}

void Relay::read()
{
    std::lock_guard<std::mutex> g (lock);
    ++readCount;
    if (workerWants >= 0 && readCount >= workerWants)
        wake.notify_all();
}

long long Relay::processed (long long written)
{
    std::unique_lock<std::mutex> g (lock);
    if (processedCount <= written && failure == nullptr)
    {
        // The worker processes every block read, so this much comes.
        readerWants = std::min (written + batch, readCount);
        wake.wait (g, [this] { return processedCount >= readerWants || failure != nullptr; });
        readerWants = -1;
    }
    // A failure goes first, even when processed blocks still wait to be written.
    if (failure != nullptr)
        std::rethrow_exception (failure);
    return processedCount;
}

void Relay::stop()
{
    std::lock_guard<std::mutex> g (lock);
    stopped = true;
    wake.notify_all();
}

long long Relay::readable (long long processedSoFar)
{
    std::unique_lock<std::mutex> g (lock);
    if (readCount <= processedSoFar && ! stopped)
    {
        // Capped at the total, or the last short batch would never come: with 10 blocks, a batch
        // of 4 and 8 processed, it waits for 10, not 12.
        workerWants = std::min (processedSoFar + batch, blocks);
        wake.wait (g, [this] { return readCount >= workerWants || stopped; });
        workerWants = -1;
    }
    return stopped ? -1 : readCount;
}

bool Relay::done()
{
    std::lock_guard<std::mutex> g (lock);
    ++processedCount;
    if (readerWants >= 0 && processedCount >= readerWants)
        wake.notify_all();
    return ! stopped;
}

void Relay::fail (std::exception_ptr why)
{
    std::lock_guard<std::mutex> g (lock);
    failure = why;
    wake.notify_all();
}
} // namespace brask
