#include "FileMeters.h"
#include "RenderChild.h"

#include <ebur128.h>

#include <random>

// An album's tracks mastered as one programme, and the types of the files in a folder.
namespace
{
std::unique_ptr<juce::AudioFormatReader> open (const juce::File& f)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (f.createInputStream()));
}

// A track of beats: noise bursts under a decaying envelope and a low tone, peaks well above the
// loudness, at `level` (linear).
juce::AudioBuffer<float> beats (double seconds, float level, unsigned seed)
{
    juce::AudioBuffer<float> b (2, (int) (seconds * 48000.0));
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const float beat = std::exp (-(float) (i % 12000) / 2400.0f);
        const float tone = 0.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 55.0f * (float) i / 48000.0f);
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, level * (beat * noise (rng) + tone));
    }
    return b;
}

// libebur128 over the files one after the other, as one stream: the album joined.
double joinedLufs (const std::vector<juce::File>& files)
{
    ebur128_state* st = ebur128_init (2, 48000, EBUR128_MODE_I);
    for (const auto& f : files)
    {
        const auto r = open (f);
        juce::AudioBuffer<float> audio (2, (int) r->lengthInSamples);
        r->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        std::vector<float> frames ((size_t) audio.getNumSamples() * 2);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                frames[(size_t) (2 * i + ch)] = audio.getSample (ch, i);
        ebur128_add_frames_float (st, frames.data(), (size_t) audio.getNumSamples());
    }
    double lufs = 0.0;
    ebur128_loudness_global (st, &lufs);
    ebur128_destroy (&st);
    return lufs;
}
} // namespace

// Three tracks a few LU apart: the album comes to the target as a whole, each track keeps its
// place in it (a batch pushes the quiet one up to the loud one), one setting serves all of them,
// no track goes over the true-peak ceiling, and the report has every track and the album.
TEST_F (RenderTool, AnAlbumMeetsTheTargetAsOneAndKeepsItsTracksApart)
{
    const char* names[] = { "interlude.wav", "ballad.wav", "single.wav" };
    const float levels[] = { 0.05f, 0.15f, 0.5f };
    juce::StringArray args;
    for (int i = 0; i < 3; ++i)
        args.add (write (names[i], beats (4.0, levels[i], (unsigned) i + 1), 48000.0, 24).getFullPathName());
    const auto masters = dir.getChildFile ("masters"), report = dir.getChildFile ("album.json");
    juce::StringArray albumArgs (args);
    albumArgs.addArray ({ "--out-dir", masters.getFullPathName(), "--album", "--target-lufs", "-14", "--true-peak", "-1", "--report",
                          report.getFullPathName() });
    juce::String msg;
    ASSERT_EQ (run (albumArgs, &msg), 0) << msg;
    EXPECT_TRUE (msg.contains ("album: drive")) << msg;

    const auto json = juce::JSON::parse (report);
    const auto album = json["album"];
    EXPECT_EQ (album["status"].toString(), "ok");
    EXPECT_EQ ((int) album["tracks"], 3);
    EXPECT_TRUE ((bool) album["targetReached"]);
    EXPECT_NEAR ((double) album["output"]["integratedLufs"], -14.0, 0.1);
    EXPECT_LE ((double) album["output"]["truePeakDbtp"], -1.0);
    ASSERT_EQ (json["tracks"].size(), 3);

    std::vector<juce::File> outputs;
    std::vector<double> in, out;
    for (int i = 0; i < 3; ++i)
    {
        const auto track = json["tracks"][i];
        EXPECT_EQ (track["status"].toString(), "ok") << names[i];
        EXPECT_EQ (track["outputFile"].toString(), masters.getChildFile (names[i]).getFullPathName());
        // One setting for every track.
        EXPECT_EQ (juce::JSON::toString (track["settings"]), juce::JSON::toString (album["settings"])) << names[i];
        const FileMeasure written (masters.getChildFile (names[i]));
        EXPECT_LE (written.truePeakDbtp(), -1.0) << names[i];
        EXPECT_LE ((double) track["output"]["truePeakDbtp"], -1.0) << names[i];
        outputs.push_back (masters.getChildFile (names[i]));
        in.push_back (FileMeasure (juce::File (args[i])).integratedLufs());
        out.push_back (written.integratedLufs());
    }
    // An independent meter over the tracks joined agrees with the album's figure.
    EXPECT_NEAR (joinedLufs (outputs), -14.0, 0.1);
    // The tracks' distances are the inputs' but for what the clipper takes off the loudest.
    const double quietToLoudIn = in[2] - in[0], quietToLoudOut = out[2] - out[0];
    std::cout << "[ figures  ] tracks in " << in[0] << ", " << in[1] << ", " << in[2] << " LUFS; out " << out[0] << ", " << out[1] << ", "
              << out[2] << " LUFS: the quiet-to-loud distance " << quietToLoudIn << " -> " << quietToLoudOut << " LU\n";
    EXPECT_NEAR (out[1] - out[0], in[1] - in[0], 0.5);
    EXPECT_LT (quietToLoudOut, quietToLoudIn + 0.1);
    EXPECT_GT (quietToLoudOut, quietToLoudIn - 3.0);

    // Searched one by one, every track comes to the target: the interlude as loud as the single.
    juce::StringArray batchArgs (args);
    batchArgs.addArray ({ "--out-dir", dir.getChildFile ("each").getFullPathName(), "--target-lufs", "-14", "--true-peak", "-1" });
    ASSERT_EQ (run (batchArgs, &msg), 0) << msg;
    EXPECT_NEAR (FileMeasure (dir.getChildFile ("each").getChildFile (names[0])).integratedLufs(), -14.0, 0.15);
}

// Without a target the album is rendered as given and measured as one programme.
TEST_F (RenderTool, AnAlbumWithoutATargetIsMeasuredAsOne)
{
    juce::StringArray args;
    for (int i = 0; i < 2; ++i)
        args.add (write ("t" + juce::String (i) + ".wav", beats (4.0, i == 0 ? 0.1f : 0.3f, 7u + (unsigned) i), 48000.0, 24).getFullPathName());
    const auto masters = dir.getChildFile ("m"), report = dir.getChildFile ("a.json");
    juce::StringArray albumArgs (args);
    albumArgs.addArray ({ "--out-dir", masters.getFullPathName(), "--album", "--drive", "3", "--report", report.getFullPathName() });
    juce::String msg;
    ASSERT_EQ (run (albumArgs, &msg), 0) << msg;
    const auto json = juce::JSON::parse (report);
    EXPECT_EQ (json["album"]["status"].toString(), "ok");
    EXPECT_TRUE (json["album"]["targetLufs"].isVoid());
    EXPECT_EQ ((double) json["album"]["settings"]["drive"], 3.0);
    EXPECT_NEAR ((double) json["album"]["output"]["integratedLufs"], joinedLufs ({ masters.getChildFile ("t0.wav"), masters.getChildFile ("t1.wav") }), 0.1);
    EXPECT_NEAR ((double) json["album"]["input"]["integratedLufs"], joinedLufs ({ juce::File (args[0]), juce::File (args[1]) }), 0.1);
    EXPECT_EQ ((double) json["album"]["output"]["truePeakDbtp"],
               std::max ((double) json["tracks"][0]["output"]["truePeakDbtp"], (double) json["tracks"][1]["output"]["truePeakDbtp"]));
}

// A track that cannot be written fails the album, named with its cause; the others are written
// and reported. The child process writes under a file-size limit only the short track fits.
TEST_F (RenderTool, AnAlbumTrackThatCannotBeWrittenFailsTheAlbum)
{
    const auto shortTrack = write ("short.wav", beats (1.0, 0.2f, 5), 48000.0, 24);
    const auto longTrack = write ("long.wav", beats (3.0, 0.2f, 6), 48000.0, 24);
    const auto tmp = dir.getChildFile ("tmp"), masters = dir.getChildFile ("masters"), report = dir.getChildFile ("r.json");
    tmp.createDirectory();
    const auto limit = (rlim_t) shortTrack.getSize() + 20000;
    Child child ({ shortTrack.getFullPathName(), longTrack.getFullPathName(), "--out-dir", masters.getFullPathName(), "--album", "--target-lufs",
                   "-16", "--report", report.getFullPathName() },
                 dir.getChildFile ("stdout"), tmp, limit, dir.getChildFile ("stderr"));
    EXPECT_EQ (exitCode (child.wait()), 1) << dir.getChildFile ("stderr").loadFileAsString();
    const auto json = juce::JSON::parse (report);
    EXPECT_EQ (json["album"]["status"].toString(), "failed");
    EXPECT_EQ (json["album"]["reason"].toString(), "1 of 2 tracks could not be written");
    EXPECT_EQ (json["tracks"][0]["status"].toString(), "ok");
    EXPECT_EQ (json["tracks"][1]["status"].toString(), "failed");
    EXPECT_TRUE (json["tracks"][1]["reason"].toString().contains ("file too large")) << json["tracks"][1]["reason"].toString();
    EXPECT_TRUE (masters.getChildFile ("short.wav").existsAsFile());
    EXPECT_FALSE (masters.getChildFile ("long.wav").exists());
    EXPECT_EQ (masters.getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFiles), 0);
}

// A folder's files are written in --format's type, or each in its input's own, which is read
// from the content: a FLAC named .wav or without an extension is a FLAC.
TEST_F (RenderTool, FolderTypesComeFromFormatOrFromTheInputsContent)
{
    const auto wav = write ("song.wav", beats (1.0, 0.2f, 3), 48000.0, 24);
    const auto flac = dir.getChildFile ("made.flac");
    ASSERT_EQ (run ({ wav.getFullPathName(), flac.getFullPathName() }), 0);
    const auto misnamed = dir.getChildFile ("flac-inside.wav"), bare = dir.getChildFile ("flac-inside");
    ASSERT_TRUE (flac.copyFileTo (misnamed) && flac.copyFileTo (bare));

    struct Case
    {
        const char* what;
        juce::StringArray inputs, options;
        std::vector<std::pair<const char*, const char*>> written; // name in the folder, type
    };
    const Case cases[] = {
        { "a FLAC album", { wav.getFullPathName(), misnamed.getFullPathName() }, { "--album", "--format", "flac" },
          { { "song.flac", "FLAC file" }, { "flac-inside.flac", "FLAC file" } } },
        { "an AIFF album", { wav.getFullPathName(), bare.getFullPathName() }, { "--album", "--format", "AIFF" },
          { { "song.aiff", "AIFF file" }, { "flac-inside.aiff", "AIFF file" } } },
        { "each its own", { wav.getFullPathName(), misnamed.getFullPathName() }, {}, { { "song.wav", "WAV file" }, { "flac-inside.flac", "FLAC file" } } },
    };
    for (const auto& c : cases)
    {
        const auto folder = dir.getChildFile ("out");
        folder.deleteRecursively();
        juce::StringArray args (c.inputs);
        args.addArray ({ "--out-dir", folder.getFullPathName() });
        args.addArray (c.options);
        juce::String msg;
        ASSERT_EQ (run (args, &msg), 0) << c.what << ": " << msg;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), (int) c.written.size()) << c.what;
        for (const auto& [name, type] : c.written)
        {
            const auto r = open (folder.getChildFile (name));
            ASSERT_NE (r, nullptr) << c.what << ": " << name;
            EXPECT_EQ (r->getFormatName(), type) << c.what << ": " << name;
            EXPECT_EQ (r->lengthInSamples, 48000) << c.what << ": " << name;
        }
    }

    // One input: a FLAC without an extension or named .wav reads as a FLAC; standard output
    // takes --format.
    for (const auto& in : { misnamed, bare })
    {
        juce::String msg;
        EXPECT_EQ (run ({ in.getFullPathName(), dir.getChildFile ("one.wav").getFullPathName() }, &msg), 0) << msg;
        EXPECT_EQ (open (dir.getChildFile ("one.wav"))->lengthInSamples, 48000);
    }
    juce::MemoryOutputStream standardOutput, messages;
    ASSERT_EQ (brask::render ({ wav.getFullPathName(), "-", "--format", "flac", "-q" }, standardOutput, messages, false), 0) << messages.toString();
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (standardOutput.getData()), 4), "fLaC");
}

// Refused before the first pass with the reason, exit status 1, nothing written and no folder made.
TEST_F (RenderTool, AlbumAndFormatMistakesAreRefusedWithNothingWritten)
{
    const auto a = write ("a.wav", beats (0.5, 0.2f, 1), 48000.0, 24).getFullPathName();
    const auto b = write ("b.wav", beats (0.5, 0.2f, 2), 48000.0, 24).getFullPathName();
    const auto flac = dir.getChildFile ("c.flac");
    ASSERT_EQ (run ({ a, flac.getFullPathName() }), 0);
    const auto broken = dir.getChildFile ("broken.wav");
    broken.replaceWithText ("not audio");
    const auto folder = dir.getChildFile ("masters").getFullPathName();
    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    const Case cases[] = {
        { { a, "--out-dir", folder, "--album" }, "--album needs the album's tracks, two or more" },
        { { a, b, "--album" }, "--album needs the album's tracks, two or more, and --out-dir" },
        { { a, dir.getChildFile ("x.wav").getFullPathName(), "--album" }, "--album needs the album's tracks, two or more, and --out-dir" },
        { { a, b, "--out-dir", folder, "--format", "mp3" }, "--format takes wav, flac or aiff, not 'mp3'" },
        { { a, b, "--out-dir", folder, "--format", "flac", "--bits", "32" }, "FLAC files take 16 or 24 bits, not 32" },
        { { a, flac.getFullPathName(), "--out-dir", folder, "--bits", "32" }, "as FLAC (its input's type): FLAC files take 16 or 24 bits" },
        { { a, dir.getChildFile ("o.wav").getFullPathName(), "--format", "flac" }, "its name asks for WAV and --format for FLAC" },
        // A track that cannot be read fails the album before the first pass.
        { { a, broken.getFullPathName(), "--out-dir", folder, "--album", "--target-lufs", "-14" }, "not a WAV, AIFF, FLAC or Ogg Vorbis file" },
        { { a, "-", "--out-dir", folder, "--album" }, "cannot read standard input with --out-dir" },
    };
    for (const auto& c : cases)
    {
        juce::String msg;
        EXPECT_EQ (run (c.args, &msg), 1) << c.says;
        EXPECT_TRUE (msg.contains (c.says)) << c.says << "\n" << msg;
        EXPECT_FALSE (juce::File (folder).exists()) << c.says;
        EXPECT_FALSE (dir.getChildFile ("o.wav").exists()) << c.says;
    }
}
