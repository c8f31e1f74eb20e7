/*
 * Clips one host sample at a time at 2, 4 or 8 times the rate, blending the clipping curve's own
 * reduction with a look-ahead envelope. set turns parameters into ramp targets and, at intervals,
 * a new curve table; processActive steps the ramps, derives the thresholds and calls runFrame,
 * which upsamples, measures the reduction, applies it to delayed samples and downsamples.
 * processOff only keeps the clean delay running, at the same latency. prepare comes first, as it
 * sets the lengths, then clear, which empties the buffers. Both channels share the ramps,
 * thresholds and ring positions.
 */
#include "dsp/SpectralClipper.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <immintrin.h>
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

template <typename T, std::size_t N>
void zero (T (&a)[N]) noexcept
{
    std::memset (a, 0, sizeof (a));
}

float dbToGain (double db) noexcept
{
    return static_cast<float> (std::pow (10.0, db / 20.0));
}
} // namespace

void SpectralClipper::MovingAverage::reset() noexcept
{
    zero (ring);
    sum = 0.0;
    pos = 0;
}

SpectralClipper::SpectralClipper()
{
    // Sampling at the middle of each cell keeps m below 1, so the logarithm stays finite. The
    // table depends on no parameter and spares buildCurve a logarithm per entry.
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

    // The | 1 makes the length odd, so that three averages of it delay by a whole number of
    // samples, 3 * (boxLen - 1) / 2. At 48 kHz msLen is 48, boxLen 5, boxDelay 6 and lookahead 54.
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
    // Values in between go up to the next size, so 3 becomes 4, and anything above 4 becomes 8.
    factor = oversampling <= 2 ? 2 : (oversampling <= 4 ? 4 : 8);
    for (auto& c : channels)
    {
        zero (c.cleanDelay);
        zero (c.drivenDelay);
    }
    delayPos = 0;
    resetDsp();
    fullyOff = ! on;
    warmup = 0;
}

void SpectralClipper::set (const ClipParams& p)
{
    params = p;

    const double drive = limit (static_cast<double> (p.drive), 0.0, 24.0);
    const double ceiling = limit (static_cast<double> (p.ceiling), -12.0, 0.0);
    ramps[rDrive].to (dbToGain (drive));
    ramps[rCeiling].to (dbToGain (ceiling));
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
        // resetState has just snapped rOn to 1 from params, so the snap to 0 has to follow it. The
        // clean signal then plays until processActive has counted warmup down, which gives the
        // filters, the look-ahead and the envelope time to fill.
        ramps[rOn].snap (0.0f);
        warmup = osLat[factorIndex (factor)] + lookahead + 4;
    }

    // During the warm-up the fade must not start; processActive sets the target when the count
    // reaches zero, from the latest params.on.
    if (warmup == 0)
        ramps[rOn].to (p.on != 0 ? 1.0f : 0.0f);

    const double s = limit (static_cast<double> (p.shape) / 100.0, 0.0, 1.0);
    // Shape 0 uses the drive gain itself as the slope, at most 4, and shape 100 gives 1, a hard
    // clip. Drive 6 dB with shape 50 gives 0.5 * (1.995 - 1) + 1, about 1.5.
    curveSlope = (1.0 - s) * (std::min (std::pow (10.0, drive / 20.0), 4.0) - 1.0) + 1.0;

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
            zero (c.cleanDelay);
        zero (c.drivenDelay);
        zero (c.alignRing);
        c.alignPos = 0;
        zero (c.lookRing);
        for (auto& m : c.box)
            m.reset();
        for (auto& m : c.lowAvg)
            m.reset();
        for (auto& m : c.peakAvg)
            m.reset();
        zero (c.lowRing);
        zero (c.peakRing);
        c.prevEnvelope = 0.0f;
    }
    // delayPos is left alone because a kept clean delay goes on from it; clear resets it.
    lookPos = 0;
    ringPos = 0;
    snapRamps();
    heldGrDb = 0.0f;
    buildCurve (curveSlope);
    // Past the limit of 7 in set, so the next set rebuilds at once. When set itself caused this
    // reset, that happens later in the same call, with the new slope.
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
    // 0 for a hard clip at slope 1, and 1 from slope 1.5 up: how much of the curve's own reduction
    // applyReduction keeps as a floor under the envelope.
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
        // With x = 1.5, p is 3 and the curve is 1.5t - 0.5t^3, which reaches 1 at t = 1. Smaller
        // slopes raise p and keep the line straight for longer: x = 1.1 gives p = 11.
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
        // The slope s rises with the exponent, so bisection finds it; 60 halvings shrink the range
        // of 400 to about 3.5e-16. lgamma is used because the gamma function itself would overflow
        // at the first midpoint, 200. At x = 1.5 the answer is e = 1, the same cubic the branch
        // above gives, so the two branches meet.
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
    // The end point is set outright: curveGain reads curve[i + 1] with i up to curveSize - 1, and
    // the top has to meet the constant 1 used beyond it.
    curve[curveSize] = 1.0f;
}

// Scales v by the threshold on its side, looks the curve up at n divided by the slope, and returns
// output over input. The curve starts with that same slope, so small samples get a gain near 1.
// With threshold 0.5, slope 2 and v = 1, n is 2, u is 1 and q is 1, and the gain of 0.5 puts the
// output on the threshold.
inline float SpectralClipper::curveGain (float v) const noexcept
{
    const float n = std::abs (v) * (v < 0.0f ? invNegThr : invPosThr);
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

// Count curve gains at once. The vector path does the scalar path's operations lane by lane
// (the branches become selects), so both give the same bits.
template <int Count>
inline void SpectralClipper::curveGains (const float* v, float* g) const noexcept
{
#if defined(__SSE2__)
    if constexpr (Count % 4 == 0)
    {
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 invNeg = _mm_set1_ps (invNegThr), invPos = _mm_set1_ps (invPosThr);
        for (int k = 0; k < Count; k += 4)
        {
            const __m128 x = _mm_loadu_ps (v + k);
            const __m128 neg = _mm_cmplt_ps (x, _mm_setzero_ps());
            const __m128 n = _mm_mul_ps (_mm_and_ps (x, absMask), _mm_or_ps (_mm_and_ps (neg, invNeg), _mm_andnot_ps (neg, invPos)));
            const __m128 u = _mm_mul_ps (n, _mm_set1_ps (invSlope));
            const __m128 below = _mm_cmplt_ps (u, one);
            const __m128 pos = _mm_mul_ps (_mm_min_ps (u, one), _mm_set1_ps (static_cast<float> (curveSize)));
            __m128i i = _mm_cvttps_epi32 (pos);
            // After the min above, a sample at or past the top has index curveSize. The compare
            // yields -1 there, which moves it back to the last cell, so that idx + 1 stays inside
            // the table.
            i = _mm_add_epi32 (i, _mm_cmpgt_epi32 (i, _mm_set1_epi32 (curveSize - 1)));

            alignas (16) int idx[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (idx), i);
            const __m128 lo = _mm_setr_ps (curve[idx[0]], curve[idx[1]], curve[idx[2]], curve[idx[3]]);
            const __m128 hi = _mm_setr_ps (curve[idx[0] + 1], curve[idx[1] + 1], curve[idx[2] + 1], curve[idx[3] + 1]);
            __m128 q = _mm_add_ps (lo, _mm_mul_ps (_mm_sub_ps (hi, lo), _mm_sub_ps (pos, _mm_cvtepi32_ps (i))));
            q = _mm_or_ps (_mm_and_ps (below, q), _mm_andnot_ps (below, one));

            // Lanes with n near zero may hold NaN or infinity after the division; the select
            // replaces them with 1.
            const __m128 tiny = _mm_cmple_ps (n, _mm_set1_ps (0.000000001f));
            const __m128 r = _mm_div_ps (q, n);
            _mm_storeu_ps (g + k, _mm_or_ps (_mm_and_ps (tiny, one), _mm_andnot_ps (tiny, r)));
        }
        return;
    }
#endif
    for (int k = 0; k < Count; ++k)
        g[k] = curveGain (v[k]);
}

// The reduction of the look-ahead samples: their own curve reduction blended with the envelope,
// which moves from the previous host sample's value to this one's across the block.
template <int Os>
inline void SpectralClipper::applyReduction (const float* v, float prev, float envelope, float* outs) noexcept
{
    float gains[Os];
    curveGains<Os> (v, gains);
    const float envStep = envelope - prev;

#if defined(__SSE2__)
    if constexpr (Os % 4 == 0)
    {
        // std::max (a, b) is _mm_max_ps (b, a), and limit's two compares are min then max, so
        // every lane rounds exactly as the scalar loop below.
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 peakIn = _mm_set1_ps (meterIn), peakOut = _mm_set1_ps (meterOut);
        for (int k = 0; k < Os; k += 4)
        {
            const __m128 x = _mm_loadu_ps (v + k);
            const __m128 inst = _mm_sub_ps (one, _mm_loadu_ps (gains + k));
            const __m128 index = _mm_setr_ps (static_cast<float> (k), static_cast<float> (k + 1), static_cast<float> (k + 2), static_cast<float> (k + 3));
            const __m128 interp = _mm_add_ps (_mm_set1_ps (prev), _mm_div_ps (_mm_mul_ps (_mm_set1_ps (envStep), index), _mm_set1_ps (static_cast<float> (Os))));
            const __m128 blend = _mm_max_ps (interp, _mm_mul_ps (_mm_set1_ps (softMix), inst));
            // clarity 0 leaves the curve's own reduction, inst; 1 gives the larger of the envelope
            // and softMix * inst. With inst 0.3, envelope 0.1 and clarity 1, r is 0.3 for a soft
            // curve (softMix 1) and 0.1 for a hard one (softMix 0), where the limit to the
            // thresholds then catches the peak.
            const __m128 r = _mm_add_ps (inst, _mm_mul_ps (_mm_set1_ps (clarity), _mm_sub_ps (blend, inst)));
            const __m128 over = _mm_cmpgt_ps (r, one);
            __m128 out = _mm_andnot_ps (over, _mm_mul_ps (x, _mm_sub_ps (one, r)));
            out = _mm_max_ps (_mm_set1_ps (-negThr), _mm_min_ps (_mm_set1_ps (posThr), out));
            _mm_storeu_ps (outs + k, out);
            peakOut = _mm_max_ps (peakOut, _mm_and_ps (out, absMask));
            peakIn = _mm_max_ps (peakIn, _mm_and_ps (x, absMask));
        }
        alignas (16) float in4[4], out4[4];
        _mm_store_ps (in4, peakIn);
        _mm_store_ps (out4, peakOut);
        meterIn = std::max (std::max (in4[0], in4[1]), std::max (in4[2], in4[3]));
        meterOut = std::max (std::max (out4[0], out4[1]), std::max (out4[2], out4[3]));
        return;
    }
#endif
    for (int k = 0; k < Os; ++k)
    {
        const float inst = 1.0f - gains[k];
        const float interp = prev + envStep * static_cast<float> (k) / static_cast<float> (Os);
        const float r = inst + clarity * (std::max (softMix * inst, interp) - inst);
        outs[k] = limit (r > 1.0f ? 0.0f : v[k] * (1.0f - r), -negThr, posThr);
        meterOut = std::max (meterOut, std::abs (outs[k]));
        meterIn = std::max (meterIn, std::abs (v[k]));
    }
}

// Takes the base-2 logarithm from the float's exponent bits plus a polynomial in its mantissa,
// then scales by 20 log10 (2), about 6.0206. The ratio has to be positive and normal. A ratio of 2
// has exponent 1 and t = 0, so it gives 6.0206 dB.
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

// Each stage runs for every channel before the next stage starts: the two channels are
// independent, so their long dependency chains overlap instead of running back to back.
template <int Os, int NumCh>
void SpectralClipper::runFrame (const float* x, float* y) noexcept
{
    constexpr int align = osAlign[factorIndex (Os)];
    // One slot more than the delay: the slot after the write position holds the sample written
    // delayLen - 1 frames ago. lookLen works alike in blocks of Os, for a delay of lookahead host
    // samples.
    const int delayLen = osLat[factorIndex (Os)] + lookahead + 1;
    const int lookLen = Os * (lookahead + 1);

    int delayRead = delayPos + 1;
    if (delayRead >= delayLen)
        delayRead = 0;
    int lookRead = lookPos + Os;
    if (lookRead >= lookLen)
        lookRead = 0;

    float xClean[NumCh], xDriven[NumCh], s[NumCh][Os], envelope[NumCh], u[NumCh][Os];

    for (int ch = 0; ch < NumCh; ++ch)
    {
        Channel& c = channels[ch];
        const float xd = driveGain * x[ch];
        c.cleanDelay[delayPos] = x[ch];
        c.drivenDelay[delayPos] = xd;
        xClean[ch] = c.cleanDelay[delayRead];
        xDriven[ch] = c.drivenDelay[delayRead];

        // 127 taps first, at the lowest rate, where the band edge matters most.
        float* t = s[ch];
        c.up1.interpolate (xd, t[0], t[1]);
        if constexpr (Os >= 4)
        {
            // h is needed because up2's first outputs, written straight into t, would overwrite
            // t[1] before it was read.
            float h[4];
            c.up2.interpolate (t[0], h[0], h[1]);
            c.up2.interpolate (t[1], h[2], h[3]);
            if constexpr (Os == 8)
            {
                for (int k = 0; k < 4; ++k)
                    c.up3.interpolate (h[k], t[2 * k], t[2 * k + 1]);
            }
            else
            {
                for (int k = 0; k < 4; ++k)
                    t[k] = h[k];
            }
        }
    }

    for (int ch = 0; ch < NumCh; ++ch)
    {
        Channel& c = channels[ch];
        float* look = c.lookRing + lookPos;
        float gains[Os];
        curveGains<Os> (s[ch], gains);
        float dz = 0.0f;
        for (int k = 0; k < Os; ++k)
        {
            look[k] = s[ch][k];
            dz = std::max (dz, 1.0f - gains[k]);
        }

        const float lp = c.box[2].run (c.box[1].run (c.box[0].run (s[ch][0], boxLen, invBoxLen), boxLen, invBoxLen), boxLen, invBoxLen);
        const float rLow = 1.0f - curveGain (lp);
        const float rLowSmooth = c.lowAvg[1].run (c.lowAvg[0].run (rLow, msLen, invMsLen), msLen, invMsLen);
        // rLow from msLen - 1 frames ago, the middle of the span of the two averages. The maximum
        // taken with it below keeps the smoothing from flattening a short peak. The mask wraps
        // negative indices: ringPos 0 and msLen 48 give -47 & 511 = 465.
        const float rLowDelayed = c.lowRing[(ringPos - msLen + 1) & 511];
        c.lowRing[ringPos] = rLow;

        // The geometric mean of the gains, so that one deep sample does not dominate the envelope.
        const float g = dz > 1.0f ? 0.0f : 1.0f - dz;
        const float l = std::log (std::max (g, 0.000001f));
        const float rPeak = 1.0f - std::exp (c.peakAvg[1].run (c.peakAvg[0].run (l, msLen, invMsLen), msLen, invMsLen));
        float rPeakUsed = rPeak;
        // The low-band path runs boxDelay samples later than the peak path, so the peak value
        // waits in a ring. With boxDelay 0 the slot at ringPos would still hold the value from 512
        // frames ago, so the ring is not read.
        if (boxDelay != 0)
            rPeakUsed = c.peakRing[(ringPos - boxDelay) & 511];
        c.peakRing[ringPos] = rPeak;

        // These values are centred lookahead - 1 frames back. applyReduction starts each block at
        // the previous envelope, one frame older, which lines up with the samples read from
        // lookRing, lookahead frames old.
        envelope[ch] = std::max (std::max (rLowSmooth, rLowDelayed), std::max (rPeakUsed, 0.0f));
    }

    for (int ch = 0; ch < NumCh; ++ch)
    {
        Channel& c = channels[ch];
        float outs[Os];
        applyReduction<Os> (c.lookRing + lookRead, c.prevEnvelope, envelope[ch], outs);
        for (int k = 0; k < Os; ++k)
        {
            // Written before it is read, so that an align of 0 gives the sample just stored; align
            // has to stay below 16.
            c.alignRing[c.alignPos] = outs[k];
            u[ch][k] = c.alignRing[(c.alignPos - align) & 15];
            c.alignPos = (c.alignPos + 1) & 15;
        }
        c.prevEnvelope = envelope[ch];
    }

    for (int ch = 0; ch < NumCh; ++ch)
    {
        Channel& c = channels[ch];
        float* t = u[ch];
        if constexpr (Os == 8)
        {
            // Works in place: slot k is written after slots 2k and 2k + 1 are read, and no later
            // pair needs it.
            for (int k = 0; k < 4; ++k)
                t[k] = c.down3.decimate (t[2 * k], t[2 * k + 1]);
        }
        if constexpr (Os >= 4)
        {
            for (int k = 0; k < 2; ++k)
                t[k] = c.down2.decimate (t[2 * k], t[2 * k + 1]);
        }
        float out = c.down1.decimate (t[0], t[1]);

        // Asymmetric clipping leaves a DC offset; the correction follows the asymmetry ramp.
        if (asymActive > 0.0f)
        {
            c.dcState += (out - c.dcState) * dcCoef;
            out -= asymActive * c.dcState;
        }

        // At deltaMix 1 this is the driven input minus the output, which is what the clipping took
        // away: 1.2 driven and 1.0 out leave 0.2.
        out += deltaMix * (xDriven[ch] - 2.0f * out);

        if (params.hardLimit)
            out = limit (out, -ceilingGain, ceilingGain);

        // Once faded in, the output is the processed sample itself: the cross-fade's rounding
        // could otherwise step past the ceiling.
        y[ch] = onMix >= 1.0f ? out : xClean[ch] + onMix * (out - xClean[ch]);
    }
}

void SpectralClipper::processActive (float xL, float xR, int numChannels, float& outL, float& outR) noexcept
{
    if (warmup > 0 && --warmup == 0)
        ramps[rOn].to (params.on != 0 ? 1.0f : 0.0f);

    driveGain = ramps[rDrive].next();
    ceilingGain = ramps[rCeiling].next();
    clarity = ramps[rClarity].next();
    onMix = ramps[rOn].next();
    const float sym = ramps[rSymmetry].next();
    deltaMix = ramps[rDelta].next();
    asymActive = ramps[rAsym].next();

    // Positive symmetry lowers the negative threshold and negative symmetry the positive one, down
    // to a quarter of the ceiling, so neither inverse divides by zero. With sym at 0.5, negThr is
    // 0.625 of the ceiling.
    posThr = ceilingGain * (1.0f - 0.75f * std::max (-sym, 0.0f));
    negThr = ceilingGain * (1.0f - 0.75f * std::max (sym, 0.0f));
    invPosThr = 1.0f / posThr;
    invNegThr = 1.0f / negThr;
    meterIn = 0.0f;
    meterOut = 0.0f;

    const float x[2] = { xL, xR };
    float y[2] = { 0.0f, 0.0f };
    const bool stereo = numChannels > 1;
    switch (factor)
    {
        case 2:
            stereo ? runFrame<2, 2> (x, y) : runFrame<2, 1> (x, y);
            break;
        case 8:
            stereo ? runFrame<8, 2> (x, y) : runFrame<8, 1> (x, y);
            break;
        default:
            stereo ? runFrame<4, 2> (x, y) : runFrame<4, 1> (x, y);
            break;
    }
    outL = y[0];
    if (stereo)
        outR = y[1];

    lookPos += factor;
    if (lookPos >= factor * (lookahead + 1))
        lookPos = 0;
    if (++delayPos >= osLat[factorIndex (factor)] + lookahead + 1)
        delayPos = 0;
    ringPos = (ringPos + 1) & 511;

    float db = 0.0f;
    if (meterIn > 0.000001f && onMix > 0.5f)
        db = std::max (0.0f, ratioToDb (std::max (0.000000000001f, meterIn / std::max (0.000001f, meterOut))));
    heldGrDb = db > heldGrDb ? db : heldGrDb * releaseCoef;

    // The off state waits until the fade-out has run to its end: processOff plays the clean path
    // alone, so an earlier change would make the output jump.
    if (params.on == 0 && warmup == 0 && ramps[rOn].current <= 0.0f && ramps[rOn].remaining == 0)
        fullyOff = true;
}

// Steps the clean delay exactly as the active path does, so the latency and delayPos carry over
// when the clipper is switched in either direction.
void SpectralClipper::processOff (float xL, float xR, int numChannels, float& outL, float& outR) noexcept
{
    int delayRead = delayPos + 1;
    if (delayRead >= osLat[factorIndex (factor)] + lookahead + 1)
        delayRead = 0;

    channels[0].cleanDelay[delayPos] = xL;
    outL = channels[0].cleanDelay[delayRead];
    if (numChannels > 1)
    {
        channels[1].cleanDelay[delayPos] = xR;
        outR = channels[1].cleanDelay[delayRead];
    }
    delayPos = delayRead;
    heldGrDb *= releaseCoef;
}

bool SpectralClipper::isFullyOff() const noexcept { return fullyOff; }
// A fade-out counts too, as it also leaves steps on the rOn ramp.
bool SpectralClipper::isSwitchingOn() const noexcept { return warmup > 0 || ramps[rOn].remaining > 0; }
double SpectralClipper::getSampleRate() const noexcept { return sampleRate; }
int SpectralClipper::getLookahead() const noexcept { return lookahead; }
int SpectralClipper::getFactor() const noexcept { return factor; }
float SpectralClipper::getHeldGrDb() const noexcept { return heldGrDb; }
const ClipParams& SpectralClipper::getParams() const noexcept { return params; }
double SpectralClipper::getCurveSlope() const noexcept { return curveSlope; }
double SpectralClipper::getBuiltSlope() const noexcept { return builtSlope; }

} // namespace kx
