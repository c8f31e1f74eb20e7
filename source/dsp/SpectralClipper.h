#pragma once

#include "dsp/Halfband.h"

namespace kx
{

// The per-block parameter record.
struct ClipParams
{
    int on = 1;
    float shape = 0.0f;     // percent 0 .. 100
    float drive = 0.0f;     // dB 0 .. 24
    float ceiling = -0.2f;  // dB -12 .. 0
    float detail = 1.0f;    // Clarity 0 .. 1
    bool hardLimit = true;
    float symmetry = 0.0f;  // -1 .. 1
    bool delta = false;
    int oversampling = 4;   // 2, 4 or 8
};

// The oversampled clipping engine for one or two channels.
// Lifecycle: prepare (sizes and tables for the sample rate), clear + set (state), then per host
// sample either processActive or processOff, as isFullyOff() says. Nothing allocates.
class SpectralClipper
{
public:
    static constexpr int osLat[3] = { 63, 70, 72 };
    static constexpr int osAlign[3] = { 1, 1, 5 };

    static constexpr int factorIndex (int oversampling) noexcept
    {
        return oversampling <= 2 ? 0 : (oversampling <= 4 ? 1 : 2);
    }

    SpectralClipper();

    // Derives the sizes, ramp lengths and coefficients for the sample rate and builds the
    // straight-line curve the first time. Does not clear the state.
    void prepare (double sampleRate);

    // Clears the engine state for running at the given oversampling factor (2, 4 or 8): both
    // delays and their position, resetDsp, fullyOff = !on, warmup = 0.
    void clear (int oversampling, bool on);

    void set (const ClipParams& p);
    void resetDsp();
    void buildCurve (double slope);

    // One host sample of one (numChannels 1: right ignored, outR not written) or two channels,
    // including the gain-reduction measurement and the check for entering the off path.
    void processActive (float xL, float xR, int numChannels, float& outL, float& outR) noexcept;

    // The cheap path while fully off: the clean delay only.
    void processOff (float xL, float xR, int numChannels, float& outL, float& outR) noexcept;

    bool isFullyOff() const noexcept;
    // Still warming up or fading in after being switched on.
    bool isSwitchingOn() const noexcept;

    double getSampleRate() const noexcept;
    int getLookahead() const noexcept;
    int getFactor() const noexcept;
    float getHeldGrDb() const noexcept;
    const ClipParams& getParams() const noexcept;
    double getCurveSlope() const noexcept;
    double getBuiltSlope() const noexcept;
    int getMsLen() const noexcept { return msLen; }
    int getBoxLen() const noexcept { return boxLen; }
    int getBoxDelay() const noexcept { return boxDelay; }
    int getRampSlow() const noexcept { return rampSlow; }
    int getRampFast() const noexcept { return rampFast; }
    float getReleaseCoef() const noexcept { return releaseCoef; }
    float getDcCoef() const noexcept { return dcCoef; }
    const float* getCurve() const noexcept { return curve; }

    // Level ratio (> 0) in dB by a base-2 polynomial: the meter needs 0.001 dB, not libm's log10.
    static float ratioToDb (float ratio) noexcept;

    static constexpr int curveSize = 4096;
    static constexpr int maxMsLen = 400;
    static constexpr int maxBoxLen = 45;
    static constexpr int maxDelayLen = 547;
    static constexpr int maxLookLen = 8 * (maxMsLen + 3 * (maxBoxLen - 1) / 2 + 1) + 1;

private:
    struct Ramp
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int remaining = 0, length = 64;

        void to (float t) noexcept
        {
            if (t == target)
                return;
            target = t;
            remaining = length;
            step = (target - current) / static_cast<float> (length);
        }

        void snap (float v) noexcept
        {
            current = target = v;
            step = 0.0f;
            remaining = 0;
        }

        float next() noexcept
        {
            if (remaining > 0)
            {
                current += step;
                if (--remaining == 0)
                    current = target;
            }
            return current;
        }
    };

    // Running sum in double so that long runs do not drift.
    struct MovingAverage
    {
        float ring[maxMsLen] {};
        double sum = 0.0;
        int pos = 0;

        float run (float x, int len, double invLen) noexcept
        {
            sum += static_cast<double> (x) - static_cast<double> (ring[pos]);
            ring[pos] = x;
            if (++pos >= len)
                pos = 0;
            return static_cast<float> (sum * invLen);
        }

        void reset() noexcept;
    };

    struct Channel
    {
        Halfband<127> up1, down1;
        Halfband<31> up2, down2;
        Halfband<15> up3, down3;
        float cleanDelay[maxDelayLen] {};
        float drivenDelay[maxDelayLen] {};
        float alignRing[16] {};
        int alignPos = 0;
        float lookRing[maxLookLen] {};
        MovingAverage box[3], lowAvg[2], peakAvg[2];
        float dcState = 0.0f;
        float lowRing[512] {};
        float peakRing[512] {};
        float prevEnvelope = 0.0f;
    };

    enum RampId { rDrive, rCeiling, rClarity, rOn, rSymmetry, rDelta, rAsym, numRamps };

    void resetState (bool keepCleanDelay) noexcept;
    void snapRamps() noexcept;
    float curveGain (float v) const noexcept;
    template <int Count>
    void curveGains (const float* v, float* g) const noexcept;
    template <int Os>
    void applyReduction (const float* v, float prev, float envelope, float* outs) noexcept;

    template <int Os, int NumCh>
    void runFrame (const float* x, float* y) noexcept;

    double sampleRate = 44100.0;
    int msLen = 48, boxLen = 5, boxDelay = 6, lookahead = 54;
    double invMsLen = 1.0 / 48.0, invBoxLen = 1.0 / 5.0;
    int rampSlow = 64, rampFast = 64;
    float releaseCoef = 0.9995f;
    float dcCoef = 0.0f;

    ClipParams params;
    int curveCounter = 8;
    double curveSlope = 1.0;
    Ramp ramps[numRamps];

    float curve[curveSize + 1] {};
    double logOneMinusSq[curveSize] {};
    double builtSlope = -1.0;
    float invSlope = 1.0f;
    float softMix = 0.0f;

    int warmup = 0;
    bool fullyOff = false;
    float heldGrDb = 0.0f;

    int factor = 4;
    int delayPos = 0;  // p: clean and driven delays
    int lookPos = 0;   // q: look-ahead rings, a multiple of the factor
    int ringPos = 0;   // k: the 512-entry rings

    // Values of the current host sample, shared by both channels.
    float driveGain = 1.0f, ceilingGain = 1.0f, clarity = 1.0f, onMix = 1.0f, deltaMix = 0.0f, asymActive = 0.0f;
    float posThr = 1.0f, negThr = 1.0f, invPosThr = 1.0f, invNegThr = 1.0f;
    float meterIn = 0.0f, meterOut = 0.0f;

    Channel channels[2];
};

} // namespace kx
