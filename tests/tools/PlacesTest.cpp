#include "RenderChild.h"
#include "RenderFixture.h"

#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

// brask-render as a program: where its files go and what an interruption leaves.
namespace
{
bool isWav (const juce::MemoryBlock& data, int frames)
{
    std::unique_ptr<juce::AudioFormatReader> r (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (data, false), true));
    return r != nullptr && r->lengthInSamples == frames;
}

bool isReport (const juce::MemoryBlock& data)
{
    return juce::JSON::parse (data.toString())["status"].toString() == "ok";
}
} // namespace

// OUT and --report are written where they point and never replaced themselves: a regular file
// atomically, a link's target (a dangling link's too), a device, a pipe and standard output
// written through.
TEST_F (RenderTool, FilesGoWhereTheNamesPointAndNothingIsReplaced)
{
    const auto src = write ("in.wav", sine (1, 0.2, 440.0, -6.0, 48000.0)).getFullPathName();
    const int frames = 9600;
    const auto tmp = dir.getChildFile ("tmp");
    tmp.createDirectory();
    const auto stdoutFile = dir.getChildFile ("stdout");

    enum Kind { regular, link, dangling, device, pipe, standardOutput };
    for (const bool report : { false, true })
        for (const Kind kind : { regular, link, dangling, device, pipe, standardOutput })
        {
            const juce::String what = juce::String (report ? "report " : "output ") + juce::String ((int) kind);
            const auto place = dir.getChildFile (report ? "place.json" : "place.wav");
            const auto target = dir.getChildFile (report ? "target.json" : "target.wav");
            place.deleteFile();
            target.deleteFile();
            juce::String given = place.getFullPathName();
            mode_t expected = S_IFREG;
            switch (kind)
            {
                case regular: place.replaceWithText ("old"); break;
                case link: target.replaceWithText ("old"); [[fallthrough]];
                case dangling:
                    ASSERT_EQ (symlink (target.getFileName().toRawUTF8(), place.getFullPathName().toRawUTF8()), 0);
                    expected = S_IFLNK;
                    break;
                case device:
                    // The null device, made here: the real /dev is never touched.
                    if (mknod (place.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) != 0)
                    {
                        std::cout << "(no device node: mknod needs CAP_MKNOD)\n";
                        continue;
                    }
                    expected = S_IFCHR;
                    break;
                case pipe:
                    ASSERT_EQ (mkfifo (place.getFullPathName().toRawUTF8(), 0600), 0);
                    expected = S_IFIFO;
                    break;
                case standardOutput: given = "-"; expected = 0; break;
            }

            // A pipe's reader, as a shell's would be: a process copying it to a file.
            const auto pipedFile = dir.getChildFile ("piped");
            pid_t reader = -1;
            if (kind == pipe)
                reader = copier (place, pipedFile);

            const auto other = dir.getChildFile (report ? "o.wav" : "r.json").getFullPathName();
            Child child (report ? juce::StringArray { src, other, "--report", given } : juce::StringArray { src, given, "--report", other },
                         stdoutFile, tmp);
            const int status = child.wait();
            if (reader > 0)
            {
                // A pipe replaced by a file would leave its reader waiting for ever.
                if (typeOf (place) != S_IFIFO)
                    kill (reader, SIGKILL);
                waitpid (reader, nullptr, 0);
            }
            EXPECT_EQ (exitCode (status), 0) << what;
            EXPECT_EQ (typeOf (place), expected) << what;

            juce::MemoryBlock written;
            switch (kind)
            {
                case regular: place.loadFileAsData (written); break;
                case link:
                case dangling: target.loadFileAsData (written); break;
                case pipe: pipedFile.loadFileAsData (written); break;
                case standardOutput: stdoutFile.loadFileAsData (written); break;
                case device: break;
            }
            if (kind != device)
            {
                EXPECT_TRUE (report ? isReport (written) : isWav (written, frames)) << what;
            }
            // Nothing left over from the writing.
            EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFiles), 0) << what;
            place.deleteFile();
            target.deleteFile();
            pipedFile.deleteFile();
        }
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, "*.part"), 0);
}

// SIGINT, SIGTERM and SIGHUP in the middle of a render leave no temporary file behind, and the
// program ends by the signal (status 130, 143, 129 in a shell): in a search's pass or in the
// writing one, each on two threads, or waiting for a pipe's reader.
TEST_F (RenderTool, AnInterruptedRenderLeavesNothingBehind)
{
    // Long enough that the render is still going when the signal comes: the target search reads
    // it several times at 8x.
    const auto src = write ("in.wav", sine (2, 20.0, 440.0, -20.0, 48000.0)).getFullPathName();
    const auto tmp = dir.getChildFile ("tmp");
    tmp.createDirectory();
    const auto fifo = dir.getChildFile ("fifo");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        int signal;
        bool toPipe, search;
    };
    const Case cases[] = {
        { SIGINT, false, true }, { SIGINT, true, true },  { SIGTERM, false, true }, { SIGTERM, true, true },
        { SIGHUP, false, true }, { SIGHUP, true, true },  { SIGINT, false, false }, { SIGTERM, true, false },
    };
    for (const auto& [signal, toPipe, search] : cases)
    {
        // A pipe nobody reads: the render ends waiting for a reader, its audio in TMPDIR.
        const auto out = toPipe ? fifo : dir.getChildFile ("out.wav");
        const auto spool = toPipe ? tmp : dir;
        juce::StringArray args { src, out.getFullPathName(), "--quality", "8x" };
        if (search)
            args.addArray ({ "--target-lufs", "-3" });
        Child child (args, dir.getChildFile ("stdout"), tmp);
        // The file being written appears before the first pass.
        const auto start = juce::Time::getMillisecondCounter();
        while (spool.getNumberOfChildFiles (juce::File::findFiles, "*.part") == 0 && juce::Time::getMillisecondCounter() - start < 60000)
            std::this_thread::yield();
        kill (child.pid, signal);
        const int status = child.wait();
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signal) << signal << " " << status;
        EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, "*.part"), 0) << signal;
        EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFiles), 0) << signal;
        EXPECT_FALSE (dir.getChildFile ("out.wav").exists()) << signal;
    }
}
