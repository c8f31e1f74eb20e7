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

} // namespace

namespace simd
{
Level widest() noexcept
{
    // Asked for the first time whenever that is, static initialisers included.
    static const Level available = detect();
    return available;
}

Level upTo (Level wanted) noexcept
{
    return static_cast<int> (wanted) < static_cast<int> (widest()) ? wanted : widest();
}
} // namespace simd
} // namespace kx
