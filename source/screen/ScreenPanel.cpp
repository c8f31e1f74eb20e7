/*
 * Draws a panel with shadow and border from three neighbouring palette entries, then pushes its
 * rectangle as a Hit under the given id.
 */
#include "screen/Screen.h"

void Screen::pan (float x, float y, float w, float h, char colour, int id)
{
    // The base entry is the fill, the next the border and the third the shadow: 7, 8 and 9 for
    // 'r'.
    const int base = colour == 'b' ? 4 : colour == 'r' ? 7 : colour == 'y' ? 19 : 10;
    if (w > 0 && h > 0)
    {
        canvas.rect (x + 1, y + 1, w, h, P.c[base + 2]);
        canvas.rect (x, y, w, h, P.c[base]);
    }
    const auto border = (id == hoverId || id == dragId) ? 0xFFFFFFFFu : P.c[base + 1];
    const float t = std::max (0.5f, 1.0f / (float) canvas.getScale());
    if (w > 0)
    {
        canvas.rect (x, y, w, t, border);
        canvas.rect (x, y + h - t, w, t, border);
    }
    if (h > 0)
    {
        canvas.rect (x, y, t, h, border);
        canvas.rect (x + w - t, y, t, h, border);
    }
    hits.push_back ({ id, x, y, w, h });
}
