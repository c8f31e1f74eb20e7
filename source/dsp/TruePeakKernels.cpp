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
float absPeak (const float* x, int n) noexcept
{
    return simd::avx2() ? avx2::absPeak (x, n) : generic::absPeak (x, n);
}

float peakOf (int taps, const float* e, int phases, const float* x, int n) noexcept
{
    if (taps == 12)
        return simd::avx512() ? avx512::peakOf<12> (e, phases, x, n)
                              : (simd::avx2() ? avx2::peakOf<12> (e, phases, x, n) : generic::peakOf<12> (e, phases, x, n));
    return simd::avx512() ? avx512::peakOf<24> (e, phases, x, n)
                          : (simd::avx2() ? avx2::peakOf<24> (e, phases, x, n) : generic::peakOf<24> (e, phases, x, n));
}

void combinePeaks (int taps, const float* e, int phases, const float* x, float* out, int n) noexcept
{
    if (taps == 12)
        simd::avx2() ? avx2::peaks<12> (e, phases, x, out, n, true) : generic::peaks<12> (e, phases, x, out, n, true);
    else
        simd::avx2() ? avx2::peaks<24> (e, phases, x, out, n, true) : generic::peaks<24> (e, phases, x, out, n, true);
}

void phase (int taps, const float* e, const float* x, float* out, int n) noexcept
{
    const auto run = [&] (auto tapCount)
    {
        constexpr int T = decltype (tapCount)::value;
        if (simd::avx512())
            avx512::phase<T> (e, x, out, n);
        else if (simd::avx2())
            avx2::phase<T> (e, x, out, n);
        else
            generic::phase<T> (e, x, out, n);
    };
    if (taps == 64)
        run (std::integral_constant<int, 64> {});
    else if (taps == 80)
        run (std::integral_constant<int, 80> {});
    else if (taps == 128)
        run (std::integral_constant<int, 128> {});
    else
        run (std::integral_constant<int, 256> {});
}

void refinedPeaks (int, const float* e, int factor, const float* x, float* out, int n) noexcept
{
    if (simd::avx512())
        avx512::refinedPeaks<12> (e, factor, x, out, n);
    else if (simd::avx2())
        avx2::refinedPeaks<12> (e, factor, x, out, n);
    else
        generic::refinedPeaks<12> (e, factor, x, out, n);
}
} // namespace truePeakKernels
} // namespace kx
