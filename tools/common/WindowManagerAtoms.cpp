/*
 * Opens a connection to the X display, creates a fixed set of atoms on it and holds it until
 * destruction.
 */
#include "common/WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace brask
{
WindowManagerAtoms::WindowManagerAtoms()
{
    // A null name selects the display given by the DISPLAY variable.
    auto* d = XOpenDisplay (nullptr);
    display = d;
    if (d == nullptr)
        return;
    // The False argument makes the server create an atom that does not exist yet.
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE",
                              "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS",
                              "_NET_WORKAREA" })
        XInternAtom (d, name, False);
    XSync (d, False);
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}
} // namespace brask
