#include "dsp/TruePeakLimiter.h"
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

// The low-pass: taps per phase, Kaiser beta and cut-off (-6 dB) as a fraction of Nyquist.
constexpr int bandTaps = 80;
constexpr double bandBeta = 6.0, bandCutoff = 0.93;
// From 2x to 8x: the band-limited signal leaves a wide transition band at 2x.
constexpr int fineTaps = 12, fineFactor = 4;
constexpr double fineBeta = 8.0;

// Where the input passes untouched, its top band (what the low-pass takes away) is still there:
// its reconstruction may then reach this many times the largest magnitude of the band near the
// stretch (over the stretch's own reach and `topPast` samples more before it), more than the
// standard meter's interpolator can make of it.
constexpr float topWeight = 2.0f;
constexpr int topPast = 8;

// Both phases, each in the forward order of the kernels: at x[n] (the last tap zero) and half way
// after it, from x[n - bandTaps / 2 + 1 + t].
std::vector<float> designBand()
{
    std::vector<float> taps ((size_t) (2 * bandTaps), 0.0f);
    for (int p = 0; p < 2; ++p)
    {
        const int count = p == 0 ? bandTaps - 1 : bandTaps;
        std::vector<double> h ((size_t) count);
        double sum = 0.0;
        for (int t = 0; t < count; ++t)
        {
            const double d = (t - bandTaps / 2 + 1) - 0.5 * p; // from the point, in samples
            const double m = bandCutoff * d;
            const double sinc = d == 0.0 ? 1.0 : std::sin (pi * m) / (pi * m);
            const double r = 2.0 * d / bandTaps;
            h[(size_t) t] = sinc * besselI0 (bandBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (bandBeta);
            sum += h[(size_t) t];
        }
        // Each phase passes DC exactly.
        for (int t = 0; t < count; ++t)
            taps[(size_t) (p * bandTaps + t)] = (float) (h[(size_t) t] / sum);
    }
    return taps;
}

int standardFactor (double sampleRate) noexcept { return TruePeakMeter::factorFor (sampleRate); }
int standardTaps (double sampleRate) noexcept { return standardFactor (sampleRate) > 1 ? 48 / standardFactor (sampleRate) : 0; }

float maxOf (const float* x, int n) noexcept
{
    float m = x[0];
    for (int i = 1; i < n; ++i)
        m = std::max (m, x[i]);
    return m;
}
} // namespace

TruePeakLimiter::Sizes TruePeakLimiter::sizesFor (double sampleRate) noexcept
{
    Sizes s {};
    const int b = std::max (1, (int) std::lround (attackMs * sampleRate / 1000.0));
    s.smoothing = 2 * b - 1;
    // A stretch's standard points and top band read this far past it.
    s.reach = std::max (6, standardTaps (sampleRate) / 2);
    // ... and its band-limited samples this far into the input.
    s.lookAhead = bandTaps / 2 + s.reach;
    s.delay = s.lookAhead + spread + s.smoothing - 2;
    return s;
}

int TruePeakLimiter::latencyFor (double sampleRate) noexcept { return sizesFor (sampleRate).delay; }

void TruePeakLimiter::prepare (double sampleRate, int numChannels)
{
    channels = numChannels;
    band = designBand();
    fine = Interpolator (fineFactor, fineTaps, Interpolator::Window::kaiser, fineBeta);
    const int sf = standardFactor (sampleRate);
    standard = sf > 1 ? Interpolator (sf, standardTaps (sampleRate), Interpolator::Window::hann) : Interpolator();

    const Sizes s = sizesFor (sampleRate);
    box = (s.smoothing + 1) / 2;
    boxW = std::max (1, box / 2);
    reach = s.reach;
    lookAhead = s.lookAhead;
    delay = s.delay;
    // The gain is held over the `spread` samples either side of each stretch; the band-limited
    // path over `spread + box` either side, reached along boxes half as long.
    holdGain = s.smoothing + 2 * spread - 1;
    holdBand = 2 * spread + 3 * box - 2;
    release = std::exp (-1000.0 / (releaseMs * sampleRate));

    // Each input line's low-pass window starts on a 64-byte boundary, where the kernels read it
    // fastest.
    inHistory = std::max (delay, bandTaps - 1);
    inHistory += (16 - (inHistory - bandTaps + 1) % 16) % 16;
    inSize = (inHistory + maxBlock + 16 + 15) / 16 * 16;
    inLines.assign ((size_t) (inSize * channels + 16), 0.0f);
    const auto window = (std::uintptr_t) (inLines.data() + inHistory - bandTaps + 1);
    inStart = (int) (((64 - window % 64) % 64) / sizeof (float));
    lowHistory = std::max (delay - bandTaps / 2, reach + standard.taps / 2) + 1;
    lowSize = lowHistory + maxBlock + 16;
    lowLines.assign ((size_t) (lowSize * channels), 0.0f);
    // The refinement reads a vector's width (16 lanes) before its window.
    twiceHistory = 2 * reach + fineTaps + 16;
    twiceSize = twiceHistory + 2 * maxBlock + 16;
    twiceLines.assign ((size_t) (twiceSize * channels), 0.0f);
    topHistory = 2 * reach + topPast;
    topSize = topHistory + maxBlock;
    topLines.assign ((size_t) (topSize * channels), 0.0f);
    ceilings.assign ((size_t) (lookAhead + spread + maxBlock), 1.0f);

    scratch.assign ((size_t) (2 * maxBlock + 16), 0.0f);
    for (auto* v : { &peaks, &tops, &limits, &gains, &mixes })
        v->assign ((size_t) maxBlock + 16, 0.0f);
    segment.assign ((size_t) holdGain, 1.0f);
    suffix.assign ((size_t) holdGain, 1.0f);
    ring1.assign ((size_t) box, 1.0);
    ring2.assign ((size_t) box, 1.0);
    bandRing1.assign ((size_t) boxW, 0);
    bandRing2.assign ((size_t) boxW, 0);
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    for (auto* v : { &inLines, &lowLines, &twiceLines, &topLines })
        std::fill (v->begin(), v->end(), 0.0f);
    std::fill (ceilings.begin(), ceilings.end(), ceiling);
    std::fill (segment.begin(), segment.end(), 1.0f);
    std::fill (suffix.begin(), suffix.end(), 1.0f);
    segmentPos = 0;
    prefix = 1.0f;
    stretch = 0;
    lastBand = lastHeld = lastAveraged = -(1LL << 40);
    held = 1.0;
    std::fill (ring1.begin(), ring1.end(), 1.0);
    std::fill (ring2.begin(), ring2.end(), 1.0);
    sum1 = sum2 = box;
    pos1 = pos2 = 0;
    std::fill (bandRing1.begin(), bandRing1.end(), 0);
    std::fill (bandRing2.begin(), bandRing2.end(), 0);
    bandPos1 = bandPos2 = bandCount1 = bandCount2 = 0;
    lowest = 1.0f;
}

void TruePeakLimiter::setCeiling (float linear) noexcept { ceiling = (float) (linear * std::pow (10.0, -marginDb / 20.0)); }

// For the m stretches that end lookAhead samples before the block's inputs: peaks, tops, limits.
void TruePeakLimiter::detect (int m) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* x = inLines.data() + inStart + ch * inSize + inHistory;
        float* low = lowLines.data() + ch * lowSize + lowHistory;
        float* twice = twiceLines.data() + ch * twiceSize + twiceHistory;
        float* top = topLines.data() + ch * topSize + topHistory;

        // The band-limited signal at each sample bandTaps / 2 before an input, and half way to
        // the next; what it takes away.
        float* mid = scratch.data();
        truePeakKernels::phase (bandTaps, band.data(), x - bandTaps + 1, low, m);
        truePeakKernels::phase (bandTaps, band.data() + bandTaps, x - bandTaps + 1, mid, m);
        for (int j = 0; j < m; ++j)
        {
            twice[2 * j] = low[j];
            twice[2 * j + 1] = mid[j];
            top[j] = std::abs (x[j - bandTaps / 2] - low[j]);
        }

        // Each stretch `reach` samples before: its two 2x stretches to 8x with the parabola,
        // then the points the standard meter reads.
        float* fineOut = scratch.data();
        truePeakKernels::refinedPeaks (fineTaps, fine.at (1), fine.factor, twice - 2 * reach - (fineTaps / 2 - 1), fineOut, 2 * m);
        for (int j = 0; j < m; ++j)
        {
            const float p = std::max (fineOut[2 * j], fineOut[2 * j + 1]);
            peaks[(size_t) j] = ch == 0 ? p : std::max (peaks[(size_t) j], p);
        }
        if (standard.factor > 1)
            truePeakKernels::combinePeaks (standard.taps, standard.at (1), standard.factor - 1, low - reach - (standard.taps / 2 - 1),
                                           peaks.data(), m);

        // The top band's largest magnitude around each stretch.
        const int span = 2 * reach + topPast;
        for (int j = 0; j < m; ++j)
        {
            const float t = maxOf (top + j - span + 1, span);
            tops[(size_t) j] = ch == 0 ? t : std::max (tops[(size_t) j], t);
        }
    }

    // Each stretch is held to the lowest ceiling of the samples its gain is held over: those
    // entered lookAhead + spread - 1 to lookAhead - spread samples before the block's.
    const float* c = ceilings.data();
    for (int j = 0; j < m; ++j)
    {
        float l = c[j + 1];
        for (int k = j + 2; k <= j + 2 * spread; ++k)
            l = std::min (l, c[k]);
        limits[(size_t) j] = l;
    }
}

void TruePeakLimiter::envelope (int m) noexcept
{
    const int hold = holdGain;
    const double invBox = 1.0 / box;
    const float invBandBox = 1.0f / (float) (boxW * boxW);
    float low = lowest;
    for (int j = 0; j < m; ++j)
    {
        ++stretch;
        const float peak = peaks[(size_t) j], limit = limits[(size_t) j];
        const float need = peak > limit ? limit / peak : 1.0f;
        if (peak + topWeight * tops[(size_t) j] > limit)
            lastBand = stretch;

        // The sliding minimum of the needs over the last `hold` stretches.
        prefix = segmentPos == 0 ? need : std::min (prefix, need);
        segment[(size_t) segmentPos] = need;
        float floor;
        if (segmentPos == hold - 1)
        {
            floor = prefix;
            float s = segment[(size_t) hold - 1];
            for (int k = hold - 1; k >= 0; --k)
                suffix[(size_t) k] = s = std::min (s, segment[(size_t) k]);
            segmentPos = 0;
        }
        else
        {
            floor = std::min (suffix[(size_t) segmentPos + 1], prefix);
            ++segmentPos;
        }

        // Recovery, never above what the stretches ahead allow; back at 1 once the gap is far
        // below what a float gain can show.
        double recovered = 1.0 - (1.0 - held) * release;
        if (1.0 - recovered < 1e-9)
            recovered = 1.0;
        held = std::min ((double) floor, recovered);

        // The two moving averages, exactly 1 once their windows hold nothing else.
        if (held < 1.0)
            lastHeld = stretch;
        const double old1 = ring1[(size_t) pos1];
        ring1[(size_t) pos1] = held;
        pos1 = pos1 + 1 == box ? 0 : pos1 + 1;
        double a = 1.0;
        if (stretch - lastHeld < box)
        {
            sum1 += held - old1;
            a = std::min (1.0, sum1 * invBox);
        }
        else
            sum1 = box;
        if (a < 1.0)
            lastAveraged = stretch;
        const double old2 = ring2[(size_t) pos2];
        ring2[(size_t) pos2] = a;
        pos2 = pos2 + 1 == box ? 0 : pos2 + 1;
        double g = 1.0;
        if (stretch - lastAveraged < box)
        {
            sum2 += a - old2;
            g = std::min (1.0, sum2 * invBox);
        }
        else
            sum2 = box;
        gains[(size_t) j] = (float) g;
        low = std::min (low, (float) g);

        // The band-limited path's weight: two boxes over whether a stretch wanting it is near.
        const std::uint8_t wanted = stretch - lastBand < holdBand ? 1 : 0;
        bandCount1 += wanted - bandRing1[(size_t) bandPos1];
        bandRing1[(size_t) bandPos1] = wanted;
        bandPos1 = bandPos1 + 1 == boxW ? 0 : bandPos1 + 1;
        bandCount2 += bandCount1 - bandRing2[(size_t) bandPos2];
        bandRing2[(size_t) bandPos2] = bandCount1;
        bandPos2 = bandPos2 + 1 == boxW ? 0 : bandPos2 + 1;
        mixes[(size_t) j] = (float) bandCount2 * invBandBox;
    }
    lowest = low;
}

void TruePeakLimiter::process (float* const* io, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        const int m = std::min (n - done, maxBlock);
        for (int ch = 0; ch < channels; ++ch)
            std::copy (io[ch] + done, io[ch] + done + m, inLines.data() + inStart + ch * inSize + inHistory);
        const int ceilingHistory = lookAhead + spread;
        std::fill (ceilings.begin() + ceilingHistory, ceilings.begin() + ceilingHistory + m, ceiling);
        detect (m);

        bool quiet = held == 1.0 && stretch - lastHeld >= box && stretch - lastAveraged >= box && bandCount1 == 0 && bandCount2 == 0
                     && stretch - lastBand >= holdBand;
        for (int j = 0; j < m && quiet; ++j)
            quiet = peaks[(size_t) j] + topWeight * tops[(size_t) j] <= limits[(size_t) j];
        if (quiet)
        {
            // Nothing near the ceiling, nothing recovering: the input, delayed. The sliding
            // minimum moves on over needs of 1.
            stretch += m;
            segmentPos = (int) ((segmentPos + m) % holdGain);
            prefix = 1.0f;
            std::fill (segment.begin(), segment.end(), 1.0f);
            std::fill (suffix.begin(), suffix.end(), 1.0f);
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* x = inLines.data() + inStart + ch * inSize + inHistory - delay;
                std::copy (x, x + m, io[ch] + done);
            }
        }
        else
        {
            envelope (m);
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* x = inLines.data() + inStart + ch * inSize + inHistory - delay;
                const float* l = lowLines.data() + ch * lowSize + lowHistory - (delay - bandTaps / 2);
                float* out = io[ch] + done;
                for (int j = 0; j < m; ++j)
                    out[j] = gains[(size_t) j] * (x[j] + mixes[(size_t) j] * (l[j] - x[j]));
            }
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            float* in = inLines.data() + inStart + ch * inSize;
            std::copy (in + m, in + m + inHistory, in);
            float* low = lowLines.data() + ch * lowSize;
            std::copy (low + m, low + m + lowHistory, low);
            float* twice = twiceLines.data() + ch * twiceSize;
            std::copy (twice + 2 * m, twice + 2 * m + twiceHistory, twice);
            float* top = topLines.data() + ch * topSize;
            std::copy (top + m, top + m + topHistory, top);
        }
        std::copy (ceilings.begin() + m, ceilings.begin() + m + ceilingHistory, ceilings.begin());
        done += m;
    }
}

} // namespace kx
