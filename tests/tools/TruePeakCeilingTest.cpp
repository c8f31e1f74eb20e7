/*
 * These tests render audio through the command-line tool's `run` and then measure the written
 * files again, so a limit counts as held only when the file itself shows it. The parameterised
 * fixture picks or synthesises one input per name, proves that the clipper alone exceeds the
 * ceiling, then repeats the render with the limiter at several ceilings and word lengths. The
 * remaining tests cover a limiter with nothing to do, its delay compensation, and its use together
 * with a loudness target. Later renders overwrite the same output names, so each file has to be
 * measured before the next `run`.
 */
#include "FileMeters.h"

#include <random>

namespace
{
// Kick drums (falling sine sweeps) and snares (noise bursts, dense up to Nyquist), stereo.
juce::AudioBuffer<float> drums (double rate, double seconds)
{
    // Hits start every 0.25 s and last 0.2 s, so they never overlap. At 48 kHz that is 12000
    // samples apart and 9600 long, which gives four hits in one second.
    juce::AudioBuffer<float> b (2, (int) (rate * seconds));
    b.clear();
    // The fixed seed gives the same noise on each run, which keeps the measured peaks repeatable.
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int beat = 0; beat * 0.25 * rate < b.getNumSamples(); ++beat)
    {
        const int start = (int) (beat * 0.25 * rate);
        double phase = 0.0;
        for (int i = 0; i < (int) (0.2 * rate) && start + i < b.getNumSamples(); ++i)
        {
            const double t = i / rate;
            // The phase is accumulated step by step because the frequency changes with every
            // sample, falling from 200 Hz towards 50 Hz. Computing it as frequency times time
            // would bend the sweep.
            phase += 2.0 * M_PI * (50.0 + 150.0 * std::exp (-t * 40.0)) / rate;
            float v = 0.8f * (float) (std::sin (phase) * std::exp (-t * 12.0));
            if (beat % 2 == 1)
                v += 0.7f * noise (rng) * (float) std::exp (-t * 30.0);
            b.addSample (0, start + i, v);
            b.addSample (1, start + i, 0.9f * v);
        }
    }
    return b;
}

// Every sample is assigned, so the buffer needs no clearing first. One generator runs on from the
// first channel into the second, so the two channels carry different noise.
juce::AudioBuffer<float> whiteNoise (double rate, double seconds)
{
    juce::AudioBuffer<float> b (2, (int) (rate * seconds));
    std::mt19937 rng (4);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, noise (rng));
    return b;
}
} // namespace

// Driven material whose true peak the clipper leaves over the ceiling: the written file reads at
// most the ceiling on libebur128, in every word length (dither included), and on the fine 16x
// reference (slow: checked on the dithered 16-bit files and at -1 dBTP in float). One test per
// input, so that they run side by side.
struct TruePeakCeiling : RenderTool, ::testing::WithParamInterface<const char*>
{
    // The synthetic inputs are written into the test's directory, while the demo is used in place.
    // Each rate appears twice, for the generator and for the file, and the two must agree. A name
    // that matches none of the comparisons gets the 44.1 kHz noise.
    juce::File input (const juce::String& name)
    {
        if (name == "demo")
            return juce::File (BRASK_DEMO_WAV);
        if (name == "drums")
            return write ("drums.wav", drums (48000.0, 1.0), 48000.0);
        if (name == "white noise")
            return write ("noise.wav", whiteNoise (48000.0, 1.0), 48000.0);
        return write ("noise44.wav", whiteNoise (44100.0, 1.0), 44100.0);
    }
};

TEST_P (TruePeakCeiling, HoldsInTheWrittenFile)
{
    const juce::String name = GetParam();
    const auto in = input (name).getFullPathName();
    const juce::String drive = name == "demo" ? "8" : "6";
    const auto out = dir.getChildFile ("out.wav");
    juce::String msg;
    ASSERT_EQ (run ({ in, out.getFullPathName(), "--drive", drive, "--ceiling", "-1" }, &msg), 0) << msg;
    // This render has no true-peak limiter and is the proof that the input is hard enough. With a
    // reading above -0.5 dBTP, the limiter has to take off more than 0.5 dB for the -1 ceiling and
    // more than 1.5 dB for -2.
    const double without = FileMeasure (out).truePeakDbtp();
    EXPECT_GT (without, -0.5); // the clipper alone goes over

    for (const char* ceiling : { "-1", "-2" })
        for (const char* bits : { "16", "24", "32" })
        {
            const auto report = dir.getChildFile ("r.json");
            // The clipper's own ceiling stays at -1 in all six renders and only the true-peak
            // ceiling varies, so the limiter has to do the rest.
            ASSERT_EQ (run ({ in, out.getFullPathName(), "--drive", drive, "--ceiling", "-1", "--bits", bits, "--true-peak", ceiling,
                              "--report", report.getFullPathName() }, &msg), 0) << msg;
            const FileMeasure written (out);
            const double limit = juce::String (ceiling).getDoubleValue();
            const auto what = name + ", " + ceiling + " dBTP, " + bits + " bits";
            EXPECT_EQ (written.audio.getNumSamples(), FileMeasure (juce::File (in)).audio.getNumSamples()) << what;
            EXPECT_LE (written.truePeakDbtp(), limit) << what;
            // Three of the six combinations get the slow measurement: 16 bits at both ceilings,
            // and 32 bits at -1.
            if (juce::String (bits) == "16" || (juce::String (bits) == "32" && limit == -1.0))
            {
                const double fine = written.fineTruePeakDbtp();
                EXPECT_LE (fine, limit) << what;
                std::printf ("[ figures  ] %-24s --true-peak %s, %s bits: libebur128 %+.3f, fine 16x %+.3f dBTP (without: %+.3f)\n",
                             name.toRawUTF8(), ceiling, bits, written.truePeakDbtp(), fine, without);
            }

            // The report must agree with the file: it gives the reduction as a positive number of
            // dB, and its own output peak has to respect the limit too.
            const auto json = juce::JSON::parse (report);
            EXPECT_EQ ((double) json["truePeakCeilingDbtp"], limit) << what;
            EXPECT_GT ((double) json["truePeakReductionDb"], 0.0) << what;
            EXPECT_LE ((double) json["output"]["truePeakDbtp"], limit) << what;
            EXPECT_TRUE (msg.contains ("true-peak ceiling " + juce::String (limit, 1) + " dBTP, largest reduction")) << msg;
        }
}

INSTANTIATE_TEST_SUITE_P (Inputs, TruePeakCeiling, ::testing::Values ("demo", "drums", "white noise", "white noise at 44.1 kHz"),
                          [] (const auto& p)
                          {
                              // GoogleTest accepts only letters, digits and underscores in these
                              // names, so "white noise at 44.1 kHz" becomes
                              // "white_noise_at_44_1_kHz".
                              auto n = juce::String (p.param).replace (" ", "_").replace (".", "_");
                              return n.toStdString();
                          });

// Where the clipper's output stays under the ceiling, the option changes nothing in the file.
TEST_F (RenderTool, UnderTheTruePeakCeilingTheFileIsTheSame)
{
    const auto demo = juce::File (BRASK_DEMO_WAV).getFullPathName();
    for (const char* bits : { "16", "32" })
    {
        const auto plain = dir.getChildFile ("plain.wav"), limited = dir.getChildFile ("limited.wav");
        const auto report = dir.getChildFile ("r.json");
        ASSERT_EQ (run ({ demo, plain.getFullPathName(), "--drive", "3", "--output", "-6", "--bits", bits }), 0);
        ASSERT_EQ (run ({ demo, limited.getFullPathName(), "--drive", "3", "--output", "-6", "--bits", bits, "--true-peak", "-1",
                          "--report", report.getFullPathName() }), 0);
        // The plain render must stay more than 1 dB below the -1 dBTP ceiling, otherwise the
        // limiter could rightly act and the files would differ.
        EXPECT_LT (FileMeasure (plain).truePeakDbtp(), -2.0);
        // The comparison is byte for byte, so at 16 bits the dither has to come out the same in
        // both renders as well.
        EXPECT_TRUE (plain.hasIdenticalContentTo (limited)) << bits << " bits";
        const auto json = juce::JSON::parse (report);
        EXPECT_EQ ((double) json["truePeakReductionDb"], 0.0);
        EXPECT_GT ((int) json["latencySamples"], 122); // the limiter's look-ahead, compensated
    }
}

// The limiter's look-ahead is compensated like the plugin's: the output still lines up with the
// input and has its length, also while the limiter works; --keep-latency shows both delays.
TEST_F (RenderTool, TheLimiterKeepsTheOutputAligned)
{
    // A single impulse makes any shift visible: 0.5 is about -6 dBFS, so a -12 dBTP ceiling forces
    // roughly 6 dB of reduction exactly where the position is checked.
    juce::AudioBuffer<float> in (2, 6000);
    in.clear();
    for (int ch = 0; ch < 2; ++ch)
        in.setSample (ch, 1000, 0.5f);
    const auto src = write ("impulse.wav", in);
    const auto out = dir.getChildFile ("out.wav"), report = dir.getChildFile ("r.json");
    // Neither block size divides 6000, so the last block is a partial one. 97 is also shorter than
    // the delay of more than 122 samples checked below, so the compensation has to reach across
    // blocks.
    for (const char* block : { "512", "97" })
    {
        ASSERT_EQ (run ({ src.getFullPathName(), out.getFullPathName(), "--true-peak", "-12", "--block", block }), 0);
        const auto aligned = read (out);
        EXPECT_EQ (aligned.getNumSamples(), 6000);
        // The impulse must still be the largest sample of the channel, which fails if the output
        // is shifted by even one sample.
        EXPECT_EQ (std::abs (aligned.getSample (0, 1000)), aligned.getMagnitude (0, 0, 6000));
        // -12.1 dB is a gain of about 0.248, so values from about 0.243 to 0.253 pass.
        EXPECT_NEAR (aligned.getSample (0, 1000), std::pow (10.0f, -12.1f / 20.0f), 0.005f);
        EXPECT_LE (FileMeasure (out).fineTruePeakDbtp(), -12.0);
    }

    // At -1 dBTP the impulse is already under the ceiling and keeps its 0.5. The file stays 6000
    // samples long, so the delay pushes the end of the signal out instead of lengthening the file.
    ASSERT_EQ (run ({ src.getFullPathName(), out.getFullPathName(), "--true-peak", "-1", "--keep-latency", "--report", report.getFullPathName() }), 0);
    const int latency = juce::JSON::parse (report)["latencySamples"];
    EXPECT_GT (latency, 122);
    const auto raw = read (out);
    EXPECT_EQ (raw.getNumSamples(), 6000);
    EXPECT_EQ (std::abs (raw.getSample (0, 1000 + latency)), raw.getMagnitude (0, 0, 6000));
    EXPECT_NEAR (raw.getSample (0, 1000 + latency), 0.5f, 0.01f);
}

// One command meets a loudness target and a true-peak ceiling: the search runs with the limiter.
TEST_F (RenderTool, TargetLoudnessWithATruePeakCeiling)
{
    const auto out = dir.getChildFile ("master.wav");
    juce::String msg;
    ASSERT_EQ (run ({ juce::File (BRASK_DEMO_WAV).getFullPathName(), out.getFullPathName(), "--target-lufs", "-9", "--shape", "40",
                      "--true-peak", "-1", "--bits", "24" }, &msg), 0) << msg;
    const FileMeasure written (out);
    // Limiting changes the loudness, so the target has to be met by the finished file: -9.1 to
    // -8.9 LUFS passes, with both peak readings held at the same time.
    EXPECT_NEAR (written.integratedLufs(), -9.0, 0.1) << msg;
    EXPECT_LE (written.truePeakDbtp(), -1.0);
    EXPECT_LE (written.fineTruePeakDbtp(), -1.0);
    EXPECT_TRUE (msg.contains ("reaches the target")) << msg;
}
