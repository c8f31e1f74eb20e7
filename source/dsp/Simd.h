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

// The widest kernels this processor has, found the first time it is asked. Every object that
// runs kernels is handed its choice when it is prepared (this by default), so nothing changes
// under a running stream.
Level widest() noexcept;
// The widest kernels up to `wanted` that the processor has.
Level upTo (Level wanted) noexcept;

inline bool hasAvx2 (Level l) noexcept { return l != Level::baseline; }

// Calls f with the kernel set of `l`: f (Wide {}) or f (Baseline {}).
template <typename Baseline, typename Wide, typename F>
decltype (auto) dispatch (Level l, F&& f)
{
    if (hasAvx2 (l))
        return f (Wide {});
    return f (Baseline {});
}

// The same with an AVX-512 set: f (Widest {}), f (Wide {}) or f (Baseline {}).
template <typename Baseline, typename Wide, typename Widest, typename F>
decltype (auto) dispatch (Level l, F&& f)
{
    if (l == Level::avx512)
        return f (Widest {});
    if (hasAvx2 (l))
        return f (Wide {});
    return f (Baseline {});
}
} // namespace simd
} // namespace kx
