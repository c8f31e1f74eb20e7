#include "screen/Screen.h"

#include "PluginProcessor.h"

#include <array>
#include <cmath>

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
    juce::uint32 out = 0xFF000000;
    for (int shift : { 16, 8, 0 })
        out |= (juce::uint32) std::nearbyint (channel (c, shift) * k) << shift;
    return out;
}

// a * (1 - f) + b * f per channel, rounded half to even; opaque.
juce::uint32 blend (juce::uint32 a, juce::uint32 b, double f) noexcept
{
    juce::uint32 out = 0xFF000000;
    for (int shift : { 16, 8, 0 })
        out |= (juce::uint32) std::nearbyint (channel (a, shift) * (1.0 - f) + channel (b, shift) * f) << shift;
    return out;
}

struct Button
{
    int id;
    float y;
    const char* paramId;
};

// ON/OFF, DELTA, LIMIT and QUALITY down the left edge.
constexpr Button buttons[] = { { 11, 142.0f, "on" }, { 12, 155.5f, "delta" }, { 13, 169.0f, "hardLimit" }, { 14, 182.5f, "quality" } };

struct Bar
{
    int id;
    float x, y, w, h;
    const char* label;
    const char* paramId;
    bool centred;
};

constexpr Bar bars[] = {
    { 15, 59, 142, 76, 16, "INPUT", "input", true },
    { 16, 59, 160, 76, 16, "SHAPE", "shape", false },
    { 17, 59, 178, 76, 16, "SYMMETRY", "symmetry", true },
    { 18, 138, 142, 92, 29, "DRIVE", "drive", false },
    { 19, 138, 174, 92, 20, "CLARITY", "detail", false },
    { 20, 233, 142, 81, 24, "CEILING", "ceiling", false },
    { 21, 233, 170, 81, 24, "OUTPUT", "output", true },
};

const juce::String leftArrow = juce::String::charToString (0x25C0);
const juce::String rightArrow = juce::String::charToString (0x25B6);
} // namespace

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

    header();
    topRow();
    scene (t);
    controls();

    if (settingsOpen)
    {
        // The main page stays visible underneath, but only SETTINGS and help still answer.
        hits.erase (std::remove_if (hits.begin(), hits.end(), [] (const Hit& h) { return h.id != 1 && h.id != 2; }), hits.end());
        settings();
    }

    toast (t);
    helpBubble (t);
}

void Screen::label (const juce::String& text, float centreX, float y, juce::uint32 colour)
{
    canvas.text (text, centreX - (float) canvas.tw (text) / 2.0f, y, colour);
}

void Screen::edges (float x, float y, float w, float h, juce::uint32 colour)
{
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

void Screen::header()
{
    const float W = (float) (canvas.tw (NAME) + 1 + 17 + 5);
    canvas.rect (7, 7, W, 12, P.c[12]);
    canvas.rect (6, 6, W, 12, P.c[10]);
    edges (6, 6, W, 12, P.c[11]);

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
        const float x = 23.0f + (float) (canvas.tw (name.substring (0, j) + "X") - xWidth);
        const auto q = rainbow[j % 7];
        const auto letter = name.substring (j, j + 1);
        canvas.text (letter, x + 0.5f, 10.0f, dim (q, 0.3));
        canvas.text (letter, x, 9.5f, q);
    }
}

void Screen::topRow()
{
    pan (280, 6, 34, 12, 'r', 1);
    label (settingsOpen ? leftArrow + " BACK" : juce::String ("SETTINGS"), 297, 9.5f, P.c[13]);

    if (available().first.isNotEmpty())
        canvas.rect (310, 5, 5, 5, P.c[14]);

    const bool help = uiState.getProperty ("help", false);
    pan (265, 6, 12, 12, help ? 'y' : 'b', 2);
    label ("?", 271, 9.5f, help ? 0xFF14105A : P.c[13]);

    const bool slotB = uiState.getProperty ("ab", false);
    pan (235, 6, 12, 12, slotB ? 'b' : 'r', 3);
    label ("A", 241, 9.5f, P.c[13]);
    pan (249, 6, 12, 12, slotB ? 'r' : 'b', 4);
    label ("B", 255, 9.5f, P.c[13]);

    // A floppy disk.
    pan (219, 6, 13, 12, 'b', 5);
    canvas.rect (222.5f, 8, 6, 8, P.c[13]);
    canvas.rect (224, 8.5f, 3, 2.4f, P.c[4]);
    canvas.rect (223.5f, 12.5f, 4, 3, P.c[6]);

    pan (141, 6, 75, 12, 'k', 8);
    label (uiState.getProperty ("preset", "DEFAULT").toString(), 178.5f, 9.5f, P.c[14]);
    canvas.text (leftArrow, 144, 9.5f, hoverId == 6 ? P.c[13] : P.c[15]);
    canvas.text (rightArrow, 209, 9.5f, hoverId == 7 ? P.c[13] : P.c[15]);
    // The arrows lie over the name box, so they come after it.
    hits.push_back ({ 6, 141, 6, 10, 12 });
    hits.push_back ({ 7, 206, 6, 10, 12 });
}

void Screen::controls()
{
    for (const auto& b : buttons)
    {
        const float v = val (b.paramId);
        const bool lit = b.id != 14 && v > 0.5f;
        pan (6, b.y, 50, 11.5f, lit ? 'r' : 'b', b.id);

        juce::String text;
        switch (b.id)
        {
            case 11: text = lit ? "ON" : "OFF"; break;
            case 12: text = "DELTA"; break;
            case 13: text = lit ? "LIMIT ON" : "LIMIT OFF"; break;
            default:
            {
                const int q = (int) v;
                text = "QUALITY " + juce::String (q == 0 ? 2 : q == 1 ? 4 : 8) + "X";
            }
        }
        label (text, 31, b.y + 3.2f, P.c[13]);
    }

    for (const auto& b : bars)
        bar (b.id, b.x, b.y, b.w, b.h, b.label, b.paramId, b.centred);
}

void Screen::pan (float x, float y, float w, float h, char colour, int id)
{
    const int base = colour == 'b' ? 4 : colour == 'r' ? 7 : colour == 'y' ? 19 : 10;
    if (w > 0 && h > 0)
    {
        canvas.rect (x + 1, y + 1, w, h, P.c[base + 2]);
        canvas.rect (x, y, w, h, P.c[base]);
    }
    edges (x, y, w, h, id == hoverId || id == dragId ? 0xFFFFFFFF : P.c[base + 1]);
    hits.push_back ({ id, x, y, w, h });
}

void Screen::bar (int id, float x, float y, float w, float h, const char* text, const char* paramId, bool centred)
{
    pan (x, y, w, h, 'b', id);

    auto* param = parameter (paramId);
    const float v = param != nullptr ? param->getValue() : 0.0f;
    const bool hot = id == hoverId || id == dragId;

    if (id == 16)
    {
        // The shape bar names its two ends; the nearer end is the brighter one.
        const auto a = hot ? P.c[13] : P.c[14];
        const auto d = P.c[15];
        canvas.text ("SOFT", x + 4, y + 2.5f, blend (a, d, v));
        canvas.text ("HARD", x + w - 4 - (float) canvas.tw ("HARD"), y + 2.5f, blend (d, a, v));
    }
    else
    {
        canvas.text (text, x + 4, y + 2.5f, hot ? P.c[14] : P.c[13]);
        if (param != nullptr)
        {
            const auto value = px::upper (param->getCurrentValueAsText());
            canvas.text (value, x + w - 4 - (float) canvas.tw (value), y + 2.5f, P.c[14]);
        }
    }

    const float m = h > 22 ? 7.0f : 3.4f;
    const float tx = x + 4, ty = y + h - m - 3, L = w - 8;
    if (L > 0)
        canvas.rect (tx, ty, L, m, 0xFF000000);

    float marker;
    if (centred)
    {
        const float c = tx + L / 2, p = tx + L * v;
        if (p != c)
            canvas.rect (std::min (p, c), ty, std::abs (p - c), m, P.c[14]);
        marker = p;
    }
    else
    {
        const float f = L * v;
        if (f > 0)
            canvas.rect (tx, ty, f, m, P.c[14]);
        marker = tx + f;
    }
    canvas.rect (marker - 1, ty - 0.6f, 2, m + 1.2f, 0xFFFFFFFF);
}

void Screen::say (const juce::String& message)
{
    toastText = message;
    toastUntil = juce::Time::getMillisecondCounterHiRes() / 1000.0 + 1.8;
}

void Screen::toast (double t)
{
    if (toastText.isEmpty() || t >= toastUntil)
        return;
    const float b = (float) canvas.tw (toastText) + 10;
    const float x = 160 - b / 2;
    canvas.rect (x, 72, b, 11, 0xFF6AFF3A);
    canvas.text (toastText, x + 5, 75, 0xFF06140A);
}

int Screen::hitAt (float x, float y) const noexcept
{
    for (auto it = hits.rbegin(); it != hits.rend(); ++it)
        if (it->contains (x, y))
            return it->id;
    return 0;
}
