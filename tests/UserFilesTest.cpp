/*
 * Sets XDG_CONFIG_HOME to several values and checks where the settings file and the preset folder
 * then lie. An absolute path is followed, even with a space in it; unset, empty or relative, the
 * answer falls back to ~/.config.
 */
#include "UserFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST (UserFiles, FollowXdgConfigHomeAndIgnoreARelativeOne)
{
    const auto home = juce::File ("~").getFullPathName();
    struct Case
    {
        const char* xdg; // nullptr: unset
        juce::String settings, presets;
    };
    const Case cases[] = {
        { nullptr, home + "/.config/Quarnel/Brask Clipper.settings", home + "/.config/Quarnel/Brask Clipper/Presets" },
        { "", home + "/.config/Quarnel/Brask Clipper.settings", home + "/.config/Quarnel/Brask Clipper/Presets" },
        { "relative/cfg", home + "/.config/Quarnel/Brask Clipper.settings", home + "/.config/Quarnel/Brask Clipper/Presets" },
        { "/tmp/x y", "/tmp/x y/Quarnel/Brask Clipper.settings", "/tmp/x y/Quarnel/Brask Clipper/Presets" },
    };
    for (const auto& c : cases)
    {
        if (c.xdg == nullptr)
            unsetenv ("XDG_CONFIG_HOME");
        else
            setenv ("XDG_CONFIG_HOME", c.xdg, 1);
        EXPECT_EQ (userFiles::settingsFile().getFullPathName(), c.settings) << (c.xdg ? c.xdg : "unset");
        EXPECT_EQ (userFiles::presetFolder().getFullPathName(), c.presets) << (c.xdg ? c.xdg : "unset");
    }
    // The variable belongs to the whole process, so the last case's path would otherwise stay set
    // for later tests.
    unsetenv ("XDG_CONFIG_HOME");
}
