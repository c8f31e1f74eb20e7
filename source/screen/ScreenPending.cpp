// Calls whose real bodies arrive with the presets and the update check; until then they keep
// the page usable and do nothing visible.
#include "screen/Screen.h"

void Screen::switchAB (bool) {}

void Screen::savePreset() {}

juce::StringArray Screen::presetNames() const
{
    return {};
}

void Screen::loadPreset (int) {}

std::pair<juce::String, juce::String> Screen::available() const
{
    return {};
}
