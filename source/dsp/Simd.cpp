/*
 * Detects once, at static initialisation, the widest kernel set the processor can run, and lets a
 * caller select that or a narrower one.
 */
#include "dsp/Simd.h"

namespace kx
{
namespace
{
simd::Level detect() noexcept
{
#if KX_X86
    __builtin_cpu_init();
    if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")))
        return simd::Level::baseline;
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512bw")
        && __builtin_cpu_supports ("avx512vl"))
        return simd::Level::avx512;
    return simd::Level::avx2;
#else
    return simd::Level::baseline;
#endif
}

const simd::Level available = detect();
} // namespace

namespace simd
{
// Has to stay below available: the two are initialised in order of definition, and until then
// inUse reads as zero, the baseline.
Level detail::inUse = available;

Level useUpTo (Level wanted) noexcept
{
    detail::inUse = static_cast<int> (wanted) < static_cast<int> (available) ? wanted : available;
    return detail::inUse;
}

bool enableAvx2 (bool enable) noexcept
{
    useUpTo (enable ? Level::avx512 : Level::baseline);
    return avx2();
}
} // namespace simd
} // namespace kx
