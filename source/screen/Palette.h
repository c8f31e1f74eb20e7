#pragma once

#include <juce_core/juce_core.h>

namespace screen
{
// One palette: its name and 22 ARGB colours. Slots: 0 background, 1 grid, 2-3 frame, 4-6 "b"
// panels, 7-9 "r" panels, 10-12 "k" panels, 13 text, 14 values, 15 secondary text, 16-18
// accents, 19-21 "y" panels.
struct Palette
{
    const char* name;
    juce::uint32 c[22];
};

constexpr int numPalettes = 4;

// LAB, DARK, PHOSPHOR, AMBER, in the order of the "pal" setting; out-of-range indices are clamped.
const Palette& palette (int index);
} // namespace screen
