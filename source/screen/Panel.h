#pragma once

#include "screen/Palette.h"
#include "screen/canvas/Canvas.h"

namespace screen
{
// The four border lines of a rectangle, max(0.5, 1 / scale) thick.
void edges (px::Canvas&, float x, float y, float w, float h, juce::uint32 colour);

// A bevelled panel: shadow, fill and border in the colours of its letter ('b', 'r', 'y', or the
// 'k' look for any other), the border white while highlighted.
void panel (px::Canvas&, const Palette&, juce::Rectangle<float> area, char colour, bool highlighted);

// Text centred on x = centreX.
void label (px::Canvas&, const juce::String& text, float centreX, float y, juce::uint32 colour);
} // namespace screen
