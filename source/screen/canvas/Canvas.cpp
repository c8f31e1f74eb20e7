/*
 * Records a frame as clipped commands in device pixels and works out which parts of the image
 * differ from the frame before. The scale set by begin applies to the rectangles and glyphs that
 * follow, and each fill carries a hash of its bounds and colour. Then end builds a sorted
 * signature list, diff compares it with the previous frame's, and swap makes it the new reference,
 * so diff has to run between those two.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace px
{
namespace
{
    bool readNoIncr()
    {
        auto* v = std::getenv ("QX_NO_INCR");
        // Any non-empty value counts, even 0.
        return v != nullptr && *v != 0;
    }

    // floor (v + 0.5), kept inside int range so off-screen coordinates clamp instead of overflowing
    inline int roundDown (float v) noexcept
    {
        // Halves go up: 2.5 gives 3 and -0.5 gives 0.
        auto f = std::floor (v + 0.5f);
        return f < -1.0e9f ? -1000000000 : (f > 1.0e9f ? 1000000000 : (int) f);
    }

    inline bool sigLess (const Canvas::Sig& a, const Canvas::Sig& b) noexcept
    {
        // Size is left out of the order, so diff compares w and h itself when two entries tie.
        if (a.sig != b.sig) return a.sig < b.sig;
        if (a.x != b.x)     return a.x < b.x;
        return a.y < b.y;
    }
}

bool Canvas::noIncr = readNoIncr();

Canvas::Canvas()
{
    cmds.reserve (1024);
    prevSigs.reserve (1024);
    curSigs.reserve (1024);
}

juce::uint64 Canvas::textHash (const juce::String& s) noexcept
{
    auto t = textHashSeed;

    for (auto p = s.getCharPointer(); ! p.isEmpty();)
        t = textHashStep (t, (juce::uint32) p.getAndAdvance());

    return t;
}

//==============================================================================
void Canvas::begin (int newScale)
{
    cmds.clear();
    scale = juce::jlimit (1, 4, newScale);

    // At scale 3 the image is 960 x 600. A new one holds none of the previous frame's pixels, so
    // the full redraw stays pending until swap.
    if (image.getWidth() != width * scale || image.getHeight() != height * scale)
    {
        // pixels get painted by the forced full redraw; clearing just keeps them defined
        image = juce::Image (juce::Image::ARGB, width * scale, height * scale, true, juce::SoftwareImageType());
        fullRedraw = true;
    }

    clip = image.getBounds();
}

Canvas::Cmd& Canvas::add (Cmd::Type type, int x0, int y0, int x1, int y1, juce::uint32 colour)
{
    // The returned reference is good only until the next add, which may move the vector's
    // contents.
    auto& c = cmds.emplace_back();
    c.type = type;
    c.x0 = x0;
    c.y0 = y0;
    c.x1 = x1;
    c.y1 = y1;
    c.colour = colour;
    return c;
}

void Canvas::fillCell (int x0, int y0, int x1, int y1, juce::uint32 colour)
{
    // Clipping comes before hashing, so a change that stays outside the image alters no signature.
    x0 = std::max (x0, 0);
    y0 = std::max (y0, 0);
    x1 = std::min (x1, image.getWidth());
    y1 = std::min (y1, image.getHeight());

    if (x0 >= x1 || y0 >= y1)
        return;

    auto h = fold (fillSeed, (juce::uint64) x0);
    h = fold (h, (juce::uint64) y0);
    h = fold (h, (juce::uint64) x1);
    h = fold (h, (juce::uint64) y1);
    h = fold (h, (juce::uint64) colour);

    add (Cmd::Type::Fill, x0, y0, x1, y1, colour).sig = h;
}

void Canvas::rect (float x, float y, float w, float h, juce::uint32 colour)
{
    if (! (w > 0.0f) || ! (h > 0.0f) || (colour >> 24) == 0)
        return;

    auto s = (float) scale;
    // Edges are rounded, not sizes, so neighbours meet: at scale 3, two widths of 0.5 from x = 0
    // give 0 to 2 and 2 to 3.
    fillCell (roundDown (x * s), roundDown (y * s), roundDown ((x + w) * s), roundDown ((y + h) * s), colour);
}

void Canvas::glyph (juce::juce_wchar c, float x, float y, float size, juce::uint32 colour)
{
    if (! (size > 0.0f) || (colour >> 24) == 0)
        return;

    auto* rows = glyph35::find (c);

    if (rows == nullptr)
        return;

    auto s = (float) scale;

    for (int i = 0; i < 5; ++i)
    {
        if (rows[i] == 0)
            continue;

        auto y0 = roundDown ((y + (float) i * size) * s);
        auto y1 = roundDown ((y + (float) (i + 1) * size) * s);

        // Bit 4 is the left column and bit 1 the right: a row of 5 fills both and leaves the
        // middle empty.
        for (int j = 0; j < 3; ++j)
            if ((rows[i] & (4 >> j)) != 0)
                fillCell (roundDown ((x + (float) j * size) * s), y0,
                          roundDown ((x + (float) (j + 1) * size) * s), y1, colour);
    }
}

//==============================================================================
void Canvas::end()
{
    curSigs.clear();

    for (auto& c : cmds)
        curSigs.push_back ({ c.sig, c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0 });

    std::sort (curSigs.begin(), curSigs.end(), sigLess);
}

void Canvas::markTiles (const Sig& e, int cols, int tile)
{
    auto x0 = std::max (e.x, 0);
    auto y0 = std::max (e.y, 0);
    auto x1 = std::min (e.x + e.w, image.getWidth());
    auto y1 = std::min (e.y + e.h, image.getHeight());

    if (x0 >= x1 || y0 >= y1)
        return;

    // Bounds are half-open, hence the - 1: with 24-pixel tiles, x from 20 to 48 marks columns 0
    // and 1, not 2.
    for (int r = y0 / tile; r <= (y1 - 1) / tile; ++r)
        std::fill (dirtyTiles.begin() + r * cols + x0 / tile,
                   dirtyTiles.begin() + r * cols + (x1 - 1) / tile + 1, (juce::uint8) 1);
}

juce::RectangleList<int> Canvas::diff()
{
    juce::RectangleList<int> result;
    auto W = image.getWidth();
    auto H = image.getHeight();

    if (W <= 0 || H <= 0)
        return result;

    if (fullRedraw || noIncr)
    {
        result.add (0, 0, W, H);
        return result;
    }

    auto t = 8 * scale;
    auto cols = (W + t - 1) / t;
    auto rows = (H + t - 1) / t;
    dirtyTiles.assign ((size_t) (cols * rows), 0);

    size_t p = 0, c = 0;

    // Both lists are sorted, so one walk pairs them up. An entry found only in the old list marks
    // where something vanished, one only in the new list where something appeared; duplicates pair
    // off one by one.
    while (p < prevSigs.size() && c < curSigs.size())
    {
        auto& a = prevSigs[p];
        auto& b = curSigs[c];

        if (sigLess (a, b))
        {
            markTiles (a, cols, t);
            ++p;
        }
        else if (sigLess (b, a))
        {
            markTiles (b, cols, t);
            ++c;
        }
        else
        {
            if (a.w != b.w || a.h != b.h)
            {
                markTiles (a, cols, t);
                markTiles (b, cols, t);
            }

            ++p;
            ++c;
        }
    }

    for (; p < prevSigs.size(); ++p)  markTiles (prevSigs[p], cols, t);
    for (; c < curSigs.size(); ++c)   markTiles (curSigs[c], cols, t);

    for (int r = 0; r < rows; ++r)
    {
        auto* row = dirtyTiles.data() + r * cols;

        for (int a = 0; a < cols;)
        {
            if (row[a] == 0)
            {
                ++a;
                continue;
            }

            auto b = a + 1;

            while (b < cols && row[b] != 0)
                ++b;

            // Marked columns 2 to 4 at scale 3 become one rectangle at x = 48, 72 wide.
            result.add (a * t, r * t, std::min (W, b * t) - a * t, std::min (H, r * t + t) - r * t);
            a = b;
        }
    }

    result.consolidate();
    return result;
}

void Canvas::swap()
{
    // The old list lands in curSigs, where clearing it keeps its storage for the next frame.
    std::swap (prevSigs, curSigs);
    curSigs.clear();
    fullRedraw = false;
}

juce::Image Canvas::swapImage (juce::Image replacement)
{
    // The sizes must match because the recorded commands and signatures, which stay as they are,
    // use device coordinates.
    jassert (replacement.getBounds() == image.getBounds());
    std::swap (image, replacement);
    clip = image.getBounds();
    return replacement;
}
} // namespace px
