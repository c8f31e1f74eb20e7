#pragma once

#include "dsp/Simd.h"

namespace kx
{

// Sample-by-sample expressions of the processor's chain, run over n samples with vector
// instructions. Each gives, for every sample, exactly the value of the scalar expression in its
// comment: same operations, same order, nothing fused, in every kernel set `k`.
namespace block
{
// out = in, for blocks too short for the library's copy to pay off; they must not overlap.
void copy (simd::Level k, const float* in, float* out, int n) noexcept;

// raw = finite (in) ? in limited to -limit .. limit : 0; gained = the same of gain * raw.
void finiteLimited (simd::Level k, const float* in, const float* gain, float* raw, float* gained, int n, float limit) noexcept;

// out = std::max (std::abs (a), std::abs (b)) * scale, or std::abs (a) * scale without b.
void absMax (simd::Level k, const float* a, const float* b, float scale, float* out, int n) noexcept;

// out = from + t * (to - from).
void towards (simd::Level k, const float* from, const float* to, const float* t, float* out, int n) noexcept;

// std::max (... std::max (std::max (acc, v[0]), v[1]) ..., v[n - 1]) for an acc that is not NaN.
float maxOf (simd::Level k, float acc, const float* v, int n) noexcept;

// out = mix < 1 ? w + mix * (dry - w) : dry, with w = wet * gain; returns the largest of peak
// (not NaN) and every std::abs (out), as std::max taken in turn would.
float crossfade (simd::Level k, const float* wet, const float* gain, const float* dry, const float* mix, float* out, int n, float peak) noexcept;

// The clipper's output stage: v = y + delta * (driven - 2 * y), then limited to -ceiling .. ceiling
// unless ceiling is null (v < -c ? -c : (c < v ? c : v)), and out = onMix >= 1 ? v : clean + onMix * (v - clean).
void clipperOutput (simd::Level k, const float* y, const float* delta, const float* driven, const float* ceiling, const float* onMix,
                    const float* clean, float* out, int n) noexcept;

// Both channels of finiteLimited with one gain for all samples, and the level
// std::max (std::abs (gainedL), std::abs (gainedR)) * scale.
void steadyInput (simd::Level k, const float* inL, const float* inR, float gain, float scale, float* rawL, float* rawR, float* gainedL,
                  float* gainedR, float* level, int n, float limit) noexcept;

// Both channels of crossfade with one gain and a mix of 0 for all samples (w + 0 * (dry - w), kept
// for its signed zeros), and the level std::max (std::abs (wetL), std::abs (wetR)).
float steadyOutput (simd::Level k, const float* wetL, const float* wetR, float gain, const float* dryL, const float* dryR, float* outL,
                    float* outR, float* level, int n, float peak) noexcept;
} // namespace block

} // namespace kx
