#pragma once

#include <algorithm>
#include <vector>

namespace kx
{
// A plain delay of `delay` samples run block by block: each output sample is the input `delay`
// samples earlier, zero before anything was written. Kept in time order like TimeLine, but sized
// when prepared: a block's input is written straight into the line (`input`), and its output is
// read straight from it (`output`), with no copy either way. The whole prepared length of the
// past stays readable (`tap`), so one line serves two delays while a path moves from
// one to the other. prepare allocates; nothing else does.
class DelayLine
{
public:
    // Samples per input call at most.
    static constexpr int span = 4096;

    void prepare (int maxDelay)
    {
        keep = std::max (maxDelay, 1);
        line.assign (static_cast<size_t> (keep + span), 0.0f);
        delay = std::min (delay, keep);
        reset();
    }

    // A new length starts from silence.
    void setDelay (int samples) noexcept
    {
        samples = std::clamp (samples, 0, keep);
        if (samples != delay)
        {
            delay = samples;
            reset();
        }
    }

    int getDelay() const noexcept { return delay; }

    void reset() noexcept
    {
        std::fill (line.begin(), line.begin() + keep, 0.0f);
        fill = keep;
    }

    // Where the next n (at most span) input samples go.
    float* input (int n) noexcept
    {
        if (fill + n > keep + span)
        {
            std::copy (line.begin() + (fill - keep), line.begin() + fill, line.begin());
            fill = keep;
        }
        return line.data() + fill;
    }

    // Once input's n samples are written: the n outputs, valid until the next input.
    const float* output (int n) noexcept
    {
        const float* out = line.data() + fill - delay;
        fill += n;
        return out;
    }

    // After output (n): the n samples of the block just written, `back` samples later (at most
    // the prepared length); output (n) gave them `delay` samples later.
    const float* tap (int back, int n) const noexcept { return line.data() + fill - n - back; }

private:
    std::vector<float> line = std::vector<float> (1 + span, 0.0f);
    int keep = 1;
    int fill = 1;
    int delay = 0;
};

// The same delay on both channels of a stereo pair.
class StereoDelay
{
public:
    void prepare (int maxDelay)
    {
        left.prepare (maxDelay);
        right.prepare (maxDelay);
    }

    void setDelay (int samples) noexcept
    {
        left.setDelay (samples);
        right.setDelay (samples);
    }

    int getDelay() const noexcept { return left.getDelay(); }

    void reset() noexcept
    {
        left.reset();
        right.reset();
    }

    DelayLine& channel (int ch) noexcept { return ch == 0 ? left : right; }

private:
    DelayLine left, right;
};
} // namespace kx
