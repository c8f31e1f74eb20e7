/*
 * Draws the settings page for one frame and registers the hits that make it clickable. A panel
 * comes first, then one line per row of the settings table with its value between two arrows, the
 * palette swatches, and the version line at the bottom. It changes no setting itself: click()
 * later turns these hits into cycle, setValue or openProductPage. What is drawn later covers what
 * came before, so backgrounds go ahead of their text.
 */
#include "screen/Panel.h"
#include "screen/Screen.h"
#include "screen/SettingsRows.h"

namespace
{
const juce::String leftArrow = juce::String::charToString (0x25C0);
const juce::String rightArrow = juce::String::charToString (0x25B6);
const juce::String dot = juce::String::charToString (0x00B7);
} // namespace

using screen::Id;

void Screen::settings (const screen::Frame& f)
{
    // Catches the pointer everywhere on the panel, so nothing of the page beneath answers.
    const auto& panel = screen::control (Id::settingsPanel);
    addHit (panel);

    const float x0 = panel.area.getX(), y0 = panel.area.getY(), w0 = panel.area.getWidth(), h0 = panel.area.getHeight();
    // Edge thickness in canvas pixels: 1 at scale 1, and 0.5 from scale 2 upwards.
    const float t = std::max (0.5f, 1.0f / (float) canvas.getScale());
    // The shadow, one pixel off, goes down before the panel that covers most of it.
    canvas.rect (x0 + 1, y0 + 1, w0, h0, P.c[6]);
    canvas.rect (x0, y0, w0, h0, P.c[4]);
    screen::edges (canvas, x0, y0, w0, h0, P.c[5]);
    if (w0 - 2 * t > 0)
        canvas.rect (x0 + t, y0 + t, w0 - 2 * t, 10, P.c[7]);
    canvas.text ("SETTINGS", x0 + 5, y0 + 3, P.c[13]);

    const bool eco = f.settings.eco;
    const int hoverId = f.pointer.hoverId;
    for (int r = 0; r < screen::numRows; ++r)
    {
        const auto& row = screen::row (r);
        const juce::String key (row.key);
        // Ids run consecutively from a base, one per row. The results are used without a null
        // test, so a new row needs its line and both arrows in the control table.
        const auto& line = *screen::find (Id::row + r);
        const auto& back = *screen::find (Id::rowBack + r);
        const auto& next = *screen::find (Id::rowNext + r);
        // Text sits 3 pixels down the line.
        const float y = line.area.getY() + 2;

        // The arrows have ids of their own, so the line must test all three to stay lit while the
        // pointer is on an arrow.
        if (hoverId == line.id || hoverId == back.id || hoverId == next.id)
        {
            canvas.rect (line.area.getX(), line.area.getY(), line.area.getWidth(), line.area.getHeight(), P.c[10]);
            canvas.text (rightArrow, line.area.getX() + 3, y + 1, P.c[14]);
        }
        addHit (line);
        canvas.text (row.label, line.area.getX() + 10, y + 1, P.c[13]);

        // What the row shows may differ from what is stored: eco mode and a failed head
        // renderer override some settings without changing them.
        const auto& v = f.settings.values[(size_t) r];
        // Only the display text gets the prefix or suffix: 3 shows as X3 and 30 as 30 FPS, while v
        // keeps the plain option for the swatch test below.
        juce::String s = key == "d" ? "X" + v : key == "fps" ? v + " FPS" : v;
        if (eco && key == "crt")
            s = "OFF " + dot + " ECO";
        else if (eco && key == "head")
            s = "2D " + dot + " ECO";
        else if (eco && key == "fps")
            s = "15-30 " + dot + " ECO";
        else if (! eco && key == "head" && f.headFailed)
            s = "2D " + dot + " NO GPU";

        // The value is centred between the arrows.
        canvas.text (leftArrow, back.area.getX() + 3, y + 1, hoverId == back.id ? 0xFFFFFFFF : P.c[15]);
        addHit (back);
        // The middle lies 25 pixels right of the back arrow: a text 30 wide starts 10 pixels after
        // it.
        canvas.text (s, back.area.getRight() + 25 - (float) canvas.tw (s) / 2, y + 1, P.c[14]);
        canvas.text (rightArrow, next.area.getX() + 3, y + 1, hoverId == next.id ? 0xFFFFFFFF : P.c[15]);
        addHit (next);

        if (r == screen::rowOf::pal)
        {
            for (int p = 0; p < screen::numPalettes; ++p)
            {
                const auto& swatch = *screen::find (Id::swatch + p);
                const auto& colours = screen::palette (p);
                const float x = swatch.area.getX();
                // A swatch shows the palette's own colours 0 and 7, whichever palette is in use;
                // the bar under it marks the current one.
                canvas.rect (x, y - 1, 11, 7, colours.c[0]);
                canvas.rect (x + 2, y + 1, 7, 3, colours.c[7]);
                addHit (swatch);
                if (v == colours.name)
                    canvas.rect (x, y + 7, 11, t, P.c[14]);
            }
        }
    }

    canvas.rect (31, 117, 258, 1.0f / (float) canvas.getScale(), P.c[15]);

    const auto& newer = f.update;
    const bool update = newer.isNotEmpty();
    const auto& version = screen::control (Id::version);
    const float vx = version.area.getX(), vy = version.area.getY();
    if (update && hoverId == version.id)
    {
        canvas.rect (vx, vy, version.area.getWidth(), version.area.getHeight(), P.c[10]);
        canvas.text (rightArrow, vx + 3, vy + 3, P.c[14]);
    }
    // Added with or without an update, because helpBubble finds a control's position through the
    // hits. The highlight above is for when there is a newer version.
    addHit (version);
    canvas.text (juce::String ("VERSION ") + kv::UpdateCheck::version, vx + 10, vy + 3, P.c[13]);

    const juce::String s = update ? newer + " AVAILABLE  " + rightArrow : juce::String ("UP TO DATE");
    const float w = (float) canvas.tw (s);
    if (update)
    {
        // The text ends at x 285 and the badge keeps 4 pixels clear of its start: for a width of
        // 100 the text begins at 185 and the badge spans 173 to 181, with the mark centred on 177.
        canvas.rect (273 - w, 130, 8, 9, 0xFFFF3030);
        canvas.text ("!", 277 - w - (float) canvas.tw ("!") / 2, 132, 0xFFFFFFFF);
    }
    canvas.text (s, 285 - w, 132, P.c[14]);
}
