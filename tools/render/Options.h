#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace brask
{
extern const char* const renderUsage;

// What the command line asks for.
struct Options
{
    juce::Array<juce::File> inputs;
    juce::File out;    // one input
    juce::File outDir; // several inputs, or one with --out-dir
    juce::File report;
    // Every parameter's normalised value as the editor leaves it after loading the preset, when
    // one is given.
    std::vector<std::pair<juce::String, float>> presetValues;
    juce::String presetName;
    std::map<juce::String, float> values; // parameter ID to plain value, given on the command line
    std::optional<double> targetLufs;
    std::optional<double> truePeakDbtp; // the true-peak limiter's ceiling, when asked for
    int block = 512;
    int bits = 32;
    bool dither = true;
    bool keepLatency = false;
    juce::StringArray warnings;
};

// Reads and checks the arguments; throws a Failure with the reason.
Options parse (const juce::StringArray& args);
} // namespace brask
