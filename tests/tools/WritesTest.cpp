#include "RenderChild.h"
#include "RenderFixture.h"

#include <sys/sysmacros.h>

// What brask-render never does: write over a file it reads or another file it writes, or report
// a file it could not write whole.
namespace
{
// Every file under a folder, by name, with its bytes.
std::map<juce::String, juce::MemoryBlock> contentsOf (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles | juce::File::findDirectories))
    {
        juce::MemoryBlock bytes;
        entry.getFile().loadFileAsData (bytes);
        files[entry.getFile().getRelativePathFrom (folder)] = bytes;
    }
    return files;
}
} // namespace

// Each place the tool writes is compared, by device and inode once links are followed, with every
// input and every other place before the first pass: a collision is refused with both names,
// exit status 1, and nothing written at all.
TEST_F (RenderTool, NoOutputIsAnInputOrAnotherOutput)
{
    const auto in = write ("in.wav", sine (1, 0.2, 440.0, -6.0, 48000.0));
    const auto other = write ("other.wav", sine (1, 0.2, 440.0, -6.0, 48000.0));
    dir.getChildFile ("sub").createDirectory();
    const auto flac = dir.getChildFile ("sub/in.flac");
    ASSERT_EQ (run ({ in.getFullPathName(), flac.getFullPathName() }), 0);
    const auto preset = dir.getChildFile ("p.xml");
    preset.replaceWithText ("<BraskClipper><PARAM id=\"drive\" value=\"3\"/></BraskClipper>");
    const auto link = dir.getChildFile ("link.json");
    ASSERT_TRUE (in.createSymbolicLink (link, true));
    const auto outDir = dir.getChildFile ("masters");
    outDir.createDirectory(); // a report may go into the folder only once it is there
    const auto path = [this] (const char* name) { return dir.getChildFile (name).getFullPathName(); };

    struct Case
    {
        const char* what;
        juce::StringArray args;
        juce::StringArray names; // both of the colliding files, as the message names them
    };
    const Case cases[] = {
        { "report onto the input", { in.getFullPathName(), path ("out.wav"), "--report", in.getFullPathName() }, { in.getFullPathName(), in.getFullPathName() } },
        { "report onto the output", { in.getFullPathName(), path ("out.wav"), "--report", path ("out.wav") }, { "the output " + path ("out.wav"), "the report " + path ("out.wav") } },
        { "report through a link onto the input", { in.getFullPathName(), path ("out.wav"), "--report", link.getFullPathName() }, { in.getFullPathName(), link.getFullPathName() } },
        { "report onto the preset", { in.getFullPathName(), path ("out.wav"), "--preset", preset.getFullPathName(), "--report", preset.getFullPathName() }, { "the preset " + preset.getFullPathName() } },
        { "report onto a batch's output", { in.getFullPathName(), other.getFullPathName(), "--out-dir", outDir.getFullPathName(), "--report", outDir.getChildFile ("other.wav").getFullPathName() }, { "the output of other.wav", "the report" } },
        { "two batch outputs onto one name", { in.getFullPathName(), flac.getFullPathName(), "--out-dir", outDir.getFullPathName(), "--format", "wav" }, { "the output of in.wav", "the output of in.flac" } },
        { "a batch's output onto another input", { flac.getFullPathName(), in.getFullPathName(), "--out-dir", dir.getFullPathName(), "--format", "wav" }, { "the input " + in.getFullPathName(), "the output of in.flac" } },
        { "an album's track onto another input", { flac.getFullPathName(), in.getFullPathName(), "--out-dir", dir.getFullPathName(), "--album", "--format", "wav" }, { "the input " + in.getFullPathName(), "the output of in.flac" } },
        // Without --format each output keeps its input's type: a FLAC onto the FLAC it was made from.
        { "a FLAC's output onto itself", { flac.getFullPathName(), "--out-dir", flac.getParentDirectory().getFullPathName() }, { "the input " + flac.getFullPathName(), "the output of in.flac" } },
    };
    for (const auto& c : cases)
    {
        const auto before = contentsOf (dir);
        juce::String msg;
        EXPECT_EQ (run (c.args, &msg), 1) << c.what;
        for (const auto& name : c.names)
            EXPECT_TRUE (msg.contains (name)) << c.what << ": " << msg;
        EXPECT_TRUE (msg.contains ("same file")) << c.what << ": " << msg;
        // Nothing written, nothing replaced, no folder made.
        EXPECT_TRUE (contentsOf (dir) == before) << c.what;
    }
}

// A write that fails at any stage (the audio, a FLAC's encoder, its tags, the report) fails the
// program with the cause, removes every temporary file and leaves
// the file that was there as it was. The child process writes under a file-size limit.
TEST_F (RenderTool, AFailedWriteAtAnyStageLeavesTheTargetAsItWas)
{
    const auto tmp = dir.getChildFile ("tmp");
    tmp.createDirectory();
    const auto stdoutFile = dir.getChildFile ("stdout");
    const auto in = write ("in.wav", sine (2, 2.0, 440.0, -6.0, 48000.0), 48000.0, 16);
    // A FLAC with tags, whose output is larger than its encoder's file by the tags' block.
    const auto tagged = dir.getChildFile ("tagged.flac");
    {
        juce::StringPairArray tags;
        tags.set (juce::WavAudioFormat::riffInfoTitle, juce::String::repeatedString ("long title ", 100));
        const auto wav = dir.getChildFile ("tagged.wav");
        auto stream = wav.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 16, tags, 0));
        stream.release();
        const auto audio = sine (2, 2.0, 440.0, -6.0);
        w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        w.reset();
        ASSERT_EQ (run ({ wav.getFullPathName(), tagged.getFullPathName() }), 0);
    }
    const auto tiny = write ("tiny.wav", sine (1, 0.001, 440.0, -6.0, 48000.0), 48000.0, 16);
    const auto sizeOf = [this] (const juce::StringArray& args)
    {
        const auto probe = dir.getChildFile ("probe");
        juce::StringArray a (args);
        a.set (1, probe.getFullPathName() + juce::File (args[1]).getFileExtension());
        run (a);
        const auto size = juce::File (a[1]).getSize();
        juce::File (a[1]).deleteFile();
        return (rlim_t) size;
    };

    const auto out = dir.getChildFile ("out.wav"), outFlac = dir.getChildFile ("out.flac"), report = dir.getChildFile ("r.json");
    struct Case
    {
        const char* stage;
        juce::StringArray args;
        rlim_t limit;
        juce::File kept; // the file that was there and must stay
        const char* says;
    };
    std::vector<Case> cases = {
        { "the audio", { in.getFullPathName(), out.getFullPathName() }, sizeOf ({ in.getFullPathName(), out.getFullPathName() }) - 100, out, "file too large" },
        // Half way, with blocks still on the plugin's thread.
        { "the audio, half way", { in.getFullPathName(), out.getFullPathName(), "--true-peak", "-1", "--block", "64" },
          sizeOf ({ in.getFullPathName(), out.getFullPathName() }) / 2, out, "file too large" },
        { "the encoder", { tagged.getFullPathName(), outFlac.getFullPathName() }, sizeOf ({ tagged.getFullPathName(), outFlac.getFullPathName() }) / 2, outFlac, "file too large" },
        { "the tags", { tagged.getFullPathName(), outFlac.getFullPathName() }, sizeOf ({ tagged.getFullPathName(), outFlac.getFullPathName() }) - 10, outFlac, "file too large" },
        { "the report", { tiny.getFullPathName(), out.getFullPathName(), "--report", report.getFullPathName() }, 500, report, "file too large" },
    };
    for (const auto& c : cases)
    {
        for (const auto& f : { out, outFlac, report })
            f.replaceWithText ("precious");
        const auto messages = dir.getChildFile ("stderr");
        Child child (c.args, stdoutFile, tmp, c.limit, messages);
        EXPECT_EQ (exitCode (child.wait()), 1) << c.stage;
        EXPECT_TRUE (messages.loadFileAsString().contains (c.says)) << c.stage << ": " << messages.loadFileAsString();
        EXPECT_EQ (c.kept.loadFileAsString(), "precious") << c.stage;
        EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, "*.part"), 0) << c.stage;
        EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFiles), 0) << c.stage;
    }
}

// The copy of a finished file through to a device that is full fails as a full disk, with
// nothing left behind.
TEST_F (RenderTool, ACopyThroughToAFullDeviceFailsAsAFullDisk)
{
    const auto full = dir.getChildFile ("full");
    if (mknod (full.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 7)) != 0)
        GTEST_SKIP() << "no device node here: mknod needs CAP_MKNOD";
    const auto tmp = dir.getChildFile ("tmp");
    tmp.createDirectory();
    const auto in = write ("in.wav", sine (2, 2.0, 440.0, -6.0, 48000.0), 48000.0, 16);
    const auto messages = dir.getChildFile ("stderr");
    Child child ({ in.getFullPathName(), full.getFullPathName() }, dir.getChildFile ("stdout"), tmp, RLIM_INFINITY, messages);
    EXPECT_EQ (exitCode (child.wait()), 1);
    EXPECT_TRUE (messages.loadFileAsString().contains ("disk full")) << messages.loadFileAsString();
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, "*.part"), 0);
    EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFiles), 0);
    full.deleteFile();
}
