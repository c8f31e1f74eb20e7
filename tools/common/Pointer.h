#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace brask
{
// Plays a mouse on a component without a window: positions in the 320 x 200 canvas pixels of
// the pixel screen, delivered through the component's own pointer callbacks with the
// framework's rules for clicks, double-clicks (400 ms, 8 px) and significant moves (4 px, or a
// press held over 300 ms). Each event advances its own clock by 16 ms.
class Pointer
{
public:
    explicit Pointer (juce::Component& target);

    void move (juce::Point<float> canvas);
    void press (juce::Point<float> canvas);
    void release (juce::Point<float> canvas);
    void leave();

    void click (juce::Point<float> canvas);
    void doubleClick (juce::Point<float> canvas);
    // Press at `from`, `steps` moves to `to`, release there.
    void drag (juce::Point<float> from, juce::Point<float> to, int steps = 8);

    // Lets time pass, so the next click starts a new click count.
    void rest (int milliseconds) { time += juce::RelativeTime::milliseconds (milliseconds); }

    bool isDown() const noexcept { return down; }

private:
    struct Down
    {
        juce::Point<float> position;
        juce::Time time;
        bool valid = false;
    };

    juce::Point<float> local (juce::Point<float> canvas) const;
    juce::MouseEvent event (juce::Point<float> position, bool buttonHeld) const;
    int clicks() const;
    bool longPressOrDrag() const;
    void tick();

    juce::Component& target;
    juce::Time time;
    juce::Point<float> last { -1.0f, -1.0f };
    bool inside = false, down = false, moved = false;
    std::array<Down, 4> downs;
};
} // namespace brask
