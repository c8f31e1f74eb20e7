/*
 * Checks Xlib's queue on the calling thread and leaves the reading to a posted message, which
 * looks the display up afresh.
 */
#include <juce_core/system/juce_TargetPlatform.h>

#if JUCE_LINUX || JUCE_BSD
 // Must be defined before the include below, which pulls in the X headers only when it is set.
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include "screen/QueuedXEvents.h"

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace
{
::Display* frameworkDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

bool eventsWaitInXlib()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready counts what is already in the queue without reading the socket or flushing, so
    // asking costs no round trip.
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0;
}
} // namespace

void readQueuedXEvents()
{
    if (! eventsWaitInXlib())
        return;
    // Not from inside the frame: a handler may close the window the frame belongs to.
    juce::MessageManager::callAsync ([]
    {
        // The window system may be gone by the time this message runs.
        if (auto* display = frameworkDisplay())
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (display));
    });
}
#else
void readQueuedXEvents() {}
#endif
