// Kept apart from the editor's headers: Xlib's own `Screen` type would clash with ours.
#include "gui/WindowManagerAtoms.h"

void* openDisplayWithAtoms()
{
    return defineWindowManagerAtoms();
}

void closeDisplay (void* display)
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}
