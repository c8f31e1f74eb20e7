#pragma once

#include "dsp/TruePeak.h"

#include <ebur128.h>

#include <memory>
#include <vector>

namespace brask
{
// What the broadcast loudness standard measures of a programme. Levels are in dB; silence and
// anything below the gates give -infinity.
struct Loudness
{
    double integratedLufs, loudnessRangeLu, shortTermMaxLufs, truePeakDbtp, samplePeakDbfs;
};

// Measures a stream in constant memory whatever its length: loudness with libebur128, peaks with
// our own meter. A full meter measures everything in Loudness; a quick one only the integrated
// loudness.
class LoudnessMeter
{
public:
    LoudnessMeter (int channels, double sampleRate, bool full);
    ~LoudnessMeter();

    void add (const float* const* channels, int numSamples);
    Loudness result() const;

private:
    struct Free
    {
        void operator() (ebur128_state* s) const;
    };
    void feed (const float* const* channels, int offset, int numSamples);
    void endOfSegment();

    std::unique_ptr<ebur128_state, Free> state;
    int channels;
    bool full;
    std::vector<float> interleaved;
    kx::TruePeakMeter peaks;
    // Short-term maximum: the meter's 100 ms energies summed over a sliding 3 s.
    int segmentLength, segmentFill = 0;
    std::vector<double> segments;
    size_t segmentPos = 0;
    double windowSum = 0.0, shortTermMax;
};
} // namespace brask
