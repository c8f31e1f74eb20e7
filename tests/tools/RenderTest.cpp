/*
 * Runs brask-render's work on small sounds made on the spot and checks what comes out. A typical
 * test writes an input into the folder dir, passes a command line to run, expects status 0 or 1,
 * and then reads back the rendered audio, the JSON report or the message text. Presets are
 * compared with the editor's own loading, through a BraskClipperProcessor and Presets built in the
 * test. Two things reach beyond a single test and have to be put back: the user preset folder,
 * whose listing other tests count on, and the working directory of the process.
 */
#include "RenderFixture.h"

#include "PluginProcessor.h"
#include "tools/ToolPrograms.h"
#include "Presets.h"
#include "UserFiles.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Looks at the first channel only and compares absolute values, so a negative peak counts as well.
// The comparison is strict: of several equal peaks the first one wins, and a silent or empty
// buffer gives 0.
int peakIndex (const juce::AudioBuffer<float>& b)
{
    int at = 0;
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, at)))
            at = i;
    return at;
}
} // namespace

// A single impulse makes timing visible: wherever the peak lands in the output is where sample
// 1000 went. The same input is rendered twice to the same file, which also shows that an existing
// output may be replaced.
TEST_F (RenderTool, OutputLinesUpWithTheInputUnlessLatencyIsKept)
{
    juce::AudioBuffer<float> in (1, 5000);
    // A new AudioBuffer holds undefined samples, so it is cleared before the one impulse goes in;
    // stray values could otherwise win in peakIndex.
    in.clear();
    in.setSample (0, 1000, 0.5f);
    const auto src = write ("impulse.wav", in);
    const auto out = dir.getChildFile ("out.wav");

    juce::String msg;
    // 97 does not divide 5000: 51 whole blocks cover 4947 samples and the last block holds 53.
    // This tests that a short final block neither loses nor adds samples.
    ASSERT_EQ (run ({ src.getFullPathName(), out.getFullPathName(), "--block", "97" }, &msg), 0) << msg;
    auto aligned = read (out);
    ASSERT_EQ (aligned.getNumChannels(), 1);
    // Alignment must not change the length: what is dropped at the front for the latency has to be
    // made up at the end.
    EXPECT_EQ (aligned.getNumSamples(), 5000);
    EXPECT_EQ (peakIndex (aligned), 1000);
    EXPECT_NEAR (aligned.getSample (0, 1000), 0.5f, 0.01f);
    // The impulse of 0.5 is 20 * log10 (0.5) = -6.02 dB, printed with one decimal.
    EXPECT_TRUE (msg.containsWholeWord ("-6.0")) << msg; // the input's sample peak
    EXPECT_TRUE (msg.contains ("dBTP")) << msg;

    ASSERT_EQ (run ({ src.getFullPathName(), out.getFullPathName(), "--keep-latency" }), 0);
    auto raw = read (out);
    // The length stays that of the input here too, so with the latency kept the last 122 samples'
    // worth of sound falls off the end.
    EXPECT_EQ (raw.getNumSamples(), 5000);
    EXPECT_EQ (peakIndex (raw), 1000 + 122); // the latency at 44.1 kHz
}

// Preset and command line both set the ceiling, to different values, so the output level tells
// which one won. The sine peaks at 0.9, and 12 dB of drive would take it to about 3.6, far above
// either ceiling.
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
    // -6 dB is 0.501 in linear terms. The preset's -3 dB would be 0.708, so the upper bound below
    // fails if the preset wins.
    const float ceiling = std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_LE (result.getMagnitude (0, result.getNumSamples()), ceiling + 1e-4f);
    // The lower bound rules out an output that stays under the ceiling merely because it is too
    // quiet or silent.
    EXPECT_GT (result.getMagnitude (0, result.getNumSamples()), ceiling - 0.01f);
}

// Values the preset reader repairs are named on standard error.
TEST_F (RenderTool, RepairedPresetValuesAreNamed)
{
    const auto src = write ("in.wav", sine (1, 0.5, 440.0, -6.0));
    const auto out = dir.getChildFile ("out.wav");
    const auto report = dir.getChildFile ("r.json");
    const auto preset = dir.getChildFile ("p.xml");
    // The text opens with a UTF-8 byte-order mark, which the reader must skip. A hex escape runs
    // on for as long as hex digits follow, so the '<' right after \xBF is what ends it; a letter
    // from A to F there would become part of the escape.
    const char text[] = "\xEF\xBB\xBF<BraskClipper><PARAM id=\"drive\" value=\"99\"/><PARAM id=\"shape\" value=\"nan\"/>"
                        "<PARAM id=\"ceiling\" value=\"-3\"/><PARAM id=\"ceiling\" value=\"-4\"/><PARAM id=\"Gain\" value=\"1\"/></BraskClipper>";
    // Written as raw bytes so that the byte-order mark arrives unchanged. The - 1 leaves out the
    // string's terminating zero, which would otherwise become part of the file.
    preset.replaceWithData (text, sizeof (text) - 1);
    juce::String msg;
    ASSERT_EQ (run ({ src.getFullPathName(), out.getFullPathName(), "--preset", preset.getFullPathName(), "--report", report.getFullPathName() }, &msg), 0) << msg;
    for (const char* says : { "drive 99 is out of range: set to 24", "shape 'nan' is not a number", "ceiling is given 2 times: the first counts",
                              "'Gain' is not a parameter" })
        EXPECT_TRUE (msg.contains (says)) << says << " in\n" << msg;
    // The report shows the values in use after the repair, not those in the file: 99 becomes 24,
    // the unreadable shape reads 0, and of the two ceilings the first, -3, is kept.
    const auto settings = juce::JSON::parse (report)["settings"];
    EXPECT_EQ ((double) settings["drive"], 24.0);
    EXPECT_EQ ((double) settings["shape"], 0.0);
    EXPECT_EQ ((double) settings["ceiling"], -3.0);
}

// One preset file, one sound: brask-render reads a file by its path or by its listed name
// exactly as the editor's preset list loads it into a fresh instance.
TEST_F (RenderTool, APresetFileLoadsAsTheEditorLoadsIt)
{
    const auto src = write ("in.wav", sine (1, 0.05, 440.0, -6.0));
    const auto out = dir.getChildFile ("out.wav");
    const auto report = dir.getChildFile ("r.json");
    // This is the folder the editor's preset list is built from, so the one file can be reached
    // both ways: by its path and by its listed name.
    const auto folder = userFiles::presetFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile ("Hand Made.xml");

    // Wraps the parameters in a complete document with an XML declaration and a CRLF line end. The
    // root name can be changed, since a file with another root is still expected to load.
    const auto doc = [] (const std::string& params, const std::string& root = "BraskClipper")
    { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + ">" + params + "</" + root + ">"; };
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* refused; // the reason brask-render gives, or nullptr when the file is read
    };
    // The cases that load carry no expected values: whatever the editor makes of the file is the
    // expected result. In the refused cases one thing alone is wrong. The oversized file stays
    // well-formed because its 1048576 bytes of padding sit in an XML comment, and 0xff, which can
    // occur nowhere in UTF-8, follows an otherwise good document.
    const Case cases[] = {
        { "missing value", doc ("<PARAM id=\"drive\"/><PARAM id=\"shape\" value=\"40\"/>"), nullptr },
        { "repeated id", doc ("<PARAM id=\"drive\" value=\"9\"/><PARAM id=\"drive\" value=\"2\"/>"), nullptr },
        { "other root", doc ("<PARAM id=\"drive\" value=\"9\"/><PARAM id=\"ceiling\" value=\"-2\"/>", "Preset"), nullptr },
        { "NaN", doc ("<PARAM id=\"drive\" value=\"NaN\"/><PARAM id=\"shape\" value=\"nan\"/><PARAM id=\"input\" value=\"3\"/>"), nullptr },
        { "not a plain number", doc ("<PARAM id=\"drive\" value=\"1-2\"/><PARAM id=\"output\" value=\"0x10\"/>"), nullptr },
        { "out of range", doc ("<PARAM id=\"drive\" value=\"99\"/><PARAM id=\"ceiling\" value=\"-40\"/><PARAM id=\"quality\" value=\"7\"/>"), nullptr },
        { "unknown id", doc ("<PARAM id=\"Drive\" value=\"9\"/><PARAM id=\"gain\" value=\"3\"/><PARAM id=\"symmetry\" value=\"-50\"/>"), nullptr },
        { "byte-order mark", "\xEF\xBB\xBF" + doc ("<PARAM id=\"drive\" value=\"9\"/>"), nullptr },
        { "delta and quality", doc ("<PARAM id=\"delta\" value=\"1\"/><PARAM id=\"quality\" value=\"2\"/><PARAM id=\"on\" value=\"0\"/>"), nullptr },
        { "over 1 MB", doc ("<PARAM id=\"drive\" value=\"9\"/>") + "<!--" + std::string (1 << 20, 'x') + "-->", "larger than 1024 KB" },
        { "not UTF-8", doc ("<PARAM id=\"drive\" value=\"9\"/>") + "\xff", "not UTF-8 text" },
        { "not XML", "drive = 9", "not an XML document" },
    };
    for (const auto& c : cases)
    {
        // The same file is rewritten for each case, before the editor side is built, so the editor
        // and both renders read the same bytes.
        file.replaceWithData (c.bytes.data(), c.bytes.size());

        // The editor: a fresh instance, the file picked from the list.
        BraskClipperProcessor editorSide;
        Presets presets (editorSide.parameterTree(), editorSide.uiTree());
        // The list shows the file name in capitals without its extension, and the lookup is by
        // that exact text.
        const int index = presets.presetNames().indexOf ("HAND MADE");
        // Index 6 means six names come first. Another user preset left in the folder and listed
        // ahead of this one would shift it and fail the test.
        ASSERT_EQ (index, 6) << c.what;
        presets.loadPreset (index);
        // Never loads a preset; it supplies the starting values for the refused cases at the end
        // of the loop.
        BraskClipperProcessor fresh;

        // First the full path, then the listed name in lower case, which must match "HAND MADE"
        // whatever the case of its letters.
        for (const auto& given : { file.getFullPathName(), juce::String ("hand made") })
        {
            // A report left by the previous round would pass for this one's: it would break the
            // check that a refused preset yields none, and could hide a run that wrote nothing.
            report.deleteFile();
            juce::String msg;
            const int status = run ({ src.getFullPathName(), out.getFullPathName(), "--preset", given, "--report", report.getFullPathName() }, &msg);
            if (c.refused != nullptr)
            {
                // Nothing is rendered from a file that cannot be read.
                EXPECT_EQ (status, 1) << c.what << " " << given;
                EXPECT_TRUE (msg.contains ("cannot read preset") && msg.contains (c.refused)) << c.what << ": " << msg;
                EXPECT_FALSE (report.exists()) << c.what;
                continue;
            }
            ASSERT_EQ (status, 0) << c.what << " " << given << "\n" << msg;
            const auto settings = juce::JSON::parse (report)["settings"];
            for (auto* param : editorSide.getParameters())
            {
                const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
                // getValue is on the 0 to 1 scale of the host; convertFrom0to1 turns it into the
                // units the report uses, such as dB. This relies on every parameter being a
                // RangedAudioParameter.
                const auto plain = (double) ranged->convertFrom0to1 (ranged->getValue());
                // The editor's value is rounded to three decimals to match the report, so that
                // float noise such as 0.30000001 against 0.3 is no difference. After that the two
                // must agree almost exactly.
                EXPECT_NEAR (setting (settings, ranged->paramID), std::round (plain * 1000.0) / 1000.0, 1e-9)
                    << c.what << " " << given << " " << ranged->paramID;
            }
        }
        // The editor keeps the sound when the file cannot be read.
        if (c.refused != nullptr)
        {
            // Exact equality is right here: both instances began with the same values, and a
            // failed load must not have touched any of them.
            for (auto* param : editorSide.getParameters())
                EXPECT_EQ (param->getValue(), fresh.getParameters()[param->getParameterIndex()]->getValue()) << c.what;
        }
    }
    // Takes the file out of the shared preset folder, so that it does not turn up in later
    // listings.
    file.deleteFile();
}

// A name is looked up among the built-in and the user presets alike, without regard to case. Which
// preset was found is read from the output level, as the two ceilings lie 8 dB apart.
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
        juce::String msg;
        // --input and --drive are fixed on the command line, so the level going into the clipper
        // does not depend on the preset. 0.999 raised by 6 dB is about 1.99, well above both
        // ceilings, 0.891 and 0.355. Dither is off so that its noise cannot lift the peak.
        ASSERT_EQ (run ({ src.getFullPathName(), out.getFullPathName(), "--preset", name, "--input", "6", "--drive", "0", "--dither", "off" }, &msg), 0) << name << msg;
        const auto result = read (out);
        const float ceiling = std::pow (10.0f, ceilingDb / 20.0f);
        EXPECT_LE (result.getMagnitude (0, result.getNumSamples()), ceiling + 1e-3f) << name;
        EXPECT_GT (result.getMagnitude (0, result.getNumSamples()), ceiling - 0.02f) << name;
    }
    EXPECT_EQ (run ({ src.getFullPathName(), out.getFullPathName(), "--preset", "NO SUCH PRESET" }), 1);
    // Removed so that the folder lists no extra name: the test that expects its own preset at
    // index 6 counts the names before it.
    folder.getChildFile ("Deep Cut.xml").deleteFile();
}

// Runs a table of command lines that must be refused. Each must return 1, say why, and leave a
// file already at the output path as it was. The checks after the loop cover the folder as a
// whole: the input is intact and nothing was added.
TEST_F (RenderTool, FailuresExplainThemselvesAndLeaveTheOutputAlone)
{
    juce::AudioBuffer<float> mono (1, 100), three (3, 100);
    mono.clear();
    three.clear();
    const auto srcFile = write ("in.wav", mono);
    const auto src = srcFile.getFullPathName();
    const auto threeCh = write ("three.wav", three).getFullPathName();
    const auto notAudio = dir.getChildFile ("text.wav");
    notAudio.replaceWithText ("hello");
    const auto out = dir.getChildFile ("keep.wav");
    const auto badPreset = dir.getChildFile ("bad.xml");
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the text is
    // invalid inside an otherwise plain element.
    badPreset.replaceWithData ("<BraskClipper>\xC3\x28</BraskClipper>", 30);
    const auto link = dir.getChildFile ("link.wav");
    // The link points at in.wav, so writing to link.wav would overwrite the input under another
    // name.
    ASSERT_TRUE (srcFile.createSymbolicLink (link, true));
    // Read as a preset, a pipe with no writer would never end.
    const auto pipe = dir.getChildFile ("pipe.xml");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    // A WAV whose header announces a second but that holds 100 frames, as an interrupted copy leaves it.
    const auto cut = dir.getChildFile ("cut.wav");
    {
        juce::MemoryBlock whole;
        write ("whole.wav", sine (1, 1.0, 440.0, -6.0, 44100.0)).loadFileAsData (whole);
        // Only its bytes are needed. Left in place, it would be a ninth file in the count at the
        // end.
        dir.getChildFile ("whole.wav").deleteFile();
        // Cuts 44000 of the 44100 frames off the end, at 4 bytes for one mono frame. The header
        // still announces 44100 frames, 1.000 s, while the 100 that remain last 0.002 s, the two
        // figures the message must give.
        cut.replaceWithData (whole.getData(), whole.getSize() - 4 * 44000);
    }
    // A WAV with a header and no frames: it can be opened, so the refusal has to come from its
    // length.
    const auto empty = write ("empty.wav", juce::AudioBuffer<float> (1, 0)).getFullPathName();
    const auto here = juce::File::getCurrentWorkingDirectory();
    // The relative-path case needs dir as the working directory. It also means that a file wrongly
    // named after an option would appear here, where the checks at the end look for it.
    dir.setAsCurrentWorkingDirectory();

    struct Case
    {
        juce::StringArray args;
        // A part of the expected message, enough to tell that the run failed for this reason and
        // not for another.
        juce::String says;
    };
    const Case cases[] = {
        { { dir.getChildFile ("missing.wav").getFullPathName(), out.getFullPathName() }, "no such file" },
        { { notAudio.getFullPathName(), out.getFullPathName() }, "not a WAV" },
        { { threeCh, out.getFullPathName() }, "3 channels" },
        { { src, out.getFullPathName(), "--bogus", "1" }, "unknown option --bogus" },
        { { src, out.getFullPathName(), "-V" }, "unknown option -V" },
        { { src, out.getFullPathName(), "--keep-latency=yes" }, "--keep-latency takes no value" },
        { { src, out.getFullPathName(), "--drive=x" }, "--drive takes a number, not 'x'" },
        { { "-", out.getFullPathName(), "--out-dir", dir.getFullPathName() }, "cannot read standard input with --out-dir" },
        { { dir.getFullPathName(), out.getFullPathName() }, "it is a directory" },
        { { cut.getFullPathName(), out.getFullPathName() }, "the file is cut short: its header announces 1.000 s of audio, it holds 0.002 s" },
        // Where the output goes is checked before the first pass, and the reason named.
        { { src, dir.getChildFile ("none/x.wav").getFullPathName() }, "cannot write the output " + dir.getChildFile ("none/x.wav").getFullPathName() + ": no such folder" },
        { { src, notAudio.getChildFile ("x.wav").getFullPathName() }, "a part of the path is not a folder" },
        { { src, out.getFullPathName(), "--report", dir.getChildFile ("none/r.json").getFullPathName() }, "cannot write the report" },
        { { src, dir.getChildFile ("x.mp3").getFullPathName() }, "the name must end in .wav, .flac or .aiff" },
        { { src, dir.getChildFile ("x.aiff").getFullPathName(), "--bits", "32" }, "AIFF files take 16 or 24 bits, not 32" },
        // Found before the input is even read, so before any pass.
        { { dir.getChildFile ("missing.wav").getFullPathName(), dir.getChildFile ("x.flac").getFullPathName(), "--bits", "32", "--target-lufs", "-9" },
          "FLAC files take 16 or 24 bits, not 32" },
        { { empty, out.getFullPathName() }, "it holds no audio" },
        // An option in the place of a value is a forgotten value.
        { { src, out.getFullPathName(), "--report", "-q" }, "--report needs a value, not the option -q" },
        { { src, out.getFullPathName(), "--preset", "--drive", "3" }, "--preset needs a value, not the option --drive" },
        { { src, out.getFullPathName(), "--drive", "30" }, "--drive must be between 0 and 24" },
        { { src, out.getFullPathName(), "--ceiling", "0.5" }, "--ceiling must be between -12 and 0" },
        { { src, out.getFullPathName(), "--shape", "lots" }, "--shape takes a number" },
        { { src, out.getFullPathName(), "--drive", "1-2" }, "--drive takes a number, not '1-2'" },
        { { src, out.getFullPathName(), "--input", "+-3" }, "--input takes a number" },
        { { src, out.getFullPathName(), "--delta", "maybe" }, "--delta takes OFF or ON" },
        { { src, out.getFullPathName(), "--quality", "3x" }, "--quality takes 2x, 4x or 8x" },
        { { src, out.getFullPathName(), "--bits", "20" }, "--bits takes 16, 24 or 32" },
        { { src, out.getFullPathName(), "--dither", "tpdf" }, "--dither takes on or off" },
        { { src, out.getFullPathName(), "--target-lufs", "3" }, "--target-lufs must be between -70 and 0" },
        { { src, out.getFullPathName(), "--true-peak", "loud" }, "--true-peak takes a number, not 'loud'" },
        { { src, out.getFullPathName(), "--true-peak", "0.5" }, "--true-peak must be between -20 and 0, not 0.5" },
        { { src, out.getFullPathName(), "--true-peak", "-21" }, "--true-peak must be between -20 and 0, not -21" },
        { { src, out.getFullPathName(), "--block" }, "--block needs a value" },
        { { src }, "missing IN or OUT" },
        { { src, out.getFullPathName(), "x.wav" }, "several inputs need --out-dir" },
        { { src, out.getFullPathName(), "--preset", dir.getChildFile ("none.xml").getFullPathName() }, "cannot read preset" },
        { { src, out.getFullPathName(), "--preset", badPreset.getFullPathName() }, "not UTF-8 text" },
        { { src, out.getFullPathName(), "--preset", notAudio.getFullPathName() }, "not an XML document" },
        { { src, out.getFullPathName(), "--preset", pipe.getFullPathName() }, "not a regular file" },
        // The input itself, by its name, through a link and by a relative path.
        { { src, src }, "will not write over the input" },
        { { src, link.getFullPathName() }, "will not write over the input" },
        { { "in.wav", "../" + dir.getFileName() + "/in.wav" }, "will not write over the input" },
    };
    for (const auto& c : cases)
    {
        // Written afresh for each case, so damage done by one case is not blamed on the next.
        out.replaceWithText ("precious");
        juce::String msg;
        // EXPECT rather than ASSERT: an ASSERT would leave the test at the first wrong case,
        // skipping the others and the restoring of the working directory below.
        EXPECT_EQ (run (c.args, &msg), 1) << c.says;
        EXPECT_TRUE (msg.contains (c.says)) << msg;
        EXPECT_EQ (out.loadFileAsString(), "precious") << c.says;
    }
    // The working directory belongs to the whole process, so it is put back before anything else
    // runs.
    here.setAsCurrentWorkingDirectory();
    pipe.deleteFile();
    // Several cases named the input as the output; its 100 frames must still be there.
    EXPECT_EQ (read (srcFile).getNumSamples(), 100);
    // No temporary files are left behind, and no file named after an option.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 8);
    EXPECT_FALSE (dir.getChildFile ("-q").exists());
}

// Options as scripts write them: "--drive=6" as "--drive 6", "--" before a name that starts with
// "-"; --quiet prints nothing; the closing table goes to standard output, messages to standard error.
TEST_F (RenderTool, OptionsAsScriptsWriteThem)
{
    write ("-in.wav", sine (1, 0.5, 440.0, -6.0));
    const auto here = juce::File::getCurrentWorkingDirectory();
    dir.setAsCurrentWorkingDirectory();
    // Calls brask::render directly, with a stream for each output, because these checks depend on
    // which of the two a text went to. Both strings are replaced on each call, so nothing carries
    // over from the run before.
    const auto render = [] (const juce::StringArray& args, juce::String& out, juce::String& err)
    {
        juce::MemoryOutputStream o, e;
        const int status = brask::render (args, o, e, false);
        out = o.toString();
        err = e.toString();
        return status;
    };
    juce::String out, err;
    // Without the "--", -in.wav would be taken for an option. File names here are relative to dir,
    // the working directory.
    ASSERT_EQ (render ({ "--drive", "6", "--", "-in.wav", "a.wav" }, out, err), 0) << err;
    EXPECT_TRUE (out.contains ("integrated")) << out;
    EXPECT_TRUE (err.isEmpty()) << err;
    ASSERT_EQ (render ({ "--drive=6", "--dither=off", "-q", "--", "-in.wav", "b.wav" }, out, err), 0) << err;
    EXPECT_TRUE (out.isEmpty() && err.isEmpty()) << out << err;
    // The two runs differ in how the options are spelled, in -q and in --dither=off, which the
    // first leaves at its default. The files must still match byte for byte, so at the default bit
    // depth dither must not alter the output.
    EXPECT_TRUE (dir.getChildFile ("a.wav").hasIdenticalContentTo (dir.getChildFile ("b.wav")));
    // With the report on standard output, the table goes to standard error, and standard output
    // (the stream the tool is handed, its one writer there) holds the report alone.
    ASSERT_EQ (render ({ "--report", "-", "--", "-in.wav", "c.wav" }, out, err), 0) << err;
    EXPECT_TRUE (err.contains ("short-term max")) << err;
    juce::var report;
    // The whole of standard output has to parse as JSON; a line of the table mixed into it would
    // fail here.
    ASSERT_TRUE (juce::JSON::parse (out, report).wasOk()) << out;
    // The report gives the output name as it was typed, not as a full path.
    EXPECT_EQ (report["outputFile"].toString(), "c.wav");
    EXPECT_EQ (report["status"].toString(), "ok");
    here.setAsCurrentWorkingDirectory();
}

// Needs no fixture: the helper is handed the path of the built program, whereas the test above
// calls the render function inside the test process.
TEST (ToolPrograms, RenderAnswersHelpAndVersion)
{
    expectHelpAndVersion (BRASK_RENDER_BINARY);
}
