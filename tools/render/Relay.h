#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>

namespace brask
{
// Where the two threads of a pass stand in a ring of `size` blocks: the calling thread reads
// block k into place k % size, the worker processes it, and the calling thread writes it out,
// which frees the place. Counts only; the blocks are the pass's own, allocated once. A side that
// has to wait sleeps until a batch (a quarter of the ring) is ready, not one block, so that the
// two rarely wake each other. The worker's failure reaches the calling thread; the calling
// thread stops the worker.
class Relay
{
public:
    Relay (int size, long long blocks);

    int size() const noexcept { return places; }

    // The calling thread: one more block read.
    void read();
    // The calling thread, once it has written `written` blocks: waits until more than that are
    // processed, and returns how many are. Throws the worker's failure.
    long long processed (long long written);
    // The calling thread: the worker ends at its next block.
    void stop();

    // The worker, once it has processed `processed` blocks: waits until more than that are read,
    // and returns how many are, or -1 once stopped.
    long long readable (long long processed);
    // The worker: one more block processed. False once stopped.
    bool done();
    // The worker: it failed and ends.
    void fail (std::exception_ptr why);

private:
    std::mutex lock;
    std::condition_variable wake;
    const int places, batch;
    const long long blocks;
    long long readCount = 0, processedCount = 0;
    long long readerWants = -1, workerWants = -1; // what a sleeping side waits for
    bool stopped = false;
    std::exception_ptr failure;
};
} // namespace brask
