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

// The gain's moving averages count its shortfall from 1 in steps of 2^-40.
constexpr double shortfallScale = 1099511627776.0;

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

void TruePeakLimiter::prepare (double sampleRate, int numChannels, simd::Level kernelSet)
{
    kernels = kernelSet;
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
    topLines.assign ((size_t) topSize, 0.0f);
    ceilings.assign ((size_t) (lookAhead + spread + maxBlock), 1.0f);

    scratch.assign ((size_t) (2 * maxBlock + 16), 0.0f);
    for (auto* v : { &peaks, &tops, &limits, &gains, &mixes })
        v->assign ((size_t) maxBlock + 16, 0.0f);
    segment.assign ((size_t) holdGain, 0.0f);
    suffix.assign ((size_t) holdGain, 0.0f);
    ring1.assign ((size_t) box, 0);
    ring2.assign ((size_t) box, 0);
    bandRing1.assign ((size_t) boxW, 0);
    bandRing2.assign ((size_t) boxW, 0);
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    for (auto* v : { &inLines, &lowLines, &twiceLines, &topLines })
        std::fill (v->begin(), v->end(), 0.0f);
    std::fill (ceilings.begin(), ceilings.end(), ceiling);
    std::fill (segment.begin(), segment.end(), 0.0f);
    std::fill (suffix.begin(), suffix.end(), 0.0f);
    segmentPos = 0;
    prefix = 0.0f;
    stretch = 0;
    lastBand = -(1LL << 40);
    held = 0.0;
    std::fill (ring1.begin(), ring1.end(), 0);
    std::fill (ring2.begin(), ring2.end(), 0);
    sum1 = sum2 = 0;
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
        float* top = topLines.data() + topHistory;

        // The band-limited signal at each sample bandTaps / 2 before an input, and half way to
        // the next; what it takes away.
        float* mid = scratch.data();
        truePeakKernels::phase (kernels, bandTaps, band.data(), x - bandTaps + 1, low, m);
        truePeakKernels::phase (kernels, bandTaps, band.data() + bandTaps, x - bandTaps + 1, mid, m);
        for (int j = 0; j < m; ++j)
        {
            twice[2 * j] = low[j];
            twice[2 * j + 1] = mid[j];
        }
        // What the low-pass takes away, the largest of the channels.
        for (int j = 0; j < m; ++j)
        {
            const float t = std::abs (x[j - bandTaps / 2] - low[j]);
            top[j] = ch == 0 ? t : std::max (top[j], t);
        }

        // Each stretch `reach` samples before: its two 2x stretches to 8x with the parabola,
        // then the points the standard meter reads.
        float* fineOut = scratch.data();
        truePeakKernels::refinedPeaks (kernels, fineTaps, fine.at (1), fine.factor, twice - 2 * reach - (fineTaps / 2 - 1), fineOut, 2 * m);
        for (int j = 0; j < m; ++j)
        {
            const float p = std::max (fineOut[2 * j], fineOut[2 * j + 1]);
            peaks[(size_t) j] = ch == 0 ? p : std::max (peaks[(size_t) j], p);
        }
        if (standard.factor > 1)
            truePeakKernels::combinePeaks (kernels, standard.taps, standard.at (1), standard.factor - 1, low - reach - (standard.taps / 2 - 1),
                                           peaks.data(), m);

    }

    // The top band's largest magnitude around each stretch: maxima over windows of 1, 2, 4, ...
    // in place, then two overlapping ones.
    const int span = 2 * reach + topPast, count = m + span - 1;
    float* w = scratch.data();
    std::copy (topLines.data() + topHistory - span + 1, topLines.data() + topHistory + m, w);
    int width = 1;
    for (; 2 * width <= span; width *= 2)
        for (int i = 0; i + width < count; ++i)
            w[i] = std::max (w[i], w[i + width]);
    for (int j = 0; j < m; ++j)
        tops[(size_t) j] = std::max (w[j], w[j + span - width]);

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
    // What each stretch needs, in vectors: the shortfall of its gain from 1 (in the limits'
    // place) and whether the band-limited path must be in (the tops' place). The envelope works
    // on shortfalls, which leaves the recovery one multiplication and a maximum per sample.
    float* needs = limits.data();
    float* wants = tops.data();
    for (int j = 0; j < m; ++j)
    {
        const float peak = peaks[(size_t) j], limit = limits[(size_t) j];
        wants[j] = peak + topWeight * tops[(size_t) j] > limit ? 1.0f : 0.0f;
        needs[j] = std::max (0.0f, 1.0f - limit / std::max (peak, 1e-30f));
    }

    // Local copies keep the state in registers through the loop.
    const int hold = holdGain, holdW = holdBand, b = box, bw = boxW;
    float* gain = gains.data();
    float* mix = mixes.data();
    const double r = release, invScale = 1.0 / (shortfallScale * b * b);
    const float invBandBox = 1.0f / (float) (bw * bw);
    float* seg = segment.data();
    float* suf = suffix.data();
    std::int64_t* one = ring1.data();
    std::int64_t* two = ring2.data();
    std::uint8_t* bandOne = bandRing1.data();
    int* bandTwo = bandRing2.data();
    int sp = segmentPos, p1 = pos1, p2 = pos2, bp1 = bandPos1, bp2 = bandPos2, c1 = bandCount1, c2 = bandCount2;
    float pre = prefix, low = lowest;
    std::int64_t at = stretch, wantedAt = lastBand, s1 = sum1, s2 = sum2;
    double h = held;
    for (int j = 0; j < m; ++j)
    {
        ++at;
        const float need = needs[j];
        wantedAt = wants[j] != 0.0f ? at : wantedAt;

        // The sliding maximum of the shortfalls over the last `hold` stretches.
        pre = sp == 0 ? need : std::max (pre, need);
        seg[sp] = need;
        float floor;
        if (sp == hold - 1)
        {
            floor = pre;
            float v = seg[hold - 1];
            for (int k = hold - 1; k >= 0; --k)
                suf[k] = v = std::max (v, seg[k]);
            sp = 0;
        }
        else
        {
            floor = std::max (suf[sp + 1], pre);
            ++sp;
        }

        // Recovery, never above what the stretches ahead allow; back at full gain once the
        // shortfall is far below what a float gain can show.
        double recovering = h * r;
        recovering = recovering < 1e-9 ? 0.0 : recovering;
        h = std::max ((double) floor, recovering);

        // The two moving averages, in whole steps of the shortfall (rounded up): their sums are
        // exact, so they never drift and are 0 again once their windows hold nothing else.
        const double scaled = h * shortfallScale;
        const std::int64_t q = (std::int64_t) scaled + (scaled > 0.0 ? 1 : 0);
        s1 += q - one[p1];
        one[p1] = q;
        p1 = p1 + 1 == b ? 0 : p1 + 1;
        s2 += s1 - two[p2];
        two[p2] = s1;
        p2 = p2 + 1 == b ? 0 : p2 + 1;
        const float g = (float) (1.0 - (double) s2 * invScale);
        gain[j] = g;
        low = std::min (low, g);

        // The band-limited path's weight: two boxes over whether a stretch wanting it is near.
        const int wanted = at - wantedAt < holdW ? 1 : 0;
        c1 += wanted - bandOne[bp1];
        bandOne[bp1] = (std::uint8_t) wanted;
        bp1 = bp1 + 1 == bw ? 0 : bp1 + 1;
        c2 += c1 - bandTwo[bp2];
        bandTwo[bp2] = c1;
        bp2 = bp2 + 1 == bw ? 0 : bp2 + 1;
        mix[j] = (float) c2 * invBandBox;
    }
    segmentPos = sp;
    pos1 = p1;
    pos2 = p2;
    bandPos1 = bp1;
    bandPos2 = bp2;
    bandCount1 = c1;
    bandCount2 = c2;
    prefix = pre;
    lowest = low;
    stretch = at;
    lastBand = wantedAt;
    held = h;
    sum1 = s1;
    sum2 = s2;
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

        bool quiet = held == 0.0 && sum1 == 0 && sum2 == 0 && bandCount1 == 0 && bandCount2 == 0
                     && stretch - lastBand >= holdBand;
        for (int j = 0; j < m && quiet; ++j)
            quiet = peaks[(size_t) j] + topWeight * tops[(size_t) j] <= limits[(size_t) j];
        if (quiet)
        {
            // Nothing near the ceiling, nothing recovering: the input, delayed. The sliding
            // minimum moves on over needs of 1.
            stretch += m;
            segmentPos = (int) ((segmentPos + m) % holdGain);
            prefix = 0.0f;
            std::fill (segment.begin(), segment.end(), 0.0f);
            std::fill (suffix.begin(), suffix.end(), 0.0f);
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
        }
        std::copy (topLines.begin() + m, topLines.begin() + m + topHistory, topLines.begin());
        std::copy (ceilings.begin() + m, ceilings.begin() + m + ceilingHistory, ceilings.begin());
        done += m;
    }
}

} // namespace kx
