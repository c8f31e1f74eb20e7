#pragma once

#include <cstdint>
#include <vector>

namespace brask
{
// Turns float samples into integers of a shorter word, as the file writer stores them (the
// value in the top bits of an int). With dither, triangular (TPDF) noise of one step peak is
// added before rounding, so the error is a steady hiss instead of distortion that follows the
// signal. The noise is the same on every run.
class Quantiser
{
public:
    Quantiser (int bits, bool dither, int channels);

    // Converts one channel's samples into `out`, clipping at full scale.
    void run (int channel, const float* in, int* out, int n) noexcept;

private:
    double scale;
    int shift;
    bool dither;
    std::vector<std::uint64_t> noise; // one generator per channel
};
} // namespace brask
