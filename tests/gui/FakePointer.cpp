/*
 * Drives the server's pointer over its own display connection, opened by the constructor and
 * closed by the destructor; moves and presses need available() to be true.
 */
#include "gui/FakePointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

FakePointer::FakePointer()
{
    auto* d = XOpenDisplay (nullptr);
    display = d;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    xtest = d != nullptr && XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor);
}

FakePointer::~FakePointer()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

bool FakePointer::available() const
{
    return xtest;
}

void FakePointer::moveTo (int x, int y)
{
    auto* d = static_cast<Display*> (display);
    // Screen -1 means the screen the pointer is on; the flush sends the request at once.
    XTestFakeMotionEvent (d, -1, x, y, CurrentTime);
    XFlush (d);
}

void FakePointer::button (bool down)
{
    auto* d = static_cast<Display*> (display);
    XTestFakeButtonEvent (d, 1, down ? True : False, CurrentTime);
    XFlush (d);
}

void FakePointer::sync()
{
    XSync (static_cast<Display*> (display), False);
}
