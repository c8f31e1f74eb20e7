#pragma once

#include "dsp/Simd.h"
#include "dsp/TimeLine.h"

namespace kx
{

// One half-band FIR stage: a 2x interpolator or a 2x decimator. N is 4K + 3, so the centre M is odd
// and the odd polyphase branch is a pure delay. Plain data: it lives inside the channel blocks.
template <int N>
class Halfband
{
public:
    static_assert (N % 4 == 3, "half-band tap counts are 4K + 3");

    static constexpr int numTaps = N;
    static constexpr int centre = (N - 1) / 2;
    static constexpr int numEven = (N + 1) / 2;
    // The odd branch's delay, in low-rate samples.
    static constexpr int branchDelay = (centre - 1) / 2;
    // Low-rate samples per block step; longer calls run in steps of this.
    static constexpr int maxBlock = 256;

    Halfband() noexcept;

    void reset() noexcept;
    // The kernel set the block calls run with (the processor's widest unless told).
    void use (simd::Level kernels) noexcept { level = kernels; }

    // One low-rate sample in, two high-rate samples out in time order.
    void interpolate (float x, float& out0, float& out1) noexcept;

    // Two high-rate samples in time order, one low-rate sample out.
    float decimate (float u0, float u1) noexcept;

    // n low-rate samples in, 2n high-rate samples out, in time order. Gives exactly what n single
    // calls give.
    void interpolate (const float* in, float* out, int n) noexcept;

    // 2n high-rate samples in, n low-rate samples out.
    void decimate (const float* in, float* out, int n) noexcept;

    float taps[N] {};
    float evenTaps[numEven] {};

    // The input history in time order: the interpolator uses lane 0; the decimator keeps the
    // second sample of each pair (the filtered branch) in lane 0 and the first (the delayed
    // branch) in lane 1.
    static constexpr int history = numEven - 1;
    TimeLine<history, 2 * maxBlock, 2> line;
    simd::Level level = simd::widest();
};

} // namespace kx
