#pragma once

#include "dsp/BlockOps.h"

#include <algorithm>
#include <cmath>

namespace kx
{
// Reduces per-sample input and output levels to one pair of maxima per period for the
// editor's level history.
class LevelHistory
{
public:
    static constexpr double entriesPerSecond = 75.0;

    void prepare (double sampleRate, simd::Level kernelSet = simd::widest()) noexcept
    {
        kernels = kernelSet;
        period = std::max (1, static_cast<int> (std::lround (sampleRate / entriesPerSecond)));
        reset();
    }

    void reset() noexcept
    {
        counter = 0;
        maxIn = maxOut = 0.0f;
    }

    int getPeriod() const noexcept { return period; }

    // Calls publish (maxIn, maxOut) each time a period is complete.
    template <typename Publish>
    void run (const float* levelIn, const float* levelOut, int n, Publish&& publish) noexcept
    {
        for (int k = 0; k < n;)
        {
            const int m = std::max (1, std::min (n - k, period - counter));
            maxIn = block::maxOf (kernels, maxIn, levelIn + k, m);
            maxOut = block::maxOf (kernels, maxOut, levelOut + k, m);
            k += m;
            counter += m;
            if (counter >= period)
            {
                publish (maxIn, maxOut);
                reset();
            }
        }
    }

private:
    simd::Level kernels = simd::widest();
    int period = 640;
    int counter = 0;
    float maxIn = 0.0f, maxOut = 0.0f;
};
} // namespace kx
