#pragma once

#include "dsp/Simd.h"

#include <vector>

namespace kx
{

// The coefficients of a polyphase interpolator by `factor`: a windowed sinc cut off at the input's
// Nyquist frequency, `taps` taps per phase. Phase 0 is the input sample itself (the sinc is zero
// at every other multiple of the factor); phases 1 to factor - 1 are stored one after another,
// each in the forward order the kernels use: the point p / factor of a sample after x[n] is
//     sum over t of at (p)[t] * x[n - taps / 2 + 1 + t].
struct Interpolator
{
    enum class Window { hann, kaiser };

    Interpolator() = default;
    // beta is the Kaiser window's; the Hann window spans the filter and ends at zero.
    Interpolator (int factor, int taps, Window window, double beta = 0.0);

    int factor = 1, taps = 0;
    std::vector<float> coeffs;

    const float* at (int phase) const noexcept { return coeffs.data() + (phase - 1) * taps; }
    // The latest input sample a point of sample n needs is x[n + lookAhead()].
    int lookAhead() const noexcept { return taps / 2; }
};

// True peak as ITU-R BS.1770-4 Annex 2 measures it: the signal over-sampled 4x below 96 kHz, 2x
// below 192 kHz and not at all above, through the recommendation's 12-tap-per-phase interpolator
// (a Hann-windowed sinc), and the largest magnitude. Streams blocks of any length; prepare
// allocates, nothing else does.
class TruePeakMeter
{
public:
    static int factorFor (double sampleRate) noexcept;

    void prepare (double sampleRate, int channels, simd::Level kernels = simd::widest());
    void reset() noexcept;

    // n samples of every channel.
    void add (const float* const* channels, int n) noexcept;
    // The end of the stream: the points between the last samples, with silence after them (the
    // interpolator reads ahead of the points it gives). Call once, after the last add(); it
    // allocates the list of its channels' silence.
    void finish() noexcept;

    // Linear, the largest of all channels: the true peak is never below the sample peak.
    float truePeak() const noexcept { return peakTrue; }
    float samplePeak() const noexcept { return peakSample; }

private:
    simd::Level kernels = simd::widest();
    static constexpr int maxBlock = 1024;

    void interpolate (const float* const* channels, int n) noexcept;

    Interpolator filter;
    int channels = 0, history = 0, fill = 0;
    std::vector<float> lines; // per channel: the last `history` samples, then the block
    int lineSize = 0;
    float peakTrue = 0.0f, peakSample = 0.0f;
};

// The true peak as a fine meter (one at 192 kHz or finer) reads it. Every stretch between two
// samples is reconstructed at twice the rate through a long interpolator (128 taps, Kaiser beta
// 10: flat to 0.475 fs, about 100 dB of image rejection), then to 8x (4x from 96 kHz) through the
// short filter the true-peak limiter uses, and its top refined by a parabola. Where the standard's
// 4x meter reads bright material 0.2 to 1.6 dB under, this one agrees with a 16x long-filter
// reconstruction within a few hundredths of a dB. Streams blocks of any length; prepare
// allocates, nothing else does.
class FinePeakMeter
{
public:
    void prepare (double sampleRate, int channels, simd::Level kernels = simd::widest());
    void reset() noexcept;

    void add (const float* const* channels, int n) noexcept;
    // The end of the stream, with silence after it, as TruePeakMeter::finish.
    void finish() noexcept;

    // Linear, the largest of all channels and never below a sample.
    float truePeak() const noexcept { return peak; }

private:
    simd::Level kernels = simd::widest();
    static constexpr int maxBlock = 256;

    Interpolator wide, fine;
    int channels = 0, history = 0, lineStart = 0, lineSize = 0, fineHistory = 0, fineLineSize = 0;
    std::vector<float> lines;     // per channel: the last `history` samples, then the block
    std::vector<float> fineLines; // per channel: the last `fineHistory` 2x samples, then the block's
    std::vector<float> scratch;   // a block's midpoints, then the peaks of its 2x samples
    float peak = 0.0f;
};

} // namespace kx
