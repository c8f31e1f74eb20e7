#pragma once

#include "Params.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <optional>

// The one reading of a saved set of parameters, for project states and preset files alike: the
// children of a document's root that carry a parameter's "id", each read once against the
// parameter table. What a missing or unreadable value then means is the caller's to decide.
namespace savedParams
{
enum class Found
{
    absent,    // no child names the parameter
    noValue,   // the first child that names it has no "value"
    notNumber, // its value is not a plain finite number
    value,     // a usable value, limited to the parameter's range
};

struct Entry
{
    Found found = Found::absent;
    float plain = 0.0f;   // for Found::value
    bool clamped = false; // the stored value was outside the range
};

struct Reading
{
    std::array<Entry, params::count> entries;
    juce::StringArray notes; // what was repaired or ignored, in words, one note per fault
};

// Reads the children of `root`: for each parameter the first child with its id counts, as the
// framework's parameter tree takes it.
Reading read (const juce::ValueTree& root);

// Parses a document's text with the checks every loaded text gets (valid UTF-8, well-formed XML;
// `rootTag`, when given, compared without regard to case). Nothing when it is refused, with the
// reason in `why` when given.
std::optional<juce::ValueTree> parse (const juce::String& text, const char* rootTag, juce::String* why = nullptr);
} // namespace savedParams
