#include "dsp/SignalPath.h"

#include "dsp/BlockOps.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>

namespace kx
{
void SignalPath::prepare (double sampleRate, const PathSettings& s, simd::Level kernelSet)
{
    kernels = kernelSet;
    currentFactor = s.clip.oversampling;
    clipper.prepare (sampleRate, kernels);

    // Every quality runs at the latency of the slowest one; the lines keep the true-peak stage's
    // look-ahead more, for the moves to its alignment and back.
    delay = clipper.getLookahead() + SpectralClipper::osLat[2];
    stage.prepare (sampleRate, kernels);
    dryDelay.prepare (delay + stage.latency());
    dryDelay.setDelay (delay);
    levelDelay.prepare (delay + stage.latency());
    levelDelay.setDelay (delay);
    // The true-peak stage reads its plain delay and the past it starts over from here too.
    alignDelay.prepare (maxAlignment + 2 * stage.latency());
    alignDelay.setDelay (alignmentFor (currentFactor));
    bypassFade.prepare (sampleRate);
    history.prepare (sampleRate, kernels);
    ready = true;

    reset (s);
}

void SignalPath::reset (const PathSettings& s) noexcept
{
    // The quality in force stays until the next block sees a new one.
    auto rec = s.clip;
    rec.oversampling = currentFactor;
    if (lastBypass)
        rec.on = 0;
    clipper.clear (rec);

    bypassFade.reset (lastBypass);
    truePeakWanted = s.truePeak;
    stage.reset (truePeakWanted);
    firstBlock = true;
    dryDelay.reset();
    alignDelay.reset();
    levelDelay.reset();
    history.reset();

    // The engine's rate is the host's once prepared.
    const double sr = clipper.getSampleRate() > 0.0 ? clipper.getSampleRate() : 44100.0;
    for (auto* g : { &inputGain, &outputGain })
        g->reset (sr, gainRampSeconds);
    inputGain.snap (s.inputGain);
    outputGain.snap (s.outputGain);
}

int SignalPath::alignmentFor (int factor) const noexcept
{
    const int engineLatency = SpectralClipper::osLat[SpectralClipper::factorIndex (factor)] + clipper.getLookahead();
    return std::clamp (delay - engineLatency, 0, maxAlignment);
}

ClipParams SignalPath::update (const PathSettings& s) noexcept
{
    const int factor = s.clip.oversampling;
    const bool factorChanged = factor != currentFactor;
    currentFactor = factor;

    auto rec = s.clip;
    if (s.bypass && bypassFade.current() >= 1.0f)
        rec.on = 0; // fully bypassed: let the clipper settle into its cheap off state

    if (factorChanged)
    {
        // Restart at once at the new quality, the output realigned to the common latency.
        clipper.clear (rec);
        alignDelay.setDelay (alignmentFor (factor));
        alignDelay.reset();
    }
    else
    {
        clipper.set (rec);
    }
    return rec;
}

float SignalPath::bypassTarget (bool bypass) const noexcept
{
    // Coming out of bypass waits until the clipper has faded back in.
    return (bypass || (bypassFade.current() > 0.0f && clipper.isSwitchingOn())) ? 1.0f : 0.0f;
}

float SignalPath::process (float* left, float* right, int n, const PathSettings& s, LevelSink* sink) noexcept
{
    if (! ready)
        return 0.0f;
    const FlushDenormals flush;

    lastBypass = s.bypass;
    truePeakWanted = s.truePeak;
    if (firstBlock)
    {
        firstBlock = false;
        bypassFade.reset (s.bypass);
    }

    const auto rec = update (s);
    const float fadeTarget = bypassTarget (s.bypass);
    inputGain.to (s.inputGain);
    outputGain.to (s.outputGain);
    if (left == nullptr)
        return 0.0f;

    // The history shows the input as the clipper sees it: after the drive.
    const float driveDisplay = rec.on == 1 ? std::pow (10.0f, rec.drive / 20.0f) : 1.0f;
    // The stage limits what the clipper plays; the clipper off or its delta go through as they are.
    const TruePeakStage::Block tp { s.truePeak, rec.on == 1 && ! rec.delta, std::pow (10.0f, rec.ceiling / 20.0f) };
    float peak = 0.0f;
    for (int start = 0; start < n; start += stretch)
        runStretch (left + start, right != nullptr ? right + start : nullptr, std::min (stretch, n - start), driveDisplay,
                    fadeTarget, tp, peak, sink);
    return peak;
}

void SignalPath::publish (const float* in, const float* out, int count, LevelSink* sink) noexcept
{
    if (sink != nullptr)
        history.run (in, out, count, [sink] (float levelIn, float levelOut) { sink->push (levelIn, levelOut); });
}

// One stretch of a block, step by step over all its samples: each step gives exactly what the
// per-sample chain gives for every sample (see the block helpers).
void SignalPath::runStretch (float* left, float* right, int count, float driveDisplay, float fadeTarget,
                             const TruePeakStage::Block& tp, float& peak, LevelSink* sink) noexcept
{
    auto& s = scratch;
    const bool stereo = right != nullptr;
    const bool noBypass = bypassFade.current() == 0.0f && fadeTarget == 0.0f;
    if (stereo && noBypass && clipper.isFullyOff() && ! inputGain.gliding() && ! outputGain.gliding() && ! tp.on && ! stage.running())
    {
        runSteadyOff (left, right, count, driveDisplay, peak, sink);
        return;
    }

    // Input: non-finite samples become 0, the rest and the gained input are limited. The raw
    // input and its level go straight into their delay lines, the engine's output into the
    // alignment's; the delayed samples are read from the lines where they are.
    auto& dryL = dryDelay.channel (0);
    auto& dryR = dryDelay.channel (1);
    auto& alignL = alignDelay.channel (0);
    auto& alignR = alignDelay.channel (1);
    inputGain.run (s.gain, count);
    float* rawL = dryL.input (count);
    float* rawR = dryR.input (count);
    block::finiteLimited (kernels, left, s.gain, rawL, s.gained[0], count, inputLimit);
    float* wetL = alignL.input (count);
    float* wetR = alignR.input (count);
    if (stereo)
    {
        block::finiteLimited (kernels, right, s.gain, rawR, s.gained[1], count, inputLimit);
    }
    else
    {
        std::copy (rawL, rawL + count, rawR);
        std::copy (s.gained[0], s.gained[0] + count, s.gained[1]);
        std::fill (wetR, wetR + count, 0.0f);
    }

    // The engine, then its output brought to the common latency.
    clipper.process (s.gained[0], s.gained[1], stereo ? 2 : 1, wetL, wetR, count);
    const float* aligned[2] = { alignL.output (count), alignR.output (count) };

    // The raw input at the same latency, and the bypass mix.
    const float* dry[2] = { dryL.output (count), dryR.output (count) };
    bypassFade.run (fadeTarget, s.mix, count);

    // The level history: input and output levels, faded with the bypass like the sound. With a
    // mix of 0 the fade gives the levels themselves (they are finite and not negative).
    block::absMax (kernels, s.gained[0], s.gained[1], driveDisplay, levelDelay.input (count), count);
    const float* inLevelDelayed = levelDelay.output (count);
    runTruePeak (aligned, dry, inLevelDelayed, count, tp);
    if (sink != nullptr)
    {
        block::absMax (kernels, aligned[0], stereo ? aligned[1] : nullptr, 1.0f, s.wetLevel, count);
        if (noBypass)
        {
            publish (inLevelDelayed, s.wetLevel, count, sink);
        }
        else
        {
            block::absMax (kernels, dry[0], stereo ? dry[1] : nullptr, 1.0f, s.dryLevel, count);
            block::towards (kernels, inLevelDelayed, s.dryLevel, s.mix, s.historyIn, count);
            block::towards (kernels, s.wetLevel, s.dryLevel, s.mix, s.historyOut, count);
            publish (s.historyIn, s.historyOut, count, sink);
        }
    }

    // Output: the gained engine output crossfaded with the dry signal.
    outputGain.run (s.gain, count);
    peak = block::crossfade (kernels, aligned[0], s.gain, dry[0], s.mix, left, count, peak);
    if (stereo)
        peak = block::crossfade (kernels, aligned[1], s.gain, dry[1], s.mix, right, count, peak);
}

bool SignalPath::runTruePeak (const float* (&aligned)[2], const float* (&dry)[2], const float*& inLevel, int count,
                              const TruePeakStage::Block& tp) noexcept
{
    auto& s = scratch;
    if (! tp.on && ! stage.running())
        return false;
    const int look = stage.latency(), alignment = alignDelay.getDelay();
    const float* plain[2], * past[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        plain[ch] = alignDelay.channel (ch).tap (alignment + look, count);
        past[ch] = alignDelay.channel (ch).tap (alignment + count, 2 * look);
    }
    const auto out = stage.run (aligned, plain, past, count, tp);
    if (! out.running)
        return false;

    const int longest = delay + stage.latency();
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* longer = dryDelay.channel (ch).tap (longest, count);
        if (out.settled)
        {
            dry[ch] = longer;
        }
        else
        {
            for (int k = 0; k < count; ++k)
            {
                const float m = out.alignMix[k];
                s.dryAligned[ch][k] = m >= 1.0f ? longer[k] : dry[ch][k] + m * (longer[k] - dry[ch][k]);
            }
            dry[ch] = s.dryAligned[ch];
        }
        aligned[ch] = out.signal[ch];
    }
    // Display only: the level history follows the alignment that dominates.
    if (out.alignMix[count - 1] >= 0.5f)
        inLevel = levelDelay.tap (longest, count);
    return true;
}

// The same steps for a stereo stretch while the clipper is fully off, nothing is bypassed and
// both gains hold still: no per-sample gains or mixes, input and output each in one pass.
void SignalPath::runSteadyOff (float* left, float* right, int count, float driveDisplay, float& peak, LevelSink* sink) noexcept
{
    auto& s = scratch;
    auto& dryL = dryDelay.channel (0);
    auto& dryR = dryDelay.channel (1);
    auto& alignL = alignDelay.channel (0);
    auto& alignR = alignDelay.channel (1);
    block::steadyInput (kernels, left, right, inputGain.goal(), driveDisplay, dryL.input (count), dryR.input (count), s.gained[0],
                        s.gained[1], levelDelay.input (count), count, inputLimit);
    clipper.process (s.gained[0], s.gained[1], 2, alignL.input (count), alignR.input (count), count);
    const float* alignedL = alignL.output (count);
    const float* alignedR = alignR.output (count);
    const float* dryOutL = dryL.output (count);
    const float* dryOutR = dryR.output (count);
    const float* inLevelDelayed = levelDelay.output (count);
    peak = block::steadyOutput (kernels, alignedL, alignedR, outputGain.goal(), dryOutL, dryOutR, left, right, s.wetLevel, count, peak);
    publish (inLevelDelayed, s.wetLevel, count, sink);
}
} // namespace kx
