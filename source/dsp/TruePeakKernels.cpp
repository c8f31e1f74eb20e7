/*
 * Routes each true-peak kernel call to the AVX-512, AVX2 or baseline build that `k` selects, and
 * turns the run-time tap count into a template argument. Nothing is kept between calls. `k` is not
 * checked against the processor, so it must be a level that simd::widest() or simd::upTo() gave.
 */
#include "dsp/TruePeakKernels.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace kx
{
namespace
{
#define KX_KERNELS "dsp/TruePeakKernels.inl"
#define KX_KERNELS_FMA 1
#define KX_KERNELS_AVX512 1
#include "dsp/KernelBuilds.inl"
} // namespace

namespace truePeakKernels
{
float absPeak (simd::Level k, const float* x, int n) noexcept
{
    // Level avx512 takes the AVX2 build here too, as hasAvx2 is true for every level but baseline.
    return simd::hasAvx2 (k) ? avx2::absPeak (x, n) : generic::absPeak (x, n);
}

float peakOf (simd::Level k, int taps, const float* e, int phases, const float* x, int n) noexcept
{
    // The meter's 48 / factor gives 12 taps at 4x and 24 at 2x; any count other than 12 runs as
    // 24.
    if (taps == 12)
        return k == simd::Level::avx512 ? avx512::peakOf<12> (e, phases, x, n)
                              : (simd::hasAvx2 (k) ? avx2::peakOf<12> (e, phases, x, n) : generic::peakOf<12> (e, phases, x, n));
    return k == simd::Level::avx512 ? avx512::peakOf<24> (e, phases, x, n)
                          : (simd::hasAvx2 (k) ? avx2::peakOf<24> (e, phases, x, n) : generic::peakOf<24> (e, phases, x, n));
}

// `out` is read as well as written, so it must already hold peaks, as TruePeakLimiter::detect
// leaves it.
void combinePeaks (simd::Level k, int taps, const float* e, int phases, const float* x, float* out, int n) noexcept
{
    if (taps == 12)
        simd::hasAvx2 (k) ? avx2::peaks<12> (e, phases, x, out, n, true) : generic::peaks<12> (e, phases, x, out, n, true);
    else
        simd::hasAvx2 (k) ? avx2::peaks<24> (e, phases, x, out, n, true) : generic::peaks<24> (e, phases, x, out, n, true);
}

void phase (simd::Level k, int taps, const float* e, const float* x, float* out, int n) noexcept
{
    const auto run = [&] (auto tapCount)
    {
        // The count travels in the argument's type, which keeps it a compile-time constant.
        constexpr int T = decltype (tapCount)::value;
        if (k == simd::Level::avx512)
            avx512::phase<T> (e, x, out, n);
        else if (simd::hasAvx2 (k))
            avx2::phase<T> (e, x, out, n);
        else
            generic::phase<T> (e, x, out, n);
    };
    // Any unlisted count runs as 256, so a new filter length needs its own branch.
    if (taps == 64)
        run (std::integral_constant<int, 64> {});
    else if (taps == 80)
        run (std::integral_constant<int, 80> {});
    else if (taps == 128)
        run (std::integral_constant<int, 128> {});
    else
        run (std::integral_constant<int, 256> {});
}

// The tap count is ignored: `e` must hold 12 taps per phase.
void refinedPeaks (simd::Level k, int, const float* e, int factor, const float* x, float* out, int n) noexcept
{
    if (k == simd::Level::avx512)
        avx512::refinedPeaks<12> (e, factor, x, out, n);
    else if (simd::hasAvx2 (k))
        avx2::refinedPeaks<12> (e, factor, x, out, n);
    else
        generic::refinedPeaks<12> (e, factor, x, out, n);
}
} // namespace truePeakKernels
} // namespace kx
