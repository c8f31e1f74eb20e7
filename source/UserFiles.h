#pragma once

#include <juce_core/juce_core.h>

// This computer's files for the plugin, shared by every instance of the user: on Linux under
// $XDG_CONFIG_HOME (default ~/.config), never a visible folder in the home directory.
namespace userFiles
{
// "Quarnel", the maker's folder.
juce::File folder();
// The per-computer UI settings file, "Brask Clipper.settings".
juce::File settingsFile();
// The user preset folder, "Brask Clipper/Presets".
juce::File presetFolder();
} // namespace userFiles
