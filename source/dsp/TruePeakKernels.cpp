/*
 * Forwards each true-peak kernel call to its avx2 or generic build, asking simd::avx2() on every
 * call. The run-time tap count becomes a template argument here, so only the listed counts have a
 * kernel.
 */
#include "dsp/TruePeakKernels.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>

namespace kx
{
namespace
{
#define KX_KERNELS "dsp/TruePeakKernels.inl"
#define KX_KERNELS_FMA 1
#define KX_KERNELS_AVX512 0
#include "dsp/KernelBuilds.inl"
} // namespace

namespace truePeakKernels
{
float absPeak (const float* x, int n) noexcept
{
    return simd::avx2() ? avx2::absPeak (x, n) : generic::absPeak (x, n);
}

float peakOf (int taps, const float* e, int phases, const float* x, int n) noexcept
{
    if (taps == 12)
        return simd::avx2() ? avx2::peakOf<12> (e, phases, x, n) : generic::peakOf<12> (e, phases, x, n);
    // Every count but 12 lands here: the meter's 48 / factor gives 12 taps at 4x and 24 at 2x.
    return simd::avx2() ? avx2::peakOf<24> (e, phases, x, n) : generic::peakOf<24> (e, phases, x, n);
}

// out is read as well as written, so the limiter fills its peaks before calling this.
void combinePeaks (int taps, const float* e, int phases, const float* x, float* out, int n) noexcept
{
    if (taps == 12)
        simd::avx2() ? avx2::peaks<12> (e, phases, x, out, n, true) : generic::peaks<12> (e, phases, x, out, n, true);
    else
        simd::avx2() ? avx2::peaks<24> (e, phases, x, out, n, true) : generic::peaks<24> (e, phases, x, out, n, true);
}

void phase (int taps, const float* e, const float* x, float* out, int n) noexcept
{
    // Any count other than 64 runs as 256, so e must hold that many coefficients.
    if (taps == 64)
        simd::avx2() ? avx2::phase<64> (e, x, out, n) : generic::phase<64> (e, x, out, n);
    else
        simd::avx2() ? avx2::phase<256> (e, x, out, n) : generic::phase<256> (e, x, out, n);
}

// The tap count is ignored: e must be laid out with 12 taps per phase.
void refinedPeaks (int, const float* e, int factor, const float* x, float* out, int n) noexcept
{
    simd::avx2() ? avx2::refinedPeaks<12> (e, factor, x, out, n) : generic::refinedPeaks<12> (e, factor, x, out, n);
}
} // namespace truePeakKernels
} // namespace kx
