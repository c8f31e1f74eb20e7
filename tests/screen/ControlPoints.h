#pragma once

#include "screen/Controls.h"

// Points of the page taken from the control table, in canvas pixels, so that what a test probes
// or points at follows the layout instead of copying it.
namespace controlPoints
{
using screen::Id;

inline const juce::Rectangle<float>& area (int id)
{
    return screen::find (id)->area;
}

inline const juce::Rectangle<float>& area (Id id)
{
    return area (static_cast<int> (id));
}

// The middle of a control.
inline juce::Point<float> middle (int id)
{
    return area (id).getCentre();
}

inline juce::Point<float> middle (Id id)
{
    return middle (static_cast<int> (id));
}

// dx, dy from the top left corner of a control; from its top right corner.
inline juce::Point<float> fromTopLeft (int id, float dx, float dy)
{
    return area (id).getTopLeft() + juce::Point<float> (dx, dy);
}

inline juce::Point<float> fromTopLeft (Id id, float dx, float dy)
{
    return fromTopLeft (static_cast<int> (id), dx, dy);
}

inline juce::Point<float> fromTopRight (Id id, float dx, float dy)
{
    return area (id).getTopRight() + juce::Point<float> (dx, dy);
}

// A rectangle of w x h from dx, dy off a control's top left corner.
inline juce::Rectangle<float> patch (int id, float dx, float dy, float w, float h)
{
    return { fromTopLeft (id, dx, dy).x, fromTopLeft (id, dx, dy).y, w, h };
}

inline juce::Rectangle<float> patch (Id id, float dx, float dy, float w, float h)
{
    return patch (static_cast<int> (id), dx, dy, w, h);
}

// A bar's track at `fraction` of its length, half-way through its thickness.
inline juce::Point<float> along (Id id, float fraction)
{
    const auto t = screen::track (screen::control (id));
    return { t.getX() + fraction * t.getWidth(), t.getCentreY() };
}

// The middle of the press where it rests, over a BLOBBY at rest.
inline juce::Point<float> press()
{
    return screen::pressArea (screen::pressRestLine).getCentre();
}
} // namespace controlPoints
