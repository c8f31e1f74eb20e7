#include "ChildUsage.h"
#include "FileMeters.h"

#include <complex>

namespace
{
struct ErrorFigures
{
    double power;          // mean square, in steps of the 16-bit word squared
    double harmonicShare;  // of the power, at multiples of the tone's frequency
    double worstCorrelation; // largest normalised autocorrelation at lags 1 to 16
};

// The difference between a 16-bit file and the float file it was made from, over one second.
ErrorFigures errorOf (const juce::AudioBuffer<float>& words, const juce::AudioBuffer<float>& exact, int from, double toneHz)
{
    constexpr int n = 48000;
    std::vector<double> e (n);
    double power = 0.0;
    for (int i = 0; i < n; ++i)
    {
        e[(size_t) i] = ((double) words.getSample (0, from + i) - (double) exact.getSample (0, from + i)) * 32768.0;
        power += e[(size_t) i] * e[(size_t) i];
    }

    // The error's power at the tone's harmonics (whole cycles fit the second), by Parseval.
    double harmonic = 0.0;
    for (double hz = toneHz; hz < 24000.0; hz += toneHz)
    {
        std::complex<double> x;
        for (int i = 0; i < n; ++i)
            x += e[(size_t) i] * std::polar (1.0, -2.0 * M_PI * hz * i / 48000.0);
        harmonic += 2.0 * std::norm (x) / n;
    }
    double worst = 0.0;
    for (int lag = 1; lag <= 16; ++lag)
    {
        double r = 0.0;
        for (int i = lag; i < n; ++i)
            r += e[(size_t) i] * e[(size_t) (i - lag)];
        worst = std::max (worst, std::abs (r / power));
    }
    return { power / n, harmonic / power, worst };
}

// Runs the program and returns its peak resident memory in kilobytes, or -1.
long peakMemoryKb (const juce::StringArray& args)
{
    std::vector<std::string> strings;
    for (const auto& a : args)
        strings.push_back (a.toStdString());
    const auto u = childUsage (std::move (strings));
    return u ? u->ru_maxrss : -1;
}
} // namespace

// A quiet tone written at 16 bits: dithered, the error is a flat hiss of the triangular noise's
// power (a quarter of a step squared); undithered, it is distortion at the tone's harmonics.
TEST_F (RenderTool, DitherTurnsTheWordLengthErrorIntoFlatNoise)
{
    const auto src = write ("quiet.wav", sine (1, 2.0, 1000.0, -80.0), 48000.0);
    const auto exact = dir.getChildFile ("exact.wav");
    const auto dithered = dir.getChildFile ("dithered.wav");
    const auto plain = dir.getChildFile ("plain.wav");
    ASSERT_EQ (run ({ src.getFullPathName(), exact.getFullPathName() }), 0);
    ASSERT_EQ (run ({ src.getFullPathName(), dithered.getFullPathName(), "--bits", "16" }), 0);
    ASSERT_EQ (run ({ src.getFullPathName(), plain.getFullPathName(), "--bits", "16", "--dither", "off" }), 0);

    const auto reference = read (exact);
    const auto withDither = errorOf (read (dithered), reference, 48000, 1000.0);
    EXPECT_NEAR (withDither.power, 0.25, 0.02);
    EXPECT_LT (withDither.harmonicShare, 0.01);
    EXPECT_LT (withDither.worstCorrelation, 0.03);

    const auto without = errorOf (read (plain), reference, 48000, 1000.0);
    EXPECT_GT (without.harmonicShare, 0.9);
    EXPECT_LT (without.power, 0.1);

    // Float output is never dithered.
    int bits = 0;
    EXPECT_EQ (read (exact, &bits).getSample (0, 48000 + 12), reference.getSample (0, 48000 + 12));
    EXPECT_EQ (bits, 32);
}

TEST_F (RenderTool, BatchRendersEveryReadableFileAndReportsTheOthers)
{
    const auto outDir = dir.getChildFile ("out");
    juce::StringArray args;
    for (const char* name : { "a.wav", "b.wav", "c.wav" })
        args.add (write (name, sine (2, 1.0, 440.0, -6.0), 48000.0).getFullPathName());
    const auto broken = dir.getChildFile ("broken.wav");
    broken.replaceWithText ("not audio");
    args.insert (1, broken.getFullPathName());
    args.addArray ({ "--out-dir", outDir.getFullPathName(), "--drive", "6", "--bits", "24", "--true-peak", "-1.5",
                     "--report", dir.getChildFile ("all.json").getFullPathName() });

    juce::String msg;
    EXPECT_EQ (run (args, &msg), 1);
    EXPECT_TRUE (msg.contains ("broken.wav failed: cannot read")) << msg;
    EXPECT_TRUE (msg.contains ("3 of 4 files rendered, 1 failed")) << msg;
    for (const char* name : { "a.wav", "b.wav", "c.wav" })
    {
        int bits = 0;
        EXPECT_EQ (read (outDir.getChildFile (name), &bits).getNumSamples(), 48000) << name;
        EXPECT_EQ (bits, 24);
    }
    EXPECT_FALSE (outDir.getChildFile ("broken.wav").exists());
    const auto report = juce::JSON::parse (dir.getChildFile ("all.json"));
    // Every input in the order given, the failed one with its reason.
    ASSERT_TRUE (report.isArray());
    ASSERT_EQ (report.size(), 4);
    EXPECT_EQ (report[1]["file"].toString(), broken.getFullPathName());
    EXPECT_EQ (report[1]["status"].toString(), "failed");
    EXPECT_TRUE (report[1]["reason"].toString().contains ("not a WAV")) << report[1]["reason"].toString();
    EXPECT_TRUE (report[1]["outputFile"].isVoid());
    // Every other file went through the true-peak limiter.
    for (int i : { 0, 2, 3 })
    {
        EXPECT_EQ (report[i]["status"].toString(), "ok");
        EXPECT_EQ (report[i]["outputFile"].toString(), outDir.getChildFile (juce::File (args[i]).getFileName()).getFullPathName());
        EXPECT_EQ ((double) report[i]["truePeakCeilingDbtp"], -1.5);
        EXPECT_LE ((double) report[i]["output"]["truePeakDbtp"], -1.5);
    }
    EXPECT_LE (FileMeasure (outDir.getChildFile ("b.wav")).truePeakDbtp(), -1.5);

    // A batch refused before the first pass makes no folder: an --out-dir in a folder that does
    // not exist, a report that cannot be written.
    const auto none = dir.getChildFile ("none");
    const auto fresh = dir.getChildFile ("fresh");
    struct Refused
    {
        juce::File outDir, report;
        const char* says;
    };
    for (const auto& [folder, reportFile, says] : { Refused { none.getChildFile ("out"), dir.getChildFile ("r.json"), "no such folder" },
                                                Refused { fresh, none.getChildFile ("r.json"), "cannot write the report" } })
    {
        juce::String why;
        EXPECT_EQ (run ({ args[0], "--out-dir", folder.getFullPathName(), "--report", reportFile.getFullPathName() }, &why), 1);
        EXPECT_TRUE (why.contains (says)) << why;
        EXPECT_FALSE (folder.exists()) << says;
    }

    // An output folder holding an input is refused for that file.
    juce::String again;
    EXPECT_EQ (run ({ outDir.getChildFile ("a.wav").getFullPathName(), "--out-dir", outDir.getFullPathName() }, &again), 1);
    EXPECT_TRUE (again.contains ("will not write over the input")) << again;
}

// Streaming: thirty minutes need no more memory than ten seconds.
TEST_F (RenderTool, MemoryStaysFlatWithTheLengthOfTheFile)
{
    juce::AudioBuffer<float> chunk (1, 8000 * 60);
    for (int i = 0; i < chunk.getNumSamples(); ++i)
        chunk.setSample (0, i, 0.5f * std::sin (0.05f * (float) i) + 0.1f * std::sin (0.31f * (float) i));
    const auto shortFile = write ("short.wav", sine (1, 10.0, 440.0, -6.0, 8000.0), 8000.0, 16);
    const auto longFile = dir.getChildFile ("long.wav");
    {
        auto stream = longFile.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (stream.get(), 8000.0, 1, 16, {}, 0));
        stream.release();
        for (int minute = 0; minute < 30; ++minute)
            w->writeFromAudioSampleBuffer (chunk, 0, chunk.getNumSamples());
    }

    const auto rss = [&] (const juce::File& in)
    { return peakMemoryKb ({ BRASK_RENDER_BINARY, in.getFullPathName(), dir.getChildFile ("out.wav").getFullPathName(), "--bits", "16" }); };
    const long shortKb = rss (shortFile);
    const long longKb = rss (longFile);
    ASSERT_GT (shortKb, 0);
    ASSERT_GT (longKb, 0);
    // Holding the input would take 57 MB of floats; the bound allows for the allocator's noise.
    EXPECT_LT (longKb, shortKb + 2048) << "10 s: " << shortKb << " kB, 30 min: " << longKb << " kB";
    RecordProperty ("peakMemoryKb10s", (int) shortKb);
    RecordProperty ("peakMemoryKb30min", (int) longKb);
}
