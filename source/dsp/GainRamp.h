#pragma once

#include <cmath>

namespace kx
{
// A gain that glides to a new target along a constant-decibel path over a fixed number of
// samples: each sample multiplies the last by the same step. A target set while gliding starts a
// new glide from where the gain is.
class GainRamp
{
public:
    explicit GainRamp (float initial = 1.0f) noexcept : current (initial), target (initial) {}

    // Glides take `seconds` at this rate from now on; the gain jumps to its target.
    void reset (double sampleRate, double seconds) noexcept
    {
        length = (int) std::floor (seconds * sampleRate);
        snap (target);
    }

    void snap (float gain) noexcept
    {
        current = target = gain;
        remaining = 0;
    }

    void to (float gain) noexcept
    {
        if (gain == target)
            return;
        if (length <= 0)
        {
            snap (gain);
            return;
        }
        target = gain;
        remaining = length;
        step = std::exp ((std::log (std::abs (target)) - std::log (std::abs (current))) / (float) remaining);
    }

    bool gliding() const noexcept { return remaining > 0; }
    float goal() const noexcept { return target; }

    float next() noexcept
    {
        if (remaining <= 0)
            return target;
        current = --remaining > 0 ? current * step : target;
        return current;
    }

    // The gains of the next n samples.
    void run (float* out, int n) noexcept
    {
        if (gliding())
            for (int k = 0; k < n; ++k)
                out[k] = next();
        else
            for (int k = 0; k < n; ++k)
                out[k] = target;
    }

private:
    float current, target, step = 1.0f;
    int remaining = 0, length = 0;
};
} // namespace kx
