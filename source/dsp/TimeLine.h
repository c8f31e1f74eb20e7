#pragma once

namespace kx
{
// A delay line kept in time order, so that a block of it is one contiguous run that vector code
// reads straight from memory: the Keep samples before `fill` are the past, a block is appended at
// `fill`, and the past moves back to the front only when the span is used up. Lanes (for example
// the two branches of a decimator) share the position and move together. Reads may run up to
// `pad` samples past the newest one; what they find there is never used.
template <int Keep, int Span, int Lanes = 1>
struct TimeLine
{
    static constexpr int keep = Keep;
    static constexpr int span = Span;
    static constexpr int pad = 16;

    float data[Lanes][Keep + Span + pad] {};
    int fill = Keep;

    // Where n (at most Span) new samples go in lane 0; the newest `need` (at most Keep) samples
    // of the past stay readable just before it. The caller advances once they are written.
    float* room (int n, int need) noexcept
    {
        if (fill + n > Keep + Span)
        {
            for (auto& lane : data)
                for (int i = 0; i < need; ++i)
                    lane[Keep - need + i] = lane[fill - need + i];
            fill = Keep;
        }
        return data[0] + fill;
    }

    // The first new sample of a lane (after room).
    float* at (int lane) noexcept { return data[lane] + fill; }

    void advance (int n) noexcept { fill += n; }

    // Only the past needs clearing: anything from `fill` on is written before it counts.
    void reset() noexcept
    {
        for (auto& lane : data)
            for (int i = 0; i < Keep; ++i)
                lane[i] = 0.0f;
        fill = Keep;
    }
};
} // namespace kx
