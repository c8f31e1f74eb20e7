#pragma once

#include <algorithm>

namespace kx
{
// The mix between the processed signal (0) and the delayed dry signal (1) for host bypass: it
// moves by a fixed step per sample, so a switch takes fadeSeconds either way.
class BypassFade
{
public:
    static constexpr double fadeSeconds = 0.005;

    void prepare (double sampleRate) noexcept
    {
        step = 1.0f / static_cast<float> (std::max (fadeSeconds * sampleRate, 1.0));
    }

    void reset (bool bypassed) noexcept { mix = bypassed ? 1.0f : 0.0f; }

    float current() const noexcept { return mix; }

    // The mix for each of n samples on the way to `target` (0 or 1).
    void run (float target, float* mixes, int n) noexcept
    {
        if (mix == target)
        {
            std::fill (mixes, mixes + n, mix);
            return;
        }
        for (int k = 0; k < n; ++k)
        {
            if (mix < target)
                mix = std::min (target, mix + step);
            else if (mix > target)
                mix = std::max (target, mix - step);
            mixes[k] = mix;
        }
    }

private:
    float mix = 0.0f;
    float step = 1.0f / 240.0f;
};
} // namespace kx
