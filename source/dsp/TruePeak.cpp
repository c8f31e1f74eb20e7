#include "dsp/TruePeak.h"
#include "dsp/Bessel.h"
#include "dsp/TruePeakKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kx
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The recommendation's interpolator: 48 taps in all.
constexpr int meterTaps (int factor) { return 48 / factor; }

// The fine meter's interpolators: to 2x, then to 8x (4x from 96 kHz).
constexpr int wideTaps = 128, fineTaps = 12;
constexpr double wideBeta = 10.0, fineBeta = 8.0;

// Between points a quarter of a sample apart, material below Nyquist rises at most 1 / cos (pi / 8)
// (8.2 %, 0.7 dB) over the nearer point: a block whose quarter-sample points stay further under
// the peak so far cannot hold the peak, and is not refined.
constexpr float refineAbove = 1.09f;

// What follows the last sample of a stream: enough for either meter's look-ahead.
const float silence[wideTaps] = {};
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
            w = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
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

void TruePeakMeter::prepare (double sampleRate, int numChannels, simd::Level kernelSet)
{
    kernels = kernelSet;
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
    for (int ch = 0; ch < channels; ++ch)
        peakSample = std::max (peakSample, truePeakKernels::absPeak (kernels, data[ch], n));
    interpolate (data, n);
}

void TruePeakMeter::finish() noexcept
{
    const std::vector<const float*> rows ((size_t) channels, silence);
    interpolate (rows.data(), filter.lookAhead() + 1);
}

void TruePeakMeter::interpolate (const float* const* data, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        const int m = std::min (n - done, maxBlock);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = data[ch] + done;
            if (filter.factor == 1)
                continue;
            float* line = lines.data() + ch * lineSize;
            std::copy (in, in + m, line + history);
            const int phases = filter.factor - 1;
            peakTrue = std::max (peakTrue, truePeakKernels::peakOf (kernels, filter.taps, filter.at (1), phases, line, m));
            std::copy (line + m, line + m + history, line);
        }
        done += m;
    }
    peakTrue = std::max (peakTrue, peakSample);
}

void FinePeakMeter::prepare (double sampleRate, int numChannels, simd::Level kernelSet)
{
    kernels = kernelSet;
    wide = Interpolator (2, wideTaps, Interpolator::Window::kaiser, wideBeta);
    fine = Interpolator (sampleRate < 96000.0 ? 4 : 2, fineTaps, Interpolator::Window::kaiser, fineBeta);
    channels = numChannels;
    history = wideTaps;
    // Each line's window starts on a 64-byte boundary, where the kernels read it fastest.
    lineSize = (history + maxBlock + 16 + 15) / 16 * 16;
    lines.assign ((size_t) (lineSize * channels + 16), 0.0f);
    const auto window = (std::uintptr_t) (lines.data() + history - wideTaps / 2 - wideTaps / 2 + 1);
    lineStart = (int) (((64 - window % 64) % 64) / sizeof (float));
    // The refinement reads its own look-ahead past each 2x sample, and a vector's width (16
    // lanes) before.
    fineHistory = fineTaps + 16;
    fineLineSize = fineHistory + 2 * maxBlock + 16;
    fineLines.assign ((size_t) (fineLineSize * channels), 0.0f);
    scratch.assign ((size_t) (2 * maxBlock + 16), 0.0f);
    reset();
}

void FinePeakMeter::reset() noexcept
{
    std::fill (lines.begin(), lines.end(), 0.0f);
    std::fill (fineLines.begin(), fineLines.end(), 0.0f);
    peak = 0.0f;
}

void FinePeakMeter::add (const float* const* data, int n) noexcept
{
    const int look = wide.lookAhead();
    for (int done = 0; done < n;)
    {
        const int m = std::min (n - done, maxBlock);
        for (int ch = 0; ch < channels; ++ch)
        {
            float* line = lines.data() + lineStart + ch * lineSize;
            std::copy (data[ch] + done, data[ch] + done + m, line + history);

            // The block at twice the rate, `look` samples behind the input: each sample, then
            // the point half way to the next.
            const float* x = line + history - look - wide.taps / 2 + 1;
            float* mid = scratch.data();
            truePeakKernels::phase (kernels, wide.taps, wide.at (1), x, mid, m);
            float* fineLine = fineLines.data() + ch * fineLineSize;
            float* u = fineLine + fineHistory;
            for (int j = 0; j < m; ++j)
            {
                u[2 * j] = x[j + wide.taps / 2 - 1];
                u[2 * j + 1] = mid[j];
            }

            // The points half way between the 2x samples (4x in all); only a block whose points
            // come near the peak so far is refined.
            const float* z = fineLine + fineHistory - fineTaps + 1;
            const float points = truePeakKernels::peakOf (kernels, fineTaps, fine.at (fine.factor / 2), 1, z, 2 * m);
            if (points * refineAbove >= peak)
            {
                float* peaks = scratch.data();
                truePeakKernels::refinedPeaks (kernels, fineTaps, fine.at (1), fine.factor, z, peaks, 2 * m);
                peak = std::max ({ peak, points, *std::max_element (peaks, peaks + 2 * m) });
            }

            std::copy (fineLine + 2 * m, fineLine + 2 * m + fineHistory, fineLine);
            std::copy (line + m, line + m + history, line);
        }
        done += m;
    }
}

void FinePeakMeter::finish() noexcept
{
    const std::vector<const float*> rows ((size_t) channels, silence);
    add (rows.data(), wide.lookAhead() + fine.lookAhead() / 2 + 1);
}

} // namespace kx
