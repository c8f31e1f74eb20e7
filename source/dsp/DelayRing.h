#pragma once

#include <algorithm>
#include <vector>

namespace kx
{
// A plain delay of `delay` samples run block by block: each output sample is the input `delay`
// samples earlier, zero before anything was written. prepare allocates; nothing else does.
class DelayRing
{
public:
    void prepare (int maxDelay)
    {
        ring.assign (static_cast<size_t> (std::max (maxDelay, 1)), 0.0f);
        delay = std::min (delay, maxDelay);
        reset();
    }

    // A new length starts from silence.
    void setDelay (int samples) noexcept
    {
        samples = std::clamp (samples, 0, static_cast<int> (ring.size()));
        if (samples != delay)
        {
            delay = samples;
            reset();
        }
    }

    int getDelay() const noexcept { return delay; }

    void reset() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0f);
        pos = 0;
    }

    // `in` and `out` must not overlap.
    void process (const float* in, float* out, int n) noexcept
    {
        float* r = ring.data();
        if (delay == 0)
        {
            std::copy (in, in + n, out);
            return;
        }
        // r[pos] is the oldest of the last `delay` inputs, r[pos - 1] the newest.
        if (n >= delay)
        {
            std::copy (r + pos, r + delay, out);
            std::copy (r, r + pos, out + (delay - pos));
            std::copy (in, in + (n - delay), out + delay);
            std::copy (in + (n - delay), in + n, r);
            pos = 0;
            return;
        }
        for (int k = 0; k < n;)
        {
            const int m = std::min (n - k, delay - pos);
            std::copy (r + pos, r + pos + m, out + k);
            std::copy (in + k, in + k + m, r + pos);
            k += m;
            pos += m;
            if (pos == delay)
                pos = 0;
        }
    }

private:
    std::vector<float> ring;
    int delay = 0;
    int pos = 0;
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

    void process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
    {
        left.process (inL, outL, n);
        right.process (inR, outR, n);
    }

private:
    DelayRing left, right;
};
} // namespace kx
