/*
 * Looks up, wraps and draws the help bubble beside the control the pointer has rested on. The
 * hovered id leads to a control, its help key to three strings (title, explanation, tip), and the
 * hit list to the place on screen. The controls of the page therefore have to register their hits
 * before helpBubble runs, and it has to draw after them so that they don't paint over it. The
 * wrapping takes its width function from the caller and needs no canvas of its own.
 */
#include "screen/Help.h"
#include "screen/Panel.h"
#include "screen/Screen.h"

#include <map>

namespace screen
{
juce::StringArray helpText (const juce::String& key)
{
    // The lambda runs on the first call; later calls just search the finished map.
    static const std::map<juce::String, juce::StringArray> table = [] {
        // Columns are key, title, explanation and tip. A row without a tip still needs the empty
        // fourth string, as "save" and "ab" show.
        const char* const rows[][4] = {
            { "set", "SETTINGS", "Colours, pixel size, CRT effect, BLOBBY's look, frame rate, eco mode and the version.", "Click BACK to close." },
            { "help", "HELP", "On: rest the mouse 1 s on anything to see what it does.", "Click again to turn it off." },
            { "preset", "PRESETS", "Click the name for the next preset, or use the arrows.", "Factory presets, then yours." },
            { "save", "SAVE PRESET", "Saves the current sound as a new user preset.", "" },
            { "ab", "A / B", "Two settings to compare: click the other letter to switch.", "" },
            { "scene", "BLOBBY", "Shows how hard your sound is clipped: the harder, the flatter he gets. Grey = what goes in, yellow = what comes out.", "Click him = reaction." },
            { "press", "THE PRESS", "Pull the red bar down to push more DRIVE: the harder it presses, the more the sound is clipped.", "Push it up = less." },
            { "on", "ON / OFF", "Turns the clipper off (INPUT and OUTPUT still apply), with the same delay.", "BLOBBY sleeps." },
            { "delta", "DELTA", "Hear only what the clipper cuts off.", "Great to set CLARITY by ear." },
            { "limit", "HARD LIMIT", "ON: no sample goes over the ceiling. TP: nor does the wave between the samples, for 3 ms more delay.", "Click: OFF, ON, TP." },
            { "quality", "QUALITY", "Oversampling 2x, 4x or 8x: higher = cleaner highs, more CPU.", "4x by default." },
            { "in", "INPUT", "Level going into the clipper.", "Double-click: 0 dB." },
            { "shape", "SHAPE", "Left = soft clipper (round curve), right = hard clipper (straight cut). Works with DRIVE.", "Double-click: soft." },
            { "sym", "SYMMETRY", "Cuts one side of the wave lower: warmer, tube-like.", "Double-click: even." },
            { "drive", "DRIVE", "Pushes the sound into the clipper: the more you push, the flatter BLOBBY gets.", "Or pull the red press down." },
            { "detail", "CLARITY", "Keeps the clicks and air inside the clipped peaks: low = rounder, high = sharper.", "Double-click: 100 %." },
            { "ceil", "CEILING", "The maximum output level: the red bar on BLOBBY's head.", "Double-click: -0.2 dB." },
            { "out", "OUTPUT", "Output level after the clipper.", "Double-click: 0 dB." },
            { "pal", "COLORS", "Colours of the whole screen: LAB, DARK, PHOSPHOR or AMBER.", "Kept on this computer." },
            { "d", "PIXELS", "Sharpness of the screen, from X1 (retro) to X4 (finest). X3 by default.", "Saved with your project." },
            { "crt", "CRT", "Tube effects: STRONG, LIGHT (default) or OFF.", "OFF is the lightest for the computer." },
            { "head", "HEAD", "HD: smooth 3D. PIXEL: the 3D in big pixels. 2D: pixel art, no graphics card.", "Saved with your project." },
            { "fps", "FRAME RATE", "Images per second of the screen: 30 (lighter, default) or 60 (smoother).", "Kept on this computer." },
            { "eco", "ECO MODE", "Lightest graphics: 2D BLOBBY, no CRT effects, 15 images per second.", "Kept on this computer." },
            { "ver", "VERSION", "The version installed here. When the maker's web site has a newer one, it is shown on this row.", "Click it to open the page." },
        };
        std::map<juce::String, juce::StringArray> m;
        // Column 0 becomes the key and the other three the value, so a found entry has three
        // strings and helpBubble may index 0 to 2 without checking the size.
        for (const auto& r : rows)
            m[r[0]] = juce::StringArray { r[1], r[2], r[3] };
        return m;
    }();

    // An unknown key gives an empty array, which helpBubble takes as nothing to show.
    const auto it = table.find (key);
    return it != table.end() ? it->second : juce::StringArray();
}

// Greedy wrapping: a word joins the open line while the measured result is no wider than maxWidth,
// otherwise it starts the next one. A single word wider than maxWidth keeps a line to itself,
// unbroken and overrunning. Empty text gives no lines.
juce::StringArray wrapWords (const juce::String& text, float maxWidth, const std::function<float (const juce::String&)>& measure)
{
    juce::StringArray lines;
    juce::String line;
    for (const auto& word : juce::StringArray::fromTokens (text, " ", ""))
    {
        // Two spaces in a row produce an empty token, which would otherwise widen the line by a
        // space.
        if (word.isEmpty())
            continue;
        const auto candidate = line.isEmpty() ? word : line + " " + word;
        // Without the first test, an overlong word at the start would push an empty line ahead of
        // it.
        if (line.isNotEmpty() && measure (candidate) > maxWidth)
        {
            lines.add (line);
            line = word;
        }
        else
            line = candidate;
    }
    // The last line is still open when the words run out.
    if (line.isNotEmpty())
        lines.add (line);
    return lines;
}
} // namespace screen

void Screen::helpBubble (const screen::Frame& f)
{
    if (! f.help)
        return;

    const auto& at = f.pointer;
    const auto* control = screen::find (at.hoverId);
    const auto entry = control != nullptr && control->help != nullptr ? screen::helpText (control->help) : juce::StringArray();
    // A pressed button or an open drag hides the bubble. hover() resets hoverSince when the id
    // changes, so moving about inside one control doesn't restart the one-second wait.
    if (entry.isEmpty() || at.down || at.dragId != 0 || f.t - at.hoverSince < 1.0)
        return;

    const Hit* hit = nullptr;
    // Searched from the end: where an id was added more than once, the latest hit gives the
    // position.
    for (auto it = hits.rbegin(); it != hits.rend() && hit == nullptr; ++it)
        if (it->id == at.hoverId)
            hit = &*it;
    if (hit == nullptr)
        return;

    constexpr float width = 104;
    const auto measure = [this] (const juce::String& s) { return (float) canvas.tw (s); };
    std::vector<std::pair<juce::String, juce::uint32>> lines;
    // Upper-cased before measuring, so the widths belong to the letters that get drawn. 96 is the
    // bubble's 104 less a margin of 4 on both sides.
    for (const auto& l : screen::wrapWords (px::upper (entry[1]), 96, measure))
        lines.emplace_back (l, P.c[13]);
    if (entry[2].isNotEmpty())
        for (const auto& l : screen::wrapWords (px::upper (entry[2]), 96, measure))
            lines.emplace_back (l, P.c[15]);
    // Body text starts 15 down and takes 7 per line, which leaves 2 below the last: three lines
    // give 38.
    const float H = 7.0f * (float) lines.size() + 17;

    // Beside the control, on its left when the right would run off the screen; BLOBBY's
    // bubble follows the pointer.
    float x, y;
    if (hit->id == screen::Id::scene)
    {
        x = at.position.x + 8;
        y = at.position.y;
    }
    else
    {
        x = hit->x + hit->w + 3;
        // 317 keeps 3 pixels free at the right. A control at x 200, 20 wide, would put the bubble
        // at 223 to 327, so it goes to 200 - 3 - 104 = 93 instead.
        if (x + width > 317)
            x = hit->x - 3 - width;
        y = hit->y;
    }
    // Final clamp for both placements: 213 is 320 - 3 - 104, and 197 - H leaves the same 3 pixels
    // at the bottom.
    x = x < 3 ? 3 : std::min (x, 213.0f);
    y = y < 3 ? 3 : std::min (y, 197 - H);

    const float b = std::max (0.5f, 1.0f / (float) canvas.getScale());
    // Painter's order: two offset shadows, the body, its edges, the title strip and then the text.
    canvas.rect (x + 1.5f, y + 1.5f, width, H, 0xFF000010);
    canvas.rect (x + 1, y + 1, width, H, P.c[12]);
    canvas.rect (x, y, width, H, P.c[10]);
    screen::edges (canvas, x, y, width, H, P.c[11]);
    if (width - 2 * b > 0)
        canvas.rect (x + b, y + b, width - 2 * b, 11, 0xFFFFE000);
    canvas.text (entry[0], x + 4, y + 3, 0xFF000030);
    for (size_t i = 0; i < lines.size(); ++i)
        canvas.text (lines[i].first, x + 4, y + 15 + 7 * (float) i, lines[i].second);
}
