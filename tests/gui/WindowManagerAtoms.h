#pragma once

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

// A bare Xvfb has no window manager, so the window-manager atoms JUCE sets on a new window do not
// exist and X rejects the window. Defines them; keep the returned connection open until exit so
// the server keeps them (null without a display).
inline Display* defineWindowManagerAtoms()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return nullptr;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE",
                              "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS",
                              "_NET_WORKAREA" })
        XInternAtom (display, name, False);
    XSync (display, False);
    return display;
}

// Runs every test with JUCE started and the window-manager atoms defined.
inline int runTestsWithDisplay (int argc, char** argv)
{
    Display* display = defineWindowManagerAtoms();
    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (display != nullptr)
        XCloseDisplay (display);
    return status;
}
