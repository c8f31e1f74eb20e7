/*
 * Drives the whole processor with impulses, constants and synthetic music, and checks its output,
 * latency and telemetry. Most tests set parameters, prepare the processor, then send mono test
 * data through a helper that cuts it into blocks and returns the left channel. One test instead
 * runs a per-sample model beside the processor and demands identical bits. Expected positions
 * build on the 126-sample latency at 48 kHz, so a change of latency moves many of them at once.
 * The last test uses the allocation counter around the processing calls alone.
 */
#include "AllocationCount.h"
#include "ChainModel.h"
#include "PluginProcessor.h"
#include "common/ProcessorParameters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <random>

namespace
{
using brask::setPlain;
using allocationCount::allocations;
using allocationCount::counting;

constexpr double rate = 48000.0;
// The processor's latency at that rate, on every quality.
constexpr int latency = 126;

// Runs `input` through the processor in blocks of `blockSize` (random sizes when 0).
std::vector<float> process (BraskClipperProcessor& p, const std::vector<float>& input, int blockSize,
                            bool bypass = false, int channels = 2, uint32_t seed = 1)
{
    std::vector<float> out (input.size());
    std::mt19937 rng (seed);
    juce::MidiBuffer midi;
    for (size_t pos = 0; pos < input.size();)
    {
        // Random blocks hold 1 to 700 samples. The last block is cut to what remains, so input and
        // output lengths always match.
        const int n = (int) std::min<size_t> (blockSize > 0 ? (size_t) blockSize : 1 + rng() % 700, input.size() - pos);
        juce::AudioBuffer<float> b (channels, n);
        // The right channel carries the signal at -0.5, so the channels differ, though only the
        // left one is returned.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, input[pos + (size_t) i] * (ch == 0 ? 1.0f : -0.5f));
        if (bypass)
            p.processBlockBypassed (b, midi);
        else
            p.processBlock (b, midi);
        for (int i = 0; i < n; ++i)
            out[pos + (size_t) i] = b.getSample (0, i);
        pos += (size_t) n;
    }
    return out;
}

std::vector<float> music (int n, float level)
{
    // Two sines, near 99 Hz and 2.4 kHz at 48 kHz, plus noise, at most 1.1 times the level. The
    // fixed seed makes equal calls return equal samples, which tests comparing separate runs rely
    // on.
    std::vector<float> x ((size_t) n);
    std::mt19937 rng (99);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = level * (0.7f * std::sin (0.013f * (float) i) + 0.3f * std::sin (0.31f * (float) i)) + level * noise (rng);
    return x;
}

int peakIndex (const std::vector<float>& v)
{
    // Compares magnitudes, so a negative peak counts too. The first of equal peaks wins, and
    // silence gives 0.
    return (int) (std::max_element (v.begin(), v.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - v.begin());
}
} // namespace

TEST (Chain, ImpulseComesOutAfterTheSameLatencyOnEveryPath)
{
    struct Case
    {
        int quality;
        bool on;
        bool bypass;
    };
    for (const auto& c : { Case { 0, true, false }, Case { 1, true, false }, Case { 2, true, false }, Case { 1, false, false },
                           Case { 2, false, false }, Case { 1, true, true }, Case { 0, false, true } })
    {
        BraskClipperProcessor p;
        setPlain (p, "quality", (float) c.quality);
        setPlain (p, "on", c.on ? 1.0f : 0.0f);
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.getLatencySamples(), latency);

        // These positions cover the start, both sides of a block boundary and a later block. An
        // impulse at 511 must come out at 637, one block after it went in.
        for (int at : { 0, 511, 512, 1000 })
        {
            std::vector<float> x (2048, 0.0f);
            x[(size_t) at] = 0.5f;
            // Clears what the previous impulse left in the processor, since one instance serves
            // all four positions.
            p.reset();
            const auto y = process (p, x, 512, c.bypass);
            EXPECT_EQ (peakIndex (y), at + latency) << "quality " << c.quality << " on " << c.on << " bypass " << c.bypass << " at " << at;
            // The clipping path may alter the impulse slightly, while the switched-off and
            // bypassed paths must return it almost exactly.
            EXPECT_NEAR (y[(size_t) at + latency], 0.5f, c.on && ! c.bypass ? 0.02f : 1e-6f);
        }
    }
}

TEST (Chain, LatencyFollowsOnlyTheSampleRate)
{
    BraskClipperProcessor p;
    // Latency does not scale with the rate: doubling 48 kHz takes it from 126 to 183 samples, not
    // 252.
    for (const auto& [sr, expected] : { std::pair { 44100.0, 122 }, std::pair { rate, latency }, std::pair { 96000.0, 183 } })
    {
        for (int q = 0; q < 3; ++q)
        {
            setPlain (p, "quality", (float) q);
            p.prepareToPlay (sr, 256);
            EXPECT_EQ (p.getLatencySamples(), expected) << sr << " quality " << q;
        }
    }

    // A quality change while playing keeps the latency and the alignment.
    p.prepareToPlay (rate, 256);
    std::vector<float> x (4096, 0.0f);
    x[3000] = 0.5f;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b (2, 2048);
    b.clear();
    // A silent block runs at the old quality first, so the change falls in the middle of a running
    // stream. The impulse then sits at 952 in the tail and must come out at 1078.
    p.processBlock (b, midi);
    setPlain (p, "quality", 0.0f);
    std::vector<float> tail (x.begin() + 2048, x.end());
    const auto y = process (p, tail, 256);
    EXPECT_EQ (p.getLatencySamples(), latency);
    EXPECT_EQ (peakIndex (y), 3000 - 2048 + latency);
}

TEST (Chain, MatchesThePerSampleModelOverRandomBlocksAndParameterMoves)
{
    struct Move
    {
        const char* id;
        float lo, hi;
        bool whole; // switches and choices take whole numbers
    };
    const Move moves[] = {
        { "drive", 0, 24, false }, { "shape", 0, 100, false }, { "detail", 0, 100, false },
        { "ceiling", -12, 0, false }, { "input", -24, 24, false }, { "output", -24, 24, false },
        { "symmetry", -100, 100, false }, { "on", 0, 1, true }, { "hardLimit", 0, 1, true },
        { "delta", 0, 1, true }, { "quality", 0, 2, true },
    };

    for (int channels : { 2, 1 })
    {
        BraskClipperProcessor p;
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            ASSERT_TRUE (p.setBusesLayout (mono));
        }
        setPlain (p, "drive", 9.0f);
        p.prepareToPlay (rate, 1024);

        bool bypass = false;
        // Takes a snapshot of the current parameters for the model. Parameters move only between
        // blocks, so one snapshot describes a whole block for both sides.
        const auto now = [&]
        {
            const auto v = [&] (const char* id) { return p.parameterTree().getRawParameterValue (id)->load(); };
            chainmodel::Block b;
            b.on = v ("on"), b.drive = v ("drive"), b.shape = v ("shape"), b.detail = v ("detail");
            b.ceiling = v ("ceiling"), b.hardLimit = v ("hardLimit"), b.input = v ("input"), b.output = v ("output");
            b.symmetry = v ("symmetry"), b.delta = v ("delta"), b.quality = v ("quality");
            b.bypass = bypass;
            return b;
        };
        // Built after prepareToPlay from the same settings, so that both sides start from the same
        // state.
        auto model = std::make_unique<chainmodel::Chain> (rate, now());
        ASSERT_EQ (model->getLatency(), p.getLatencySamples());

        std::mt19937 rng ((uint32_t) channels);
        const auto x = music (72000, 1.3f);
        juce::MidiBuffer midi;
        std::vector<float> expected[2];
        for (size_t pos = 0; pos < x.size();)
        {
            // About one block in three starts with a parameter move. Whole-number parameters are
            // rounded: quality at t = 0.3 gives 0.6, hence 1.
            if (rng() % 3 == 0)
            {
                const auto& m = moves[rng() % std::size (moves)];
                const float t = (float) (rng() % 1001) / 1000.0f;
                setPlain (p, m.id, m.whole ? std::round (m.lo + t * (m.hi - m.lo)) : m.lo + t * (m.hi - m.lo));
            }
            if (rng() % 11 == 0)
                bypass = ! bypass;

            // Blocks reach 1100 samples, beyond the 1024 announced to prepareToPlay, so oversized
            // blocks are covered as well.
            const int n = (int) std::min<size_t> (1 + rng() % 1100, x.size() - pos);
            juce::AudioBuffer<float> b (channels, n);
            for (int ch = 0; ch < channels; ++ch)
            {
                expected[ch].resize ((size_t) n);
                for (int i = 0; i < n; ++i)
                    expected[ch][(size_t) i] = x[pos + (size_t) i] * (ch == 0 ? 1.0f : -0.7f);
                // Must copy before the model runs, because the model overwrites its input with the
                // expected output.
                b.copyFrom (ch, 0, expected[ch].data(), n);
            }
            const float peak = model->run (now(), expected[0].data(), channels == 2 ? expected[1].data() : nullptr, n);
            if (bypass)
                p.processBlockBypassed (b, midi);
            else
                p.processBlock (b, midi);

            // Compares bits rather than values, so even 0 and -0 count as different. The assertion
            // stops at the first differing block, as later ones would probably differ only as a
            // consequence.
            for (int ch = 0; ch < channels; ++ch)
                ASSERT_EQ (std::memcmp (b.getReadPointer (ch), expected[ch].data(), sizeof (float) * (size_t) n), 0)
                    << channels << " channels, channel " << ch << ", block at " << pos;
            ASSERT_EQ (p.telemetry().outputPeak(), peak) << pos;
            pos += (size_t) n;
        }

        const auto& t = p.telemetry();
        const auto& h = model->history;
        // At one entry per 640 samples, 72000 samples give 112 entries, enough for the 100
        // compared below. Counting back from historyPos, k = 1 is the newest entry.
        ASSERT_GT (h.size(), 100u);
        for (int k = 1; k <= 100; ++k)
        {
            EXPECT_EQ (t.historyIn (t.historyPos() - k), h[h.size() - (size_t) k].first) << k;
            EXPECT_EQ (t.historyOut (t.historyPos() - k), h[h.size() - (size_t) k].second) << k;
        }
    }
}

TEST (Chain, DeltaPlusProcessedIsTheDrivenInputDelayed)
{
    const auto x = music (20000, 0.9f);
    std::vector<float> outs[2];
    for (int delta = 0; delta < 2; ++delta)
    {
        BraskClipperProcessor p;
        // The parameters are set before prepareToPlay, so they hold from the first sample. A gain
        // ramp at the start would break the sum checked below.
        setPlain (p, "drive", 6.0f);
        setPlain (p, "hardLimit", 0.0f);
        setPlain (p, "delta", (float) delta);
        p.prepareToPlay (rate, 512);
        outs[delta] = process (p, x, 512);
    }
    const float drive = std::pow (10.0f, 6.0f / 20.0f);
    float worst = 0.0f, cut = 0.0f;
    // The first 126 outputs have no matching input sample yet. 6 dB of drive is a factor of about
    // 1.995.
    for (size_t i = latency; i < x.size(); ++i)
    {
        worst = std::max (worst, std::abs (outs[0][i] + outs[1][i] - drive * x[i - latency]));
        cut = std::max (cut, std::abs (outs[1][i]));
    }
    EXPECT_LT (worst, 2e-6f);
    EXPECT_GT (cut, 0.1f); // the clipper really removed something
}

TEST (Chain, BadInputSamplesBecomeSilenceOnEveryPath)
{
    for (bool bypass : { false, true })
    {
        BraskClipperProcessor p;
        p.prepareToPlay (rate, 256);
        std::vector<float> x (2048, 0.0f);
        // The test samples lie 400 apart, well beyond the latency, so each result can be read
        // without its neighbour.
        x[300] = std::numeric_limits<float>::quiet_NaN();
        x[700] = -std::numeric_limits<float>::infinity();
        x[1100] = 1e30f;
        x[1500] = 0.5f;
        const auto y = process (p, x, 256, bypass);
        for (size_t i = 0; i < y.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (y[i])) << i;
            if (! bypass)
            {
                ASSERT_LE (std::abs (y[i]), 0.98f) << i; // the hard limit holds even for 1000
            }
        }
        // NaN and infinity must become exact zeros, while the huge finite value is held to 1000,
        // as the bypassed path shows.
        EXPECT_EQ (y[300 + latency], 0.0f);
        EXPECT_EQ (y[700 + latency], 0.0f);
        if (bypass)
        {
            EXPECT_EQ (y[1100 + latency], 1000.0f);
        }
        // A normal impulse after the bad ones shows that they left nothing behind in the
        // processor's state.
        EXPECT_NEAR (y[1500 + latency], 0.5f, 0.02f);
    }
}

TEST (Chain, MonoBuffersUseTheLeftChannelOnly)
{
    BraskClipperProcessor p;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (mono));
    p.prepareToPlay (rate, 256);
    std::vector<float> x (1024, 0.0f);
    x[10] = 0.5f;
    const auto y = process (p, x, 256, false, 1);
    // The impulse at 10 comes out 126 samples later.
    EXPECT_EQ (peakIndex (y), 136);
    // 1024 samples complete just one history entry of 640, so the newest entry is the one
    // containing the impulse.
    EXPECT_GT (p.telemetry().historyIn (p.telemetry().historyPos() - 1), 0.0f);
}

TEST (Chain, EmptyBlockPublishesTelemetryAndWritesNothing)
{
    BraskClipperProcessor p;
    setPlain (p, "drive", 12.0f);
    p.prepareToPlay (rate, 512);
    process (p, music (4800, 1.0f), 512);
    auto& t = p.telemetry();
    const float gr = t.gainReductionDb();
    EXPECT_GT (gr, 1.0f);
    EXPECT_GT (t.outputPeak(), 0.5f);
    // Taking the hold also clears it, so the zero expected after the empty block shows that this
    // block added no peak.
    EXPECT_GT (t.takePeakHold(), 0.5f);

    const auto before = juce::Time::getMillisecondCounter();
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p.processBlock (empty, midi);
    EXPECT_EQ (t.outputPeak(), 0.0f);
    EXPECT_EQ (t.gainReductionDb(), gr); // held, not released without samples
    EXPECT_EQ (t.takePeakHold(), 0.0f);
    EXPECT_GE (t.lastBlockMs(), before);

    // A history entry every 1/75 s.
    const int first = t.historyPos();
    process (p, music (640 * 3, 0.5f), 640);
    // The history is a ring of 512 entries, and adding 512 keeps the difference positive across
    // the wrap: from 511 to 2 gives 3.
    EXPECT_EQ ((t.historyPos() - first + 512) % 512, 3);
}

TEST (Chain, GainsRampAlongAConstantDecibelPathIn20Ms)
{
    // Input gain acts before the delay, output gain after it.
    for (const auto& [id, target, start] : { std::tuple { "input", 24.0, latency }, std::tuple { "output", -24.0, 0 } })
    {
        BraskClipperProcessor p;
        setPlain (p, "on", 0.0f); // isolates the gains
        p.prepareToPlay (rate, 4096);
        // Fills the delay with the same constant, so that afterwards only the gain can change the
        // output.
        process (p, std::vector<float> (4096, 0.01f), 4096);
        setPlain (p, id, (float) target);
        const auto y = process (p, std::vector<float> (4096, 0.01f), 4096);
        for (int i = 0; i < 960; i += 60) // 20 ms at 48 kHz
        {
            const double db = 20.0 * std::log10 (y[(size_t) (start + i)] / 0.01);
            // Sample i has already taken i + 1 of the 960 steps: with a target of 24 dB, sample
            // 480 stands at 12.025 dB.
            EXPECT_NEAR (db, target * (i + 1) / 960.0, 0.01) << id << " sample " << i;
        }
        EXPECT_NEAR (20.0 * std::log10 (y[(size_t) start + 2000] / 0.01), target, 1e-3) << id;
    }
}

TEST (Chain, HostBypassFadesToDryAndBack)
{
    BraskClipperProcessor p;
    setPlain (p, "drive", 12.0f);
    p.prepareToPlay (rate, 480);
    const auto x = music (48000, 1.0f);
    process (p, std::vector<float> (x.begin(), x.begin() + 4800), 480);

    // Fully bypassed after 5 ms: the output is the untouched input, delayed.
    const auto bypassed = process (p, std::vector<float> (x.begin(), x.begin() + 9600), 480, true);
    // Skips the 240 samples of the 5 ms fade plus the latency, then demands exact equality: output
    // 367 must be input 241.
    for (size_t i = 240 + latency + 1; i < bypassed.size(); ++i)
        ASSERT_EQ (bypassed[i], x[i - latency]) << i;
    EXPECT_TRUE (p.getEngine().isFullyOff());

    // Coming back, the clipper warms up and fades in before the output leaves the dry signal.
    const auto back = process (p, std::vector<float> (x.begin(), x.begin() + 9600), 480);
    // About 4 ms after the return the output must still be exactly the delayed input, here sample
    // 74.
    EXPECT_EQ (back[200], x[200 - latency]);
    EXPECT_FALSE (p.getEngine().isFullyOff());
    // With 12 dB of drive the unclipped music could reach about 4.4, so staying below 1 needs the
    // clipper.
    EXPECT_LT (*std::max_element (back.begin() + 2000, back.end()), 1.0f); // clipped again
}

TEST (Chain, AudioThreadNeverAllocates)
{
    BraskClipperProcessor p;
    p.prepareToPlay (rate, 512);
    juce::AudioBuffer<float> b (2, 512);
    juce::MidiBuffer midi;
    const auto x = music (512, 1.2f);

    // The flag is up only during the processing call, so filling the buffer and moving parameters
    // between blocks are not counted.
    const auto block = [&] (bool bypass)
    {
        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, 0, x.data(), 512);
        counting = true;
        if (bypass)
            p.processBlockBypassed (b, midi);
        else
            p.processBlock (b, midi);
        counting = false;
    };

    // Zeroed once, so the count adds up over all the phases below and a single allocation in one
    // of them fails the test.
    allocations = 0;
    for (int i = 0; i < 20; ++i)
        block (false);
    setPlain (p, "on", 0.0f);
    for (int i = 0; i < 20; ++i)
        block (false);
    setPlain (p, "on", 1.0f);
    setPlain (p, "quality", 2.0f);
    setPlain (p, "symmetry", 50.0f);
    setPlain (p, "input", 6.0f);
    for (int i = 0; i < 20; ++i)
        block (false);
    for (int i = 0; i < 20; ++i)
        block (true);
    // The true-peak stage switched on (started over the past), run, and switched off again.
    setPlain (p, "truePeak", 1.0f);
    // Every fifth block is bypassed, so the stage also runs through repeated changes into and out
    // of bypass.
    for (int i = 0; i < 20; ++i)
        block (i % 5 == 4);
    setPlain (p, "truePeak", 0.0f);
    for (int i = 0; i < 20; ++i)
        block (false);
    // Created before the flag goes up, so only its processing is counted.
    juce::AudioBuffer<float> empty (2, 0);
    counting = true;
    p.processBlock (empty, midi);
    counting = false;
    // Must be read before the probe, which resets the same counter.
    EXPECT_EQ (allocations, 0);

    // The counter itself works.
    EXPECT_EQ (allocationCount::countedProbe(), 1);
}
