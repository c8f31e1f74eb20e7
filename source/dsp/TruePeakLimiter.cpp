#include "dsp/TruePeakLimiter.h"
#include "dsp/TruePeakKernels.h"

#include <algorithm>
#include <cmath>

namespace kx
{
namespace
{
// The detector's interpolators to 2x: a 1024-tap meter's (16x) kind of reconstruction, which lets
// a little of the images near Nyquist through, and a near-ideal one; each then to 8x (4x from
// 96 kHz) through a short filter, as the 2x signal leaves it a wide transition band.
constexpr int shortTaps = 64, longTaps = 256, fineTaps = 12;
constexpr double shortBeta = 9.0, longBeta = 12.0, fineBeta = 8.0;
} // namespace

void TruePeakLimiter::Box::reset() noexcept
{
    std::fill (ring, ring + length, 1.0);
    pos = reduced = 0;
    sum = length;
}

void TruePeakLimiter::prepare (double sampleRate, int numChannels)
{
    wides[0] = Interpolator (2, shortTaps, Interpolator::Window::kaiser, shortBeta);
    wides[1] = Interpolator (2, longTaps, Interpolator::Window::kaiser, longBeta);
    fine = Interpolator (sampleRate < 96000.0 ? 4 : 2, fineTaps, Interpolator::Window::kaiser, fineBeta);
    const int standardFactor = TruePeakMeter::factorFor (sampleRate);
    standard = standardFactor > 1 ? Interpolator (standardFactor, 48 / standardFactor, Interpolator::Window::hann) : Interpolator();
    channels = numChannels;

    // A stretch's peak is known once the input has reached this far past it.
    wideLook = wides[1].lookAhead();
    lookAhead = wideLook + fine.lookAhead() / 2;
    const int box = std::max (1, (int) std::lround (attackMs * sampleRate / 1000.0));
    const int smoothing = 2 * box - 1;
    hold = smoothing + 2 * spread - 1;
    delay = lookAhead + spread + smoothing - 2;
    release = std::exp (-1000.0 / (releaseMs * sampleRate));

    history = std::max (longTaps + wideLook, lookAhead + standard.taps);
    lineSize = history + maxBlock + 16;
    lines.assign ((size_t) (lineSize * channels), 0.0f);
    fineHistory = fineTaps + 16; // the refinement reads a vector's width (16 lanes) before its window
    fineLineSize = fineHistory + 2 * maxBlock + 16;
    fineLines.assign ((size_t) (fineLineSize * channels * 2), 0.0f);
    scratchSize = 2 * maxBlock + 16;
    scratch.assign ((size_t) (scratchSize * channels), 0.0f);
    delayed.assign ((size_t) ((delay + maxBlock) * channels), 0.0f);
    peaks.assign ((size_t) maxBlock, 0.0f);
    channelPeaks.assign ((size_t) (maxBlock * channels), 0.0f);
    rows.assign ((size_t) channels, nullptr);
    peakRows.assign ((size_t) channels, nullptr);
    int capacity = 1;
    while (capacity < hold)
        capacity *= 2;
    needs.assign ((size_t) capacity, Need {});
    boxRings.assign ((size_t) (2 * box), 1.0);
    for (auto* b : { &first, &second })
    {
        b->ring = boxRings.data() + (b == &first ? 0 : box);
        b->length = box;
        b->scale = 1.0 / box;
    }
    gains.assign ((size_t) maxBlock, 1.0f);
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    std::fill (lines.begin(), lines.end(), 0.0f);
    std::fill (fineLines.begin(), fineLines.end(), 0.0f);
    std::fill (delayed.begin(), delayed.end(), 0.0f);
    needFirst = needCount = 0;
    stretch = 0;
    held = 1.0;
    first.reset();
    second.reset();
    lowest = 1.0f;
}

void TruePeakLimiter::setCeiling (float linear) noexcept
{
    ceiling = (float) (linear * std::pow (10.0, -marginDb / 20.0));
}

// out[j] for the n stretches of one channel that start lookAhead samples before the block's
// inputs.
void TruePeakLimiter::detect (int ch, float* out, int n) noexcept
{
    float* line = lines.data() + ch * lineSize;
    float* work = scratch.data() + ch * scratchSize;
    for (int f = 0; f < 2; ++f)
    {
        // The block at twice the rate: each sample wideLook before an input, then the point
        // half way to the next.
        const int T = wides[f].taps;
        const float* x = line + history - wideLook - T / 2 + 1;
        float* mid = work;
        truePeakKernels::phase (T, wides[f].at (1), x, mid, n);
        float* fineLine = fineLines.data() + (2 * ch + f) * fineLineSize;
        float* u = fineLine + fineHistory;
        for (int j = 0; j < n; ++j)
        {
            u[2 * j] = x[j + T / 2 - 1];
            u[2 * j + 1] = mid[j];
        }

        // Every 2x sample's stretch to 8x, then each pair into its input's stretch.
        float* peaks2x = work;
        truePeakKernels::refinedPeaks (fineTaps, fine.at (1), fine.factor, fineLine + fineHistory - fineTaps + 1, peaks2x, 2 * n);
        for (int j = 0; j < n; ++j)
        {
            const float p = std::max (peaks2x[2 * j], peaks2x[2 * j + 1]);
            out[j] = f == 0 ? p : std::max (out[j], p);
        }
        std::copy (fineLine + 2 * n, fineLine + 2 * n + fineHistory, fineLine);
    }

    // The points a loudness meter reads: its short filter may read them higher.
    if (standard.factor > 1)
    {
        const float* z = line + history - lookAhead - (standard.taps / 2 - 1);
        truePeakKernels::combinePeaks (standard.taps, standard.at (1), standard.factor - 1, z, out, n);
    }
}

// gains[j] for the n samples of a block, from its stretches' peaks.
void TruePeakLimiter::envelope (int n) noexcept
{
    // Local copies keep the state in registers through the loop.
    const int mask = (int) needs.size() - 1;
    Need* ring = needs.data();
    int start = needFirst, count = needCount;
    long long at = stretch;
    double h = held;
    Box a = first, b = second;
    float low = lowest;
    const double limit = ceiling;
    for (int j = 0; j < n; ++j)
    {
        // The sliding minimum of the gains the stretches need.
        const double peak = peaks[(size_t) j];
        ++at;
        if (peak > limit)
        {
            const double need = limit / peak;
            while (count > 0 && ring[(start + count - 1) & mask].gain >= need)
                --count;
            ring[(start + count) & mask] = { at, need };
            ++count;
        }
        while (count > 0 && ring[start].at <= at - hold)
        {
            start = (start + 1) & mask;
            --count;
        }
        const double floor = count > 0 ? ring[start].gain : 1.0;

        // Recovery, never above what the stretches ahead allow; back at 1 once the gap is far
        // below what a float gain can show.
        double recovered = 1.0 - (1.0 - h) * release;
        if (1.0 - recovered < 1e-9)
            recovered = 1.0;
        h = std::min (floor, recovered);

        const float g = (float) b.push (a.push (h));
        low = std::min (low, g);
        gains[(size_t) j] = g;
    }
    needFirst = start;
    needCount = count;
    stretch = at;
    held = h;
    first = a;
    second = b;
    lowest = low;
}

void TruePeakLimiter::findPeaks (int ch, const float* in, float* out, int n) noexcept
{
    float* line = lines.data() + ch * lineSize;
    for (int done = 0; done < n;)
    {
        const int m = std::min (n - done, maxBlock);
        std::copy (in + done, in + done + m, line + history);
        detect (ch, out + done, m);
        std::copy (line + m, line + m + history, line);
        done += m;
    }
}

void TruePeakLimiter::apply (float* const* io, const float* const* channelPeak, int n) noexcept
{
    const int size = delay + maxBlock;
    for (int done = 0; done < n;)
    {
        const int m = std::min (n - done, maxBlock);
        for (int j = 0; j < m; ++j)
            peaks[(size_t) j] = channelPeak[0][done + j];
        for (int ch = 1; ch < channels; ++ch)
            for (int j = 0; j < m; ++j)
                peaks[(size_t) j] = std::max (peaks[(size_t) j], channelPeak[ch][done + j]);
        for (int ch = 0; ch < channels; ++ch)
            std::copy (io[ch] + done, io[ch] + done + m, delayed.data() + ch * size + delay);

        const bool idle = needCount == 0 && held == 1.0 && first.reduced == 0 && second.reduced == 0;
        if (idle && *std::max_element (peaks.begin(), peaks.begin() + m) <= ceiling)
        {
            // Nothing to turn down, nothing recovering: the input, delayed.
            stretch += m;
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* x = delayed.data() + ch * size;
                std::copy (x, x + m, io[ch] + done);
            }
        }
        else
        {
            envelope (m);
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* x = delayed.data() + ch * size;
                float* out = io[ch] + done;
                for (int j = 0; j < m; ++j)
                    out[j] = x[j] * gains[(size_t) j];
            }
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            float* line = delayed.data() + ch * size;
            std::copy (line + m, line + m + delay, line);
        }
        done += m;
    }
}

void TruePeakLimiter::process (float* const* io, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        const int m = std::min (n - done, maxBlock);
        for (int ch = 0; ch < channels; ++ch)
        {
            rows[(size_t) ch] = io[ch] + done;
            peakRows[(size_t) ch] = channelPeaks.data() + ch * maxBlock;
            findPeaks (ch, rows[(size_t) ch], channelPeaks.data() + ch * maxBlock, m);
        }
        apply (rows.data(), peakRows.data(), m);
        done += m;
    }
}

} // namespace kx
