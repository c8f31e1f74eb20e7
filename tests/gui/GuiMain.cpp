#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("KV_VERIFY_INCR", "1", 1);

    // A bare Xvfb has no window manager, so the window-manager atoms JUCE sets on a new window do
    // not exist yet. Define them, and keep this connection open so the server keeps them.
    Display* display = XOpenDisplay (nullptr);
    if (display != nullptr)
    {
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE",
                                  "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS",
                                  "_NET_WORKAREA" })
            XInternAtom (display, name, False);
        XSync (display, False);
    }

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (display != nullptr)
        XCloseDisplay (display);
    home.deleteRecursively();
    return status;
}
