/*
 * Designs a Kaiser-windowed half-band FIR in the constructor and runs it as a 2x interpolator or
 * decimator. Both directions filter one polyphase branch with evenTaps and merely delay and scale
 * the other by the centre tap. Input goes into the shared history line, a kernel chosen by level
 * reads it, and the line then advances, so one object should serve one direction of one stream.
 */
#include "dsp/Halfband.h"
#include "dsp/Bessel.h"
#include "dsp/Simd.h"

#include <cmath>


namespace kx
{
namespace
{
#define KX_KERNELS "dsp/HalfbandKernels.inl"
#define KX_KERNELS_FMA 1
#define KX_KERNELS_AVX512 1
#include "dsp/KernelBuilds.inl"

constexpr double pi = 3.14159265358979323846;

struct KaiserDesign
{
    double beta, i0Beta;
};

// i0Beta is the Bessel value at beta, so the window peaks at 1 on the centre tap. Any length other
// than 127 or 31 gets the last row.
constexpr KaiserDesign designFor (int n)
{
    return n == 127 ? KaiserDesign { 9.0, 1093.5883545113745 }
         : n == 31  ? KaiserDesign { 8.0, 427.56411572180474 }
                    : KaiserDesign { 7.0, 168.59390851028974 };
}

} // namespace

template <int N>
Halfband<N>::Halfband() noexcept
{
    constexpr int M = centre;
    const KaiserDesign k = designFor (N);
    double design[N];

    for (int i = -M; i <= M; ++i)
    {
        // Even offsets from the centre stay zero, which is what reduces the odd branch to a single
        // tap.
        double ideal = 0.0;
        if (i == 0)
            ideal = 0.5;
        else if (i % 2 != 0)
            ideal = std::sin (pi * i / 2.0) / (pi * i);

        const double r = static_cast<double> (i) / M;
        // At the end taps r is 1 or -1; fmax keeps rounding from handing sqrt a negative value.
        const double window = besselI0 (k.beta * std::sqrt (std::fmax (0.0, 1.0 - r * r))) / k.i0Beta;
        design[i + M] = static_cast<double> (static_cast<float> (window * ideal));
    }

    // Each polyphase branch sums to exactly one half: unity gain at DC both ways.
    double evenSum = 0.0, oddSum = 0.0;
    for (int i = 0; i < N; ++i)
        (i % 2 == 0 ? evenSum : oddSum) += design[i];

    for (int i = 0; i < N; ++i)
        taps[i] = static_cast<float> (design[i] * (i % 2 == 0 ? 0.5 / evenSum : 0.5 / oddSum));

    for (int j = 0; j < numEven; ++j)
        evenTaps[j] = taps[2 * j];
}

template <int N>
void Halfband<N>::reset() noexcept
{
    line.reset();
}

// Single samples go through the block kernels too, so that both give the same bits.
template <int N>
void Halfband<N>::interpolate (float x, float& out0, float& out1) noexcept
{
    float out[2];
    interpolate (&x, out, 1);
    out0 = out[0];
    out1 = out[1];
}

template <int N>
float Halfband<N>::decimate (float u0, float u1) noexcept
{
    const float in[2] = { u0, u1 };
    float out;
    decimate (in, &out, 1);
    return out;
}

template <int N>
void Halfband<N>::interpolate (const float* in, float* out, int n) noexcept
{
    // A call of 600 runs as 256, 256 and 88; the strict comparison stops the inner call from
    // splitting again.
    for (; n > maxBlock; n -= maxBlock, in += maxBlock, out += 2 * maxBlock)
        interpolate (in, out, maxBlock);

    float* x = line.room (n, history);
    for (int i = 0; i < n; ++i)
        x[i] = in[i];
    // Doubling makes up for the two-fold rise in rate: the centre tap of one half becomes 1.
    const float c = 2.0f * taps[centre];
    if (level == simd::Level::avx512)
        avx512::firBlock<numEven, true> (evenTaps, x - history, x - branchDelay, c, out, n);
    else if (simd::hasAvx2 (level))
        avx2::firBlock<numEven, true> (evenTaps, x - history, x - branchDelay, c, out, n);
    else
        generic::firBlock<numEven, true> (evenTaps, x - history, x - branchDelay, c, out, n);
    line.advance (n);
}

template <int N>
void Halfband<N>::decimate (const float* in, float* out, int n) noexcept
{
    for (; n > maxBlock; n -= maxBlock, in += 2 * maxBlock, out += maxBlock)
        decimate (in, out, maxBlock);

    float* x = line.room (n, history);
    // With 15 taps the centre is 7 and branchDelay 3: three pairs back, plus one sample within the
    // pair, is seven high-rate samples.
    float* d = line.at (1);
    if (level == simd::Level::avx512)
    {
        avx512::deinterleave (in, d, x, n);
        avx512::firBlock<numEven, false> (evenTaps, x - history, d - branchDelay, taps[centre], out, n);
    }
    else if (simd::hasAvx2 (level))
    {
        avx2::deinterleave (in, d, x, n);
        avx2::firBlock<numEven, false> (evenTaps, x - history, d - branchDelay, taps[centre], out, n);
    }
    else
    {
        generic::deinterleave (in, d, x, n);
        generic::firBlock<numEven, false> (evenTaps, x - history, d - branchDelay, taps[centre], out, n);
    }
    line.advance (n);
}

// The member definitions live here, so a further length needs its own instantiation.
template class Halfband<127>;
template class Halfband<31>;
template class Halfband<15>;

} // namespace kx
