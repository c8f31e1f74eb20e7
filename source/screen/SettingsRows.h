#pragma once

#include <juce_core/juce_core.h>

namespace screen
{
// One UI setting: its key, label, allowed values, default and where it is kept.
struct Row
{
    const char* key;
    juce::Identifier id; // the key, as the property's name in the tree and the file
    const char* label;
    juce::StringArray options;
    const char* defaultValue;
    bool perComputer;
};

constexpr int numRows = 6;

// The rows' indices, in the table's order.
namespace rowOf
{
constexpr int pal = 0, d = 1, crt = 2, head = 3, fps = 4, eco = 5;
}

// Row 0 .. 5 of the settings table, built on first use.
const Row& row (int index);
} // namespace screen
