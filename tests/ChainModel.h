/*
 * Predicts the processor's output, output peak and level history so that a test can compare them
 * bit for bit. The constructor prepares the engine and sizes the delay queues from its lookahead;
 * run() then turns a Block into engine parameters and carries the samples through input gain,
 * clipper, alignment delay, output gain and dry mix. The queues, gain ramps, mix and history
 * window carry over from one run() to the next, so a Chain has to be given the same blocks, in the
 * same order, as the processor it is compared with.
 */
#pragma once

#include "dsp/Clipper.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

// A plain, sample-by-sample model of the processor's block chain: modulo-free queues, one sample
// through every step before the next. The processor must give the same bits for any block split.
namespace chainmodel
{
// The plain parameter values of one block, as the parameter tree holds them.
struct Block
{
    // Switches count as on above 0.5; detail and symmetry are percentages.
    float on = 1, drive = 0, shape = 0, detail = 100, ceiling = -0.2f, hardLimit = 1;
    float input = 0, output = 0, symmetry = 0, delta = 0, quality = 1;
    // Not in the parameter tree: the caller sets it to match the process call it makes.
    bool bypass = false;
};

class Chain
{
public:
    Chain (double sampleRate, const Block& start) : sr (sampleRate)
    {
        engine.prepare (sr);
        factor = factorOf (start);
        const auto rec = record (start, factor);
        engine.clear (rec);

        // Uses the oversampling delay at index 2 whatever the current factor, so a quality change
        // leaves the total alone. It must be the longest of them, because setAlignment() casts the
        // difference to size_t.
        latency = engine.getLookahead() + kx::SpectralClipper::osLat[2];
        dry[0].assign ((size_t) latency, 0.0f);
        dry[1] = dry[0];
        level = dry[0];
        setAlignment();
        for (auto* g : { &inGain, &outGain })
            g->reset (sr, 0.02);
        inGain.setCurrentAndTargetValue (gainOf (start.input));
        outGain.setCurrentAndTargetValue (gainOf (start.output));
        // Samples per history entry: 640 at 48 kHz, 588 at 44.1 kHz.
        period = (int) std::lround (sr / 75.0);
    }

    int getLatency() const { return latency; }

    // One block of one or two channels, in place. Returns the block's output peak.
    float run (const Block& b, float* left, float* right, int n)
    {
        // The first block starts fully processed or fully dry; later bypass changes fade.
        if (first)
        {
            first = false;
            mix = b.bypass ? 1.0f : 0.0f;
        }
        const int f = factorOf (b);
        auto rec = record (b, f);
        // The clipper stays on until the fade to dry has finished, as it is still heard until
        // then. If bypass ends at mix 0.5, it was never switched off and needs no warm-up.
        if (b.bypass && mix >= 1.0f)
            rec.on = 0;
        if (f != factor)
        {
            // Set before setAlignment(), which reads it. The wet queues restart with zeros while
            // the dry and level queues run on.
            factor = f;
            engine.clear (rec);
            setAlignment();
        }
        else
        {
            engine.set (rec);
        }
        // Coming back from bypass, the mix is held at dry while the engine is still switching on.
        // This is decided once per block, after the engine has its new parameters.
        const float target = (b.bypass || (mix > 0.0f && engine.isSwitchingOn())) ? 1.0f : 0.0f;
        // A full fade takes 5 ms, 240 samples at 48 kHz.
        const float step = 1.0f / (float) (0.005 * sr);
        inGain.setTargetValue (gainOf (b.input));
        outGain.setTargetValue (gainOf (b.output));
        const float driveShown = rec.on == 1 ? std::pow (10.0f, rec.drive / 20.0f) : 1.0f;
        const int channels = right != nullptr ? 2 : 1;

        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float gIn = inGain.getNextValue();
            float raw[2], gained[2], wet[2] { 0.0f, 0.0f };
            raw[0] = limited (left[i]);
            raw[1] = right != nullptr ? limited (right[i]) : raw[0];
            for (int c = 0; c < 2; ++c)
                gained[c] = limited (gIn * raw[c]);

            if (engine.isFullyOff())
                engine.processOff (gained[0], gained[1], channels, wet[0], wet[1]);
            else
                engine.processActive (gained[0], gained[1], channels, wet[0], wet[1]);
            for (int c = 0; c < 2; ++c)
                wet[c] = delayed (align[c], wet[c]);
            float d[2];
            for (int c = 0; c < 2; ++c)
                d[c] = delayed (dry[c], raw[c]);

            if (mix < target)
                mix = std::min (target, mix + step);
            else if (mix > target)
                mix = std::max (target, mix - step);

            const float inLevel = delayed (level, std::max (std::abs (gained[0]), std::abs (gained[1])) * driveShown);
            // In mono the second slots are left out of the levels.
            const float dryLevel = right != nullptr ? std::max (std::abs (d[0]), std::abs (d[1])) : std::abs (d[0]);
            const float wetLevel = right != nullptr ? std::max (std::abs (wet[0]), std::abs (wet[1])) : std::abs (wet[0]);
            maxIn = std::max (maxIn, inLevel + mix * (dryLevel - inLevel));
            maxOut = std::max (maxOut, wetLevel + mix * (dryLevel - wetLevel));
            // The window spans block borders: with 600 samples counted, the entry closes at the
            // 40th sample of the next block.
            if (++counter == period)
            {
                history.emplace_back (maxIn, maxOut);
                counter = 0;
                maxIn = maxOut = 0.0f;
            }

            const float gOut = outGain.getNextValue();
            for (int c = 0; c < channels; ++c)
            {
                const float w = wet[c] * gOut;
                // At full dry, d is taken directly, since w + (d - w) can round to a different
                // float. Output gain touches only the wet part.
                const float y = mix < 1.0f ? w + mix * (d[c] - w) : d[c];
                (c == 0 ? left : right)[i] = y;
                peak = std::max (peak, std::abs (y));
            }
        }
        return peak;
    }

    // Every history entry so far, oldest first.
    std::vector<std::pair<float, float>> history;

private:
    static float limited (float v) { return std::isfinite (v) ? std::min (std::max (v, -1000.0f), 1000.0f) : 0.0f; }
    static float gainOf (float db) { return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f); }
    static int factorOf (const Block& b) { return b.quality < 0.5f ? 2 : (b.quality < 1.5f ? 4 : 8); }

    static kx::ClipParams record (const Block& b, int factor)
    {
        kx::ClipParams p;
        p.on = b.on > 0.5f ? 1 : 0;
        p.shape = b.shape;
        p.drive = b.drive;
        p.ceiling = b.ceiling;
        p.detail = b.detail / 100.0f;
        p.hardLimit = b.hardLimit > 0.5f;
        p.symmetry = b.symmetry / 100.0f;
        p.delta = b.delta > 0.5f;
        p.oversampling = factor;
        return p;
    }

    // Pushes x into a queue of fixed length and returns what falls out: x that many samples late.
    static float delayed (std::deque<float>& q, float x)
    {
        if (q.empty())
            return x;
        // Pushing before popping makes the delay equal the queue length: with three zeros queued,
        // x comes out on the third call after this one.
        q.push_back (x);
        const float y = q.front();
        q.pop_front();
        return y;
    }

    void setAlignment()
    {
        // Pads the current factor's path up to the fixed total latency.
        const int engineLatency = kx::SpectralClipper::osLat[kx::SpectralClipper::factorIndex (factor)] + engine.getLookahead();
        for (auto& a : align)
            a.assign ((size_t) (latency - engineLatency), 0.0f);
    }

    double sr;
    kx::SpectralClipper engine;
    int factor = 4, latency = 0;
    bool first = true;
    // 0 is processed, 1 is dry.
    float mix = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> inGain, outGain;
    std::deque<float> dry[2], align[2], level;
    int period = 640, counter = 0;
    float maxIn = 0.0f, maxOut = 0.0f;
};
} // namespace chainmodel
