#pragma once

namespace brask
{
// A bare X server without a window manager lacks the atoms the framework sets on a new window;
// interning them makes them exist. The connection stays open while this lives, so the server
// keeps them. Does nothing without a display.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    void* display = nullptr;
};
} // namespace brask
