/*
 * Draws one frame of the page onto the canvas and records where it can be clicked. step paints the
 * background and border, then the header, the top row, the scene and the controls, with the
 * settings page, the toast and the help bubble over them. The canvas, the palette P and the hits
 * are shared through the Screen, so the canvas must be begun and the hits emptied before step
 * runs. Drawing order is also click order, because hitAt searches the hits from the newest back.
 */
#include "screen/Screen.h"
#include "screen/Panel.h"

#include <array>
#include <cmath>

using screen::Id;
using screen::Kind;

namespace
{
const char* const NAME = "BRASK CLIPPER";

constexpr juce::uint32 rainbow[7] = { 0xFFFF2020, 0xFFFF8A00, 0xFFFFE000, 0xFF40D040, 0xFF20B0FF, 0xFF2040FF, 0xFF8A2AFF };

const char* const logo[15] = {
    ".....#####.....", "...#########...", "..###########..", ".#####kk######.", ".#####kkk#####.",
    "#######kk######", "###k###kk##k###", "##k#k###k#k#k##", "###k#######k###", "###k#######k###",
    ".###k#####k###.", ".####kkkkk####.", "..###########..", "...#########...", ".....#####.....",
};

juce::uint8 channel (juce::uint32 c, int shift) noexcept
{
    return (juce::uint8) ((c >> shift) & 0xFF);
}

// Each colour channel multiplied by k, rounded half to even; opaque.
juce::uint32 dim (juce::uint32 c, double k) noexcept
{
    // k must lie in 0 to 1: a larger product could spill into the next channel up. Red 0xFFFF2020
    // at 0.3 gives 76.5, which goes to the even 76, and 9.6, which goes to 10, so the result is
    // 0xFF4C0A0A.
    juce::uint32 out = 0xFF000000;
    for (int shift : { 16, 8, 0 })
        out |= (juce::uint32) std::nearbyint (channel (c, shift) * k) << shift;
    return out;
}

// a * (1 - f) + b * f per channel, rounded half to even; opaque.
juce::uint32 blend (juce::uint32 a, juce::uint32 b, double f) noexcept
{
    // f = 0 gives a and f = 1 gives b; outside that range a channel could leave 0 to 255 and
    // damage its neighbour.
    juce::uint32 out = 0xFF000000;
    for (int shift : { 16, 8, 0 })
        out |= (juce::uint32) std::nearbyint (channel (a, shift) * (1.0 - f) + channel (b, shift) * f) << shift;
    return out;
}

const juce::String leftArrow = juce::String::charToString (0x25C0);
const juce::String rightArrow = juce::String::charToString (0x25B6);
} // namespace

void Screen::step (const screen::Frame& f)
{
    // Dropped on the page's clock before the scene is drawn. tick counts a held reaction as
    // animation, so one that stayed would keep the quicker frame rate going.
    if (reaction.has_value() && f.t - reaction->start > 1.3)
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

    header();
    topRow (f);
    scene (f);
    controls (f);

    if (settingsOpen)
    {
        // The main page stays visible underneath, but only SETTINGS and help still answer.
        hits.erase (std::remove_if (hits.begin(), hits.end(), [] (const Hit& h) { return h.id != Id::settings && h.id != Id::help; }),
                    hits.end());
        // Called after the erase: any Hits it adds would be thrown out if the two were swapped.
        settings (f);
    }

    toast (f.t);
    helpBubble (f);
}

void Screen::label (const juce::String& text, float centreX, float y, juce::uint32 colour)
{
    // The qualified name matters: inside the class, plain label would find this method and not the
    // free function.
    screen::label (canvas, text, centreX, y, colour);
}

void Screen::header()
{
    // The text starts 17 pixels into the box, at x = 23, and the other 6 are the margin on its
    // right.
    const float W = (float) (canvas.tw (NAME) + 1 + 17 + 5);
    canvas.rect (7, 7, W, 12, P.c[12]);
    canvas.rect (6, 6, W, 12, P.c[10]);
    screen::edges (canvas, 6, 6, W, 12, P.c[11]);

    for (int i = 0; i < 15; ++i)
        for (int j = 0; j < 15; ++j)
            if (const char cell = logo[i][j]; cell != '.')
            {
                // Corners computed on their own so neighbouring cells share their device edges.
                const float x0 = 11.0f + 0.6f * (float) j, x1 = 11.0f + 0.6f * (float) (j + 1);
                const float y0 = 7.5f + 0.6f * (float) i, y1 = 7.5f + 0.6f * (float) (i + 1);
                canvas.rect (x0, y0, x1 - x0, y1 - y0, cell == '#' ? 0xFF40D040 : 0xFF14105A);
            }

    const juce::String name (NAME);
    canvas.text (name.substring (0, 1), 23.5f, 10.0f, 0xFF4C0A0A);
    canvas.text (name.substring (0, 1), 23.0f, 9.5f, 0xFFFF2020);
    const int xWidth = canvas.tw ("X");
    for (int j = 1; j < name.length(); ++j)
    {
        if (name[j] == ' ')
            continue;
        // Measures the letters before this one with an X after them and takes the X off again, so
        // the gap between two letters, or a trailing space, counts as it would in running text.
        const float x = 23.0f + (float) (canvas.tw (name.substring (0, j) + "X") - xWidth);
        const auto q = rainbow[j % 7];
        const auto letter = name.substring (j, j + 1);
        canvas.text (letter, x + 0.5f, 10.0f, dim (q, 0.3));
        canvas.text (letter, x, 9.5f, q);
    }
}

void Screen::topRow (const screen::Frame& f)
{
    // A label sits 3.5 pixels down its button, centred.
    const auto text = [this] (const screen::Control& c, const juce::String& s, juce::uint32 colour) {
        label (s, c.area.getCentreX(), c.area.getY() + 3.5f, colour);
    };

    const auto& settingsButton = screen::control (Id::settings);
    pan (f, settingsButton, 'r');
    text (settingsButton, settingsOpen ? leftArrow + " BACK" : juce::String ("SETTINGS"), P.c[13]);

    if (f.update.isNotEmpty())
        canvas.rect (310, 5, 5, 5, P.c[14]);

    const bool help = f.help;
    const auto& helpButton = screen::control (Id::help);
    pan (f, helpButton, help ? 'y' : 'b');
    text (helpButton, helpButton.label, help ? 0xFF14105A : P.c[13]);

    const int slot = f.slotB ? 1 : 0;
    for (auto id : { Id::slotA, Id::slotB })
    {
        const auto& c = screen::control (id);
        pan (f, c, c.index == slot ? 'r' : 'b');
        text (c, c.label, P.c[13]);
    }

    // A floppy disk.
    const auto& save = screen::control (Id::save);
    const float x = save.area.getX(), y = save.area.getY();
    pan (f, save, 'b');
    canvas.rect (x + 3.5f, y + 2, 6, 8, P.c[13]);
    canvas.rect (x + 5, y + 2.5f, 3, 2.4f, P.c[4]);
    canvas.rect (x + 4.5f, y + 6.5f, 4, 3, P.c[6]);

    const auto& name = screen::control (Id::presetName);
    pan (f, name, 'k');
    text (name, f.preset, P.c[14]);
    // The arrows lie over the name box, so their Hits come after it.
    const auto& back = screen::control (Id::presetBack);
    const auto& next = screen::control (Id::presetNext);
    // These two have no panel to light up, so the glyph changes colour under the pointer instead.
    canvas.text (leftArrow, back.area.getX() + 3, back.area.getY() + 3.5f, f.pointer.hoverId == Id::presetBack ? P.c[13] : P.c[15]);
    canvas.text (rightArrow, next.area.getX() + 3, next.area.getY() + 3.5f, f.pointer.hoverId == Id::presetNext ? P.c[13] : P.c[15]);
    // hitAt takes the newest match, so an arrow wins over the name box it lies on.
    addHit (back);
    addHit (next);
}

void Screen::controls (const screen::Frame& f)
{
    // Two passes over one table, so the bars are drawn, and add their Hits, after the buttons.
    // Other kinds are passed over here.
    for (const auto& c : screen::controls())
        if (c.kind == Kind::toggle || c.kind == Kind::limit || c.kind == Kind::stepper)
            button (f, c);
    for (const auto& c : screen::controls())
        if (c.kind == Kind::bar)
            bar (f, c);
}

void Screen::button (const screen::Frame& f, const screen::Control& c)
{
    // A toggle lights while on (LIMIT while either of its switches is); a stepper names its choice.
    const auto& value = f.params[c.paramId];
    const bool second = c.secondParamId != nullptr && f.params[c.secondParamId].on();
    const bool lit = (c.kind == Kind::toggle || c.kind == Kind::limit) && (value.on() || second);
    pan (f, c, lit ? 'r' : 'b');

    // The second switch has the first say: with both on, the button shows secondLabel. A toggle or
    // limit with nothing on shows offLabel, or label if there is none. A stepper without value
    // text stays blank.
    juce::String text;
    if (second)
        text = c.secondLabel;
    else if (c.kind == Kind::toggle || c.kind == Kind::limit)
        text = lit || c.offLabel == nullptr ? c.label : c.offLabel;
    else if (value.text.isNotEmpty())
        text = juce::String (c.label) + " " + px::upper (value.text);
    label (text, c.area.getCentreX(), c.area.getY() + 3.2f, P.c[13]);
}

void Screen::addHit (const screen::Control& c)
{
    hits.push_back ({ static_cast<int> (c.id), c.area.getX(), c.area.getY(), c.area.getWidth(), c.area.getHeight() });
}

void Screen::pan (const screen::Frame& f, const screen::Control& c, char colour)
{
    screen::panel (canvas, P, c.area, colour, f.hot (static_cast<int> (c.id)));
    addHit (c);
}

void Screen::bar (const screen::Frame& f, const screen::Control& c)
{
    pan (f, c, 'b');

    const float x = c.area.getX(), y = c.area.getY(), w = c.area.getWidth();
    const auto& value = f.params[c.paramId];
    const float v = value.normalised;
    const bool hot = f.hot (static_cast<int> (c.id));

    if (c.lowEnd != nullptr && c.highEnd != nullptr)
    {
        // A bar that names its two ends; the nearer end is the brighter one.
        const auto a = hot ? P.c[13] : P.c[14];
        const auto d = P.c[15];
        // With v = 0.25 the low name is three quarters a and one quarter d, and the high name the
        // reverse.
        canvas.text (c.lowEnd, x + 4, y + 2.5f, blend (a, d, v));
        canvas.text (c.highEnd, x + w - 4 - (float) canvas.tw (c.highEnd), y + 2.5f, blend (d, a, v));
    }
    else
    {
        canvas.text (c.label, x + 4, y + 2.5f, hot ? P.c[14] : P.c[13]);
        if (value.text.isNotEmpty())
        {
            const auto shown = px::upper (value.text);
            canvas.text (shown, x + w - 4 - (float) canvas.tw (shown), y + 2.5f, P.c[14]);
        }
    }

    const auto along = screen::track (c);
    const float m = along.getHeight();
    const float tx = along.getX(), ty = along.getY(), L = along.getWidth();
    if (L > 0)
        canvas.rect (tx, ty, L, m, 0xFF000000);

    float marker;
    if (c.centred)
    {
        // Filled from the middle to the value: on a track from 0 to 100, v = 0.3 gives p = 30 and
        // a fill from 30 to 50. Exactly at the middle the fill would have no width, so just the
        // marker is drawn.
        const float mid = tx + L / 2, p = tx + L * v;
        if (p != mid)
            canvas.rect (std::min (p, mid), ty, std::abs (p - mid), m, P.c[14]);
        marker = p;
    }
    else
    {
        const float filled = L * v;
        if (filled > 0)
            canvas.rect (tx, ty, filled, m, P.c[14]);
        marker = tx + filled;
    }
    // Two pixels wide around the value and 0.6 beyond the track above and below, drawn last so the
    // fill can't hide it. At v = 0 it reaches one pixel left of the track.
    canvas.rect (marker - 1, ty - 0.6f, 2, m + 1.2f, 0xFFFFFFFF);
}

void Screen::say (const juce::String& message)
{
    // Just stored here; the next frame draws it. The text is not cleared when its time runs out:
    // toastUntil decides, in toast and in tick alike.
    toastText = message;
    toastUntil = now() + 1.8;
}

void Screen::toast (double t)
{
    if (toastText.isEmpty() || t >= toastUntil)
        return;
    // Five pixels of margin on both sides, centred on the 320 pixel page: a text 40 wide gets a
    // box from 135 to 185.
    const float b = (float) canvas.tw (toastText) + 10;
    const float x = 160 - b / 2;
    canvas.rect (x, 72, b, 11, 0xFF6AFF3A);
    canvas.text (toastText, x + 5, 75, 0xFF06140A);
}

int Screen::hitAt (float x, float y) const noexcept
{
    // Walks back from the last Hit added, so the topmost one wins where areas overlap. 0 stands
    // for no control, so no control may use it as its id.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it)
        if (it->contains (x, y))
            return it->id;
    return 0;
}
