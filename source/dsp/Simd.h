#pragma once

// The block kernels come in an AVX2 + FMA build and a baseline SSE2 build, chosen at run time.
#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 #define KX_X86 1
#else
 #define KX_X86 0
#endif

namespace kx
{
namespace simd
{
bool avx2() noexcept;
// Turns the AVX2 kernels on (where the processor has them) or off; returns whether they are on.
// For tests and comparisons only: not while audio is running.
bool enableAvx2 (bool enable) noexcept;

// Calls f with the kernel set of the instruction set in use: f (Wide {}) or f (Baseline {}).
template <typename Baseline, typename Wide, typename F>
decltype (auto) dispatch (F&& f)
{
    if (avx2())
        return f (Wide {});
    return f (Baseline {});
}
} // namespace simd
} // namespace kx
