#include "dsp/Clipper.h"
#include "dsp/BlockOps.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The engine's block runner: chunks of host samples through the active or the off path.
namespace kx
{
namespace
{
struct CurveTable
{
    const float* table;
    float invSlope;
    // (curve[i], curve[i + 1]) pairs, so that one 64-bit lookup fetches both.
    const float* pairs;
};

// Per host sample: thresholds and their inverses.
struct Thresholds
{
    const float *pos, *neg, *invPos, *invNeg;
};

// A run of scratch floats and how many of them there are.
struct Span
{
    float* data;
    int size;
};

// applyReduction's scratch: |v| and |out| of each look-ahead sample, then one peak per host sample.
struct ReductionScratch
{
    Span absIn, absOut, peaks;
};

// The first averaging pass over a block: the low band's boxes and the whole band's log-gain
// averages of both channels. The lines point at the block's first sample.
struct BoxPeakPass
{
    const float* top[2];  // each channel's top-rate run; its first sample per host sample is the low band's
    int os;
    const float* logGain[2];
    float *line1, *line2, *line3;
    double *sum1, *sum2, *sum3;
    int boxLen, msLen;
    double invBox, invMs;
    float* peakAverage;   // out: the whole band's average log gain, left and right interleaved
    float* lowPass;       // out: the low band, likewise
};

// The second: the low band's reductions (line1, interleaved) through two averages.
struct LowPass
{
    const float* line1;
    float* line2;
    double *sum1, *sum2;
    int msLen;
    double invMs;
    float* smooth;
};

template <int N>
Span spanOf (float (&a)[N]) noexcept
{
    return { a, N };
}

constexpr int curveSizeOf = SpectralClipper::curveSize;
constexpr int chunkOf = SpectralClipper::chunk;

#define KX_KERNELS "dsp/ClipperKernels.inl"
#define KX_KERNELS_FMA 1
#define KX_KERNELS_AVX512 1
#include "dsp/KernelBuilds.inl"
} // namespace

// The ramps of up to n host samples of the active path, into the scratch arrays. Stops after the
// sample that enters the off path: no sample past it may run the active path.
int SpectralClipper::rampBlock (int n, bool& enterOff) noexcept
{
    Scratch& w = scratch;
    // A value that holds still is written once, not again for every block: `held` counts how many
    // leading entries of an array hold the value at its start.
    const auto hold = [&n] (float* v, int& held, float x) noexcept
    {
        if (held >= n && std::memcmp (v, &x, sizeof (x)) == 0)
            return;
        for (int i = 0; i < n; ++i)
            v[i] = x;
        held = n;
    };

    Ramp& on = ramps[rOn];
    enterOff = false;
    if (warmup == 0 && on.remaining == 0 && params.on != 0)
    {
        hold (w.onMix, w.held[Scratch::hOn], on.current);
    }
    else
    {
        w.held[Scratch::hOn] = 0;
        for (int i = 0; i < n; ++i)
        {
            if (warmup > 0 && --warmup == 0)
                on.to (params.on != 0 ? 1.0f : 0.0f);
            w.onMix[i] = on.next();
            if (params.on == 0 && warmup == 0 && on.current <= 0.0f && on.remaining == 0)
            {
                n = i + 1;
                enterOff = true;
                break;
            }
        }
    }

    const auto fill = [&] (Ramp& r, float* v, int& held) noexcept
    {
        if (r.remaining == 0)
        {
            hold (v, held, r.current);
            return;
        }
        held = 0;
        int i = 0;
        for (; i < n && r.remaining > 0; ++i)
            v[i] = r.next();
        for (; i < n; ++i)
            v[i] = r.current;
    };
    const bool steady = ramps[rCeiling].remaining == 0 && ramps[rSymmetry].remaining == 0;
    float* sym = w.symmetry;
    fill (ramps[rDrive], w.drive, w.held[Scratch::hDrive]);
    fill (ramps[rCeiling], w.ceiling, w.held[Scratch::hCeiling]);
    fill (ramps[rClarity], w.clarity, w.held[Scratch::hClarity]);
    fill (ramps[rSymmetry], sym, w.held[Scratch::hSymmetry]);
    fill (ramps[rDelta], w.delta, w.held[Scratch::hDelta]);
    fill (ramps[rAsym], w.asym, w.held[Scratch::hAsym]);

    if (steady)
    {
        const float pos = w.ceiling[0] * (1.0f - 0.75f * std::max (-sym[0], 0.0f));
        const float neg = w.ceiling[0] * (1.0f - 0.75f * std::max (sym[0], 0.0f));
        hold (w.posThr, w.held[Scratch::hPosThr], pos);
        hold (w.negThr, w.held[Scratch::hNegThr], neg);
        hold (w.invPosThr, w.held[Scratch::hInvPosThr], 1.0f / pos);
        hold (w.invNegThr, w.held[Scratch::hInvNegThr], 1.0f / neg);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            w.posThr[i] = w.ceiling[i] * (1.0f - 0.75f * std::max (-sym[i], 0.0f));
            w.negThr[i] = w.ceiling[i] * (1.0f - 0.75f * std::max (sym[i], 0.0f));
            w.invPosThr[i] = 1.0f / w.posThr[i];
            w.invNegThr[i] = 1.0f / w.negThr[i];
        }
        for (int k : { Scratch::hPosThr, Scratch::hNegThr, Scratch::hInvPosThr, Scratch::hInvNegThr })
            w.held[k] = 0;
    }

    if (! steady)
        steadyRun = 0;
    else if (curveRebuilt || w.posThr[0] != lastPosThr || w.negThr[0] != lastNegThr)
        steadyRun = n;
    else
        steadyRun = std::min (steadyRun, 1 << 20) + n;
    reductionsKnown = steady && steadyRun - n >= lookahead;
    curveRebuilt = false;
    lastPosThr = w.posThr[n - 1];
    lastNegThr = w.negThr[n - 1];
    return n;
}

// Stage by stage over the block: up-sampling depends only on the driven input, so the whole block
// goes up at once; the moving averages then run as whole-block passes, channels side by side; the
// top-rate work, the down-sampling and the output stage run block-wise again.
template <typename K, int Os, int NumCh>
void SpectralClipper::runBlock (const float* const* in, float* const* out, int m) noexcept
{
    constexpr int fi = factorIndex (Os);
    constexpr int align = osAlign[fi];
    const int delay = osLat[fi] + lookahead;
    const int look = Os * lookahead;
    Scratch& w = scratch;
    const CurveTable table { curve, invSlope, curvePairs };
    const Thresholds th { w.posThr, w.negThr, w.invPosThr, w.invNegThr };

    const float* top[2] = { w.silence, w.silence };
    const float* logGain[2] = { w.silence, w.silence };
    const float* xClean[NumCh];
    const float* xDriven[NumCh];

    for (int ch = 0; ch < NumCh; ++ch)
    {
        Channel& c = channels[ch];
        float* clean = c.cleanDelay.room (m, delay);
        float* driven = c.drivenDelay.room (m, delay);
        for (int h = 0; h < m; ++h)
        {
            clean[h] = in[ch][h];
            driven[h] = w.drive[h] * in[ch][h];
        }
        xClean[ch] = clean - delay;
        xDriven[ch] = driven - delay;

        // 127 taps first, at the lowest rate, where the band edge matters most.
        float* s = c.lookRing.room (Os * m, look);
        top[ch] = s;
        if constexpr (Os == 2)
        {
            c.up1.interpolate (driven, s, m);
        }
        else if constexpr (Os == 4)
        {
            c.up1.interpolate (driven, w.stageA, m);
            c.up2.interpolate (w.stageA, s, 2 * m);
        }
        else
        {
            c.up1.interpolate (driven, w.stageA, m);
            c.up2.interpolate (w.stageA, w.stageB, 2 * m);
            c.up3.interpolate (w.stageB, s, 4 * m);
        }

        float* reduction = c.reductionRing.room (Os * m, look);
        K::template detect<Os> (s, w.invPosThr, w.invNegThr, table, m, reduction, w.logGain[ch]);
        logGain[ch] = w.logGain[ch];
    }

    // Both channels' averages side by side; each pass writes its inputs into the lines first.
    Averages& a = averages;
    const int keep = std::max (boxLen, msLen);
    float* low = a.low.room (2 * m, 2 * msLen);
    K::boxPeakAverages ({ { top[0], top[1] }, Os, { logGain[0], logGain[1] }, a.boxPeak.room (4 * m, 4 * keep),
                          a.boxPeak2.room (4 * m, 4 * keep), a.box3.room (2 * m, 2 * boxLen), a.sumBoxPeak, a.sumBoxPeak2,
                          a.sumBox3, boxLen, msLen, invBoxLen, invMsLen, w.peakAvg, w.lowPass }, m);
    // The low band's reduction goes into the first low average's line, which doubles as its delay.
    K::template reductions<2> (w.lowPass, w.invPosThr, w.invNegThr, table, m, low);
    K::lowAverages ({ low, a.low2.room (2 * m, 2 * msLen), a.sumLow, a.sumLow2, msLen, invMsLen, w.lowSmooth }, m);

    float* rPeak = a.peak.room (2 * m, 2 * boxDelay);
    K::oneMinusExp (w.peakAvg, rPeak, 2 * m);
    K::envelopes (w.lowSmooth, low - 2 * (msLen - 1), rPeak - 2 * boxDelay, 2 * m, w.envelopes);
    a.boxPeak.advance (4 * m);
    a.boxPeak2.advance (4 * m);
    a.box3.advance (2 * m);
    a.low.advance (2 * m);
    a.low2.advance (2 * m);
    a.peak.advance (2 * m);

    for (int h = 0; h < m; ++h)
    {
        w.meterIn[h] = 0.0f;
        w.meterOut[h] = 0.0f;
    }

    for (int ch = 0; ch < NumCh; ++ch)
    {
        Channel& c = channels[ch];
        float* envelope = w.envelope[ch] + 1;
        envelope[-1] = c.prevEnvelope;
        for (int h = 0; h < m; ++h)
            envelope[h] = w.envelopes[2 * h + ch];
        c.prevEnvelope = envelope[m - 1];

        float* aligned = c.alignRing.room (Os * m, align);
        const float* known = reductionsKnown ? c.reductionRing.at (0) - look : nullptr;
        K::template applyReduction<Os> (top[ch] - look, known, th, w.clarity, envelope, softMix, table, m, aligned,
                                        { spanOf (w.absIn), spanOf (w.absOut), spanOf (w.peaks) },
                                        w.meterIn, w.meterOut);

        const float* u = aligned - align;
        if constexpr (Os == 2)
        {
            c.down1.decimate (u, w.y, m);
        }
        else if constexpr (Os == 4)
        {
            c.down2.decimate (u, w.stageA, 2 * m);
            c.down1.decimate (w.stageA, w.y, m);
        }
        else
        {
            c.down3.decimate (u, w.stageB, 4 * m);
            c.down2.decimate (w.stageB, w.stageA, 2 * m);
            c.down1.decimate (w.stageA, w.y, m);
        }

        // Asymmetric clipping leaves a DC offset; the correction follows the asymmetry ramp, which
        // moves one way only, so its ends say whether any sample of the block needs it.
        float* y = w.y;
        if (w.asym[0] > 0.0f || w.asym[m - 1] > 0.0f)
        {
            float dc = c.dcState;
            for (int h = 0; h < m; ++h)
            {
                if (w.asym[h] > 0.0f)
                {
                    dc += (y[h] - dc) * dcCoef;
                    y[h] -= w.asym[h] * dc;
                }
            }
            c.dcState = dc;
        }

        // Once faded in, the output is the processed sample itself: the cross-fade's rounding could
        // otherwise step past the ceiling.
        block::clipperOutput (kernels, y, w.delta, xDriven[ch], params.hardLimit ? w.ceiling : nullptr, w.onMix, xClean[ch], out[ch], m);

        c.cleanDelay.advance (m);
        c.drivenDelay.advance (m);
        c.lookRing.advance (Os * m);
        c.reductionRing.advance (Os * m);
        c.alignRing.advance (Os * m);
    }

    float* db = w.db;
    K::reductionDb (w.meterIn, w.meterOut, w.onMix, m, db);
    float held = heldGrDb;
    for (int h = 0; h < m; ++h)
        held = db[h] > held ? db[h] : held * releaseCoef;
    heldGrDb = held;
}

int SpectralClipper::runActive (const float* const* in, float* const* out, int numChannels, int n) noexcept
{
    bool enterOff = false;
    n = rampBlock (n, enterOff);

    const bool stereo = numChannels > 1;
    simd::dispatch<generic::Kernels, avx2::Kernels, avx512::Kernels> (kernels, [&] (auto set)
    {
        using K = decltype (set);
        switch (factor)
        {
            case 2: stereo ? runBlock<K, 2, 2> (in, out, n) : runBlock<K, 2, 1> (in, out, n); break;
            case 8: stereo ? runBlock<K, 8, 2> (in, out, n) : runBlock<K, 8, 1> (in, out, n); break;
            default: stereo ? runBlock<K, 4, 2> (in, out, n) : runBlock<K, 4, 1> (in, out, n); break;
        }
    });

    if (enterOff)
        fullyOff = true;
    return n;
}

void SpectralClipper::runOff (const float* const* in, float* const* out, int numChannels, int n) noexcept
{
    const int delay = osLat[factorIndex (factor)] + lookahead;
    constexpr int span = 16 * chunk;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& line = channels[ch].cleanDelay;
        for (int done = 0; done < n;)
        {
            const int k = std::min (n - done, span);
            float* x = line.room (k, delay);
            block::copy (kernels, in[ch] + done, x, k);
            block::copy (kernels, x - delay, out[ch] + done, k);
            line.advance (k);
            done += k;
        }
    }

    // Once the hold has decayed to zero, multiplying changes nothing.
    if (heldGrDb != 0.0f)
        for (int i = 0; i < n; ++i)
            heldGrDb *= releaseCoef;
}

void SpectralClipper::process (const float* inL, const float* inR, int numChannels, float* outL, float* outR, int n) noexcept
{
    const int channelCount = numChannels > 1 ? 2 : 1;
    for (int done = 0; done < n;)
    {
        const float* in[2] = { inL + done, channelCount > 1 ? inR + done : nullptr };
        float* out[2] = { outL + done, channelCount > 1 ? outR + done : nullptr };
        if (fullyOff)
        {
            runOff (in, out, channelCount, n - done);
            return;
        }
        done += runActive (in, out, channelCount, std::min (n - done, chunk));
    }
}

void SpectralClipper::processActive (float xL, float xR, int numChannels, float& outL, float& outR) noexcept
{
    const float* in[2] = { &xL, &xR };
    float y[2] = { 0.0f, 0.0f };
    float* out[2] = { y, y + 1 };
    runActive (in, out, numChannels > 1 ? 2 : 1, 1);
    outL = y[0];
    if (numChannels > 1)
        outR = y[1];
}

void SpectralClipper::processOff (float xL, float xR, int numChannels, float& outL, float& outR) noexcept
{
    const float* in[2] = { &xL, &xR };
    float y[2] = { 0.0f, 0.0f };
    float* out[2] = { y, y + 1 };
    runOff (in, out, numChannels > 1 ? 2 : 1, 1);
    outL = y[0];
    if (numChannels > 1)
        outR = y[1];
}

} // namespace kx
