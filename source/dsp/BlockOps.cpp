#include "dsp/BlockOps.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>


namespace kx
{
namespace
{
namespace generic
{
#define KX_AVX2 0
#define KX_AVX512 0
#include "dsp/BlockKernels.inl"
#undef KX_AVX2
#undef KX_AVX512
} // namespace generic

#if KX_X86
 #pragma GCC push_options
 #pragma GCC target("avx2")
namespace avx2
{
 #define KX_AVX2 1
 #define KX_AVX512 0
 #include "dsp/BlockKernels.inl"
 #undef KX_AVX2
 #undef KX_AVX512
} // namespace avx2
 #pragma GCC pop_options
#else
namespace avx2 = generic;
#endif
} // namespace

namespace block
{
void finiteLimited (const float* in, const float* gain, float* raw, float* gained, int n, float limit) noexcept
{
    simd::avx2() ? avx2::finiteLimited (in, gain, raw, gained, n, limit) : generic::finiteLimited (in, gain, raw, gained, n, limit);
}

void absMax (const float* a, const float* b, float scale, float* out, int n) noexcept
{
    simd::avx2() ? avx2::absMax (a, b, scale, out, n) : generic::absMax (a, b, scale, out, n);
}

void towards (const float* from, const float* to, const float* t, float* out, int n) noexcept
{
    simd::avx2() ? avx2::towards (from, to, t, out, n) : generic::towards (from, to, t, out, n);
}

float maxOf (float acc, const float* v, int n) noexcept
{
    return simd::avx2() ? avx2::maxOf (acc, v, n) : generic::maxOf (acc, v, n);
}

float crossfade (const float* wet, const float* gain, const float* dry, const float* mix, float* out, int n, float peak) noexcept
{
    return simd::avx2() ? avx2::crossfade (wet, gain, dry, mix, out, n, peak) : generic::crossfade (wet, gain, dry, mix, out, n, peak);
}

void clipperOutput (const float* y, const float* delta, const float* driven, const float* ceiling, const float* onMix,
                    const float* clean, float* out, int n) noexcept
{
    simd::avx2() ? avx2::clipperOutput (y, delta, driven, ceiling, onMix, clean, out, n)
                 : generic::clipperOutput (y, delta, driven, ceiling, onMix, clean, out, n);
}

void steadyInput (const float* inL, const float* inR, float gain, float scale, float* rawL, float* rawR, float* gainedL,
                  float* gainedR, float* level, int n, float limit) noexcept
{
    simd::avx2() ? avx2::steadyInput (inL, inR, gain, scale, rawL, rawR, gainedL, gainedR, level, n, limit)
                 : generic::steadyInput (inL, inR, gain, scale, rawL, rawR, gainedL, gainedR, level, n, limit);
}

float steadyOutput (const float* wetL, const float* wetR, float gain, const float* dryL, const float* dryR, float* outL,
                    float* outR, float* level, int n, float peak) noexcept
{
    return simd::avx2() ? avx2::steadyOutput (wetL, wetR, gain, dryL, dryR, outL, outR, level, n, peak)
                        : generic::steadyOutput (wetL, wetR, gain, dryL, dryR, outL, outR, level, n, peak);
}
} // namespace block

} // namespace kx
