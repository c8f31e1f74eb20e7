#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The one reading of a number typed or stored as text: saved states, preset files and the tools'
// command lines all go through it. A plain decimal number: an optional sign, digits with an
// optional fraction, an optional exponent, blanks around it; nothing else ("1-2", "0x10", "nan",
// "inf" and "" are not numbers, nor is a value beyond a double's range). Read exactly, whatever
// the process's locale.
std::optional<double> plainNumber (const juce::String& text);
