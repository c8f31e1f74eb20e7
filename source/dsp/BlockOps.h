#pragma once

namespace kx
{

// Sample-by-sample expressions of the processor's chain, run over n samples with vector
// instructions. Each gives, for every sample, exactly the value of the scalar expression in its
// comment: same operations, same order, nothing fused.
namespace block
{
// raw = finite (in) ? in limited to -limit .. limit : 0; gained = the same of gain * raw.
void finiteLimited (const float* in, const float* gain, float* raw, float* gained, int n, float limit) noexcept;

// out = std::max (std::abs (a), std::abs (b)) * scale, or std::abs (a) * scale without b.
void absMax (const float* a, const float* b, float scale, float* out, int n) noexcept;

// out = from + t * (to - from).
void towards (const float* from, const float* to, const float* t, float* out, int n) noexcept;

// std::max (... std::max (std::max (acc, v[0]), v[1]) ..., v[n - 1]) for an acc that is not NaN.
float maxOf (float acc, const float* v, int n) noexcept;

// out = mix < 1 ? w + mix * (dry - w) : dry, with w = wet * gain; returns the largest of peak
// (not NaN) and every std::abs (out), as std::max taken in turn would.
float crossfade (const float* wet, const float* gain, const float* dry, const float* mix, float* out, int n, float peak) noexcept;
} // namespace block

} // namespace kx
