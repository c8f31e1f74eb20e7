#pragma once

#include "dsp/TruePeak.h"

#include <cstdint>
#include <vector>

namespace kx
{

// A look-ahead limiter that keeps the reconstructed signal (the waveform between the samples too)
// at or below a ceiling, with one gain for all channels.
//
// Where the output nears the ceiling it is band-limited: what it passes there is the input
// through a linear-phase low-pass, flat within 0.005 dB to 0.88 of Nyquist (19.4 kHz at 44.1 kHz,
// 21.1 kHz at 48 kHz), -6 dB at 0.93 and at least 58 dB down from 0.98 of Nyquist to Nyquist.
// Material dense up to Nyquist (clipped noise, the clipper's own output) is what fine meters read
// differently, each reconstructing the top of the band its own way; without that top every
// reconstruction reads the same waveform, and the limiter measures it exactly: the points between
// the samples at 8x, the top of each stretch between two samples refined by a parabola, and the
// points the loudness standard's 4x meter reads. Elsewhere the output is the input, untouched:
// the band-limited path fades in (over 1 ms) only around stretches where the input, its top band
// included, may come near the ceiling, and out again after them.
//
// The gain each stretch needs is held flat over the samples its reconstruction leans on and
// approached with a smooth S-shaped attack (two moving averages of attackMs) that ends before the
// stretch, so it never rises above what any stretch needs; it then recovers with the release
// time constant. Where nothing comes near the ceiling, the gain is exactly 1 and the output is
// the input, delayed, bit for bit.
//
// Lifecycle: prepare allocates; reset clears; setCeiling and process never allocate, lock or
// wait, and process runs blocks of any length in place (the output does not depend on how the
// stream is cut into blocks).
class TruePeakLimiter
{
public:
    static constexpr double attackMs = 1.0;    // each of the two smoothing stages
    static constexpr double releaseMs = 100.0; // time constant of the recovery

    // The limiter aims this far below the ceiling: room for what its own measurement leaves out
    // (the band-limited output's residue near Nyquist, a gain that moves across a stretch's
    // reconstruction).
    static constexpr double marginDb = 0.1;

    TruePeakLimiter() = default;
    TruePeakLimiter (const TruePeakLimiter&) = delete;
    TruePeakLimiter& operator= (const TruePeakLimiter&) = delete;

    void prepare (double sampleRate, int channels, simd::Level kernels = simd::widest());
    void reset() noexcept;

    // The largest reconstructed magnitude the output may reach, linear. Each sample is held to the
    // ceiling set when it entered, so a change applies from the next sample given to process()
    // on, and comes out latency() samples later; a lower ceiling is reached along the attack, a
    // higher one with the release, never with a click. Where a host ramps its ceiling within a
    // block, set the lowest value the ramp takes in it.
    void setCeiling (float linear) noexcept;

    // Output sample n is input sample n - latency() times the gain (band-limited near the ceiling).
    int latency() const noexcept { return delay; }
    // What latency() is once prepared at that rate.
    static int latencyFor (double sampleRate) noexcept;

    void process (float* const* channels, int n) noexcept;

    // The smallest gain applied since reset (1 when it never acted).
    float lowestGain() const noexcept { return lowest; }

private:
    static constexpr int maxBlock = 256;
    // Samples either side of a stretch over which its gain is held: its reconstruction leans on
    // them most.
    static constexpr int spread = 2;

    struct Sizes
    {
        int smoothing, reach, lookAhead, delay;
    };
    static Sizes sizesFor (double sampleRate) noexcept;

    void detect (int m) noexcept;
    void envelope (int m) noexcept;

    Interpolator fine, standard;
    simd::Level kernels = simd::widest();
    std::vector<float> band; // the low-pass's two phases: at each sample, then half way to the next
    int channels = 0, box = 1, boxW = 1, holdGain = 1, holdBand = 1, reach = 6, lookAhead = 0, delay = 0;
    double release = 0.0;
    float ceiling = 1.0f, lowest = 1.0f;

    // Per channel, each a line of the last samples it keeps, then the block's (see prepare).
    int inHistory = 0, inSize = 0, inStart = 0, lowHistory = 0, lowSize = 0, twiceHistory = 0, twiceSize = 0, topHistory = 0,
        topSize = 0;
    std::vector<float> inLines;    // the input
    std::vector<float> lowLines;   // the band-limited input at each sample
    std::vector<float> twiceLines; // the same at twice the rate
    std::vector<float> topLines;   // the magnitude of what the low-pass takes away
    std::vector<float> ceilings;   // the ceiling of each sample, as the input's line
    std::vector<float> scratch;

    // Per stretch of a block, all channels: the band-limited peak, the largest top-band magnitude
    // near it, the ceiling; then what the envelope makes of them per output sample.
    std::vector<float> peaks, tops, limits, gains, mixes;

    // The envelope, in shortfalls of the gain from 1. The sliding maximum of what the stretches
    // need over holdGain of them, by segments of that length: the current one's maximum so far,
    // and the previous one's maxima from each position to its end; then the recovering shortfall
    // and its two moving averages (their windows and sums, in whole steps).
    std::vector<float> segment, suffix;
    int segmentPos = 0;
    float prefix = 0.0f;
    std::int64_t stretch = 0, lastBand = -(1LL << 40), sum1 = 0, sum2 = 0;
    double held = 0.0;
    std::vector<std::int64_t> ring1, ring2;
    int pos1 = 0, pos2 = 0;
    // The band-limited path's weight: counts of the stretches that want it, over two boxes of boxW.
    std::vector<std::uint8_t> bandRing1;
    std::vector<int> bandRing2;
    int bandPos1 = 0, bandPos2 = 0, bandCount1 = 0, bandCount2 = 0;
};

} // namespace kx
