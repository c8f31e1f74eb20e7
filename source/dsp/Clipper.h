#pragma once

#include "dsp/Halfband.h"
#include "dsp/TimeLine.h"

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

    bool operator== (const ClipParams& o) const noexcept
    {
        return on == o.on && shape == o.shape && drive == o.drive && ceiling == o.ceiling && detail == o.detail
               && hardLimit == o.hardLimit && symmetry == o.symmetry && delta == o.delta && oversampling == o.oversampling;
    }
};

// The oversampled clipping engine for one or two channels.
// Lifecycle: prepare (sizes and tables for the sample rate), clear (state), set per block, then blocks of
// host samples through process (or single samples through processActive / processOff, as
// isFullyOff() says). Nothing allocates.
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
    // straight-line curve the first time, to run with the `kernels` set. Does not clear the
    // state.
    void prepare (double sampleRate, simd::Level kernels = simd::widest());

    // Starts from silence with the parameters: every ramp at its target, the curve built for
    // them, at their oversampling factor, on or fully off as they say.
    void clear (const ClipParams& p);

    // Once per block: moves the ramps towards the parameters' targets.
    void set (const ClipParams& p);
    void buildCurve (double slope);

    // n host samples of one (numChannels 1: inR and outR are not used and may be null) or two
    // channels. Sample by sample it takes the off path or the active path as isFullyOff() says
    // before that sample, exactly like processOff / processActive called in turn.
    void process (const float* inL, const float* inR, int numChannels, float* outL, float* outR, int n) noexcept;

    // One host sample of one (numChannels 1: right ignored, outR not written) or two channels,
    // including the gain-reduction measurement and the check for entering the off path.
    void processActive (float xL, float xR, int numChannels, float& outL, float& outR) noexcept;

    // The cheap path while fully off: the clean delay only.
    void processOff (float xL, float xR, int numChannels, float& outL, float& outR) noexcept;

    bool isFullyOff() const noexcept;
    // Still warming up or fading in after being switched on.
    bool isSwitchingOn() const noexcept;

    double getSampleRate() const noexcept;
    simd::Level getKernels() const noexcept { return kernels; }
    int getLookahead() const noexcept;
    int getFactor() const noexcept;
    float getHeldGrDb() const noexcept;
    const ClipParams& getParams() const noexcept;
    double getCurveSlope() const noexcept;
    double getBuiltSlope() const noexcept;

    // What prepare derives from the sample rate.
    struct Sizes
    {
        int msLen, boxLen, boxDelay, lookahead, rampSlow, rampFast;
        float releaseCoef, dcCoef;
    };
    Sizes getSizes() const noexcept { return { msLen, boxLen, boxDelay, lookahead, rampSlow, rampFast, releaseCoef, dcCoef }; }
    const float* getCurve() const noexcept { return curve; }

    // Level ratio (> 0) in dB by a base-2 polynomial: the meter needs 0.001 dB, not libm's log10.
    static float ratioToDb (float ratio) noexcept;

    static constexpr int curveSize = 4096;
    static constexpr int maxMsLen = 400;
    static constexpr int maxBoxLen = 45;
    static constexpr int maxBoxDelay = 3 * (maxBoxLen - 1) / 2;
    static constexpr int maxLookahead = maxMsLen + maxBoxDelay;
    static constexpr int maxDelayLen = osLat[2] + maxLookahead + 1;
    // Host samples that the active path runs as one block.
    static constexpr int chunk = 64;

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

    template <int Keep, int Span>
    using Line = TimeLine<Keep, Span>;

    struct Channel
    {
        Halfband<127> up1, down1;
        Halfband<31> up2, down2;
        Halfband<15> up3, down3;
        Line<maxDelayLen, 16 * chunk> cleanDelay;
        Line<maxDelayLen, 4 * chunk> drivenDelay;
        Line<16, 16 * chunk> alignRing;
        Line<8 * maxLookahead, 16 * chunk> lookRing;
        // Each look-ahead sample's curve reduction against the thresholds it was written with.
        Line<8 * maxLookahead, 16 * chunk> reductionRing;
        float dcState = 0.0f;
        float prevEnvelope = 0.0f;
    };

    // The moving averages of both channels, side by side in interleaved lines so that vectors of
    // running sums (in double, so that long runs do not drift) move them together. `boxPeak` holds
    // the inputs of the low band's first box and of the whole band's first log-gain average (four
    // lanes per host sample: box left, box right, peak left, peak right) and `boxPeak2` those of
    // the second ones; the other lines have two lanes, left and right.
    struct Averages
    {
        Line<4 * maxMsLen, 16 * chunk> boxPeak, boxPeak2;
        Line<2 * maxBoxLen, 8 * chunk> box3;
        // The low band's reductions: the first low average's inputs, and their delay.
        Line<2 * maxMsLen, 8 * chunk> low, low2;
        // The whole band's envelope, for its delay.
        Line<2 * maxBoxDelay, 8 * chunk> peak;
        double sumBoxPeak[4] {}, sumBoxPeak2[4] {}, sumBox3[2] {}, sumLow[2] {}, sumLow2[2] {};

        void reset() noexcept;
    };

    // Per-sample values of the block being run. Padded: the kernels read whole vectors.
    static constexpr int pad = 16;
    struct Scratch
    {
        float drive[chunk + pad], ceiling[chunk + pad], clarity[chunk + pad], onMix[chunk + pad];
        float delta[chunk + pad], asym[chunk + pad];
        float posThr[chunk + pad], negThr[chunk + pad], invPosThr[chunk + pad], invNegThr[chunk + pad];
        float meterIn[chunk + pad], meterOut[chunk + pad];
        // Left and right interleaved.
        float lowPass[2 * chunk + pad], lowSmooth[2 * chunk + pad], peakAvg[2 * chunk + pad], envelopes[2 * chunk + pad];
        float logGain[2][chunk + pad], envelope[2][chunk + 1 + pad], y[chunk + pad];
        // The right channel's inputs when there is none.
        float silence[8 * chunk + pad];
        // How many leading entries of each per-sample array of a steady value hold that value.
        enum { hOn, hDrive, hCeiling, hClarity, hSymmetry, hDelta, hAsym, hPosThr, hNegThr, hInvPosThr, hInvNegThr, numHeld };
        int held[numHeld];
        float stageA[4 * chunk + pad], stageB[4 * chunk + pad];
        float symmetry[chunk + pad], db[chunk + pad];
        float absIn[8 * chunk + pad], absOut[8 * chunk + pad], peaks[chunk + pad];
    };

    enum RampId { rDrive, rCeiling, rClarity, rOn, rSymmetry, rDelta, rAsym, numRamps };

    // What set moves the ramps towards and clear snaps them onto, and the curve's slope.
    struct Targets
    {
        float ramp[numRamps];
        double slope;
    };
    Targets targetsFor (const ClipParams& p) noexcept;

    void resetState (bool keepCleanDelay) noexcept;
    void tickCurve();
    void snapRamps() noexcept;

    int rampBlock (int n, bool& enterOff) noexcept;
    int runActive (const float* const* in, float* const* out, int numChannels, int n) noexcept;
    void runOff (const float* const* in, float* const* out, int numChannels, int n) noexcept;
    // K: the kernel set of one instruction set.
    template <typename K, int Os, int NumCh>
    void runBlock (const float* const* in, float* const* out, int n) noexcept;

    double sampleRate = 44100.0;
    simd::Level kernels = simd::widest();
    int msLen = 48, boxLen = 5, boxDelay = 6, lookahead = 54;
    double invMsLen = 1.0 / 48.0, invBoxLen = 1.0 / 5.0;
    int rampSlow = 64, rampFast = 64;
    float releaseCoef = 0.9995f;
    float dcCoef = 0.0f;

    ClipParams params;
    double driveDbSeen = -1.0, drivePower = 1.0, ceilingDbSeen = 1.0;
    float ceilingGainSeen = 1.0f;
    int curveCounter = 8;
    double curveSlope = 1.0;
    Ramp ramps[numRamps];

    float curve[curveSize + 1] {};
    float curvePairs[2 * curveSize] {};
    double logOneMinusSq[curveSize] {};
    double builtSlope = -1.0;
    float invSlope = 1.0f;
    float softMix = 0.0f;

    int warmup = 0;
    bool fullyOff = false;
    float heldGrDb = 0.0f;

    int factor = 4;

    // How many of the latest host samples ran with the current thresholds and curve: once it
    // covers the look-ahead, the reductions worked out when the samples came in still hold.
    int steadyRun = 0;
    bool reductionsKnown = false;
    bool curveRebuilt = false;
    float lastPosThr = 0.0f, lastNegThr = 0.0f;

    Scratch scratch {};
    Channel channels[2];
    Averages averages;
};

} // namespace kx
