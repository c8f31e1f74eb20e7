#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // Per-computer settings go to a home of our own, never the real user's.
    const auto home = juce::File::createTempFile ("home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    // Editors check for updates once shown; here they read a local file that is never there, so
    // no test reaches the internet. Tests of the check set their own address.
    setenv ("QX_UPDATE_URL", juce::URL (home.getChildFile ("no-versions.json")).toString (false).toRawUTF8(), 1);
    // Every rendered frame is checked against a full redraw.
    setenv ("KV_VERIFY_INCR", "1", 1);

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        // The processor posts to the message thread; the main thread plays that role here.
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        ::testing::InitGoogleTest (&argc, argv);
        status = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return status;
}
