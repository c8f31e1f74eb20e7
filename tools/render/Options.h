#pragma once

#include "render/Formats.h"

#include "Params.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace brask
{
extern const char* const renderUsage;

// A parameter's option name without the dashes ("clarity" for "detail"), as the report names it.
juce::String optionFor (const juce::String& paramId);

// What the command line asks for.
struct Options
{
    juce::Array<juce::File> inputs; // standard input's place holds the file it is spooled to, once it is
    bool standardInput = false;     // IN is "-"
    juce::String out;    // one input: a path, or "-" for standard output
    juce::File outDir;   // several inputs, or one with --out-dir
    bool album = false;  // the inputs are an album's tracks, searched and measured as one programme
    std::optional<Format> formatGiven; // --format: the type of --out-dir's files, or of an OUT whose name gives none
    juce::String report; // empty without --report; "-" for standard output
    // Every parameter's plain value as the editor leaves it after loading the preset, when one is
    // given.
    std::optional<params::Values> presetValues;
    juce::String presetName;
    juce::File presetFile; // the preset's file, an input like the audio; none for a factory preset
    std::map<juce::String, float> values; // parameter ID to plain value, given on the command line
    std::optional<double> targetLufs;
    std::optional<double> truePeakDbtp; // the true-peak limiter's ceiling, when asked for
    int block = 512;
    std::optional<int> bits; // the input's word length when not given (see outputBits)
    bool dither = true;
    bool keepLatency = false;
    bool quiet = false; // errors only
    Format format = Format::wav; // of the output being written
    juce::StringArray warnings;
};

// Reads and checks the arguments; throws a Failure with the reason.
Options parse (const juce::StringArray& args);

// How messages and reports name an input: "standard input" for "-", its path otherwise.
juce::String shownName (const Options& o, int input);

// The word length written: --bits when given; otherwise an integer input's own (16 or 24; 8 bits
// become 16 and 32-bit integers 24), and for a float input 32-bit float, or 24 bits in the types
// that hold no float (FLAC, AIFF).
int outputBits (const Options& o, int inputBits, bool inputIsFloat, bool floatWritable);
} // namespace brask
