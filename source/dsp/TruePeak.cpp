#include "dsp/TruePeak.h"
#include "dsp/TruePeakKernels.h"

#include <algorithm>
#include <cmath>

namespace kx
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The recommendation's interpolator: 48 taps in all.
constexpr int meterTaps (int factor) { return 48 / factor; }
} // namespace

Interpolator::Interpolator (int factorIn, int tapsIn, Window window, double beta)
    : factor (factorIn), taps (tapsIn)
{
    // The prototype spans factor * taps + 1 points around its centre; both ends fall on zeros
    // of the sinc.
    const int length = factor * taps;
    const int centre = length / 2;
    std::vector<double> h ((size_t) length + 1);
    for (int j = 0; j <= length; ++j)
    {
        const double m = (double) (j - centre) / factor;
        const double sinc = j == centre ? 1.0 : std::sin (pi * m) / (pi * m);
        double w;
        if (window == Window::hann)
            w = 0.5 * (1.0 - std::cos (2.0 * pi * j / length));
        else
        {
            const double r = (double) (j - centre) / centre;
            w = std::cyl_bessel_i (0.0, beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / std::cyl_bessel_i (0.0, beta);
        }
        h[(size_t) j] = sinc * w;
    }

    coeffs.assign ((size_t) ((factor - 1) * taps), 0.0f);
    for (int p = 1; p < factor; ++p)
    {
        // The point p / factor after x[n] takes x[n + k] with the prototype's tap at centre + p - k * factor.
        double sum = 0.0;
        for (int t = 0; t < taps; ++t)
            sum += h[(size_t) (centre + p - (t - taps / 2 + 1) * factor)];
        // A Kaiser design passes DC at exactly unity in every phase; the Hann design is kept as the
        // recommendation draws it.
        const double scale = window == Window::kaiser ? 1.0 / sum : 1.0;
        for (int t = 0; t < taps; ++t)
            coeffs[(size_t) ((p - 1) * taps + t)] = (float) (h[(size_t) (centre + p - (t - taps / 2 + 1) * factor)] * scale);
    }
}

int TruePeakMeter::factorFor (double sampleRate) noexcept
{
    return sampleRate < 96000.0 ? 4 : (sampleRate < 192000.0 ? 2 : 1);
}

void TruePeakMeter::prepare (double sampleRate, int numChannels)
{
    const int factor = factorFor (sampleRate);
    filter = factor > 1 ? Interpolator (factor, meterTaps (factor), Interpolator::Window::hann) : Interpolator();
    channels = numChannels;
    history = std::max (filter.taps - 1, 0);
    lineSize = history + maxBlock + 16;
    lines.assign ((size_t) (lineSize * channels), 0.0f);
    reset();
}

void TruePeakMeter::reset() noexcept
{
    std::fill (lines.begin(), lines.end(), 0.0f);
    peakTrue = peakSample = 0.0f;
}

void TruePeakMeter::add (const float* const* data, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        const int m = std::min (n - done, maxBlock);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = data[ch] + done;
            peakSample = std::max (peakSample, truePeakKernels::absPeak (in, m));
            if (filter.factor == 1)
                continue;
            float* line = lines.data() + ch * lineSize;
            std::copy (in, in + m, line + history);
            const int phases = filter.factor - 1;
            peakTrue = std::max (peakTrue, truePeakKernels::peakOf (filter.taps, filter.at (1), phases, line, m));
            std::copy (line + m, line + m + history, line);
        }
        done += m;
    }
    peakTrue = std::max (peakTrue, peakSample);
}

} // namespace kx
