/*
 * Repaints chosen rectangles of the canvas image from a recorded command list, and turns a picture
 * into tiled image commands for that list. replay stores the current rectangle in clip, which
 * bounds the direct pixel writes of drawFill and drawImage, while text goes through a Graphics
 * reduced to the same rectangle. Commands run in list order, so later ones cover earlier ones.
 * blit only records: it must run before the replay that is to show its picture, and it keeps its
 * tiles for reuse.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace px
{
namespace
{
    // Right and bottom edges are exclusive on both sides, so a command ending at x = 10 does not
    // touch a rectangle starting there.
    inline bool overlaps (const Canvas::Cmd& c, juce::Rectangle<int> r) noexcept
    {
        return c.x1 > r.getX() && c.x0 < r.getRight() && c.y1 > r.getY() && c.y0 < r.getBottom();
    }

    // Puts alpha in the top byte whatever the machine's byte order, which is why blit can test
    // word >> 24.
    inline juce::uint32 readRGBA (const juce::uint8* p) noexcept
    {
        return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
    }
}

//==============================================================================
void Canvas::replay (const juce::RectangleList<int>& rects)
{
    if (rects.isEmpty() || image.isNull())
        return;

    {
        // Opened for reading as well, because translucent fills blend with the pixels already
        // there.
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        juce::Graphics g (image);

        if (typeface != nullptr)
            g.setFont (font ((float) scale));

        // Trimmed here, before any drawing, so drawText never loses the entry it is using; one
        // replay can still grow the cache past 1500.
        if (layoutCache.size() > 1500)
            layoutCache.clear();

        for (auto& r : rects)
        {
            // drawFill and drawImage have no other bounds check, so this intersection is what
            // keeps their row pointers inside the bitmap.
            clip = r.getIntersection (image.getBounds());

            if (clip.isEmpty())
                continue;

            // reduceClipRegion can only shrink the region; without the save and restore, the next
            // rectangle would be cut by this one.
            g.saveState();
            g.reduceClipRegion (clip);

            for (auto& c : cmds)
            {
                if (! overlaps (c, clip))
                    continue;

                switch (c.type)
                {
                    case Cmd::Type::Fill:   drawFill (c, pixels); break;
                    case Cmd::Type::Text:   drawText (c, g); break;
                    case Cmd::Type::Image:  drawImage (c, pixels); break;
                    default:                break;
                }
            }

            g.restoreState();
        }
    }

    clip = image.getBounds();
}

void Canvas::drawFill (const Cmd& c, juce::Image::BitmapData& bd) const
{
    auto x0 = std::max (c.x0, clip.getX());
    auto y0 = std::max (c.y0, clip.getY());
    auto x1 = std::min (c.x1, clip.getRight());
    auto y1 = std::min (c.y1, clip.getBottom());

    if (x0 >= x1 || y0 >= y1)
        return;

    auto a = c.colour >> 24;

    // At full alpha the premultiplied colour equals the plain one, so it is stored unchanged and
    // nothing below has to be read.
    if (a == 255)
    {
        for (int y = y0; y < y1; ++y)
        {
            auto* row = reinterpret_cast<juce::uint32*> (bd.getPixelPointer (x0, y));
            std::fill (row, row + (x1 - x0), c.colour);
        }

        return;
    }

    // premultiplied source-over, out = source + below x (1 - alpha) on every channel: the
    // colour's channels premultiplied by its alpha, and its alpha itself, so that a fill over an
    // opaque pixel leaves it opaque
    juce::uint32 src[4];

    // Example with a = 128: a channel of 200 becomes (25600 + 127) / 256 = 100, and over a channel
    // of 100 the result is 100 + 100 * 128 / 256 = 150.
    for (int k = 0; k < 3; ++k)
        src[k] = (((c.colour >> (8 * k)) & 0xff) * a + 127) / 256;

    src[3] = a;

    // Counting from 256 matches the division by 256: alpha 0 leaves the pixel as it was, and alpha
    // 128 over an opaque pixel gives 128 + 127 = 255.
    auto keep = 256 - a;

    for (int y = y0; y < y1; ++y)
    {
        auto* row = reinterpret_cast<juce::uint32*> (bd.getPixelPointer (x0, y));

        for (int x = 0; x < x1 - x0; ++x)
        {
            auto p = row[x];
            juce::uint32 out = 0;

            for (int k = 0; k < 4; ++k)
                out |= std::min (255u, src[k] + (((p >> (8 * k)) & 0xff) * keep) / 256) << (8 * k);

            row[x] = out;
        }
    }
}

void Canvas::drawText (const Cmd& c, juce::Graphics& g)
{
    if (typeface == nullptr)
        return;

    // The cached layout holds glyph positions, so sig has to differ wherever text or origin
    // differ. Scale is mixed in because it sets font size and advance; the colour is applied at
    // draw time and needs no place in the key.
    auto key = c.sig ^ (juce::uint64) scale;
    auto it = layoutCache.find (key);

    if (it == layoutCache.end())
    {
        // one glyph at a time, each on a whole device pixel, with the widths tw measures
        juce::GlyphArrangement ga;
        auto f = font ((float) scale);
        // originX is in 1/64 pixel, originY in whole pixels: an originX of 672 is 10.5, which puts
        // the first glyph at 11.
        auto x = (float) c.originX / 64.0f;

        for (auto p = c.text.getCharPointer(); ! p.isEmpty();)
        {
            auto ch = p.getAndAdvance();
            ga.addCurtailedLineOfText (f, juce::String::charToString (ch), std::floor (x + 0.5f),
                                       (float) c.originY, 1.0e10f, false);
            // The pen itself stays unrounded, so rounding errors do not add up along the line.
            // With a charW of 4 at scale 2 it moves 8.5, from 10.5 to 19.
            x += (charW (ch) + 0.25f) * (float) scale;
        }

        it = layoutCache.emplace (key, std::move (ga)).first;
    }

    g.setColour (juce::Colour (c.colour));
    it->second.draw (g);
}

void Canvas::drawImage (const Cmd& c, juce::Image::BitmapData& bd) const
{
    auto x0 = std::max (c.x0, clip.getX());
    auto y0 = std::max (c.y0, clip.getY());
    auto x1 = std::min (c.x1, clip.getRight());
    auto y1 = std::min (c.y1, clip.getBottom());

    if (x0 >= x1 || y0 >= y1 || c.pixels == nullptr || c.dstW <= 0 || c.dstH <= 0)
        return;

    auto* src = c.pixels->data();

    for (int y = y0; y < y1; ++y)
    {
        // Measured from the origin of the whole picture, not of the tile, so neighbouring tiles
        // sample one continuous grid. With srcH 50 and dstH 100, the 100th line gives 99 * 50 /
        // 100 = row 49.
        auto row = juce::jlimit (0, c.srcH - 1, (int) ((juce::int64) (y - c.originY) * c.srcH / c.dstH));
        // Source rows are stored bottom-up, so row 0 from the top is the last one in memory.
        auto* srcRow = src + 4 * (size_t) (c.srcH - 1 - row) * (size_t) c.srcW;
        auto* out = reinterpret_cast<juce::uint32*> (bd.getPixelPointer (x0, y));

        for (int x = x0; x < x1; ++x, ++out)
        {
            auto col = juce::jlimit (0, c.srcW - 1, (int) ((juce::int64) (x - c.originX) * c.srcW / c.dstW));
            auto* p = srcRow + 4 * col;

            // Alpha is a yes-or-no test: from 128 up the texel is written fully opaque, with RGBA
            // bytes reordered to ARGB, and below that the earlier drawing stays visible.
            if (p[3] >= 128)
                *out = 0xff000000u | ((juce::uint32) p[0] << 16) | ((juce::uint32) p[1] << 8) | p[2];
        }
    }
}

//==============================================================================
void Canvas::blit (juce::uint64 version, const juce::uint8* src, size_t srcBytes,
                   int srcW, int srcH, juce::Rectangle<int> dest)
{
    if (src == nullptr || srcW <= 0 || srcH <= 0 || srcBytes < (size_t) srcW * (size_t) srcH * 4)
        return;

    auto clipped = dest.getIntersection (image.getBounds());

    if (clipped.isEmpty())
        return;

    // Each command covers one tile but carries the origin and size of the whole destination, which
    // drawImage needs for sampling. Sharing the pixels keeps them alive for this command even
    // after a later blit replaces blitPixels.
    auto addTile = [&] (const BlitTile& t)
    {
        auto& c = add (Cmd::Type::Image, t.x0, t.y0, t.x1, t.y1, 0);
        c.sig = t.sig;
        c.pixels = blitPixels;
        c.originX = dest.getX();
        c.originY = dest.getY();
        c.dstW = dest.getWidth();
        c.dstH = dest.getHeight();
        c.srcW = srcW;
        c.srcH = srcH;
    };

    // On a match src is not read at all, so the caller must change version whenever the pixels
    // change.
    if (blitPixels != nullptr && version == blitVersion && dest == blitDest
         && srcW == blitSrcW && srcH == blitSrcH && scale == blitScale)
    {
        for (auto& t : blitTiles)
            addTile (t);

        return;
    }

    // A copy, since replay reads the pixels after this call has returned; a new vector each time
    // leaves commands that hold the former one intact.
    blitPixels = std::make_shared<const std::vector<juce::uint8>> (src, src + (size_t) srcW * (size_t) srcH * 4);
    blitVersion = version;
    blitDest = dest;
    blitSrcW = srcW;
    blitSrcH = srcH;
    blitScale = scale;
    blitTiles.clear();

    auto t = 8 * scale;
    auto dx = (juce::int64) dest.getX(), dy = (juce::int64) dest.getY();
    auto dw = (juce::int64) dest.getWidth(), dh = (juce::int64) dest.getHeight();
    auto* pixels = blitPixels->data();

    for (int ty0 = clipped.getY(); ty0 < clipped.getBottom(); ty0 += t)
    {
        auto ty1 = std::min (ty0 + t, clipped.getBottom());
        auto r0 = (int) ((ty0 - dy) * srcH / dh);
        auto r1 = std::min (srcH, (int) ((ty1 - 1 - dy) * srcH / dh) + 1);

        for (int tx0 = clipped.getX(); tx0 < clipped.getRight(); tx0 += t)
        {
            auto tx1 = std::min (tx0 + t, clipped.getRight());
            auto c0 = (int) ((tx0 - dx) * srcW / dw);
            auto c1 = std::min (srcW, (int) ((tx1 - 1 - dx) * srcW / dw) + 1);

            auto h = fold (imageSeed, (juce::uint64) tx0);
            h = fold (h, (juce::uint64) ty0);
            h = fold (h, (juce::uint64) (131 * dw + srcW));
            auto opaque = false;

            for (int row = r0; row < r1; ++row)
            {
                auto* line = pixels + 4 * (size_t) (srcH - 1 - row) * (size_t) srcW;

                for (int col = c0; col < c1; ++col)
                {
                    auto word = readRGBA (line + 4 * col);

                    // Same threshold as drawImage, so only texels that would be painted enter the
                    // signature; changes in the invisible ones leave it alone.
                    if ((word >> 24) >= 128)
                    {
                        opaque = true;
                        h = fold (h, ((juce::uint64) row * 4096 + (juce::uint64) (col - c0))
                                        | ((juce::uint64) word << 20));
                    }
                }
            }

            // A tile with nothing to paint gets no command and is not remembered either.
            if (! opaque)
                continue;

            blitTiles.push_back ({ tx0, ty0, tx1, ty1, h });
            addTile (blitTiles.back());
        }
    }
}
} // namespace px
