#pragma once

#include "dsp/Simd.h"

namespace kx
{
// The true-peak meter's and limiter's interpolation kernels (TruePeakKernels.inl) in the kernel
// set `k`. `taps` is the number of taps per phase; the counts the two classes use
// are the ones compiled.
namespace truePeakKernels
{
// The largest magnitude of n samples.
float absPeak (simd::Level k, const float* x, int n) noexcept;

// The largest magnitude over n samples and their `phases` interpolated points (taps 12 or 24).
float peakOf (simd::Level k, int taps, const float* e, int phases, const float* x, int n) noexcept;

// Per sample, the larger of out[i] and the largest magnitude of sample i and its interpolated
// points (taps 12 or 24).
void combinePeaks (simd::Level k, int taps, const float* e, int phases, const float* x, float* out, int n) noexcept;

// The point of one phase after each of n samples (taps 64, 80, 128 or 256).
void phase (simd::Level k, int taps, const float* e, const float* x, float* out, int n) noexcept;

// The parabola-refined peak of each of n samples' stretches (taps 12). x holds 16 samples (the
// widest vector) before the first one's window.
void refinedPeaks (simd::Level k, int taps, const float* e, int factor, const float* x, float* out, int n) noexcept;
} // namespace truePeakKernels
} // namespace kx
