/*
 * Builds mouse events and passes them straight to the target's callbacks. move, press and release
 * convert the position, advance the clock and update the state before they send an event, because
 * event() derives the click count and drag flag from that state. click, doubleClick and drag are
 * built from these three.
 */
#include "common/Pointer.h"

namespace brask
{
// The clock starts at the present but then moves only through tick() and rest(), so click counts
// do not depend on how fast the caller runs.
Pointer::Pointer (juce::Component& c) : target (c), time (juce::Time::getCurrentTime())
{
}

juce::Point<float> Pointer::local (juce::Point<float> canvas) const
{
    // On a 640 x 400 component, canvas (160, 50) becomes (320, 100).
    return { canvas.x * (float) target.getWidth() / 320.0f, canvas.y * (float) target.getHeight() / 200.0f };
}

void Pointer::tick()
{
    time += juce::RelativeTime::milliseconds (16);
}

bool Pointer::longPressOrDrag() const
{
    // Also true before the first press, when downs[0] holds time zero; event() masks that case
    // with `pressed`.
    return moved || time > downs[0].time + juce::RelativeTime::milliseconds (300);
}

int Pointer::clicks() const
{
    if (longPressOrDrag())
        return 1;
    int n = 1;
    for (size_t i = 1; i < downs.size(); ++i)
    {
        const auto& a = downs[0];
        const auto& b = downs[i];
        // The second press back may be two timeouts old, and so may the third: with 400 ms the
        // limits are 400, 800 and 800.
        const int limit = juce::MouseEvent::getDoubleClickTimeout() * (int) std::min<size_t> (i, 2);
        if (! b.valid || a.time - b.time >= juce::RelativeTime::milliseconds (limit)
            || std::abs (a.position.x - b.position.x) >= 8 || std::abs (a.position.y - b.position.y) >= 8)
            break;
        ++n;
    }
    return n;
}

juce::MouseEvent Pointer::event (juce::Point<float> position, bool buttonHeld) const
{
    const auto mods = buttonHeld ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    const bool pressed = downs[0].valid;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, time,
                             pressed ? downs[0].position : position, pressed ? downs[0].time : time, clicks(),
                             pressed && longPressOrDrag());
}

void Pointer::move (juce::Point<float> canvas)
{
    const auto p = local (canvas);
    tick();
    last = p;
    inside = true;
    if (down)
    {
        // Stays set until the next press, even if the pointer returns. The distance is in
        // component pixels.
        moved = moved || downs[0].position.getDistanceFrom (p) >= 4.0f;
        target.mouseDrag (event (p, true));
    }
    else
        target.mouseMove (event (p, false));
}

void Pointer::press (juce::Point<float> canvas)
{
    const auto p = local (canvas);
    // The framework reports the move to a new place before the press.
    if (! inside || p != last)
        move (canvas);
    tick();
    // Newest first; the oldest of the four drops out, so a click count never exceeds 4.
    std::move_backward (downs.begin(), downs.end() - 1, downs.end());
    downs[0] = { p, time, true };
    moved = false;
    down = true;
    target.mouseDown (event (p, true));
}

void Pointer::release (juce::Point<float> canvas)
{
    const auto p = local (canvas);
    // Ensures that mouseUp follows a mouseDown.
    if (! down)
        press (canvas);
    // No drag is sent for the last stretch: the release carries the position.
    tick();
    last = p;
    down = false;
    const auto e = event (p, false);
    target.mouseUp (e);
    // A drag or long press counts as one click and so sends no double-click.
    if (e.getNumberOfClicks() >= 2)
        target.mouseDoubleClick (e);
}

void Pointer::leave()
{
    if (! inside)
        return;
    tick();
    // Makes the next press send a move first, even at the same place.
    inside = false;
    target.mouseExit (event (last, down));
}

void Pointer::click (juce::Point<float> canvas)
{
    press (canvas);
    release (canvas);
}

void Pointer::doubleClick (juce::Point<float> canvas)
{
    click (canvas);
    click (canvas);
}

void Pointer::drag (juce::Point<float> from, juce::Point<float> to, int steps)
{
    // With zero steps no move is sent between press and release.
    press (from);
    for (int i = 1; i <= steps; ++i)
        move (from + (to - from) * ((float) i / (float) steps));
    release (to);
}
} // namespace brask
