/*
 * Draws boxes and centred text straight onto the canvas; a panel paints its fill before its edges,
 * so the border stays on top.
 */
#include "screen/Panel.h"

#include <algorithm>

namespace screen
{
void edges (px::Canvas& canvas, float x, float y, float w, float h, juce::uint32 colour)
{
    // At scale 1 a line is 1 canvas pixel; at scale 4 it is 0.5, which makes 2 device pixels.
    const float t = std::max (0.5f, 1.0f / (float) canvas.getScale());
    if (w > 0)
    {
        canvas.rect (x, y, w, t, colour);
        canvas.rect (x, y + h - t, w, t, colour);
    }
    if (h > 0)
    {
        canvas.rect (x, y, t, h, colour);
        canvas.rect (x + w - t, y, t, h, colour);
    }
}

void panel (px::Canvas& canvas, const Palette& P, juce::Rectangle<float> area, char colour, bool highlighted)
{
    // Three slots follow from base: fill, border, shadow; 'r' gives 7, 8 and 9.
    const int base = colour == 'b' ? 4 : (colour == 'r' ? 7 : (colour == 'y' ? 19 : 10));
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (w > 0 && h > 0)
    {
        canvas.rect (x + 1, y + 1, w, h, P.c[base + 2]);
        canvas.rect (x, y, w, h, P.c[base]);
    }
    edges (canvas, x, y, w, h, highlighted ? 0xFFFFFFFF : P.c[base + 1]);
}

void label (px::Canvas& canvas, const juce::String& text, float centreX, float y, juce::uint32 colour)
{
    canvas.text (text, centreX - (float) canvas.tw (text) / 2.0f, y, colour);
}
} // namespace screen
