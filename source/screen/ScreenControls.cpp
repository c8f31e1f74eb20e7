#include "screen/Screen.h"

void Screen::step (double t)
{
    if (reaction.has_value() && t - reaction->start > 1.3)
        reaction.reset();

    // Background with its grid, one device pixel thick at every scale.
    const float px = 1.0f / (float) canvas.getScale();
    canvas.rect (0, 0, 320, 200, P.c[0]);
    for (int x = 5; x < 320; x += 10)
        canvas.rect ((float) x, 0, px, 200, P.c[1]);
    for (int y = 5; y < 200; y += 10)
        canvas.rect (0, (float) y, 320, px, P.c[1]);

    // Frame: a black border with a light and a darker inner line.
    for (auto [x, y, w, h] : { std::array { 0, 0, 320, 3 }, { 0, 197, 320, 3 }, { 0, 0, 3, 200 }, { 317, 0, 3, 200 } })
        canvas.rect ((float) x, (float) y, (float) w, (float) h, 0xFF000000);
    for (auto [x, y, w, h] : { std::array { 1, 1, 318, 1 }, { 1, 198, 318, 1 }, { 1, 1, 1, 198 }, { 318, 1, 1, 198 } })
        canvas.rect ((float) x, (float) y, (float) w, (float) h, P.c[2]);
    for (auto [x, y, w, h] : { std::array { 3, 3, 314, 1 }, { 3, 196, 314, 1 }, { 3, 3, 1, 194 }, { 316, 3, 1, 194 } })
        canvas.rect ((float) x, (float) y, (float) w, (float) h, P.c[3]);

    sceneHead();
}
