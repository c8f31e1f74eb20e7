/*
 * Draws the scene panel into the canvas as layers, back to front: panel and grid, level traces,
 * the head, the press, readout and clip strip. sceneInput gathers the values of one frame, and
 * drawScene hands them to the helpers, which share the ground line and the press height so that
 * traces and press line up. Clickable areas are appended to hits along the way. Coordinates are
 * canvas units; only the head picture is placed in device pixels.
 */
#include "screen/scene/Scene.h"

#include "screen/Controls.h"
#include "screen/Panel.h"
#include "screen/canvas/Canvas.h"

#include <algorithm>
#include <cmath>

namespace screen
{
namespace
{
// The y of level zero; bar heights are subtracted from it. With the cap of 108 the tallest bar
// ends at y = 23, just inside the grid that starts at 22.
constexpr float ground = 131.0f;
constexpr float traceCap = 108.0f;

// Darkens a colour and makes it opaque. f must stay within 0 to 1, as a channel above 255 would
// spill into its neighbour.
juce::uint32 scaled (juce::uint32 c, double f)
{
    auto ch = [&] (int shift) { return (juce::uint32) std::lround (((c >> shift) & 0xFF) * f) << shift; };
    return 0xFF000000u | ch (16) | ch (8) | ch (0);
}

void panelGrid (px::Canvas& c, const Palette& P)
{
    // One device pixel in canvas units, so grid lines stay hairlines at every scale.
    const float px = 1.0f / (float) c.getScale();
    c.rect (6.5f, 21.5f, 307.0f, 117.0f, P.c[0]);
    for (int x = 11; x <= 311; x += 10)
        c.rect ((float) x, 22.0f, px, 116.0f, P.c[1]);
    for (int y = 26; y <= 136; y += 10)
        c.rect (7.0f, (float) y, 306.0f, px, P.c[1]);
}

void traces (px::Canvas& c, const Palette& P, const SceneInput& in)
{
    const auto& m = *in.meters;
    // Makes a sample equal to the ceiling gain reach exactly the press line. With pressY 61 and
    // gain 0.5 the factor is 70 / 0.5 = 140, and 0.5 * 140 = 70 = 131 - 61.
    const float scale = (ground - in.look.pressY) / in.ceilingGain;
    if (! in.look.delta)
    {
        const auto red = mix (P.c[0], 0xFFFF2020, 0.55);
        const auto yellow = mix (P.c[0], P.c[14], 0.4);
        const float head = ground - in.look.pressY;
        for (int i = 0; i < traceLength; ++i)
        {
            const float x = 10.0f + (float) i;
            const float hIn = std::min (m.traceIn[(size_t) i] * scale, traceCap);
            const float hOut = std::min (m.traceOut[(size_t) i] * scale, traceCap);
            // Example: head 70, hOut 60 and hIn 90 give a red piece 20 high, from y = 41 down to
            // the press line at 61.
            const float top = std::max (head, hOut);
            // The part of the input above both the output and the head line is what is cut.
            if (hIn - top > 1.0f)
                c.rect (x, ground - hIn, 1.0f, hIn - top, red);
            if (hOut > 0.0f)
                c.rect (x, ground - hOut, 1.0f, hOut, yellow);
        }
        return;
    }

    const auto pale = mix (P.c[0], 0xFFFF8A00, 0.2);
    const auto strong = mix (P.c[0], 0xFFFF8A00, 0.7);
    for (int i = 0; i < traceLength; ++i)
    {
        const float x = 10.0f + (float) i;
        // Where the output is louder than the input nothing counts as cut. The cut stands on the
        // ground and the pale rest sits on top, so both together reach hIn: input 0.8, output 0.5
        // and scale 100 give 30 strong below 50 pale.
        const float cut = std::max (m.traceIn[(size_t) i] - m.traceOut[(size_t) i], 0.0f);
        const float hIn = std::min (m.traceIn[(size_t) i] * scale, traceCap);
        const float hCut = std::min (cut * scale, traceCap);
        if (hIn - hCut > 1.0f)
            c.rect (x, ground - hIn, 1.0f, hIn - hCut, pale);
        if (hCut > 0.0f)
            c.rect (x, ground - hCut, 1.0f, hCut, strong);
    }
}

void press (px::Canvas& c, const SceneInput& in, std::vector<Hit>& hits)
{
    const float y = in.look.pressY;
    // Dashes on both sides run from y = 22 down to the press; with pressY at 24 or less there is
    // no room and none are drawn.
    if (y - 2.0f > 22.0f)
        for (int r = 22; (float) r < y - 2.0f; r += 3)
        {
            c.rect (14.0f, (float) r, 1.2f, 1.8f, 0xFFB01414);
            c.rect (304.0f, (float) r, 1.2f, 1.8f, 0xFFB01414);
        }
    c.rect (10.0f, y - 3.0f, 300.0f, 1.0f, 0xFFFF8080);
    c.rect (10.0f, y - 2.0f, 300.0f, 2.0f, in.pressHot ? 0xFFFF5050 : 0xFFFF2020);
    c.rect (10.0f, y, 300.0f, 1.0f, 0xFF600808);
    for (int x = 13; x <= 301; x += 6)
        c.rect ((float) x, y - 1.6f, 2.5f, 0.8f, 0xFFFFB0B0);

    if (in.pressHot)
    {
        const juce::String label = juce::String::charToString (0x25BC) + " DRIVE " + juce::String::charToString (0x25B2);
        c.text (label, 160.0f - (float) c.tw (label) / 2.0f, y - 10.0f, 0xFFFFFFFF);
    }
    c.text ("CEILING " + px::upper (in.ceilingText), 13.0f, y - 10.0f, 0xFFFF8080);
    // The clickable area is computed from the current height, so it moves along with the press.
    const auto area = pressArea (y);
    hits.push_back ({ static_cast<int> (Id::press), area.getX(), area.getY(), area.getWidth(), area.getHeight() });
}

void sleepLetters (px::Canvas& c, const Palette& P, const SceneInput& in)
{
    // A sawtooth from 0 to 1 that restarts every 1.25 units of t; both letters drift up and right
    // with it, the capital further.
    const float f = (float) std::fmod (0.8 * in.t, 1.0);
    const float xr = 2.0f * (in.look.W + 75.0f) + 10.0f;
    c.text ("Z", xr + 6.0f + 6.0f * f, in.look.top - 10.0f * f, P.c[15]);
    c.text ("z", xr + 2.0f + 4.0f * f, in.look.top + 6.0f - 6.0f * f, P.c[15]);
}

void readout (px::Canvas& c, const Palette& P, const SceneInput& in)
{
    const auto& l = in.look;
    const float xr = 2.0f * (l.W + 75.0f) + 10.0f;
    // The pointer runs from the box's left edge to a point beside the head. W = 20 gives xr = 200
    // and dx = 202 - 248 = -46; once that point passes x = 246 the line keeps a short 2-unit step
    // to the left instead.
    const float dx = xr + 2.0f > 246.0f ? -2.0f : xr + 2.0f - 248.0f;
    const float dy = (129.0f - l.H) - 44.5f;
    // About one dot per unit along the longer axis, both ends included. steps is at least 1, so n
    // = 0 does not divide by zero.
    const int n = (int) std::max (std::abs (dx), std::abs (dy));
    const int steps = n >= 2 ? n : 1;
    for (int i = 0; i <= n; ++i)
        c.rect (248.0f + (float) i * dx / (float) steps, 44.5f + (float) i * dy / (float) steps, 0.4f, 0.4f, 0xFFFFFFFF);

    c.rect (248.0f, 35.0f, 60.0f, 19.0f, scaled (P.c[0], 0.7));
    c.rect (248.0f, 35.0f, 60.0f, 0.5f, P.c[15]);
    c.text (l.delta ? "DELTA" : "CLIPPING", 251.0f, 37.0f, P.c[15]);

    juce::String value;
    // Being off wins over delta here, while the heading above depends on delta alone. In the
    // normal case a grDisplay of 3.24 and sq of 0.5 read as -3.2 DB and 50 %.
    if (! l.on)
        value = "OFF";
    else if (l.delta)
        value = "ONLY WHAT IS CUT";
    else
        value = "-" + juce::String (in.meters->grDisplay, 1) + " DB  " + juce::String::charToString (0xB7) + "  "
            + juce::String ((int) std::round (100.0f * l.sq)) + " %";
    c.text (value, 251.0f, 45.0f, P.c[13]);

    for (int x = 248; x <= 305; x += 3)
        c.rect ((float) x, 54.0f, 1.5f, 0.6f, 0xFFFF2020);
}

void clipStrip (px::Canvas& c, const Palette& P, const SceneInput& in)
{
    c.text ("CLIP", 11.0f, 131.0f, P.c[15]);
    c.rect (30.0f, 132.0f, 250.0f, 3.0f, 0xFF000000);
    const float v = in.look.on ? in.meters->grDisplay : 0.0f;
    // The 250-unit strip stands for 0 to 24 dB in steps of 1.5 units. At v = 6 the segments up to
    // x = 61.5 light, 42 in all; at v = 0 the first one still does, and above 24 the strip is
    // simply full.
    for (int i = 0; 1.5f * (float) i < 250.0f; ++i)
    {
        const float x = 1.5f * (float) i;
        const float level = 24.0f * x / 250.0f;
        if (level > v)
            break;
        // Chosen by the segment's own level, not by v, so colours keep their place and a longer
        // bar only reveals more of them.
        const juce::uint32 colour = level < 3.0f ? 0xFF40D040 : (level < 8.0f ? 0xFFFFE000 : (level < 14.0f ? 0xFFFF8A00 : 0xFFFF2020));
        c.rect (30.0f + x, 132.0f, 1.2f, 3.0f, colour);
    }
    const auto text = "-" + juce::String (v, 1) + " DB";
    c.text (text, 309.0f - (float) c.tw (text), 131.0f, v > 14.0f ? P.c[17] : P.c[14]);
}
} // namespace

// Blends per channel from a (f = 0) to b (f = 1) and always returns an opaque colour. Channels
// 0x00 and 0x20 at 0.55 give 17.6, rounded to 18. f is not clamped, so callers keep it within 0 to
// 1.
juce::uint32 mix (juce::uint32 a, juce::uint32 b, double f)
{
    auto ch = [&] (int shift) {
        const double v = (double) ((a >> shift) & 0xFF) * (1.0 - f) + (double) ((b >> shift) & 0xFF) * f;
        return (juce::uint32) std::lround (v) << shift;
    };
    return 0xFF000000u | ch (16) | ch (8) | ch (0);
}

// Decibels to linear gain, so -20 gives 0.1. The floor of 0.01, reached at -40, keeps the division
// in traces finite.
float ceilingGain (float ceilingDb)
{
    return std::max (0.01f, ceilingDb > -100.0f ? std::pow (10.0f, ceilingDb / 20.0f) : 0.0f);
}

// Keeps a pointer to meters, which must therefore outlive the returned value. The head picture and
// the reaction text and age are not filled in here; drawScene uses them only if they are set
// afterwards.
SceneInput sceneInput (const Frame& f, const Meters& meters, bool blinking, std::optional<bool> reactionSmile)
{
    SceneInput in;
    in.look = look (meters, f.t, f.params["on"].on(), f.params["delta"].on(), f.pointer.position.x, blinking, reactionSmile);
    in.meters = &meters;
    in.t = f.t;
    const auto& ceiling = f.params["ceiling"];
    in.ceilingGain = ceilingGain (ceiling.plain);
    in.ceilingText = ceiling.text;
    in.panelHot = f.hot (static_cast<int> (Id::scene));
    in.pressHot = f.hot (static_cast<int> (Id::press));
    return in;
}

void drawScene (px::Canvas& c, const Palette& P, const SceneInput& in, Sprite& sprite, std::vector<Hit>& hits)
{
    const auto& area = control (Id::scene).area;
    panel (c, P, area, 'k', in.panelHot);
    hits.push_back ({ static_cast<int> (Id::scene), area.getX(), area.getY(), area.getWidth(), area.getHeight() });

    panelGrid (c, P);
    traces (c, P, in);

    if (const auto& head = in.head)
    {
        // Nearest neighbour onto the BLOBBY area; unchanged tiles keep their signatures.
        const int s = c.getScale();
        // Whole device pixels, as blit expects: at scale 3 this is 900 by 336 at (30, 63). An
        // unchanged rectangle and version let blit reuse its tiles.
        const juce::Rectangle<int> dest (juce::roundToInt (10.0 * s), juce::roundToInt (21.0 * s), 300 * s, 112 * s);
        c.blit ((juce::uint64) head->version, head->pixels, head->bytes, head->width, head->height, dest);
    }
    else
    {
        sprite.paint (in.look);
        sprite.emit (c);
    }

    press (c, in, hits);
    if (! in.look.on)
        sleepLetters (c, P, in);
    readout (c, P, in);
    // The text floats upwards with age, from 16 units above the head's top at age 0 to 22 at age
    // 1.3.
    if (in.reactionText.has_value())
        c.text (*in.reactionText, 160.0f - (float) c.tw (*in.reactionText) / 2.0f,
                in.look.top - 16.0f - 6.0f * (float) in.reactionAge / 1.3f, 0xFFFFFFFF);
    // Has to follow the head, whose picture reaches down to y = 133 and would otherwise paint over
    // the bar starting at 132.
    clipStrip (c, P, in);
}
} // namespace screen
