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
    setenv ("KV_VERIFY_INCR", "1", 1);

    const int status = runTestsWithDisplay (argc, argv);
    home.deleteRecursively();
    return status;
}
