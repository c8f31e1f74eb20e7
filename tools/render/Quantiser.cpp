#include "render/Quantiser.h"

#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>

namespace brask
{
namespace
{
// A mix of the bits of a counter (the finaliser of MurmurHash3): adjacent counters give
// independent-looking values, and every lane of a vector computes its own.
inline std::uint32_t mix (std::uint32_t h) noexcept
{
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

// Adding and taking away 1.5 * 2^52 rounds a double of magnitude under 2^51 to the nearest
// integer (ties to even), as nearbyint does, in a form every vector unit has.
constexpr double roundingShift = 6755399441055744.0;

// The loop has no branch, so that the compiler runs it in vectors; it is compiled for AVX-512
// and AVX2 too (the baseline has no vector multiply of 32-bit integers) and chosen as the
// engine's kernels are. Every build does the same operations: the same words everywhere.
__attribute__ ((always_inline)) inline int quantise (const float* in, int* words, float* written, int n, double scale, int shift,
                                                     bool dither, std::uint32_t seed) noexcept
{
    const double top = scale - 1.0, bottom = -scale, unit = 1.0 / scale;
    // Two draws a sample, each a signed 32-bit value: their difference over 2^32 is triangular
    // between -1 and 1 step.
    const double amount = dither ? 1.0 / 4294967296.0 : 0.0;
    const int step = 1 << shift;
    int clipped = 0;
    for (int i = 0; i < n; ++i)
    {
        const auto k = seed + 2u * (std::uint32_t) i;
        const double noise = (double) (std::int32_t) mix (k * 0x9e3779b9u) - (double) (std::int32_t) mix ((k + 1u) * 0x9e3779b9u);
        double v = (double) in[i] * scale + noise * amount;
        v = (v + roundingShift) - roundingShift;
        v = v == v ? v : 0.0; // a NaN is silence
        clipped += (v > top) | (v < bottom);
        v = std::min (std::max (v, bottom), top);
        words[i] = (int) v * step;
        written[i] = (float) (v * unit);
    }
    return clipped;
}
#if KX_X86
__attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl,avx2"))) int quantiseAvx512 (const float* in, int* words, float* written, int n,
                                                                                          double scale, int shift, bool dither,
                                                                                          std::uint32_t seed) noexcept
{
    return quantise (in, words, written, n, scale, shift, dither, seed);
}

__attribute__ ((target ("avx2"))) int quantiseAvx2 (const float* in, int* words, float* written, int n, double scale, int shift, bool dither,
                                                    std::uint32_t seed) noexcept
{
    return quantise (in, words, written, n, scale, shift, dither, seed);
}
#endif

int quantiseBaseline (const float* in, int* words, float* written, int n, double scale, int shift, bool dither, std::uint32_t seed) noexcept
{
    return quantise (in, words, written, n, scale, shift, dither, seed);
}
} // namespace

Quantiser::Quantiser (int bits, bool withDither, int channels, kx::simd::Level kernelSet)
    : scale (std::ldexp (1.0, bits - 1)), shift (32 - bits), dither (withDither), kernels (kernelSet)
{
    // The channels' noises start far apart in the one sequence.
    for (int ch = 0; ch < channels; ++ch)
        position.push_back ((std::uint32_t) ch * 0x80000000u + 0x2545f491u);
}

int Quantiser::run (int channel, const float* in, int* words, float* written, int n) noexcept
{
    auto& at = position[(size_t) channel];
    auto* run = quantiseBaseline;
#if KX_X86
    run = kernels == kx::simd::Level::avx512 ? quantiseAvx512 : (kx::simd::hasAvx2 (kernels) ? quantiseAvx2 : quantiseBaseline);
#endif
    const int clipped = run (in, words, written, n, scale, shift, dither, at);
    at += 2u * (std::uint32_t) n;
    return clipped;
}
} // namespace brask
