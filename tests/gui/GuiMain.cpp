#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include "gui/WindowManagerAtoms.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    // Editors check for updates once shown; here they read a local file that is never there, so
    // no test reaches the internet. Tests of the check set their own address.
    setenv ("QX_UPDATE_URL", juce::URL (home.getChildFile ("no-versions.json")).toString (false).toRawUTF8(), 1);
    setenv ("KV_VERIFY_INCR", "1", 1);

    const int status = runTestsWithDisplay (argc, argv);
    home.deleteRecursively();
    return status;
}
