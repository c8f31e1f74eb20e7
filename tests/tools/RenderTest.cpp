#include "UserFiles.h"
#include "render/Render.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
struct RenderTool : ::testing::Test
{
    juce::TemporaryFile folderFile;
    juce::File dir = folderFile.getFile();

    void SetUp() override { dir.createDirectory(); }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File write (const char* name, const juce::AudioBuffer<float>& audio, double rate = 44100.0)
    {
        auto file = dir.getChildFile (name);
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), 32, {}, 0));
        stream.release();
        w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    static juce::AudioBuffer<float> read (const juce::File& f, int* bits = nullptr)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> r (wav.createReaderFor (f.createInputStream().release(), true));
        if (r == nullptr)
            return {};
        if (bits != nullptr)
            *bits = (int) r->bitsPerSample;
        juce::AudioBuffer<float> b ((int) r->numChannels, (int) r->lengthInSamples);
        r->read (&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }

    int run (juce::StringArray args, juce::String* message = nullptr)
    {
        juce::MemoryOutputStream err;
        const int rc = brask::render (args, err, false);
        if (message != nullptr)
            *message = err.toString();
        return rc;
    }
};

int peakIndex (const juce::AudioBuffer<float>& b)
{
    int at = 0;
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, at)))
            at = i;
    return at;
}
} // namespace

TEST_F (RenderTool, OutputLinesUpWithTheInputUnlessLatencyIsKept)
{
    juce::AudioBuffer<float> in (1, 5000);
    in.clear();
    in.setSample (0, 1000, 0.5f);
    const auto src = write ("impulse.wav", in);
    const auto out = dir.getChildFile ("out.wav");

    juce::String msg;
    ASSERT_EQ (run ({ src.getFullPathName(), out.getFullPathName(), "--block", "97" }, &msg), 0) << msg;
    auto aligned = read (out);
    ASSERT_EQ (aligned.getNumChannels(), 1);
    EXPECT_EQ (aligned.getNumSamples(), 5000);
    EXPECT_EQ (peakIndex (aligned), 1000);
    EXPECT_NEAR (aligned.getSample (0, 1000), 0.5f, 0.01f);
    EXPECT_TRUE (msg.contains ("input peak -6.0 dBFS")) << msg;
    EXPECT_TRUE (msg.contains ("dBTP")) << msg;

    ASSERT_EQ (run ({ src.getFullPathName(), out.getFullPathName(), "--keep-latency" }), 0);
    auto raw = read (out);
    EXPECT_EQ (raw.getNumSamples(), 5000);
    EXPECT_EQ (peakIndex (raw), 1000 + 122); // the latency at 44.1 kHz
}

TEST_F (RenderTool, PresetAndOptionsReachTheProcessor)
{
    juce::AudioBuffer<float> in (2, 44100);
    for (int i = 0; i < in.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            in.setSample (ch, i, 0.9f * std::sin (0.05f * (float) i));
    const auto src = write ("sine.wav", in);
    const auto preset = dir.getChildFile ("p.xml");
    preset.replaceWithText ("<BraskClipper><PARAM id=\"drive\" value=\"12\"/><PARAM id=\"ceiling\" value=\"-3\"/></BraskClipper>");
    const auto out = dir.getChildFile ("out.wav");

    // The option given on the command line wins over the preset.
    ASSERT_EQ (run ({ src.getFullPathName(), out.getFullPathName(), "--preset", preset.getFullPathName(), "--ceiling", "-6", "--bits", "24" }), 0);
    int bits = 0;
    const auto result = read (out, &bits);
    EXPECT_EQ (bits, 24);
    EXPECT_EQ (result.getNumChannels(), 2);
    const float ceiling = std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_LE (result.getMagnitude (0, result.getNumSamples()), ceiling + 1e-4f);
    EXPECT_GT (result.getMagnitude (0, result.getNumSamples()), ceiling - 0.01f);
}

TEST_F (RenderTool, PresetByNameAsTheEditorListsIt)
{
    juce::AudioBuffer<float> in (1, 20000);
    for (int i = 0; i < in.getNumSamples(); ++i)
        in.setSample (0, i, 0.999f * std::sin (0.05f * (float) i));
    const auto src = write ("sine.wav", in);
    const auto out = dir.getChildFile ("out.wav");
    const auto folder = userFiles::presetFolder();
    folder.createDirectory();
    folder.getChildFile ("Deep Cut.xml").replaceWithText ("<BraskClipper><PARAM id=\"ceiling\" value=\"-9\"/></BraskClipper>");

    // Driven 6 dB over full scale, the output peak sits at the preset's ceiling: -1 dB for
    // WARM TUBE, -9 dB for the user preset.
    const std::pair<const char*, float> cases[] = { { "WARM TUBE", -1.0f }, { "warm tube", -1.0f }, { "DEEP CUT", -9.0f } };
    for (const auto& [name, ceilingDb] : cases)
    {
        ASSERT_EQ (run ({ src.getFullPathName(), out.getFullPathName(), "--preset", name, "--input", "6", "--drive", "0" }), 0) << name;
        const auto result = read (out);
        const float ceiling = std::pow (10.0f, ceilingDb / 20.0f);
        EXPECT_LE (result.getMagnitude (0, result.getNumSamples()), ceiling + 1e-3f) << name;
        EXPECT_GT (result.getMagnitude (0, result.getNumSamples()), ceiling - 0.02f) << name;
    }
    EXPECT_EQ (run ({ src.getFullPathName(), out.getFullPathName(), "--preset", "NO SUCH PRESET" }), 1);
    folder.getChildFile ("Deep Cut.xml").deleteFile();
}

TEST_F (RenderTool, FailuresExplainThemselvesAndLeaveTheOutputAlone)
{
    juce::AudioBuffer<float> mono (1, 100), three (3, 100);
    mono.clear();
    three.clear();
    const auto src = write ("in.wav", mono).getFullPathName();
    const auto threeCh = write ("three.wav", three).getFullPathName();
    const auto notAudio = dir.getChildFile ("text.wav");
    notAudio.replaceWithText ("hello");
    const auto out = dir.getChildFile ("keep.wav");

    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    const Case cases[] = {
        { { dir.getChildFile ("missing.wav").getFullPathName(), out.getFullPathName() }, "no such file" },
        { { notAudio.getFullPathName(), out.getFullPathName() }, "not a WAV" },
        { { threeCh, out.getFullPathName() }, "3 channels" },
        { { src, out.getFullPathName(), "--bogus", "1" }, "unknown option --bogus" },
        { { src, out.getFullPathName(), "--drive", "30" }, "--drive must be between 0 and 24" },
        { { src, out.getFullPathName(), "--ceiling", "0.5" }, "--ceiling must be between -12 and 0" },
        { { src, out.getFullPathName(), "--shape", "lots" }, "--shape takes a number" },
        { { src, out.getFullPathName(), "--delta", "maybe" }, "--delta takes on or off" },
        { { src, out.getFullPathName(), "--quality", "3x" }, "--quality takes 2x, 4x or 8x" },
        { { src, out.getFullPathName(), "--bits", "20" }, "--bits takes 16, 24 or 32" },
        { { src, out.getFullPathName(), "--block" }, "--block needs a value" },
        { { src }, "missing IN or OUT" },
        { { src, out.getFullPathName(), "--preset", dir.getChildFile ("none.xml").getFullPathName() }, "cannot read preset" },
    };
    for (const auto& c : cases)
    {
        out.replaceWithText ("precious");
        juce::String msg;
        EXPECT_NE (run (c.args, &msg), 0) << c.says;
        EXPECT_TRUE (msg.contains (c.says)) << msg;
        EXPECT_EQ (out.loadFileAsString(), "precious") << c.says;
    }
    // No temporary files are left behind.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 4);
}
