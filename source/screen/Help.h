#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace screen
{
// The help entry of a key: {title, text, hint} (the hint may be empty); empty for an unknown key.
juce::StringArray helpText (const juce::String& key);

// Splits text at single spaces into lines no wider than maxWidth by `measure`; a word that is
// wider on its own keeps a line to itself.
juce::StringArray wrapWords (const juce::String& text, float maxWidth, const std::function<float (const juce::String&)>& measure);
} // namespace screen
