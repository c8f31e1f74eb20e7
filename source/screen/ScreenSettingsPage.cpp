#include "screen/Screen.h"
#include "screen/SettingsRows.h"

namespace
{
const juce::String leftArrow = juce::String::charToString (0x25C0);
const juce::String rightArrow = juce::String::charToString (0x25B6);
const juce::String dot = juce::String::charToString (0x00B7);
} // namespace

void Screen::settings()
{
    // Catches the pointer everywhere on the panel, so nothing of the page beneath answers.
    hits.push_back ({ 24, 27, 24, 266, 118 });

    const float t = std::max (0.5f, 1.0f / (float) canvas.getScale());
    canvas.rect (28, 25, 266, 118, P.c[6]);
    canvas.rect (27, 24, 266, 118, P.c[4]);
    edges (27, 24, 266, 118, P.c[5]);
    if (266 - 2 * t > 0)
        canvas.rect (27 + t, 24 + t, 266 - 2 * t, 10, P.c[7]);
    canvas.text ("SETTINGS", 32, 27, P.c[13]);

    const bool eco = setting ("eco") == "ON";
    for (int r = 0; r < screen::numRows; ++r)
    {
        const auto& row = screen::row (r);
        const juce::String key (row.key);
        const float y = 38.0f + 11.0f * (float) r;

        if (hoverId == 100 + r || hoverId == 200 + r || hoverId == 300 + r)
        {
            canvas.rect (31, y - 2, 258, 11, P.c[10]);
            canvas.text (rightArrow, 34, y + 1, P.c[14]);
        }
        hits.push_back ({ 100 + r, 31, y - 2, 258, 11 });
        canvas.text (row.label, 41, y + 1, P.c[13]);

        // What the row shows may differ from what is stored: eco mode and a failed head
        // renderer override some settings without changing them.
        const auto v = setting (row.key);
        juce::String s = key == "d" ? "X" + v : key == "fps" ? v + " FPS" : v;
        if (eco && key == "crt")
            s = "OFF " + dot + " ECO";
        else if (eco && key == "head")
            s = "2D " + dot + " ECO";
        else if (eco && key == "fps")
            s = "15-30 " + dot + " ECO";
        else if (! eco && key == "head" && headFailed())
            s = "2D " + dot + " NO GPU";

        canvas.text (leftArrow, 215, y + 1, hoverId == 200 + r ? 0xFFFFFFFF : P.c[15]);
        hits.push_back ({ 200 + r, 212, y - 2, 11, 11 });
        canvas.text (s, 248 - (float) canvas.tw (s) / 2, y + 1, P.c[14]);
        canvas.text (rightArrow, 277, y + 1, hoverId == 300 + r ? 0xFFFFFFFF : P.c[15]);
        hits.push_back ({ 300 + r, 274, y - 2, 11, 11 });

        if (key == "pal")
        {
            for (int p = 0; p < 4; ++p)
            {
                const float x = 89.0f + 14.0f * (float) p;
                const auto& swatch = paletteAt (p);
                canvas.rect (x, y - 1, 11, 7, swatch.c[0]);
                canvas.rect (x + 2, y + 1, 7, 3, swatch.c[7]);
                hits.push_back ({ 50 + p, x, y - 2, 12, 10 });
                if (v == swatch.name)
                    canvas.rect (x, y + 7, 11, t, P.c[14]);
            }
        }
    }

    canvas.rect (31, 117, 258, 1.0f / (float) canvas.getScale(), P.c[15]);

    const auto [newer, address] = available();
    const bool update = newer.isNotEmpty();
    if (update && hoverId == 23)
    {
        canvas.rect (31, 129, 258, 10, P.c[10]);
        canvas.text (rightArrow, 34, 132, P.c[14]);
    }
    hits.push_back ({ 23, 31, 129, 258, 10 });
    canvas.text (juce::String ("VERSION ") + kv::UpdateCheck::version, 41, 132, P.c[13]);

    const juce::String s = update ? newer + " AVAILABLE  " + rightArrow : juce::String ("UP TO DATE");
    const float w = (float) canvas.tw (s);
    if (update)
    {
        canvas.rect (273 - w, 130, 8, 9, 0xFFFF3030);
        canvas.text ("!", 277 - w - (float) canvas.tw ("!") / 2, 132, 0xFFFFFFFF);
    }
    canvas.text (s, 285 - w, 132, P.c[14]);
}
