#include "dsp/Clipper.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 #define KX_X86 1
#else
 #define KX_X86 0
#endif

namespace kx
{
namespace
{
constexpr double pi = 3.14159265358979323846;

template <typename T>
T limit (T v, T lo, T hi) noexcept
{
    return v < lo ? lo : (hi < v ? hi : v);
}

float dbToGain (double db) noexcept
{
    return static_cast<float> (std::pow (10.0, db / 20.0));
}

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

constexpr int curveSizeOf = SpectralClipper::curveSize;
constexpr int chunkOf = SpectralClipper::chunk;

namespace generic
{
#define KX_AVX2 0
#include "dsp/ClipperKernels.inl"
#undef KX_AVX2
} // namespace generic

#if KX_X86
 #pragma GCC push_options
 #pragma GCC target("avx2,fma")
namespace avx2
{
 #define KX_AVX2 1
 #include "dsp/ClipperKernels.inl"
 #undef KX_AVX2
} // namespace avx2
 #pragma GCC pop_options
#else
namespace avx2 = generic;
#endif
} // namespace

SpectralClipper::SpectralClipper()
{
    for (int i = 0; i < curveSize; ++i)
    {
        const double m = (i + 0.5) / curveSize;
        logOneMinusSq[i] = std::log (1.0 - m * m);
    }
    dcCoef = static_cast<float> (1.0 - std::exp (-2.0 * pi * 5.0 / sampleRate));
    snapRamps();
}

void SpectralClipper::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    msLen = static_cast<int> (std::lround (sampleRate / 1000.0));
    if (msLen < 5)
        msLen = 4;
    msLen = std::min (msLen, maxMsLen);

    boxLen = std::min (std::max (static_cast<int> (std::lround (sampleRate / 9600.0)), 1) | 1, maxBoxLen);
    boxDelay = 3 * (boxLen - 1) / 2;
    lookahead = msLen + boxDelay;
    invMsLen = 1.0 / msLen;
    invBoxLen = 1.0 / boxLen;

    releaseCoef = static_cast<float> (std::exp (-1.0 / (0.045 * sampleRate)));
    dcCoef = static_cast<float> (1.0 - std::exp (-2.0 * pi * 5.0 / sampleRate));

    rampSlow = static_cast<int> (std::lround (0.01 * sampleRate));
    rampFast = static_cast<int> (std::lround (0.005 * sampleRate));
    if (rampSlow < 65)
        rampSlow = 64;
    if (rampFast < 65)
        rampFast = 64;

    ramps[rDrive].length = rampSlow;
    ramps[rCeiling].length = rampSlow;
    ramps[rClarity].length = rampSlow;
    ramps[rSymmetry].length = rampSlow;
    ramps[rOn].length = rampFast;
    ramps[rDelta].length = rampFast;
    ramps[rAsym].length = std::max (rampSlow, 256);

    if (builtSlope < 0.0)
        buildCurve (1.0);
}

void SpectralClipper::clear (int oversampling, bool on)
{
    factor = oversampling <= 2 ? 2 : (oversampling <= 4 ? 4 : 8);
    for (auto& c : channels)
    {
        c.cleanDelay.reset();
        c.drivenDelay.reset();
    }
    resetDsp();
    fullyOff = ! on;
    warmup = 0;
}

void SpectralClipper::set (const ClipParams& p)
{
    params = p;

    // Once per block: the powers are worked out again only when their inputs move.
    const double drive = limit (static_cast<double> (p.drive), 0.0, 24.0);
    const double ceiling = limit (static_cast<double> (p.ceiling), -12.0, 0.0);
    if (! (drive == driveDbSeen))
    {
        driveDbSeen = drive;
        drivePower = std::pow (10.0, drive / 20.0);
    }
    if (! (ceiling == ceilingDbSeen))
    {
        ceilingDbSeen = ceiling;
        ceilingGainSeen = dbToGain (ceiling);
    }
    ramps[rDrive].to (static_cast<float> (drivePower));
    ramps[rCeiling].to (ceilingGainSeen);
    ramps[rClarity].to (limit (p.detail, 0.0f, 1.0f));
    ramps[rSymmetry].to (limit (p.symmetry, -1.0f, 1.0f));
    ramps[rDelta].to (p.delta ? 1.0f : 0.0f);
    ramps[rAsym].to (p.symmetry != 0.0f ? 1.0f : 0.0f);

    if (p.on != 0 && fullyOff)
    {
        fullyOff = false;
        // The off path kept the clean delay filled; it is what plays during the warm-up,
        // so zeroing it here would put a gap of silence into the output.
        resetState (true);
        ramps[rOn].snap (0.0f);
        warmup = osLat[factorIndex (factor)] + lookahead + 4;
    }

    if (warmup == 0)
        ramps[rOn].to (p.on != 0 ? 1.0f : 0.0f);

    const double s = limit (static_cast<double> (p.shape) / 100.0, 0.0, 1.0);
    curveSlope = (1.0 - s) * (std::min (drivePower, 4.0) - 1.0) + 1.0;

    // The rebuild costs thousands of exponentials: at most once every eight blocks.
    if (curveCounter < 7)
    {
        ++curveCounter;
        return;
    }
    curveCounter = 0;
    buildCurve (curveSlope);
}

void SpectralClipper::resetDsp()
{
    resetState (false);
}

void SpectralClipper::resetState (bool keepCleanDelay) noexcept
{
    for (auto& c : channels)
    {
        c.up1.reset();
        c.down1.reset();
        c.up2.reset();
        c.down2.reset();
        c.up3.reset();
        c.down3.reset();
        if (! keepCleanDelay)
            c.cleanDelay.reset();
        c.drivenDelay.reset();
        c.alignRing.reset();
        c.lookRing.reset();
        c.reductionRing.reset();
        for (auto& m : c.box)
            m.reset();
        for (auto& m : c.lowAvg)
            m.reset();
        for (auto& m : c.peakAvg)
            m.reset();
        c.peakRing.reset();
        c.prevEnvelope = 0.0f;
    }
    steadyRun = 0;
    snapRamps();
    heldGrDb = 0.0f;
    buildCurve (curveSlope);
    curveCounter = 8;
}

// The targets are limited the way set limits them, so that a following set sees no change.
void SpectralClipper::snapRamps() noexcept
{
    const double drive = limit (static_cast<double> (params.drive), 0.0, 24.0);
    const double ceiling = limit (static_cast<double> (params.ceiling), -12.0, 0.0);
    ramps[rDrive].snap (dbToGain (drive));
    ramps[rCeiling].snap (dbToGain (ceiling));
    ramps[rClarity].snap (limit (params.detail, 0.0f, 1.0f));
    ramps[rOn].snap (params.on != 0 ? 1.0f : 0.0f);
    ramps[rSymmetry].snap (limit (params.symmetry, -1.0f, 1.0f));
    ramps[rDelta].snap (params.delta ? 1.0f : 0.0f);
    ramps[rAsym].snap (params.symmetry != 0.0f ? 1.0f : 0.0f);
}

void SpectralClipper::buildCurve (double slope)
{
    const double x = std::max (slope, 1.0);
    if (std::abs (x - builtSlope) < 0.00001)
        return;
    builtSlope = x;
    invSlope = static_cast<float> (1.0 / x);
    curveRebuilt = true;
    softMix = static_cast<float> (limit (2.0 * (x - 1.0), 0.0, 1.0));

    if (x <= 1.0001)
    {
        for (int i = 0; i < curveSize; ++i)
            curve[i] = static_cast<float> (static_cast<double> (i) / curveSize);
    }
    else if (x <= 1.5)
    {
        // Slope x at 0, flat and at 1 at the top.
        const double p = 1.0 / (x - 1.0) + 1.0;
        for (int i = 0; i < curveSize; ++i)
        {
            const double t = static_cast<double> (i) / curveSize;
            curve[i] = static_cast<float> (x * (t - std::pow (t, p) / p));
        }
    }
    else
    {
        // Normalised integral of (1 - t^2)^e, with e chosen so that its slope at 0 is x.
        double lo = 0.0, hi = 400.0;
        for (int n = 0; n < 60; ++n)
        {
            const double mid = (lo + hi) / 2.0;
            const double s = 1.0 / (std::exp (std::lgamma (mid + 1.0) - std::lgamma (mid + 1.5)) * 0.88622692545);
            if (x > s)
                lo = mid;
            else
                hi = mid;
        }
        const double e = (lo + hi) / 2.0;

        double sum = 0.0;
        curve[0] = 0.0f;
        for (int i = 0; i < curveSize; ++i)
        {
            sum += std::exp (e * logOneMinusSq[i]);
            curve[i + 1] = static_cast<float> (sum);
        }
        const double norm = 1.0 / sum;
        for (int i = 0; i < curveSize; ++i)
            curve[i] = static_cast<float> (curve[i] * norm);
    }
    curve[curveSize] = 1.0f;
    for (int i = 0; i < curveSize; ++i)
    {
        curvePairs[2 * i] = curve[i];
        curvePairs[2 * i + 1] = curve[i + 1];
    }
}

inline float SpectralClipper::curveGain (float v, float invPos, float invNeg) const noexcept
{
    const float n = std::abs (v) * (v < 0.0f ? invNeg : invPos);
    if (n <= 0.000000001f)
        return 1.0f;
    const float u = n * invSlope;
    float q = 1.0f;
    if (u < 1.0f)
    {
        const float pos = u * static_cast<float> (curveSize);
        const int i = std::min (static_cast<int> (pos), curveSize - 1);
        q = curve[i] + (curve[i + 1] - curve[i]) * (pos - static_cast<float> (i));
    }
    return q / n;
}

float SpectralClipper::ratioToDb (float ratio) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &ratio, sizeof (bits));
    const int ex = static_cast<int> ((bits >> 23) & 0xff) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float mantissa;
    std::memcpy (&mantissa, &bits, sizeof (mantissa));
    const float t = mantissa - 1.0f;
    const float log2 = static_cast<float> (ex)
                     + t * (1.4426689f + t * (-0.7201761f + t * (0.46802858f + t * (-0.30104899f + t * (0.14468563f - 0.034176826f * t)))));
    return log2 * 6.0206f;
}

namespace
{
// One moving average over a block whose inputs are already in its line at x: out[h] is the mean
// of the last len inputs up to x[h].
struct AverageJob
{
    const float* x;
    float* out;
    int len;
    double* sum;
    double inv;
};

// Independent averages side by side, so that their running sums overlap. Each sum adds in sample
// order, in double, exactly as a ring with a running sum would.
template <int K>
void runAverages (const AverageJob (&jobs)[K], int m) noexcept
{
    double sum[K];
    for (int k = 0; k < K; ++k)
        sum[k] = *jobs[k].sum;
    for (int h = 0; h < m; ++h)
    {
        for (int k = 0; k < K; ++k)
        {
            sum[k] += static_cast<double> (jobs[k].x[h]) - static_cast<double> (jobs[k].x[h - jobs[k].len]);
            jobs[k].out[h] = static_cast<float> (sum[k] * jobs[k].inv);
        }
    }
    for (int k = 0; k < K; ++k)
        *jobs[k].sum = sum[k];
}
} // namespace

// The ramps of up to n host samples of the active path, into the scratch arrays. Stops after the
// sample that enters the off path: no sample past it may run the active path.
int SpectralClipper::rampBlock (int n, bool& enterOff) noexcept
{
    Scratch& w = scratch;
    Ramp& on = ramps[rOn];
    enterOff = false;
    if (warmup == 0 && on.remaining == 0 && params.on != 0)
    {
        for (int i = 0; i < n; ++i)
            w.onMix[i] = on.current;
    }
    else
    {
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

    const auto fill = [n] (Ramp& r, float* v) noexcept
    {
        int i = 0;
        for (; i < n && r.remaining > 0; ++i)
            v[i] = r.next();
        for (; i < n; ++i)
            v[i] = r.current;
    };
    const bool steady = ramps[rCeiling].remaining == 0 && ramps[rSymmetry].remaining == 0;
    float* sym = w.work;
    fill (ramps[rDrive], w.drive);
    fill (ramps[rCeiling], w.ceiling);
    fill (ramps[rClarity], w.clarity);
    fill (ramps[rSymmetry], sym);
    fill (ramps[rDelta], w.delta);
    fill (ramps[rAsym], w.asym);

    for (int i = 0; i < (steady ? 1 : n); ++i)
    {
        w.posThr[i] = w.ceiling[i] * (1.0f - 0.75f * std::max (-sym[i], 0.0f));
        w.negThr[i] = w.ceiling[i] * (1.0f - 0.75f * std::max (sym[i], 0.0f));
        w.invPosThr[i] = 1.0f / w.posThr[i];
        w.invNegThr[i] = 1.0f / w.negThr[i];
    }
    if (steady)
    {
        for (int i = 1; i < n; ++i)
        {
            w.posThr[i] = w.posThr[0];
            w.negThr[i] = w.negThr[0];
            w.invPosThr[i] = w.invPosThr[0];
            w.invNegThr[i] = w.invNegThr[0];
        }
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
template <bool Avx2, int Os, int NumCh>
void SpectralClipper::runBlock (const float* const* in, float* const* out, int m) noexcept
{
    constexpr int fi = factorIndex (Os);
    constexpr int align = osAlign[fi];
    const int delay = osLat[fi] + lookahead;
    const int look = Os * lookahead;
    Scratch& w = scratch;
    const CurveTable table { curve, invSlope, curvePairs };
    const Thresholds th { w.posThr, w.negThr, w.invPosThr, w.invNegThr };

    const float* top[NumCh];
    const float* xClean[NumCh];
    const float* xDriven[NumCh];
    float* boxIn[NumCh][3];
    float* lowIn[NumCh][2];
    float* peakIn[NumCh][2];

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

        for (int k = 0; k < 3; ++k)
            boxIn[ch][k] = c.box[k].line.room (m, boxLen);
        for (int k = 0; k < 2; ++k)
        {
            lowIn[ch][k] = c.lowAvg[k].line.room (m, msLen);
            peakIn[ch][k] = c.peakAvg[k].line.room (m, msLen);
        }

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

        // The whole-band detector's log gains go straight into the first average's line.
        float* reduction = c.reductionRing.room (Os * m, look);
        if constexpr (Avx2)
            avx2::detect<Os> (s, w.invPosThr, w.invNegThr, table, m, reduction, peakIn[ch][0]);
        else
            generic::detect<Os> (s, w.invPosThr, w.invNegThr, table, m, reduction, peakIn[ch][0]);

        for (int h = 0; h < m; ++h)
            boxIn[ch][0][h] = s[Os * h];
    }

    // Each average writes its output into the next one's line.
    if constexpr (NumCh == 2)
    {
        runAverages<4> ({ { boxIn[0][0], boxIn[0][1], boxLen, &channels[0].box[0].sum, invBoxLen },
                          { boxIn[1][0], boxIn[1][1], boxLen, &channels[1].box[0].sum, invBoxLen },
                          { peakIn[0][0], peakIn[0][1], msLen, &channels[0].peakAvg[0].sum, invMsLen },
                          { peakIn[1][0], peakIn[1][1], msLen, &channels[1].peakAvg[0].sum, invMsLen } }, m);
        runAverages<4> ({ { boxIn[0][1], boxIn[0][2], boxLen, &channels[0].box[1].sum, invBoxLen },
                          { boxIn[1][1], boxIn[1][2], boxLen, &channels[1].box[1].sum, invBoxLen },
                          { peakIn[0][1], w.peakAvg[0], msLen, &channels[0].peakAvg[1].sum, invMsLen },
                          { peakIn[1][1], w.peakAvg[1], msLen, &channels[1].peakAvg[1].sum, invMsLen } }, m);
        runAverages<2> ({ { boxIn[0][2], w.lowPass[0], boxLen, &channels[0].box[2].sum, invBoxLen },
                          { boxIn[1][2], w.lowPass[1], boxLen, &channels[1].box[2].sum, invBoxLen } }, m);
    }
    else
    {
        runAverages<2> ({ { boxIn[0][0], boxIn[0][1], boxLen, &channels[0].box[0].sum, invBoxLen },
                          { peakIn[0][0], peakIn[0][1], msLen, &channels[0].peakAvg[0].sum, invMsLen } }, m);
        runAverages<2> ({ { boxIn[0][1], boxIn[0][2], boxLen, &channels[0].box[1].sum, invBoxLen },
                          { peakIn[0][1], w.peakAvg[0], msLen, &channels[0].peakAvg[1].sum, invMsLen } }, m);
        runAverages<1> ({ { boxIn[0][2], w.lowPass[0], boxLen, &channels[0].box[2].sum, invBoxLen } }, m);
    }

    // The low band's reduction, into the first low average's line (which doubles as its delay).
    for (int ch = 0; ch < NumCh; ++ch)
    {
        if constexpr (Avx2)
            avx2::reductions (w.lowPass[ch], w.invPosThr, w.invNegThr, table, m, lowIn[ch][0]);
        else
            generic::reductions (w.lowPass[ch], w.invPosThr, w.invNegThr, table, m, lowIn[ch][0]);
    }

    if constexpr (NumCh == 2)
    {
        runAverages<2> ({ { lowIn[0][0], lowIn[0][1], msLen, &channels[0].lowAvg[0].sum, invMsLen },
                          { lowIn[1][0], lowIn[1][1], msLen, &channels[1].lowAvg[0].sum, invMsLen } }, m);
        runAverages<2> ({ { lowIn[0][1], w.lowSmooth[0], msLen, &channels[0].lowAvg[1].sum, invMsLen },
                          { lowIn[1][1], w.lowSmooth[1], msLen, &channels[1].lowAvg[1].sum, invMsLen } }, m);
    }
    else
    {
        runAverages<1> ({ { lowIn[0][0], lowIn[0][1], msLen, &channels[0].lowAvg[0].sum, invMsLen } }, m);
        runAverages<1> ({ { lowIn[0][1], w.lowSmooth[0], msLen, &channels[0].lowAvg[1].sum, invMsLen } }, m);
    }

    for (int h = 0; h < m; ++h)
    {
        w.meterIn[h] = 0.0f;
        w.meterOut[h] = 0.0f;
    }

    for (int ch = 0; ch < NumCh; ++ch)
    {
        Channel& c = channels[ch];
        for (int k = 0; k < 3; ++k)
            c.box[k].line.fill += m;
        for (int k = 0; k < 2; ++k)
        {
            c.lowAvg[k].line.fill += m;
            c.peakAvg[k].line.fill += m;
        }

        float* rPeak = c.peakRing.room (m, boxDelay);
        if constexpr (Avx2)
            avx2::oneMinusExp (w.peakAvg[ch], rPeak, m);
        else
            generic::oneMinusExp (w.peakAvg[ch], rPeak, m);

        const float* rLow = lowIn[ch][0];
        float* envelope = w.envelope + 1;
        envelope[-1] = c.prevEnvelope;
        for (int h = 0; h < m; ++h)
        {
            const float rLowDelayed = rLow[h - msLen + 1];
            const float rPeakUsed = rPeak[h - boxDelay];
            envelope[h] = std::max (std::max (w.lowSmooth[ch][h], rLowDelayed), std::max (rPeakUsed, 0.0f));
        }
        c.prevEnvelope = envelope[m - 1];
        c.peakRing.fill += m;

        float* aligned = c.alignRing.room (Os * m, align);
        const float* known = reductionsKnown ? c.reductionRing.data + c.reductionRing.fill - look : nullptr;
        if constexpr (Avx2)
            avx2::applyReduction<Os> (top[ch] - look, known, th, w.clarity, envelope, softMix, table, m, aligned, w.work, w.meterIn, w.meterOut);
        else
            generic::applyReduction<Os> (top[ch] - look, known, th, w.clarity, envelope, softMix, table, m, aligned, w.work, w.meterIn, w.meterOut);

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

        float dc = c.dcState;
        const float* clean = xClean[ch];
        for (int h = 0; h < m; ++h)
        {
            float y = w.y[h];
            // Asymmetric clipping leaves a DC offset; the correction follows the asymmetry ramp.
            if (w.asym[h] > 0.0f)
            {
                dc += (y - dc) * dcCoef;
                y -= w.asym[h] * dc;
            }

            y += w.delta[h] * (xDriven[ch][h] - 2.0f * y);

            if (params.hardLimit)
                y = limit (y, -w.ceiling[h], w.ceiling[h]);

            // Once faded in, the output is the processed sample itself: the cross-fade's rounding
            // could otherwise step past the ceiling.
            out[ch][h] = w.onMix[h] >= 1.0f ? y : clean[h] + w.onMix[h] * (y - clean[h]);
        }
        c.dcState = dc;

        c.cleanDelay.fill += m;
        c.drivenDelay.fill += m;
        c.lookRing.fill += Os * m;
        c.reductionRing.fill += Os * m;
        c.alignRing.fill += Os * m;
    }

    float* db = w.work;
    if constexpr (Avx2)
        avx2::reductionDb (w.meterIn, w.meterOut, w.onMix, m, db);
    else
        generic::reductionDb (w.meterIn, w.meterOut, w.onMix, m, db);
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
    if (simd::avx2())
    {
        switch (factor)
        {
            case 2: stereo ? runBlock<true, 2, 2> (in, out, n) : runBlock<true, 2, 1> (in, out, n); break;
            case 8: stereo ? runBlock<true, 8, 2> (in, out, n) : runBlock<true, 8, 1> (in, out, n); break;
            default: stereo ? runBlock<true, 4, 2> (in, out, n) : runBlock<true, 4, 1> (in, out, n); break;
        }
    }
    else
    {
        switch (factor)
        {
            case 2: stereo ? runBlock<false, 2, 2> (in, out, n) : runBlock<false, 2, 1> (in, out, n); break;
            case 8: stereo ? runBlock<false, 8, 2> (in, out, n) : runBlock<false, 8, 1> (in, out, n); break;
            default: stereo ? runBlock<false, 4, 2> (in, out, n) : runBlock<false, 4, 1> (in, out, n); break;
        }
    }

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
            std::memcpy (x, in[ch] + done, sizeof (float) * static_cast<size_t> (k));
            std::memcpy (out[ch] + done, x - delay, sizeof (float) * static_cast<size_t> (k));
            line.fill += k;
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

bool SpectralClipper::isFullyOff() const noexcept { return fullyOff; }
bool SpectralClipper::isSwitchingOn() const noexcept { return warmup > 0 || ramps[rOn].remaining > 0; }
double SpectralClipper::getSampleRate() const noexcept { return sampleRate; }
int SpectralClipper::getLookahead() const noexcept { return lookahead; }
int SpectralClipper::getFactor() const noexcept { return factor; }
float SpectralClipper::getHeldGrDb() const noexcept { return heldGrDb; }
const ClipParams& SpectralClipper::getParams() const noexcept { return params; }
double SpectralClipper::getCurveSlope() const noexcept { return curveSlope; }
double SpectralClipper::getBuiltSlope() const noexcept { return builtSlope; }

} // namespace kx
