#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// A home of the tests' own for the whole run: per-computer settings never touch the real user's.
// Editors check for updates once shown; here they read a local file that is never there, so no
// test reaches the internet (tests of the check set their own address). Every rendered frame is
// checked against a full redraw.
class TestHome
{
public:
    TestHome()
    {
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        setenv ("QX_UPDATE_URL", juce::URL (home.getChildFile ("no-versions.json")).toString (false).toRawUTF8(), 1);
        setenv ("KV_VERIFY_INCR", "1", 1);
    }

    ~TestHome() { home.deleteRecursively(); }

    TestHome (const TestHome&) = delete;
    TestHome& operator= (const TestHome&) = delete;

private:
    juce::File home = juce::File::createTempFile ("home");
};
