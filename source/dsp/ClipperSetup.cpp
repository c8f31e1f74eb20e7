/*
 * Turns a sample rate and a parameter record into what the clipping engine runs on: averaging and
 * ramp lengths, filter coefficients, ramp targets and the curve table. prepare comes first, then
 * clear, then set once per block. Both clear and set take their targets from targetsFor, but clear
 * snaps the ramps there, while set normally lets them glide and leaves the curve to tickCurve,
 * which spaces out the rebuilds. The reset helpers work from the stored params and curveSlope, not
 * from arguments, so what those members hold at the time of the call matters.
 */
#include "dsp/Clipper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <math.h>

// The engine's set-up: sizes for the sample rate, parameter targets, state clearing and the curve.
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

// std::lgamma writes the global signgam, a race between engines on two audio threads;
// lgamma_r gives the same value and writes only its own sign.
double logGamma (double x) noexcept
{
    // Ignored: buildCurve passes arguments of 1 or more, where gamma is positive.
    int sign = 0;
    return ::lgamma_r (x, &sign);
}

float dbToGain (double db) noexcept
{
    return static_cast<float> (std::pow (10.0, db / 20.0));
}
} // namespace

SpectralClipper::SpectralClipper()
{
    for (int i = 0; i < curveSize; ++i)
    {
        // Cell midpoints keep m below 1 (the last is 4095.5 / 4096), so the logarithm stays
        // finite.
        const double m = (i + 0.5) / curveSize;
        logOneMinusSq[i] = std::log (1.0 - m * m);
    }
    dcCoef = static_cast<float> (1.0 - std::exp (-2.0 * pi * 5.0 / sampleRate));
    // Works from the default params. The curve is still unbuilt here, and the negative builtSlope
    // makes prepare build it.
    snapRamps();
}

void SpectralClipper::prepare (double newSampleRate, simd::Level kernelSet)
{
    sampleRate = newSampleRate;
    kernels = kernelSet;
    for (auto& c : channels)
    {
        c.up1.use (kernels);
        c.down1.use (kernels);
        c.up2.use (kernels);
        c.down2.use (kernels);
        c.up3.use (kernels);
        c.down3.use (kernels);
    }

    // One millisecond in host samples, 48 at 48 kHz, held within 4 .. maxMsLen because the
    // averaging lines are sized for that maximum.
    msLen = static_cast<int> (std::lround (sampleRate / 1000.0));
    if (msLen < 5)
        msLen = 4;
    msLen = std::min (msLen, maxMsLen);

    // The | 1 makes the length odd, so that the delay of three boxes, 3 * (boxLen - 1) / 2, is a
    // whole number of samples: 96 kHz gives 10, then 11, and a delay of 15.
    boxLen = std::min (std::max (static_cast<int> (std::lround (sampleRate / 9600.0)), 1) | 1, maxBoxLen);
    boxDelay = 3 * (boxLen - 1) / 2;
    lookahead = msLen + boxDelay;
    invMsLen = 1.0 / msLen;
    invBoxLen = 1.0 / boxLen;

    // Decay per sample for a time constant of 45 ms.
    releaseCoef = static_cast<float> (std::exp (-1.0 / (0.045 * sampleRate)));
    dcCoef = static_cast<float> (1.0 - std::exp (-2.0 * pi * 5.0 / sampleRate));

    rampSlow = static_cast<int> (std::lround (0.01 * sampleRate));
    rampFast = static_cast<int> (std::lround (0.005 * sampleRate));
    if (rampSlow < 65)
        rampSlow = 64;
    if (rampFast < 65)
        rampFast = 64;

    // A new length counts from the next Ramp::to; a ramp already moving keeps its step and
    // remaining count. The length must not be zero, since Ramp::to divides by it.
    ramps[rDrive].length = rampSlow;
    ramps[rCeiling].length = rampSlow;
    ramps[rClarity].length = rampSlow;
    ramps[rSymmetry].length = rampSlow;
    ramps[rOn].length = rampFast;
    ramps[rDelta].length = rampFast;
    ramps[rAsym].length = std::max (rampSlow, 256);

    // The curve does not depend on the sample rate, so a later prepare keeps the one already
    // built.
    if (builtSlope < 0.0)
        buildCurve (1.0);
}

void SpectralClipper::clear (const ClipParams& p)
{
    params = p;
    // Only 2, 4 or 8 result, whatever the record holds. set does not touch the factor, so a new
    // one takes effect through clear.
    factor = p.oversampling <= 2 ? 2 : (p.oversampling <= 4 ? 4 : 8);
    curveSlope = targetsFor (p).slope;
    // Zeroes everything, snaps the ramps onto the targets and builds the curve for them.
    resetState (false);
    // Overrides the 8 that resetState leaves: the curve has just been built for this slope, so the
    // next seven ticks only count.
    curveCounter = 0;
    fullyOff = p.on == 0;
    warmup = 0;
}

SpectralClipper::Targets SpectralClipper::targetsFor (const ClipParams& p) noexcept
{
    // The powers are worked out again only when their inputs move.
    const double drive = limit (static_cast<double> (p.drive), 0.0, 24.0);
    const double ceiling = limit (static_cast<double> (p.ceiling), -12.0, 0.0);
    // The remembered values start at -1 and 1 dB, outside the limited ranges, so the first call
    // works out both gains.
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

    Targets t;
    t.ramp[rDrive] = static_cast<float> (drivePower);
    t.ramp[rCeiling] = ceilingGainSeen;
    t.ramp[rClarity] = limit (p.detail, 0.0f, 1.0f);
    t.ramp[rOn] = p.on != 0 ? 1.0f : 0.0f;
    t.ramp[rSymmetry] = limit (p.symmetry, -1.0f, 1.0f);
    t.ramp[rDelta] = p.delta ? 1.0f : 0.0f;
    t.ramp[rAsym] = p.symmetry != 0.0f ? 1.0f : 0.0f;
    // Shape 100 gives slope 1, a straight line; shape 0 gives the drive gain, capped at 4. With 6
    // dB of drive (gain 1.995) and shape 50 the slope is 0.5 * 0.995 + 1 = 1.498.
    const double s = limit (static_cast<double> (p.shape) / 100.0, 0.0, 1.0);
    t.slope = (1.0 - s) * (std::min (drivePower, 4.0) - 1.0) + 1.0;
    return t;
}

void SpectralClipper::set (const ClipParams& p)
{
    // The same record again moves nothing but the curve's clock: every target and the slope are
    // what they were, and switching on needs a record that differs (on after off).
    if (p == params && ! (p.on != 0 && fullyOff))
    {
        tickCurve();
        return;
    }
    params = p;

    // Once per block.
    const Targets t = targetsFor (p);
    // The on ramp is left out because it has to wait for the warm-up below.
    for (int r : { rDrive, rCeiling, rClarity, rSymmetry, rDelta, rAsym })
        ramps[r].to (t.ramp[r]);

    if (p.on != 0 && fullyOff)
    {
        fullyOff = false;
        // The off path kept the clean delay filled; it is what plays during the warm-up,
        // so zeroing it here would put a gap of silence into the output.
        resetState (true);
        // resetState has snapped this ramp to 1, since params already says on; it must go back to
        // 0 for the fade-in to start from the clean signal.
        ramps[rOn].snap (0.0f);
        // At 48 kHz and factor 4 this is 70 + 54 + 4 = 128 host samples.
        warmup = osLat[factorIndex (factor)] + lookahead + 4;
    }

    if (warmup == 0)
        ramps[rOn].to (t.ramp[rOn]);

    // After switching on, resetState has built the curve for the previous slope but left the
    // counter at 8, so this tick builds the new one at once.
    curveSlope = t.slope;
    tickCurve();
}

void SpectralClipper::tickCurve()
{
    // The rebuild costs thousands of exponentials: at most once every eight blocks.
    if (curveCounter < 7)
    {
        ++curveCounter;
        return;
    }
    curveCounter = 0;
    buildCurve (curveSlope);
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
        c.prevEnvelope = 0.0f;
    }
    averages.reset();
    steadyRun = 0;
    snapRamps();
    heldGrDb = 0.0f;
    buildCurve (curveSlope);
    curveCounter = 8;
}

void SpectralClipper::Averages::reset() noexcept
{
    for (auto* line : { &boxPeak, &boxPeak2 })
        line->reset();
    box3.reset();
    low.reset();
    low2.reset();
    peak.reset();
    // The running sums must be zeroed together with their lines: a remainder with no matching
    // samples in the line would never be subtracted out again.
    for (auto* sums : { sumBoxPeak, sumBoxPeak2 })
        std::fill (sums, sums + 4, 0.0);
    for (auto* sums : { sumBox3, sumLow, sumLow2 })
        std::fill (sums, sums + 2, 0.0);
}

void SpectralClipper::snapRamps() noexcept
{
    const Targets t = targetsFor (params);
    for (int r = 0; r < numRamps; ++r)
        ramps[r].snap (t.ramp[r]);
}

void SpectralClipper::buildCurve (double slope)
{
    const double x = std::max (slope, 1.0);
    // Makes the regular call from tickCurve cheap while the slope stands still.
    if (std::abs (x - builtSlope) < 0.00001)
        return;
    builtSlope = x;
    invSlope = static_cast<float> (1.0 / x);
    curveRebuilt = true;
    // 0 at slope 1, 0.5 at 1.25, and 1 from 1.5 upwards.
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
        // This p makes x * (1 - 1 / p) equal 1. At x = 1.5 it is 3, giving 1.5 * (t - t^3 / 3),
        // the same curve as the integral below with e = 1, so the shape does not jump where the
        // branches meet.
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
        // Bisection works because the slope s grows with e, from 1 at e = 0; the upper bound of
        // 400 lies well beyond the largest slope asked for, 4.
        for (int n = 0; n < 60; ++n)
        {
            const double mid = (lo + hi) / 2.0;
            // The integral from 0 to 1 is sqrt(pi) / 2 * gamma(e + 1) / gamma(e + 1.5), and its
            // inverse is the slope at 0. Subtracting logarithms avoids gamma values that overflow
            // a double for large e.
            const double s = 1.0 / (std::exp (logGamma (mid + 1.0) - logGamma (mid + 1.5)) * 0.88622692545);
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
            // Midpoint rule: cell i adds its middle value, and the running sum belongs to the
            // cell's right edge, hence entry i + 1.
            sum += std::exp (e * logOneMinusSq[i]);
            curve[i + 1] = static_cast<float> (sum);
        }
        const double norm = 1.0 / sum;
        for (int i = 0; i < curveSize; ++i)
            curve[i] = static_cast<float> (curve[i] * norm);
    }
    // The end point is exactly 1 in every branch; none of the loops above leaves a finished value
    // here.
    curve[curveSize] = 1.0f;
    for (int i = 0; i < curveSize; ++i)
    {
        // Both ends of cell i sit side by side; the last cell needs the extra entry
        // curve[curveSize].
        curvePairs[2 * i] = curve[i];
        curvePairs[2 * i + 1] = curve[i + 1];
    }
}

float SpectralClipper::ratioToDb (float ratio) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &ratio, sizeof (bits));
    // Splits the ratio into 2^ex times a mantissa in 1 .. 2. For 0.5, ex is -1 and t is 0, so the
    // result is -6.0206 dB; a ratio of 1 gives exactly 0.
    const int ex = static_cast<int> ((bits >> 23) & 0xff) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float mantissa;
    std::memcpy (&mantissa, &bits, sizeof (mantissa));
    const float t = mantissa - 1.0f;
    const float log2 = static_cast<float> (ex)
                     + t * (1.4426689f + t * (-0.7201761f + t * (0.46802858f + t * (-0.30104899f + t * (0.14468563f - 0.034176826f * t)))));
    // 20 * log10(2), the decibels in one doubling.
    return log2 * 6.0206f;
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
