#include "screen/Screen.h"

void Screen::switchAB (bool toB)
{
    presets.switchAB (toB);
}

void Screen::savePreset()
{
    say (presets.savePreset());
}

juce::StringArray Screen::presetNames() const
{
    return presets.presetNames();
}

void Screen::loadPreset (int index)
{
    presets.loadPreset (index);
}

void Screen::stepPreset (int delta)
{
    // One listing of the folder per click serves both the position and the load.
    presets.step (delta);
}

std::pair<juce::String, juce::String> Screen::available() const
{
    return updates->available();
}

void Screen::openProductPage()
{
    updates->openProductPage();
}

void Screen::checkForUpdates()
{
    if (localSettings == nullptr)
        return;
    // Never from the constructor: the LV2 build helper constructs editors it never shows.
    if (! updateStarted)
    {
        updateStarted = true;
        updates->start (*localSettings);
    }
    if (updates->poll (*localSettings))
        canvas.requestFullRedraw();
}
