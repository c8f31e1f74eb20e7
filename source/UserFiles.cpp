#include "UserFiles.h"

namespace userFiles
{
juce::File folder()
{
#if JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support/Quarnel");
#else
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the desktop convention says.
    const auto base = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto config = juce::File::isAbsolutePath (base) ? juce::File (base) : juce::File ("~/.config");
    return config.getChildFile ("Quarnel");
#endif
}

juce::File settingsFile()
{
    return folder().getChildFile ("Brask Clipper.settings");
}

juce::File presetFolder()
{
    return folder().getChildFile ("Brask Clipper").getChildFile ("Presets");
}
} // namespace userFiles
