// LIMIT TP through the real processor: nothing over the ceiling between the samples either, at
// every quality, rate and block size, with the ceiling still or moving; a switch that glides;
// every path keeping the latency of the mode in force.
#include "PluginProcessor.h"
#include "common/MessageLoop.h"
#include "common/ProcessorParameters.h"
#include "dsp/TruePeakSignals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
using namespace truePeakSignals;
using brask::setPlain;

// What a block is given of the automation: the ceiling parameter's own steps of 0.1 dB.
float stepped (double db)
{
    return (float) (std::round (db * 10.0) / 10.0);
}

struct Rendered
{
    Audio out;                   // lined up with the input, the latency dropped, a tail of silence after
    std::vector<float> ceilings; // the ceiling the stage held each output sample to, linear
    int latency = 0;
};

// The input through a fresh processor with LIMIT TP, in blocks of the given sizes (cycled), the
// ceiling set before each block as a host's automation sets it.
Rendered render (const Audio& in, double rate, int quality, double driveDb, const Schedule& ceilingDb, std::vector<int> blocks)
{
    constexpr int tail = 512;
    BraskClipperProcessor p;
    setPlain (p, "truePeak", 1.0f);
    setPlain (p, "quality", (float) quality);
    setPlain (p, "drive", (float) driveDb);
    setPlain (p, "ceiling", stepped (ceilingDb (0.0)));
    p.prepareToPlay (rate, 4096);

    Rendered r;
    r.latency = p.getLatencySamples();
    // The stage takes the engine's output: it meets a block's ceiling this much after the input.
    const int engine = p.getEngine().getLookahead() + 72;
    const int n = (int) in[0].size(), total = n + r.latency + tail;
    r.out.assign (2, std::vector<float> ((size_t) total, 0.0f));
    std::vector<float> set ((size_t) total);
    juce::MidiBuffer midi;
    for (int at = 0, k = 0; at < total; ++k)
    {
        const int m = std::min (blocks[(size_t) k % blocks.size()], total - at);
        const float c = stepped (ceilingDb (at / rate));
        setPlain (p, "ceiling", c);
        std::fill (set.begin() + at, set.begin() + at + m, gainOf (c));
        juce::AudioBuffer<float> b (2, m);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < m; ++i)
                b.setSample (ch, i, at + i < n ? in[(size_t) std::min (ch, (int) in.size() - 1)][(size_t) (at + i)] : 0.0f);
        p.processBlock (b, midi);
        for (int ch = 0; ch < 2; ++ch)
            std::copy (b.getReadPointer (ch), b.getReadPointer (ch) + m, r.out[(size_t) ch].begin() + at);
        at += m;
    }
    for (auto& c : r.out)
        c.erase (c.begin(), c.begin() + r.latency);
    r.ceilings.resize (r.out[0].size());
    for (size_t i = 0; i < r.ceilings.size(); ++i)
        r.ceilings[i] = set[std::min (i + (size_t) engine, set.size() - 1)];
    return r;
}

struct Player
{
    BraskClipperProcessor p;
    juce::MidiBuffer midi;

    explicit Player (double rate, bool truePeak)
    {
        setPlain (p, "truePeak", truePeak ? 1.0f : 0.0f);
        p.prepareToPlay (rate, 512);
    }

    // In place, in blocks of 256: the left channel, the right at half its level.
    void process (std::vector<float>& x, bool bypass = false)
    {
        for (size_t at = 0; at < x.size(); at += 256)
        {
            const int m = (int) std::min<size_t> (256, x.size() - at);
            juce::AudioBuffer<float> b (2, m);
            for (int i = 0; i < m; ++i)
                b.setSample (0, i, x[at + (size_t) i]), b.setSample (1, i, 0.5f * x[at + (size_t) i]);
            bypass ? p.processBlockBypassed (b, midi) : p.processBlock (b, midi);
            std::copy (b.getReadPointer (0), b.getReadPointer (0) + m, x.begin() + (long) at);
        }
    }
};

std::vector<float> tone (double rate, double seconds, double dbfs, double hz = 441.0)
{
    std::vector<float> x ((size_t) (rate * seconds));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (std::pow (10.0, dbfs / 20.0) * std::sin (2.0 * M_PI * hz * (double) i / rate));
    return x;
}

int firstAbove (const std::vector<float>& x, float level)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) > level)
            return (int) i;
    return -1;
}
} // namespace

// The guarantee as a table: each row a material, a rate, a quality, blocks and a ceiling, so that
// together they take every value of each.
TEST (TruePeakMode, NoMeterReadsTheOutputAboveTheCeiling)
{
    const std::vector<int> varying = { 1, 97, 256, 1000, 3, 4096, 31 };
    const double automated = 1.0;
    struct Row
    {
        const char* material;
        double rate;
        int quality; // the parameter's index: 0 2x, 1 4x, 2 8x
        std::vector<int> blocks;
        double ceiling; // dB, or automated
        double seconds;
    };
    const Row rows[] = {
        { "demo", 44100.0, 1, { 512 }, -0.2, 1.0 },       { "demo", 44100.0, 0, varying, -1.0, 1.0 },
        { "demo", 44100.0, 2, { 4096 }, automated, 1.2 },  { "drums", 48000.0, 1, { 64 }, -6.0, 1.0 },
        { "drums", 96000.0, 2, { 512 }, -0.2, 1.0 },      { "drums", 44100.0, 0, { 1 }, -1.0, 0.3 },
        { "drums", 48000.0, 1, { 64 }, automated, 1.2 },   { "noise", 48000.0, 1, { 512 }, -1.0, 2.0 },
        { "noise", 96000.0, 0, varying, automated, 1.2 },  { "noise", 44100.0, 2, { 4096 }, -0.2, 1.0 },
        { "noise", 48000.0, 1, { 1 }, -6.0, 0.25 },       { "sine", 48000.0, 1, { 512 }, -0.2, 0.5 },
        { "sine", 96000.0, 1, varying, automated, 1.2 },   { "sine", 44100.0, 2, { 64 }, -6.0, 0.5 },
    };
    double worstReference = -100.0, worstStandard = -100.0;
    for (const auto& row : rows)
    {
        const std::string material = row.material;
        Audio in;
        if (material == "demo")
        {
            in = demo();
            in[0].resize ((size_t) (row.rate * row.seconds));
            in[1].resize ((size_t) (row.rate * row.seconds));
        }
        else if (material == "drums")
            in = drums (row.rate, row.seconds, 1.0f);
        else if (material == "noise")
            // Stereo noise peaking at -3 dBFS: driven into the clipper, dense up to Nyquist.
            in = whiteNoise (row.rate, row.seconds, gainOf (-3.0));
        else
            in = sine (row.rate, 997.0, -3.0, row.seconds, 2);

        const bool moving = row.ceiling == automated;
        const double fixed = row.ceiling;
        const Schedule schedule = moving ? Schedule (automation) : Schedule ([fixed] (double) { return fixed; });
        const auto r = render (in, row.rate, row.quality, material == "sine" ? 6.0 : 8.0, schedule, row.blocks);
        const std::string name = material + " at " + std::to_string ((int) row.rate) + ", quality " + std::to_string (row.quality)
                                 + ", blocks of " + std::to_string (row.blocks[0]) + ", ceiling "
                                 + (moving ? std::string ("automated") : std::to_string (row.ceiling));
        const double overReference = referenceOverDb (r.out, r.ceilings), overStandard = standardOverDb (r.out, row.rate, r.ceilings);
        EXPECT_LE (overReference, 0.0) << name;
        EXPECT_LE (overStandard, 0.0) << name;
        worstReference = std::max (worstReference, overReference);
        worstStandard = std::max (worstStandard, overStandard);
        if (! moving)
        {
            EXPECT_LE (meterDb (r.out, row.rate), row.ceiling) << name;
        }
    }
    // Every row drives the output against the ceiling: the stage does hold something back.
    EXPECT_GT (worstReference, -0.5);
    std::printf ("[ figures  ] closest to the ceiling: reference %+.3f dB, 4x meter %+.3f dB\n", worstReference, worstStandard);
}

// Under the ceiling the stage is a delay: the output is LIMIT ON's, its look-ahead later, bit for
// bit. The look-ahead is at most 5 ms at 44.1 and 48 kHz.
TEST (TruePeakMode, UnderTheCeilingTheOutputIsLimitOnsDelayed)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        Player on (rate, false), tp (rate, true);
        const int look = tp.p.getLatencySamples() - on.p.getLatencySamples();
        EXPECT_GT (look, 0) << rate;
        if (rate < 50000.0)
        {
            EXPECT_LE (look, (int) (0.005 * rate)) << rate;
        }
        auto a = tone (rate, 0.5, -12.0), b = a;
        on.process (a);
        tp.process (b);
        for (size_t i = 0; i + (size_t) look < b.size(); ++i)
            ASSERT_EQ (b[i + (size_t) look], a[i]) << rate << " at " << i;
    }
}

// Bypassed by the host, or with the clipper off, a TP instance keeps its latency, so that it still
// lines up with its neighbours; and every path comes out where the host is told.
TEST (TruePeakMode, EveryPathKeepsTheLatencyOfTheMode)
{
    for (bool truePeak : { false, true })
        for (const char* path : { "processed", "off", "bypassed" })
        {
            Player r (48000.0, truePeak);
            if (std::string (path) == "off")
                setPlain (r.p, "on", 0.0f);
            std::vector<float> x (4096, 0.0f);
            // Past the fades first.
            std::vector<float> settle (24000, 0.0f);
            r.process (settle, std::string (path) == "bypassed");
            x[0] = 0.5f;
            r.process (x, std::string (path) == "bypassed");
            EXPECT_EQ (firstAbove (x, 0.25f), r.p.getLatencySamples()) << path << (truePeak ? " TP" : "");
        }
}

// Switching TP on and off while a tone plays: no step larger than the tone's own, the host told of
// each latency, and once the glide back is over the output is LIMIT ON's again, bit for bit.
TEST (TruePeakMode, TheSwitchGlidesAndLeavesNothingBehind)
{
    constexpr double rate = 48000.0;
    Player switched (rate, false), plain (rate, false);
    const int before = switched.p.getLatencySamples();
    const auto input = tone (rate, 2.0, -12.0);

    const auto largestStep = [] (const std::vector<float>& y, size_t from, size_t to)
    {
        float step = 0.0f;
        for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
            step = std::max (step, std::abs (y[i] - y[i - 1]));
        return step;
    };

    auto reference = input;
    plain.process (reference);
    const float toneStep = largestStep (reference, 24000, reference.size());

    std::vector<float> out;
    const size_t third = input.size() / 4;
    for (int quarter = 0; quarter < 4; ++quarter)
    {
        if (quarter == 1 || quarter == 2)
            setPlain (switched.p, "truePeak", quarter == 1 ? 1.0f : 0.0f);
        std::vector<float> x (input.begin() + (long) (third * (size_t) quarter), input.begin() + (long) (third * (size_t) (quarter + 1)));
        switched.process (x);
        out.insert (out.end(), x.begin(), x.end());
        if (quarter == 1)
        {
            EXPECT_TRUE (brask::runUntil ([&] { return switched.p.getLatencySamples() > before; }));
        }
    }
    EXPECT_TRUE (brask::runUntil ([&] { return switched.p.getLatencySamples() == before; }));

    // The switches and their glides lie in the middle half; the glides take 20 ms.
    EXPECT_LE (largestStep (out, 24000, out.size()), 1.05f * toneStep);
    const size_t settled = third * 3;
    for (size_t i = settled; i < out.size(); ++i)
        ASSERT_EQ (out[i], reference[i]) << i;
}
