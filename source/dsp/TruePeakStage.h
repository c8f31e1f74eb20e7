#pragma once

#include "dsp/Simd.h"
#include "dsp/TruePeakLimiter.h"

#include <vector>

namespace kx
{
// The true-peak limiter as a stage of the plugin's path, between the engine's aligned output and
// the output gain. Switched on, it delays the signal by its look-ahead and holds the waveform
// between the samples at or under the ceiling; switched off it takes no time at all. A switch
// glides between the two alignments over switchSeconds, the limiter having first been run over
// the recent past so that it picks up the signal where it is. While the clipper is off (or plays
// its delta) the stage stays a plain delay, so that the comparison keeps the latency. The past
// and the plain delay are read from the path's own line of the engine's output: nothing runs
// while the stage is off.
//
// Lifecycle: prepare allocates; reset starts from silence; run processes blocks of at most
// maxBlock samples. Nothing else allocates.
class TruePeakStage
{
public:
    static constexpr double switchSeconds = 0.02;
    static constexpr double limitFadeSeconds = 0.005;
    static constexpr int maxBlock = 512;

    void prepare (double sampleRate, simd::Level kernels);
    void reset (bool on) noexcept;

    // The delay the stage adds once on.
    int latency() const noexcept { return look; }
    // Still running: on, or gliding off.
    bool running() const noexcept { return active; }

    struct Block
    {
        bool on;          // the stage wanted
        bool limiting;    // the limiter acts (the clipper on and not playing its delta)
        float ceiling;    // linear
    };

    // What run gives: the signal at the alignment in force, and per sample the share of the
    // longer alignment (0 to 1) that the dry signal must follow; none while it does not run.
    struct Out
    {
        bool running = false;
        bool settled = false; // on its own alignment and limiting as asked: every share 1
        const float* signal[2] {};
        const float* alignMix = nullptr;
    };

    // n samples of both channels of the engine's output at the path's own latency in (`wet`),
    // the same `latency()` samples later (`plain`), and the 2 * latency() samples before the
    // block, which the limiter starts over when the stage is switched on.
    Out run (const float* const* wet, const float* const* plain, const float* const* past, int n, const Block& b) noexcept;

private:
    void start (const float* const* past, float ceiling) noexcept;

    TruePeakLimiter limiter;
    int look = 0, switchSteps = 1, fadeSteps = 1;
    bool active = false;
    float align = 0.0f, limit = 0.0f; // 0 .. 1
    std::vector<float> limited[2], mixed[2], shares, prime[2];
};
} // namespace kx
