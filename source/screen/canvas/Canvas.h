#pragma once

#include "Glyphs.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace px
{
/** Upper-cases s, folding accented Latin letters to plain capitals first. */
juce::String upper (const juce::String& s);

/** The 320 x 200 pixel screen, drawn at s device pixels per canvas pixel.

    The page is rebuilt every frame as a list of commands; only the 8 x 8 tiles whose
    commands changed since the previous frame are repainted. Per frame:
    begin, drawing calls, end, diff, swap, replay (diff's rectangles).
*/
class Canvas
{
public:
    static constexpr int width = 320;
    static constexpr int height = 200;

    struct Cmd
    {
        enum class Type : juce::uint8 { Fill = 0, Text = 1, Image = 2 };

        Type type = Type::Fill;
        juce::int32 x0 = 0, y0 = 0, x1 = 0, y1 = 0; // device bounds, half-open
        juce::uint32 colour = 0;
        juce::uint64 sig = 0;
        juce::String text;
        juce::int32 originX = 0, originY = 0; // Text: x in 1/64 px and baseline; Image: top-left
        juce::int32 dstW = 0, dstH = 0, srcW = 0, srcH = 0;
        std::shared_ptr<const std::vector<juce::uint8>> pixels; // RGBA8, bottom-up rows
    };

    struct Sig
    {
        juce::uint64 sig;
        juce::int32 x, y, w, h;
    };

    struct BlitTile
    {
        juce::int32 x0, y0, x1, y1;
        juce::uint64 sig;
    };

    /** Repaint everything every frame; set from QX_NO_INCR at start-up. */
    static bool noIncr;

    Canvas();

    //==============================================================================
    void begin (int newScale);

    void rect (float x, float y, float w, float h, juce::uint32 colour);
    void glyph (juce::juce_wchar c, float x, float y, float size, juce::uint32 colour);
    void text (const juce::String& s, float x, float y, juce::uint32 colour);

    /** Draws srcW x srcH RGBA8 pixels (rows bottom-up) into dest, in device pixels. */
    void blit (juce::uint64 version, const juce::uint8* src, size_t srcBytes,
               int srcW, int srcH, juce::Rectangle<int> dest);

    Cmd& add (Cmd::Type type, int x0, int y0, int x1, int y1, juce::uint32 colour);

    void end();
    juce::RectangleList<int> diff();
    void swap();
    void replay (const juce::RectangleList<int>& rects);

    //==============================================================================
    int tw (const juce::String& s) const;
    float charW (juce::juce_wchar c) const;
    juce::Font font (float k) const;
    juce::String upperCached (const juce::String& s) const;

    //==============================================================================
    void setTypeface (juce::Typeface::Ptr t)                { typeface = std::move (t); }
    juce::Typeface::Ptr getTypeface() const                 { return typeface; }

    int getScale() const noexcept                           { return scale; }
    const juce::Image& getImage() const noexcept            { return image; }
    juce::Rectangle<int> getBounds() const noexcept         { return image.getBounds(); }

    /** Puts another image of the same size in place and returns the old one; the caller
        replays into it (e.g. to compare a full redraw with the incremental picture).
    */
    juce::Image swapImage (juce::Image replacement);

    void requestFullRedraw() noexcept                       { fullRedraw = true; }
    bool isFullRedrawPending() const noexcept               { return fullRedraw; }

    const std::vector<Cmd>& getCommands() const noexcept    { return cmds; }
    const std::vector<BlitTile>& getBlitTiles() const noexcept { return blitTiles; }
    size_t getUpperCacheSize() const noexcept               { return upperCache.size(); }
    size_t getLayoutCacheSize() const noexcept              { return layoutCache.size(); }

    /** The 64-bit fold the signatures use. */
    static constexpr juce::uint64 fold (juce::uint64 h, juce::uint64 v) noexcept
    {
        return (h ^ v) * 1099511628211ull;
    }

    static constexpr juce::uint64 fillSeed  = 0x44BD2AD473CCF5E6ull;
    static constexpr juce::uint64 textSeed  = 0x44BD29D473CCF433ull;
    static constexpr juce::uint64 imageSeed = 0x44BD28D473CCF280ull;

    /** A 64-bit mix of the code points, the text's part of a Text command's signature. Each
        step scrambles the whole state, so no ordinary text collides with another.
    */
    static juce::uint64 textHash (const juce::String& s) noexcept;

    static constexpr juce::uint64 textHashSeed = 0x9E3779B97F4A7C15ull;

    static constexpr juce::uint64 textHashStep (juce::uint64 h, juce::uint32 codePoint) noexcept
    {
        // splitmix64's finaliser: a bijection that spreads every input bit over the result
        h ^= codePoint;
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
        return h ^ (h >> 31);
    }

private:
    void flushRun (const juce::String& run, juce::uint64 runHash, float advance,
                   float x, float y, juce::uint32 colour);
    void fillCell (int x0, int y0, int x1, int y1, juce::uint32 colour);
    void drawFill (const Cmd&, juce::Image::BitmapData&) const;
    void drawText (const Cmd&, juce::Graphics&);
    void drawImage (const Cmd&, juce::Image::BitmapData&) const;
    void markTiles (const Sig&, int cols, int tile);

    juce::Image image;
    int scale = 3;
    juce::Rectangle<int> clip;
    juce::Typeface::Ptr typeface;

    std::vector<Cmd> cmds;
    std::vector<Sig> prevSigs, curSigs;
    std::vector<juce::uint8> dirtyTiles;
    bool fullRedraw = true;

    // blit cache: the last call's inputs and the tiles cut from them
    std::shared_ptr<const std::vector<juce::uint8>> blitPixels;
    juce::uint64 blitVersion = 0;
    juce::Rectangle<int> blitDest;
    int blitSrcW = 0, blitSrcH = 0, blitScale = 0;
    std::vector<BlitTile> blitTiles;

    mutable std::unordered_map<juce::juce_wchar, float> widthCache;
    mutable std::unordered_map<juce::String, juce::String> upperCache;
    std::unordered_map<juce::uint64, juce::GlyphArrangement> layoutCache;

    JUCE_DECLARE_NON_COPYABLE (Canvas)
};
} // namespace px
