#include "render/Loudness.h"

#include "common/CommandLine.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace brask
{
namespace
{
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

double decibels (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : minusInfinity;
}

double finiteOrMinusInfinity (double v)
{
    return std::isfinite (v) ? v : minusInfinity;
}
} // namespace

void LoudnessMeter::Free::operator() (ebur128_state* s) const
{
    ebur128_destroy (&s);
}

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate, bool measureAll)
    : channels (numChannels), full (measureAll), shortTermMax (minusInfinity)
{
    // The histogram keeps memory constant however long the programme is.
    const int mode = EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM | (full ? EBUR128_MODE_LRA : 0);
    state.reset (ebur128_init ((unsigned) channels, (unsigned long) std::lround (sampleRate), mode));
    if (state == nullptr)
        throw Failure { "the loudness meter cannot start" };
    // The meter's own block of 100 ms.
    segmentLength = (int) ((std::lround (sampleRate) + 5) / 10);
    segments.assign (30, 0.0);
    interleaved.resize ((size_t) (segmentLength * channels));
    if (full)
        peaks.prepare (sampleRate, channels);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add (const float* const* data, int numSamples)
{
    if (full)
        peaks.add (data, numSamples);
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, segmentLength - segmentFill);
        feed (data, done, n);
        done += n;
        segmentFill += n;
        if (segmentFill == segmentLength)
        {
            segmentFill = 0;
            if (full)
                endOfSegment();
        }
    }
}

void LoudnessMeter::feed (const float* const* data, int offset, int n)
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* src = data[ch] + offset;
        float* dst = interleaved.data() + ch;
        for (int i = 0; i < n; ++i)
            dst[i * channels] = src[i];
    }
    ebur128_add_frames_float (state.get(), interleaved.data(), (size_t) n);
}

void LoudnessMeter::endOfSegment()
{
    double lufs = minusInfinity;
    ebur128_loudness_window (state.get(), 100, &lufs);
    const double energy = std::isfinite (lufs) ? std::pow (10.0, (lufs + 0.691) / 10.0) : 0.0;
    windowSum += energy - segments[segmentPos];
    segments[segmentPos] = energy;
    segmentPos = (segmentPos + 1) % segments.size();
    const double mean = windowSum / (double) segments.size();
    // Rounding of the running sum can leave a trace of energy after long silence.
    if (mean > 1.0e-12)
        shortTermMax = std::max (shortTermMax, -0.691 + 10.0 * std::log10 (mean));
}

Loudness LoudnessMeter::result() const
{
    Loudness r { minusInfinity, minusInfinity, minusInfinity, minusInfinity, minusInfinity };
    double v = minusInfinity;
    if (ebur128_loudness_global (state.get(), &v) == EBUR128_SUCCESS)
        r.integratedLufs = finiteOrMinusInfinity (v);
    if (! full)
        return r;

    if (std::isfinite (r.integratedLufs) && ebur128_loudness_range (state.get(), &v) == EBUR128_SUCCESS)
        r.loudnessRangeLu = v;
    if (std::isfinite (r.integratedLufs))
        r.shortTermMaxLufs = shortTermMax;
    r.truePeakDbtp = decibels (peaks.truePeak());
    r.samplePeakDbfs = decibels (peaks.samplePeak());
    return r;
}
} // namespace brask
