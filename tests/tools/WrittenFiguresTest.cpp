#include "FileMeters.h"

// The figures the tool reports are those of the file it wrote: measured after the dither and the
// word length, the true peak as a fine meter reads it (the standard's 4x reading beside it), the
// end of the stream included.
namespace
{
double samplePeakDb (const juce::AudioBuffer<float>& audio)
{
    return 20.0 * std::log10 ((double) audio.getMagnitude (0, audio.getNumSamples()));
}
} // namespace

// The demo driven hard and turned up past full scale: at 16 and 24 bits the word length clips
// it, which the report and standard error say; in float nothing clips. Either way the report
// reads the written file, as an independent meter does.
TEST_F (RenderTool, TheReportDescribesTheFileAsWritten)
{
    const auto demo = juce::File (BRASK_DEMO_WAV).getFullPathName();
    const auto out = dir.getChildFile ("out.wav"), report = dir.getChildFile ("r.json");
    struct Case
    {
        const char* bits;
        const char* outputDb;
        bool clips;
    };
    const Case cases[] = { { "16", "6", true }, { "24", "6", true }, { "32", "6", false }, { "16", "-3", false }, { "24", "-3", false } };
    for (const auto& c : cases)
    {
        const juce::String what = juce::String (c.bits) + " bits, output " + c.outputDb + " dB";
        juce::String msg;
        ASSERT_EQ (run ({ demo, out.getFullPathName(), "--drive", "6", "--output", c.outputDb, "--bits", c.bits, "--report", report.getFullPathName() }, &msg), 0)
            << what << msg;
        const auto json = juce::JSON::parse (report);
        const FileMeasure written (out);
        const auto o = json["output"];
        EXPECT_NEAR ((double) o["samplePeakDbfs"], samplePeakDb (written.audio), 0.005) << what;
        EXPECT_NEAR ((double) o["integratedLufs"], written.integratedLufs(), 0.02) << what;
        EXPECT_NEAR ((double) o["truePeakDbtp"], written.fineTruePeakDbtp(), 0.05) << what;
        EXPECT_NEAR ((double) o["truePeak4xDbtp"], written.truePeakDbtp(), 0.05) << what;
        EXPECT_GT ((double) json["maxGainReductionDb"], 3.0) << what;

        const int clipped = json["clippedSamples"];
        if (c.clips)
        {
            EXPECT_GT (clipped, 1000) << what;
            EXPECT_EQ ((double) o["samplePeakDbfs"], 0.0) << what;
            EXPECT_TRUE (msg.contains ("clipped " + juce::String (clipped) + " samples at " + c.bits + " bits: lower --output or use --bits 32")) << msg;
        }
        else
        {
            EXPECT_EQ (clipped, 0) << what;
            EXPECT_FALSE (msg.contains ("clipped")) << msg;
        }
        EXPECT_EQ (json["status"].toString(), "ok") << what;
    }
}

// A burst at the very end of a file reads as the same burst in its middle, in the input's figures
// and the output's (the clipper off, so the output is the input).
TEST_F (RenderTool, TheTruePeakIncludesTheEndOfTheFile)
{
    // Four samples of the quarter-rate sine at 45 degrees: peaks 3 dB over the samples.
    const auto withBurst = [] (int at)
    {
        juce::AudioBuffer<float> b (1, 48000);
        b.clear();
        for (int i = 0; i < 4; ++i)
            b.setSample (0, at + i, (float) (0.6 * std::sin (M_PI / 2.0 * i + M_PI / 4.0)));
        return b;
    };
    double readings[2][2] {};
    for (const int k : { 0, 1 })
    {
        const auto in = write (k == 0 ? "middle.wav" : "end.wav", withBurst (k == 0 ? 20000 : 48000 - 4), 48000.0);
        const auto report = dir.getChildFile ("r.json");
        ASSERT_EQ (run ({ in.getFullPathName(), dir.getChildFile ("o.wav").getFullPathName(), "--on", "off", "--report", report.getFullPathName() }), 0);
        const auto json = juce::JSON::parse (report);
        readings[k][0] = json["input"]["truePeakDbtp"];
        readings[k][1] = json["output"]["truePeakDbtp"];
        EXPECT_NEAR (readings[k][0], FileMeasure (in).fineTruePeakDbtp(), 0.05) << k;
    }
    for (const int side : { 0, 1 })
    {
        EXPECT_NEAR (readings[1][side], readings[0][side], 0.01) << side;
        EXPECT_GT (readings[1][side], 20.0 * std::log10 (0.6 * std::sqrt (0.5)) + 2.0) << side; // more than its samples
    }
}
