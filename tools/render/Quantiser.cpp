/*
 * Scales float samples to integer steps, adds optional noise, rounds and clips them, and leaves
 * the result in the top bits of an int.
 */
#include "render/Quantiser.h"

#include <cmath>

namespace brask
{
namespace
{
// xorshift64*: fast, and good enough for dither.
inline double uniform (std::uint64_t& s) noexcept
{
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return (double) ((s * 2685821657736338717ull) >> 11) * (1.0 / 9007199254740992.0);
}
} // namespace

Quantiser::Quantiser (int bits, bool withDither, int channels)
    : scale (std::ldexp (1.0, bits - 1)), shift (32 - bits), dither (withDither)
{
    for (int ch = 0; ch < channels; ++ch)
        noise.push_back (0x9E3779B97F4A7C15ull * (std::uint64_t) (ch + 1));
}

void Quantiser::run (int channel, const float* in, int* out, int n) noexcept
{
    const double top = scale - 1.0, bottom = -scale;
    auto& s = noise[(size_t) channel];
    for (int i = 0; i < n; ++i)
    {
        double v = (double) in[i] * scale;
        if (dither)
            v += uniform (s) - uniform (s);
        // NaN differs from itself and becomes 0.
        v = v == v ? std::nearbyint (v) : 0.0;
        v = v > top ? top : (v < bottom ? bottom : v);
        // Without dither at 16 bits, 0.5 becomes 16384 and is stored as 1073741824, while 1.0 is
        // clipped from 32768 to 32767.
        out[i] = (int) v * (1 << shift);
    }
}
} // namespace brask
