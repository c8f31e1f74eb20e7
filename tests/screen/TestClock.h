#pragma once

#include "screen/Options.h"

// A screen's clock that moves only when a test moves it, and fixed dice. It starts at 1 s, so
// BLOBBY's first blink (after 2 s) waits until a test lets the time pass; his reactions follow
// the seed.
struct TestClock
{
    double seconds = 1.0;

    void advance (double s) { seconds += s; }

    screen::Options options (juce::int64 seed = 17)
    {
        screen::Options o;
        o.clock = [this] { return seconds; };
        o.seed = seed;
        return o;
    }
};
