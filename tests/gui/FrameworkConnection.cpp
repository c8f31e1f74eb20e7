// Syncs JUCE's own X connection and counts its queued events, or returns -1 without a display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/FrameworkConnection.h"

namespace frameworkConnection
{
int roundTrip()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return -1;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    x->xSync (display, False);
    // QueuedAlready counts without reading the connection or flushing requests.
    return x->xEventsQueued (display, QueuedAlready);
}
} // namespace frameworkConnection
