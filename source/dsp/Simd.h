#pragma once

// The block kernels come in an AVX-512 build, an AVX2 + FMA build and a baseline SSE2 build,
// chosen at run time. The AVX-512 build runs the same operations as the AVX2 one on twice the
// lanes, so the two give the same bits.
#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 #define KX_X86 1
#else
 #define KX_X86 0
#endif

namespace kx
{
// Denormal numbers flushed to zero, inputs and results alike, while it lives: a decaying filter
// tail must not cost a hundred times more than a loud signal.
class FlushDenormals
{
public:
#if KX_X86
    FlushDenormals() noexcept : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040); }
    ~FlushDenormals() { _mm_setcsr (saved); }

private:
    unsigned int saved;
#endif
};

namespace simd
{
enum class Level
{
    baseline,
    avx2,
    avx512
};

namespace detail
{
// Decided once at load time; only tests switch it afterwards (useUpTo).
extern Level inUse;
} // namespace detail

// The kernels in use.
inline Level level() noexcept { return detail::inUse; }
// AVX2 kernels or wider.
inline bool avx2() noexcept { return detail::inUse != Level::baseline; }
inline bool avx512() noexcept { return detail::inUse == Level::avx512; }

// For tests and comparisons only, not while audio is running: the widest kernels up to `wanted`
// that the processor has. Returns the level now in use.
Level useUpTo (Level wanted) noexcept;
// On: the widest kernels the processor has; off: the baseline. Returns avx2().
bool enableAvx2 (bool enable) noexcept;

// Calls f with the kernel set of the instruction set in use: f (Wide {}) or f (Baseline {}).
template <typename Baseline, typename Wide, typename F>
decltype (auto) dispatch (F&& f)
{
    if (avx2())
        return f (Wide {});
    return f (Baseline {});
}

// The same with an AVX-512 set: f (Widest {}), f (Wide {}) or f (Baseline {}).
template <typename Baseline, typename Wide, typename Widest, typename F>
decltype (auto) dispatch (F&& f)
{
    if (avx512())
        return f (Widest {});
    if (avx2())
        return f (Wide {});
    return f (Baseline {});
}
} // namespace simd
} // namespace kx
