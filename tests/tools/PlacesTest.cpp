#include "RenderChild.h"
#include "RenderFixture.h"
#include "common/MessageLoop.h"

#include <csignal>
#include <cstring>
#include <string>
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

// Where OUT or --report points.
enum class Place
{
    regular,
    link,
    dangling,
    device,
    pipe,
    standardOutput,
};

const char* const placeNames[] = { "regular", "link", "dangling", "device", "pipe", "standardOutput" };

void PrintTo (Place place, std::ostream* os)
{
    *os << placeNames[(int) place];
}

// One place, for OUT (false) or the report (true).
struct RenderPlaces : RenderTool, ::testing::WithParamInterface<std::tuple<bool, Place>>
{
};

// OUT and --report are written where they point and never replaced themselves: a regular file
// atomically, a link's target (a dangling link's too), a device, a pipe and standard output
// written through.
TEST_P (RenderPlaces, FilesGoWhereTheNamesPointAndNothingIsReplaced)
{
    const auto [report, kind] = GetParam();
    const auto src = write ("in.wav", sine (1, 0.2, 440.0, -6.0, 48000.0)).getFullPathName();
    const int frames = 9600;
    const auto tmp = dir.getChildFile ("tmp");
    tmp.createDirectory();
    const auto stdoutFile = dir.getChildFile ("stdout");

    const auto place = dir.getChildFile (report ? "place.json" : "place.wav");
    const auto target = dir.getChildFile (report ? "target.json" : "target.wav");
    juce::String given = place.getFullPathName();
    mode_t expected = S_IFREG;
    switch (kind)
    {
        case Place::regular: place.replaceWithText ("old"); break;
        case Place::link: target.replaceWithText ("old"); [[fallthrough]];
        case Place::dangling:
            ASSERT_EQ (symlink (target.getFileName().toRawUTF8(), place.getFullPathName().toRawUTF8()), 0);
            expected = S_IFLNK;
            break;
        case Place::device:
            // The null device, made here: the real /dev is never touched.
            if (mknod (place.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) != 0)
                GTEST_SKIP() << "no device node can be made here: mknod needs CAP_MKNOD";
            expected = S_IFCHR;
            break;
        case Place::pipe:
            ASSERT_EQ (mkfifo (place.getFullPathName().toRawUTF8(), 0600), 0);
            expected = S_IFIFO;
            break;
        case Place::standardOutput: given = "-"; expected = 0; break;
    }

    // A pipe's reader, as a shell's would be: a process copying it to a file.
    const auto pipedFile = dir.getChildFile ("piped");
    pid_t reader = -1;
    if (kind == Place::pipe)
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
    EXPECT_EQ (exitCode (status), 0);
    EXPECT_EQ (typeOf (place), expected);

    juce::MemoryBlock written;
    switch (kind)
    {
        case Place::regular: place.loadFileAsData (written); break;
        case Place::link:
        case Place::dangling: target.loadFileAsData (written); break;
        case Place::pipe: pipedFile.loadFileAsData (written); break;
        case Place::standardOutput: stdoutFile.loadFileAsData (written); break;
        case Place::device: break;
    }
    if (kind != Place::device)
    {
        EXPECT_TRUE (report ? isReport (written) : isWav (written, frames));
    }
    // Nothing left over from the writing.
    EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, "*.part"), 0);
}

std::string placeName (const ::testing::TestParamInfo<RenderPlaces::ParamType>& param)
{
    return std::string (std::get<0> (param.param) ? "report_" : "output_") + placeNames[(int) std::get<1> (param.param)];
}

INSTANTIATE_TEST_SUITE_P (OutputAndReport, RenderPlaces,
                          ::testing::Combine (::testing::Bool(), ::testing::Values (Place::regular, Place::link, Place::dangling, Place::device,
                                                                                    Place::pipe, Place::standardOutput)),
                          placeName);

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
        EXPECT_TRUE (brask::waitUntil ([&] { return spool.getNumberOfChildFiles (juce::File::findFiles, "*.part") > 0; }, 60.0))
            << "no file being written after 60 s";
        kill (child.pid, signal);
        const int status = child.wait();
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signal) << signal << " " << status;
        EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, "*.part"), 0) << signal;
        EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFiles), 0) << signal;
        EXPECT_FALSE (dir.getChildFile ("out.wav").exists()) << signal;
    }
}
