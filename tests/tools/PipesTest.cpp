#include "FileMeters.h"
#include "RenderChild.h"

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// brask-render in the middle of a pipe: standard input read whole into a temporary copy (which
// nothing outlives), written to standard output or a file.
namespace
{
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

// A copy of a WAV as a writer that cannot seek back leaves it: the data's and the file's sizes
// the placeholder 0xFFFFFFFF.
juce::MemoryBlock streamedWav (juce::MemoryBlock b)
{
    auto* p = static_cast<unsigned char*> (b.getData());
    for (size_t i = 12; i + 8 <= b.getSize(); ++i)
        if (std::memcmp (p + i, "data", 4) == 0)
        {
            std::memset (p + i + 4, 0xff, 4);
            break;
        }
    std::memset (p + 4, 0xff, 4);
    return b;
}

// A FLAC as an encoder writing to a pipe leaves it: no sample count, no signature.
juce::MemoryBlock streamedFlac (juce::MemoryBlock b)
{
    auto* p = static_cast<unsigned char*> (b.getData());
    p[21] &= 0xf0;
    std::memset (p + 22, 0, 4 + 16);
    return b;
}

struct Piped
{
    int status;
    juce::String messages;
};
} // namespace

struct RenderPipes : RenderTool
{
    juce::File tmp = dir.getChildFile ("tmp"), stdoutFile = dir.getChildFile ("stdout"), stderrFile = dir.getChildFile ("stderr");

    void SetUp() override
    {
        RenderTool::SetUp();
        tmp.createDirectory();
    }

    // The program with `bytes` on its standard input through a pipe; with `hold` the writer keeps
    // the pipe open and the caller acts on the child (`during`) before it ends.
    Piped pipeInto (const juce::StringArray& args, const juce::MemoryBlock& bytes, bool hold = false, const std::function<void (pid_t)>& during = {})
    {
        int fds[2];
        EXPECT_EQ (pipe2 (fds, O_CLOEXEC), 0);
        const pid_t writer = feeder (fds[1], bytes, hold);
        close (fds[1]);
        Child child (args, stdoutFile, tmp, RLIM_INFINITY, stderrFile, fds[0]);
        close (fds[0]);
        if (during)
            during (child.pid);
        const int status = child.wait();
        if (hold)
            kill (writer, SIGKILL);
        waitpid (writer, nullptr, 0);
        return { status, stderrFile.loadFileAsString() };
    }

    // Waits until a file whose name matches `pattern` is in `folder`.
    static bool appears (const juce::File& folder, const juce::String& pattern)
    {
        const auto start = juce::Time::getMillisecondCounter();
        while (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, pattern) == 0
               && folder.getNumberOfChildFiles (juce::File::findFiles, pattern) == 0)
        {
            if (juce::Time::getMillisecondCounter() - start > 60000)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
};

// `- -` with a target through real pipes, whatever the writer could tell of the length: the
// output is the input's length at the target, and the copy of standard input is gone.
TEST_F (RenderPipes, StandardInToStandardOutWithATarget)
{
    const auto wav = write ("in.wav", sine (2, 2.0, 440.0, -12.0, 48000.0), 48000.0, 24);
    const auto flac = dir.getChildFile ("in.flac"), aiff = dir.getChildFile ("in.aiff");
    ASSERT_EQ (run ({ wav.getFullPathName(), flac.getFullPathName(), "--dither", "off" }), 0);
    ASSERT_EQ (run ({ wav.getFullPathName(), aiff.getFullPathName(), "--dither", "off" }), 0);
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "a WAV", bytesOf (wav) },
        { "a WAV with a streamed header", streamedWav (bytesOf (wav)) },
        { "a FLAC without its length", streamedFlac (bytesOf (flac)) },
        { "an AIFF", bytesOf (aiff) },
    };
    for (const auto& [what, bytes] : cases)
    {
        const auto r = pipeInto ({ "-", "-", "--target-lufs", "-14", "-q" }, bytes);
        EXPECT_EQ (exitCode (r.status), 0) << what << ": " << r.messages;
        const FileMeasure out (stdoutFile);
        EXPECT_EQ (out.audio.getNumSamples(), 96000) << what;
        EXPECT_NEAR (out.integratedLufs(), -14.0, 0.1) << what;
        EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFiles), 0) << what;
    }

    // A named pipe is read the same way.
    const auto fifo = dir.getChildFile ("fifo");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto path = fifo.getFullPathName().toStdString();
    const pid_t writer = feeder (-1, bytesOf (wav), false, path.c_str());
    const auto out = dir.getChildFile ("out.wav");
    Child child ({ fifo.getFullPathName(), out.getFullPathName(), "--target-lufs", "-14", "-q" }, stdoutFile, tmp, RLIM_INFINITY, stderrFile);
    EXPECT_EQ (exitCode (child.wait()), 0) << stderrFile.loadFileAsString();
    waitpid (writer, nullptr, 0);
    EXPECT_NEAR (FileMeasure (out).integratedLufs(), -14.0, 0.1);
    EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFiles), 0);
}

// Standard input that holds nothing or no audio fails with the reason, writes nothing and leaves
// no copy; an interruption while it is read, or while it is rendered, leaves none either.
TEST_F (RenderPipes, TheCopyOfStandardInputNeverOutlivesTheRender)
{
    const auto out = dir.getChildFile ("out.wav");
    const auto wav = bytesOf (write ("in.wav", sine (2, 1.0, 440.0, -12.0, 48000.0), 48000.0, 24));
    struct Refused
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* says;
    };
    const Refused refused[] = {
        { "empty", {}, "cannot read standard input: it is empty" },
        { "not audio", juce::MemoryBlock ("hello, world", 12), "cannot read standard input: not a WAV, AIFF, FLAC or Ogg Vorbis file" },
        // A header that tells its length is believed: what falls short of it was cut.
        { "a WAV cut short", juce::MemoryBlock (wav.getData(), wav.getSize() / 2), "cannot read standard input: the file is cut short" },
    };
    for (const auto& c : refused)
    {
        const auto r = pipeInto ({ "-", out.getFullPathName() }, c.bytes);
        EXPECT_EQ (exitCode (r.status), 1) << c.what;
        EXPECT_TRUE (r.messages.contains (c.says)) << c.what << ": " << r.messages;
        EXPECT_FALSE (out.exists()) << c.what;
        EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFiles), 0) << c.what;
        EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, "*.part"), 0) << c.what;
    }

    // Long enough to be still rendering when the signal comes: searched at 8x.
    const auto whole = bytesOf (write ("long.wav", sine (2, 20.0, 440.0, -20.0, 48000.0), 48000.0, 24));
    juce::MemoryBlock half (whole.getData(), whole.getSize() / 2);
    struct Interrupted
    {
        const char* what;
        const juce::MemoryBlock& bytes;
        bool hold;
        juce::File folder;
        const char* pattern; // what shows the moment has come
    };
    for (const auto& c : { Interrupted { "while reading", half, true, tmp, "*brask-render-input*" },
                           Interrupted { "while rendering", whole, false, dir, "*.part" } })
        for (const int signal : { SIGINT, SIGTERM })
        {
            const auto r = pipeInto ({ "-", out.getFullPathName(), "--quality", "8x", "--target-lufs", "-3" }, c.bytes, c.hold, [&] (pid_t pid)
            {
                EXPECT_TRUE (appears (c.folder, c.pattern)) << c.what;
                kill (pid, signal);
            });
            EXPECT_TRUE (WIFSIGNALED (r.status) && WTERMSIG (r.status) == signal) << c.what << " " << r.status << ": " << r.messages;
            EXPECT_FALSE (out.exists()) << c.what;
            EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFiles), 0) << c.what;
            EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, "*.part"), 0) << c.what;
        }
}
