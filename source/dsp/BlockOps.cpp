/*
 * Forwards each block operation to one of three builds of the same kernels, picked on every call
 * from the level `k`. The wrappers keep no state and do not check that the processor supports that
 * level, so the caller must pass one that it does.
 */
#include "dsp/BlockOps.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>

namespace kx
{
namespace
{
#define KX_KERNELS "dsp/BlockKernels.inl"
// A fused multiply-add rounds once where a separate multiply and add round twice, which would
// break the header's promise of equal results in every set.
#define KX_KERNELS_FMA 0
#define KX_KERNELS_AVX512 1
#include "dsp/KernelBuilds.inl"
} // namespace

// The kernel of set k.
#define KX_PICK(call) (k == simd::Level::avx512 ? avx512::call : (simd::hasAvx2 (k) ? avx2::call : generic::call))

namespace block
{
void copy (simd::Level k, const float* in, float* out, int n) noexcept
{
    KX_PICK (copy (in, out, n));
}

void finiteLimited (simd::Level k, const float* in, const float* gain, float* raw, float* gained, int n, float limit) noexcept
{
    KX_PICK (finiteLimited (in, gain, raw, gained, n, limit));
}

void absMax (simd::Level k, const float* a, const float* b, float scale, float* out, int n) noexcept
{
    KX_PICK (absMax (a, b, scale, out, n));
}

void towards (simd::Level k, const float* from, const float* to, const float* t, float* out, int n) noexcept
{
    KX_PICK (towards (from, to, t, out, n));
}

// The result can be passed as `acc` to the next call, so a run split into pieces gives the same
// maximum as one call.
float maxOf (simd::Level k, float acc, const float* v, int n) noexcept
{
    return KX_PICK (maxOf (acc, v, n));
}

float crossfade (simd::Level k, const float* wet, const float* gain, const float* dry, const float* mix, float* out, int n, float peak) noexcept
{
    return KX_PICK (crossfade (wet, gain, dry, mix, out, n, peak));
}

void clipperOutput (simd::Level k, const float* y, const float* delta, const float* driven, const float* ceiling, const float* onMix,
                    const float* clean, float* out, int n) noexcept
{
    KX_PICK (clipperOutput (y, delta, driven, ceiling, onMix, clean, out, n));
}

void steadyInput (simd::Level k, const float* inL, const float* inR, float gain, float scale, float* rawL, float* rawR, float* gainedL,
                  float* gainedR, float* level, int n, float limit) noexcept
{
    KX_PICK (steadyInput (inL, inR, gain, scale, rawL, rawR, gainedL, gainedR, level, n, limit));
}

// The dry inputs still matter at a mix of 0: an infinite dry sample makes 0 * (dry - w) NaN.
float steadyOutput (simd::Level k, const float* wetL, const float* wetR, float gain, const float* dryL, const float* dryR, float* outL,
                    float* outR, float* level, int n, float peak) noexcept
{
    return KX_PICK (steadyOutput (wetL, wetR, gain, dryL, dryR, outL, outR, level, n, peak));
}
} // namespace block

#undef KX_PICK

} // namespace kx
