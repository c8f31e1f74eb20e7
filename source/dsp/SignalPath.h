#pragma once

#include "dsp/BypassFade.h"
#include "dsp/Clipper.h"
#include "dsp/DelayLine.h"
#include "dsp/GainRamp.h"
#include "dsp/LevelHistory.h"
#include "dsp/TruePeakStage.h"

namespace kx
{
// What the path runs with for one block: the engine's record, the two gains, the true-peak stage
// and whether the host bypasses the plugin.
struct PathSettings
{
    ClipParams clip;
    float inputGain = 1.0f, outputGain = 1.0f; // linear
    bool truePeak = false;
    bool bypass = false;
};

// Where the level history goes: one pair of maxima (input after the drive, output) per entry.
class LevelSink
{
public:
    virtual void push (float levelIn, float levelOut) noexcept = 0;

protected:
    ~LevelSink() = default;
};

// The whole host-rate path of the plugin: input gain, the clipping engine, the alignment of every
// quality to one latency, the true-peak stage when asked for, output gain, and the host-bypass
// crossfade to the dry input at the same latency. Without the true-peak stage, sample by sample
// it gives exactly what the chain's per-sample description gives, for any split into blocks.
//
// Lifecycle: prepare sizes everything for a sample rate; reset starts from silence; process runs
// blocks of any length in place. Nothing but prepare allocates.
class SignalPath
{
public:
    static constexpr double gainRampSeconds = 0.02;
    // Input is limited to this magnitude before and after the input gain.
    static constexpr float inputLimit = 1000.0f;

    // Every kernel runs in the `kernels` set, the processor's widest unless told.
    void prepare (double sampleRate, const PathSettings& settings, simd::Level kernels = simd::widest());
    // Silence in every line; the ramps at the settings' values, the bypass where it last was.
    void reset (const PathSettings& settings) noexcept;

    // One block of one (right null) or two channels, in place. Returns its output peak. The level
    // history goes to `history` when given.
    float process (float* left, float* right, int n, const PathSettings& settings, LevelSink* history = nullptr) noexcept;

    // Every path (processed, off, bypassed) comes out this many samples late: the engine's
    // common latency, and the true-peak stage's look-ahead while that is asked for.
    int latency() const noexcept { return latencyFor (truePeakWanted); }
    int latencyFor (bool truePeak) const noexcept { return delay + (truePeak ? stage.latency() : 0); }
    bool prepared() const noexcept { return ready; }

    const SpectralClipper& engine() const noexcept { return clipper; }

private:
    ClipParams update (const PathSettings& s) noexcept;
    float bypassTarget (bool bypass) const noexcept;
    // The delay of the engine's output that brings every quality to the common latency.
    int alignmentFor (int factor) const noexcept;
    void runStretch (float* left, float* right, int count, float driveDisplay, float fadeTarget, const TruePeakStage::Block& tp,
                     float& peak, LevelSink* history) noexcept;
    void runSteadyOff (float* left, float* right, int count, float driveDisplay, float& peak, LevelSink* history) noexcept;
    // The true-peak stage over the engine's aligned output; the dry signal and the input level
    // follow its alignment. False (nothing changed) while it does not run.
    bool runTruePeak (const float* (&aligned)[2], const float* (&dry)[2], const float*& inLevel, int count,
                      const TruePeakStage::Block& tp) noexcept;
    void publish (const float* in, const float* out, int count, LevelSink* history) noexcept;

    // The longest alignment any quality needs.
    static constexpr int maxAlignment = 15;

    SpectralClipper clipper;
    simd::Level kernels = simd::widest();
    bool ready = false;
    int currentFactor = 4;
    GainRamp inputGain, outputGain;
    int delay = 0;
    StereoDelay dryDelay;   // the raw input, for host bypass
    StereoDelay alignDelay; // the engine's output, to the common latency
    DelayLine levelDelay;   // the input level, in step with the output for the history
    BypassFade bypassFade;
    LevelHistory history;
    TruePeakStage stage;
    bool firstBlock = true;
    bool lastBypass = false;
    bool truePeakWanted = false;

    // Per-sample values of one stretch of a block, around the engine's block call (the delayed
    // ones are read from their lines).
    static constexpr int stretch = TruePeakStage::maxBlock;
    struct Stretch
    {
        float gained[2][stretch];
        float gain[stretch], mix[stretch];
        float dryLevel[stretch], wetLevel[stretch];
        float historyIn[stretch], historyOut[stretch];
        float dryAligned[2][stretch];
    };
    Stretch scratch {};
};
} // namespace kx
