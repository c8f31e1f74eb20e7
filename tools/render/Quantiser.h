#pragma once

#include "dsp/Simd.h"

#include <cstdint>
#include <vector>

namespace brask
{
// Turns float samples into integers of a shorter word, as the file writers store them (the
// value in the top bits of an int). With dither, triangular (TPDF) noise of one step peak is
// added before rounding, so the error is a steady hiss instead of distortion that follows the
// signal. The noise is the same on every run: each sample's is drawn from its position in the
// stream, so that a block is computed in parallel lanes rather than one draw after another.
class Quantiser
{
public:
    Quantiser (int bits, bool dither, int channels, kx::simd::Level kernels = kx::simd::widest());

    // Converts one channel's n samples into `words`, and into `written` the sample values those
    // words stand for (what the file holds). Clips at full scale; returns how many samples it
    // clipped.
    int run (int channel, const float* in, int* words, float* written, int n) noexcept;

private:
    double scale;
    int shift;
    bool dither;
    kx::simd::Level kernels;
    std::vector<std::uint32_t> position; // per channel: the next sample's draw
};
} // namespace brask
