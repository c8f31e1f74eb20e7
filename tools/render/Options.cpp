/*
 * Turns the command line into an Options record, or throws a Failure that says what is wrong. The
 * arguments are first split into flags, options with values and files; each value is then checked
 * and stored, and last the files are checked against the output mode. A preset's values and those
 * given as options are stored apart, and the pass lays the second over the first, so an option
 * wins wherever it stands on the line. The small functions at the end answer later questions about
 * the record, such as an input's name or the word length to write.
 */
#include "render/Options.h"

#include "common/CommandLine.h"
#include "common/Parameters.h"

#include "PresetList.h"
#include "UserFiles.h"

#include <cmath>

namespace brask
{
// Also the tail of the messages about missing files. Its ranges and defaults are plain text: the
// block size of 512 is set in Options and the range of --true-peak in parse, so a change there
// needs one here.
const char* const renderUsage =
    "usage: brask-render [options] IN OUT\n"
    "       brask-render [options] IN... --out-dir DIR [--album]\n"
    "\n"
    "Runs audio files through the Brask Clipper and writes WAV, FLAC or AIFF files, with the input's\n"
    "and the output's loudness (LUFS), loudness range, short-term maximum and true peak.\n"
    "\n"
    "Sound:\n"
    "  --drive DB        0 to 24 (default 0)         --shape %       0 (softest) to 100 (hardest) (0)\n"
    "  --clarity %       0 to 100 (100)              --ceiling DB    -12 to 0 (-0.2)\n"
    "  --input DB        -24 to 24 (0)               --output DB     -24 to 24 (0)\n"
    "  --symmetry %      -100 to 100 (0)             --hard-limit off|on|tp (on)\n"
    "  --delta on|off (off)                          --quality 2x|4x|8x (4x)\n"
    "  --on on|off (on)\n"
    "                    --hard-limit tp holds the waveform between the samples under the ceiling\n"
    "                    too, as the plugin's LIMIT TP does (a few ms more latency)\n"
    "  --preset FILE|NAME  a preset file, or a name of the editor's preset list, loaded as the\n"
    "                    editor loads it (delta off); options given here win over it\n"
    "  --target-lufs L   find the drive that brings the output to L LUFS integrated; below the\n"
    "                    input's loudness at the drive given, the output gain is lowered instead\n"
    "  --true-peak DBTP  -20 to 0: a limiter after the clipper keeps the file's true peak (between\n"
    "                    the samples too) at or below DBTP\n"
    "\n"
    "Files:\n"
    "  IN                WAV, AIFF, FLAC or Ogg Vorbis, the type read from the content; - for\n"
    "                    standard input (a pipe or a device is read whole first)\n"
    "  OUT               .wav, .flac or .aiff (the type follows the name); - for standard output\n"
    "                    (WAV, or --format); a link is followed and its target replaced, a pipe or\n"
    "                    a device written through\n"
    "  --out-dir DIR     write each input to DIR under its own name, in parallel\n"
    "  --format wav|flac|aiff  the type of --out-dir's files (default: each input's own, Ogg\n"
    "                    Vorbis as WAV), or of an OUT whose name gives none\n"
    "  --album           with --out-dir: the inputs are an album's tracks, measured as one\n"
    "                    programme; --target-lufs finds one setting for all that brings the\n"
    "                    album's loudness to L, the tracks' differences kept\n"
    "  --bits 16|24|32   word length of the output (default: the input's, 32 is float; FLAC\n"
    "                    takes 16 or 24)\n"
    "  --dither on|off   TPDF dither when writing 16 or 24 bits (default on)\n"
    "  --report FILE     write the measurements as JSON (- for standard output)\n"
    "  --block N         processing block size (default 512)\n"
    "  --keep-latency    keep the plugin's delay instead of aligning the output with the input\n"
    "  -q, --quiet       print errors only\n"
    "  -h, --help        this text            --version     the version\n"
    "  --drive=6 reads as --drive 6 (any option); -- ends the options.\n"
    "\n"
    "Examples:\n"
    "  brask-render mix.wav master.wav --target-lufs -9 --true-peak -1 --bits 16\n"
    "  brask-render album/*.flac --out-dir masters --album --target-lufs -14 --true-peak -1\n"
    "  ffmpeg -i in.mp3 -f wav - | brask-render - - --target-lufs -14 | lame - out.mp3\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 the target loudness could not be reached; 130, 143 or 129\n"
    "when interrupted (SIGINT, SIGTERM, SIGHUP), leaving no partial file behind.\n";

// Cuts the two dashes off the flag in the shared table, "--clarity" giving "clarity". A parameter
// without an entry there goes by its own ID.
juce::String optionFor (const juce::String& paramId)
{
    for (const auto& f : parameterOptions)
        if (paramId == f.paramId)
            return juce::String (f.flag).substring (2);
    return paramId;
}

namespace
{
// A relative path is taken from the working directory; an absolute one is kept as it is.
juce::File fileFrom (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// What a preset leaves in a fresh instance, loaded as the editor loads it: a user preset's file
// (given by its path or its listed name) through the editor's own reader, a factory preset from
// the editor's table.
void keep (Options& o, const presetList::Setting& setting)
{
    // The last --preset given counts.
    o.presetValues = params::initialValues();
    // A parameter the preset does not set keeps its initial value, not one from an earlier
    // --preset. The others go through the same held() as the values the pass sets from options.
    for (int i = 0; i < params::count; ++i)
        if (setting[(size_t) i])
            (*o.presetValues)[(size_t) i] = params::held (i, *setting[(size_t) i]);
}

void readPresetFile (Options& o, const juce::File& file)
{
    juce::String why;
    juce::StringArray notes;
    bool read = false;
    const auto setting = presetList::fromFile (file, &why, &notes, &read);
    // The reader's flag decides, not the setting returned. Throwing here, before anything is
    // stored, leaves the options as they were; mere notes on a preset that could be read become
    // warnings below.
    if (! read)
        throw Failure { "cannot read preset " + file.getFullPathName() + ": " + why };
    o.presetName = file.getFileName();
    o.presetFile = file;
    for (const auto& n : notes)
        o.warnings.add ("preset " + o.presetName + ": " + n);
    keep (o, setting);
}

// Tries a path first, then the user's presets, then the factory's. A file in the working directory
// therefore hides a preset of the same name, and a user preset hides a factory one.
void readPreset (Options& o, const juce::String& given)
{
    const auto file = fileFrom (given);
    if (file.exists())
    {
        readPresetFile (o, file);
        return;
    }

    // The listed names are compared with this upper-case form exactly, so " warm mix" finds a
    // preset listed as "WARM MIX".
    const auto name = given.trim().toUpperCase();
    const auto users = presetList::users (userFiles::presetFolder());
    for (const auto& u : users)
        if (u.name == name)
        {
            readPresetFile (o, u.file);
            // Has to follow the read, which sets the name to the file's. Warnings from that read
            // still carry the file's name.
            o.presetName = name;
            return;
        }
    for (int i = 0; i < presetList::factoryCount(); ++i)
        if (name == presetList::factoryName (i))
        {
            o.presetName = name;
            // Clears the file an earlier --preset may have left, since a factory preset has none.
            o.presetFile = juce::File();
            keep (o, presetList::factory (i));
            return;
        }
    throw Failure { "cannot read preset " + file.getFullPathName() + ": no such file or preset name" };
}
} // namespace

Options parse (const juce::StringArray& args)
{
    // An option that takes a value must be named here or in the parameter table for split to pair
    // it with that value; a branch in the loop below is not enough.
    juce::StringArray valueOptions { "--preset", "--block", "--bits", "--dither", "--report", "--out-dir", "--target-lufs", "--true-peak", "--format" };
    for (const auto& f : parameterOptions)
        valueOptions.add (f.flag);
    const auto parsed = split (args, valueOptions, { "--keep-latency", "--quiet", "--album" }, renderUsage, { { "-q", "--quiet" } });

    Options o;
    o.keepLatency = parsed.flags.contains ("--keep-latency");
    o.quiet = parsed.flags.contains ("--quiet");
    o.album = parsed.flags.contains ("--album");
    // Each branch assigns its value, so when an option is repeated the one handled last stays.
    for (const auto& [flag, value] : parsed.options)
    {
        if (flag == "--preset")
            readPreset (o, value);
        else if (flag == "--block")
        {
            const double n = numberIn (flag, value, 1, 65536);
            // The range check lets fractions through: 512.5 is within 1 to 65536 and is refused
            // here.
            if (n != std::floor (n))
                throw Failure { "--block takes a whole number of samples, not '" + value + "'" };
            o.block = (int) n;
        }
        else if (flag == "--bits")
        {
            const auto n = parseNumber (value);
            // The empty result of text that is no number is tested first, before it is read. A
            // value such as 24.5 fails by equalling none of the three.
            if (! n || (*n != 16 && *n != 24 && *n != 32))
                throw Failure { "--bits takes 16, 24 or 32, not '" + value + "'" };
            o.bits = (int) *n;
        }
        else if (flag == "--dither")
        {
            const auto t = value.trim().toLowerCase();
            if (t != "on" && t != "off")
                throw Failure { "--dither takes on or off, not '" + value + "'" };
            o.dither = t == "on";
        }
        else if (flag == "--report")
        {
            // An empty name would read as no --report at all later on.
            if (value.isEmpty())
                throw Failure { "--report needs a file name" };
            o.report = value;
        }
        else if (flag == "--out-dir")
            o.outDir = fileFrom (value);
        else if (flag == "--target-lufs")
            o.targetLufs = numberIn (flag, value, -70, 0);
        else if (flag == "--true-peak")
            o.truePeakDbtp = numberIn (flag, value, -20, 0);
        else if (flag == "--hard-limit")
        {
            // The LIMIT button's three states.
            const auto t = value.trim().toLowerCase();
            // This branch must stand before the general one at the end, which would store a single
            // parameter and could not take tp as a state of its own.
            if (t != "off" && t != "on" && t != "tp")
                throw Failure { "--hard-limit takes off, on or tp, not '" + value + "'" };
            // Both parameters are written in every state, so none is left over from a preset: off
            // gives 0 and 0, on gives 1 and 0, tp gives 1 and 1. This truePeak is the plugin's
            // own; the ceiling of --true-peak is kept in truePeakDbtp for the limiter after it.
            o.values["hardLimit"] = t == "off" ? 0.0f : 1.0f;
            o.values["truePeak"] = t == "tp" ? 1.0f : 0.0f;
        }
        else if (flag == "--format")
            o.formatGiven = formatNamed (value);
        else
            for (const auto& f : parameterOptions)
                if (flag == f.flag)
                    o.values[f.paramId] = plainFromText (*params::indexOf (f.paramId), value, flag);
    }

    if (parsed.files.isEmpty())
        throw Failure { juce::String ("missing IN or OUT\n") + renderUsage };
    // A default-constructed File stands for --out-dir not given, here and in the branch below.
    if (o.album && (o.outDir == juce::File() || parsed.files.size() < 2))
        throw Failure { "--album needs the album's tracks, two or more, and --out-dir DIR to write them to" };
    if (o.outDir != juce::File())
    {
        // Files in the directory are named after their inputs, and standard input has no name to
        // give.
        if (parsed.files.contains ("-"))
            throw Failure { "cannot read standard input with --out-dir: give it as the IN of IN OUT (brask-render - OUT)" };
        for (const auto& f : parsed.files)
            o.inputs.add (fileFrom (f));
    }
    else
    {
        // Exactly IN and OUT. One file gives the message about a missing name, three the one about
        // --out-dir.
        if (parsed.files.size() != 2)
            throw Failure { juce::String (parsed.files.size() < 2 ? "missing IN or OUT\n" : "several inputs need --out-dir DIR\n") + renderUsage };
        o.standardInput = parsed.files[0] == "-";
        // The empty File holds standard input's place, so the list has one entry in this mode
        // either way.
        o.inputs.add (o.standardInput ? juce::File() : fileFrom (parsed.files[0]));
        // Kept as text and not made a File, because "-" has a meaning of its own.
        o.out = parsed.files[1];
        // The audio and the JSON would be mixed in one stream.
        if (o.out == "-" && o.report == "-")
            throw Failure { "OUT and --report cannot both be standard output" };
    }
    // Only formatGiven tells of --format at this point; format still has its default and has to be
    // set for each output before it is written.
    return o;
}

juce::String shownName (const Options& o, int input)
{
    // Standard input is tested first because its place in the list may by then hold the spool
    // file's path. Index 0 is enough, as it is accepted only as a single input.
    return o.standardInput && input == 0 ? juce::String ("standard input") : o.inputs[input].getFullPathName();
}

int outputBits (const Options& o, int inputBits, bool inputIsFloat, bool floatWritable)
{
    // A length asked for is returned as it is, without a look at floatWritable.
    if (o.bits)
        return *o.bits;
    if (inputIsFloat)
        return floatWritable ? 32 : 24;
    // Rounded up to a length that can be written, with 24 as the limit: 12 bits give 16, 20 give
    // 24.
    return inputBits <= 16 ? 16 : 24;
}
} // namespace brask
