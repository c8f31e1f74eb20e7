#include "dsp/Simd.h"

namespace kx
{
namespace
{
bool detectAvx2() noexcept
{
#if KX_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

// Decided once at load time; only tests switch it afterwards.
const bool avx2Available = detectAvx2();
bool avx2Enabled = avx2Available;
} // namespace

namespace simd
{
bool avx2() noexcept { return avx2Enabled; }

bool enableAvx2 (bool enable) noexcept
{
    avx2Enabled = enable && avx2Available;
    return avx2Enabled;
}
} // namespace simd
} // namespace kx
