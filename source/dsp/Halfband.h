#pragma once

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

    Halfband() noexcept;

    void reset() noexcept;

    // One low-rate sample in, two high-rate samples out in time order.
    void interpolate (float x, float& out0, float& out1) noexcept
    {
        push (x);
        const float* h = history + writeIndex;
        out0 = 2.0f * dot (evenTaps, h);
        out1 = 2.0f * taps[centre] * h[(centre - 1) / 2];
    }

    // Two high-rate samples in time order, one low-rate sample out.
    float decimate (float u0, float u1) noexcept
    {
        push (u0);
        push (u1);
        const float* h = history + writeIndex;
        return dotStride2 (evenTaps, h) + taps[centre] * h[centre];
    }

    float taps[N] {};
    float evenTaps[numEven] {};
    float history[2 * N] {};
    int writeIndex = 0;

private:
    void push (float x) noexcept
    {
        writeIndex = (writeIndex == 0 ? N : writeIndex) - 1;
        history[writeIndex] = x;
        history[writeIndex + N] = x;
    }

    static float dot (const float* a, const float* b) noexcept;
    static float dotStride2 (const float* a, const float* b) noexcept;
};

} // namespace kx
