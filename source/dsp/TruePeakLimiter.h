#pragma once

#include "dsp/TruePeak.h"

#include <vector>

namespace kx
{

// A look-ahead limiter that keeps the reconstructed signal (the waveform between the samples too)
// at or below a ceiling, with one gain for all channels.
//
// The peak of every stretch between two samples is found on the signal over-sampled 8x (4x from
// 96 kHz) through long interpolators, refined by a parabola through the three highest points, and
// also read as the loudness standard's 4x meter reads it. The gain each stretch needs is held flat
// over the samples its reconstruction leans on and approached with a smooth S-shaped attack that
// ends before the stretch (so it never rises above what any stretch needs); it then recovers with
// the release time constant. Where nothing goes over, the gain is exactly 1 and the output is the
// input, delayed.
//
// Lifecycle: prepare allocates; reset clears; process runs blocks of any length in place. The
// same work also comes in two halves that two threads can share: each channel's detection on
// its own (findPeaks), then the gain on every channel at once (apply).
class TruePeakLimiter
{
public:
    static constexpr double attackMs = 1.0;   // each of the two smoothing stages
    static constexpr double releaseMs = 100.0; // time constant of the recovery

    TruePeakLimiter() = default;
    // The smoothing stages point into the object's own storage.
    TruePeakLimiter (const TruePeakLimiter&) = delete;
    TruePeakLimiter& operator= (const TruePeakLimiter&) = delete;

    void prepare (double sampleRate, int channels);
    void reset() noexcept;

    // Fine meters differ by up to about 0.1 dB on material dense up to Nyquist (each reconstructs
    // the top of the band its own way), so the limiter aims this far below the ceiling.
    static constexpr double marginDb = 0.1;

    // The largest reconstructed magnitude the output may reach, linear.
    void setCeiling (float linear) noexcept;

    // Output sample n is input sample n - latency(), times the gain.
    int latency() const noexcept { return delay; }

    void process (float* const* channels, int n) noexcept;

    // process() in two halves. findPeaks reads the next n samples of one channel and gives the
    // peak of each of their stretches; apply then turns the next n samples of every channel down,
    // handed each channel's peaks of those samples. A channel's findPeaks touches only that
    // channel's state, so channels can be found on different threads (each channel's calls in
    // order), ahead of apply. The output is process()'s to the bit.
    void findPeaks (int channel, const float* in, float* peaks, int n) noexcept;
    void apply (float* const* channels, const float* const* peaks, int n) noexcept;

    // The smallest gain applied since reset (1 when it never acted).
    float lowestGain() const noexcept { return lowest; }

private:
    static constexpr int maxBlock = 256;
    // Samples either side of a stretch whose gain the stretch's peak holds down: its reconstruction
    // leans on them most.
    static constexpr int spread = 2;

    void detect (int channel, float* out, int n) noexcept;
    void envelope (int n) noexcept;

    // The detector: two interpolators to 2x (the kinds of reconstruction fine meters use), each
    // followed by a short one to 8x (4x from 96 kHz) with the parabola; and the loudness
    // standard's own 4x points.
    Interpolator wides[2], fine, standard;
    int channels = 0, hold = 0, delay = 0, wideLook = 0, lookAhead = 0, history = 0, lineSize = 0;
    int fineHistory = 0, fineLineSize = 0, scratchSize = 0;
    double release = 0.0;
    float ceiling = 1.0f, lowest = 1.0f;
    // The detection's, per channel.
    std::vector<float> lines;     // per channel: the last `history` inputs, then the block
    std::vector<float> fineLines; // per channel and interpolator: the last `fineHistory` 2x samples, then the block
    std::vector<float> scratch;   // per channel: the 2x points of a block, then the 8x peaks of its 2x samples
    // The gain's.
    std::vector<float> delayed;   // per channel: the last `delay` inputs, then the block
    std::vector<float> peaks;     // per sample of a block: the largest peak of all channels
    std::vector<float> gains;     // per sample of a block
    // process()'s own: each channel's peaks of a block, and the pointers handed on.
    std::vector<float> channelPeaks;
    std::vector<float*> rows;
    std::vector<const float*> peakRows;

    // The sliding minimum of the needed gains over `hold` stretches: the stretches with less
    // than full gain that may still be the minimum, oldest first, in a ring of a power of two.
    struct Need
    {
        long long at;
        double gain;
    };
    std::vector<Need> needs;
    int needFirst = 0, needCount = 0;
    long long stretch = 0;

    // The recovering gain and the two moving averages that smooth it. Plain values, so that the
    // per-sample loop can hold them in registers.
    double held = 1.0;
    struct Box
    {
        double* ring = nullptr;
        int length = 1, pos = 0, reduced = 0; // entries below 1
        double sum = 1.0, scale = 1.0;

        void reset() noexcept;
        double push (double v) noexcept
        {
            const double old = ring[pos];
            ring[pos] = v;
            pos = pos + 1 == length ? 0 : pos + 1;
            reduced += (v < 1.0 ? 1 : 0) - (old < 1.0 ? 1 : 0);
            // Back at full gain exactly, whatever the rounding on the way.
            if (reduced == 0)
            {
                sum = length;
                return 1.0;
            }
            sum += v - old;
            return sum * scale;
        }
    };
    std::vector<double> boxRings;
    Box first, second;
};

} // namespace kx
