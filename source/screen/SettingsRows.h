#pragma once

#include <juce_core/juce_core.h>

namespace screen
{
// One UI setting: its key, label, allowed values, default and where it is kept.
struct Row
{
    const char* key;
    const char* label;
    juce::StringArray options;
    const char* defaultValue;
    bool perComputer;
};

constexpr int numRows = 6;

// Row 0 .. 5 of the settings table, built on first use.
const Row& row (int index);
} // namespace screen
