#pragma once

#include "dsp/Simd.h"

namespace kx
{

// The K-weighting of ITU-R BS.1770: a high shelf of about +4 dB above 1.5 kHz, then a high-pass
// near 38 Hz, designed for the sample rate from the recommendation's analog prototypes. Both
// channels of a stereo pair run side by side in one vector of two doubles; the recursion is in
// double precision, as the high-pass's poles sit close to the unit circle.
class KWeighting
{
public:
    void prepare (double sampleRate, int channels, simd::Level kernels = simd::widest()) noexcept;
    void reset() noexcept;

    // Filters n samples of every channel and returns the sum of the squares of the output, over
    // all channels (each weighted 1, as left, right and a mono channel are).
    double energy (const float* const* channels, int n) noexcept;

    // The same for two streams at once, prepared alike (a programme and its render): their
    // recursions advance side by side in one vector, for little more than the time of one, and
    // each gives the sums energy() would.
    static void energies (KWeighting& a, const float* const* x, KWeighting& b, const float* const* y, int n, double& energyA,
                          double& energyB) noexcept;

private:
    simd::Level kernels = simd::widest();
    typedef double Pair __attribute__ ((vector_size (16)));

    // Two biquads in transposed direct form II: b0 b1 b2 a1 a2.
    double shelf[5] {}, highPass[5] {};
    Pair state[4] {};
    int channels = 1;
};

} // namespace kx
