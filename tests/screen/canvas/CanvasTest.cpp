/*
 * Tests px::Canvas on two levels: the commands that drawing calls record, and the pixels left
 * after those commands are replayed. Drawing uses a 320 x 200 unit page, while commands, dirty
 * regions and images are in device pixels, which is units times the scale. Each frame is recorded,
 * compared with the one before it to find the tiles that changed, and then painted in those tiles.
 * The early tests pin rounding, text, blending and blits with small tables; the last one draws
 * random pages and requires partial repainting to match a full redraw.
 */
#include "screen/canvas/Canvas.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>

namespace
{
using Page = std::function<void (px::Canvas&)>;
using Rects = std::vector<juce::Rectangle<int>>;

constexpr juce::uint32 black = 0xff000000;
constexpr juce::uint32 white = 0xffffffff;

// Loads the font from data built into the program, so results do not depend on the fonts installed
// on the computer.
juce::Typeface::Ptr plex()
{
    return juce::Typeface::createSystemTypefaceFor (BinaryData::IBMPlexSansCondensedSemiBold_ttf,
                                                   (size_t) BinaryData::IBMPlexSansCondensedSemiBold_ttfSize);
}

// One frame the way the screen runs it.
juce::RectangleList<int> frame (px::Canvas& c, int scale, const Page& page)
{
    // The order matters. diff needs the finished new frame and the previous one side by side; swap
    // then makes the new frame current, so replay paints from it and the next diff compares
    // against it. After this function getCommands therefore returns the frame just drawn.
    c.begin (scale);
    page (c);
    c.end();
    auto dirty = c.diff();
    c.swap();
    c.replay (dirty);
    return dirty;
}

juce::uint32 pixel (const juce::Image& im, int x, int y)
{
    juce::Image::BitmapData bd (im, x, y, 1, 1);
    // Returns the raw premultiplied word, not a juce::Colour, which would undo the
    // premultiplication. Half-transparent red reads as 0x807f0000 here. The image must be ARGB
    // with four bytes a pixel.
    return *reinterpret_cast<const juce::uint32*> (bd.data);
}

// Two regions count as equal when their areas match and the actual one contains each wanted
// rectangle. How a region is cut into rectangles does not matter, so a diff may merge or split
// tiles freely.
void expectRegion (const juce::RectangleList<int>& actual, const Rects& expected)
{
    juce::RectangleList<int> want;

    for (auto& r : expected)
        want.add (r);

    auto area = [] (const juce::RectangleList<int>& l)
    {
        return std::accumulate (l.begin(), l.end(), 0, [] (int a, auto& r) { return a + r.getWidth() * r.getHeight(); });
    };

    EXPECT_EQ (area (actual), area (want));

    for (auto& r : want)
        EXPECT_TRUE (actual.containsRectangle (r)) << r.toString();
}

// Pixels that differ: exactly, or (tolerance > 0) by more than that in R, G or B.
int countDiffering (const juce::Image& a, const juce::Image& b, int tolerance = 0)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    int n = 0;

    // Loops over the size of the first image, so the second must be at least as large.
    for (int y = 0; y < a.getHeight(); ++y)
    {
        auto* ra = reinterpret_cast<const juce::uint32*> (da.getLinePointer (y));
        auto* rb = reinterpret_cast<const juce::uint32*> (db.getLinePointer (y));

        for (int x = 0; x < a.getWidth(); ++x)
        {
            auto off = [&] (int shift) { return std::abs ((int) ((ra[x] >> shift) & 0xff) - (int) ((rb[x] >> shift) & 0xff)) > tolerance; };
            // With no tolerance the whole word is compared, alpha included. With one, blue, green
            // and red are compared one by one and alpha is left out.
            n += (tolerance == 0 ? ra[x] != rb[x] : (off (0) || off (8) || off (16))) ? 1 : 0;
        }
    }

    return n;
}

class CanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ttf = plex();
        ASSERT_NE (ttf, nullptr);
    }

    juce::Typeface::Ptr ttf;
};

//==============================================================================
TEST_F (CanvasTest, IdenticalFramesGiveEmptyDiff)
{
    for (int s = 1; s <= 4; ++s)
    {
        // A new canvas has no earlier frame to compare with, so its first diff covers everything.
        px::Canvas c;
        c.setTypeface (ttf);

        Page page = [] (px::Canvas& k)
        {
            k.rect (0, 0, 320, 200, 0xff00002a);
            k.rect (10.3f, 20.7f, 33.3f, 4.5f, 0x80ff8000);
            k.text (juce::CharPointer_UTF8 ("◀ Back to straße"), 12, 40, white);
            k.glyph (0x266A, 100, 100, 2, 0xffffe000);
        };

        auto first = frame (c, s, page);
        EXPECT_TRUE (first.containsRectangle (c.getBounds())) << s;
        EXPECT_TRUE (frame (c, s, page).isEmpty()) << s;
        // A second repeat checks that a frame which follows an empty diff still has the right
        // predecessor.
        EXPECT_TRUE (frame (c, s, page).isEmpty()) << s;
    }
}

TEST_F (CanvasTest, ChangedFillsMarkTheirTiles)
{
    struct Case { const char* name; int scale; juce::Rectangle<float> before, after; juce::uint32 colourAfter; Rects dirty; };

    // A tile is 8 units wide, so 8 * scale device pixels. In "recolour s3" the fill spans 30 to 90
    // across and 30 to 42 down, which widens to 24 to 96 and 24 to 48. In "grow s2" the right edge
    // moves from 96 to 98, and the result is the tiles of the whole fill, not just those of the
    // added strip.
    const Case cases[] = {
        { "recolour s1",   1, { 10, 10, 20, 4 }, { 10, 10, 20, 4 },  0xff00ff00, { { 8, 8, 24, 8 } } },
        { "recolour s3",   3, { 10, 10, 20, 4 }, { 10, 10, 20, 4 },  0xff00ff00, { { 24, 24, 72, 24 } } },
        { "tile aligned",  2, { 16, 8, 8, 8 },   { 16, 8, 8, 8 },    0xff00ff00, { { 32, 16, 16, 16 } } },
        { "move s1",       1, { 10, 10, 4, 4 },  { 100, 50, 4, 4 },  0xffff0000, { { 8, 8, 8, 8 }, { 96, 48, 8, 8 } } },
        { "move s4",       4, { 0, 0, 1, 1 },    { 319, 199, 1, 1 }, 0xffff0000, { { 0, 0, 32, 32 }, { 1248, 768, 32, 32 } } },
        { "grow s2",       2, { 40, 40, 8, 8 },  { 40, 40, 9, 8 },   0xffff0000, { { 80, 80, 32, 16 } } },
        { "off canvas",    1, { -50, 10, 4, 4 }, { 400, 10, 4, 4 },  0xffff0000, {} },
    };

    for (auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        px::Canvas c;
        auto draw = [] (juce::Rectangle<float> r, juce::uint32 col)
        {
            return [r, col] (px::Canvas& cv)
            {
                cv.rect (0, 0, 320, 200, black);
                cv.rect (r.getX(), r.getY(), r.getWidth(), r.getHeight(), col);
            };
        };

        // Sets the state to compare with. The black page fill is the same in both frames, so it
        // marks nothing dirty.
        frame (c, k.scale, draw (k.before, 0xffff0000));
        expectRegion (frame (c, k.scale, draw (k.after, k.colourAfter)), k.dirty);
    }
}

TEST_F (CanvasTest, ChangedTextMarksItsBoundsOnly)
{
    px::Canvas c;
    c.setTypeface (ttf);
    auto page = [] (const char* s)
    {
        return [s] (px::Canvas& k) { k.rect (0, 0, 320, 200, black); k.text (s, 100, 50, white); };
    };

    frame (c, 2, page ("GAIN"));
    // Copied, because the next frame replaces the command list.
    auto old = c.getCommands().back();
    auto dirty = frame (c, 2, page ("GAIM"));
    auto now = c.getCommands().back();

    ASSERT_EQ (old.x0, now.x0);
    auto snap = [] (const px::Canvas::Cmd& k)
    {
        // 16 is one tile at scale 2. The left and top edges round down and the right and bottom
        // round up: a box from 198 to 230 becomes 192 to 240.
        return juce::Rectangle<int>::leftTopRightBottom (k.x0 / 16 * 16, k.y0 / 16 * 16,
                                                         (k.x1 + 15) / 16 * 16, (k.y1 + 15) / 16 * 16);
    };
    expectRegion (dirty, { snap (old).getUnion (snap (now)) });
}

TEST_F (CanvasTest, RectRoundsCornersSeparately)
{
    px::Canvas c;
    c.begin (3);
    // A third of a unit at scale 3 is exactly one device pixel, which is how hairlines are drawn.
    c.rect (0, 0, 1.0f / 3.0f, 200, white);
    c.rect (10, 10, 5, 5, white);
    c.rect (15, 10, 5, 5, white);

    auto& cmds = c.getCommands();
    ASSERT_EQ (cmds.size(), 3u);
    EXPECT_EQ (cmds[0].x0, 0);
    EXPECT_EQ (cmds[0].x1, 1);
    EXPECT_EQ (cmds[0].y1, 600);
    // Edges are rounded, not widths, so fills that meet share one edge, here 15 * 3 = 45, with
    // neither gap nor overlap.
    EXPECT_EQ (cmds[1].x1, cmds[2].x0);

    // Pins what goes into a fill's signature and in which order: left, top, right, bottom, then
    // colour. Diffing relies on these values to tell commands apart.
    auto expected = px::Canvas::fold (px::Canvas::fold (px::Canvas::fold (px::Canvas::fold (
                        px::Canvas::fold (px::Canvas::fillSeed, 0), 0), 1), 600), white);
    EXPECT_EQ (cmds[0].sig, expected);
}

TEST_F (CanvasTest, DegenerateCallsAddNothing)
{
    // Eight bytes hold two RGBA pixels: too few for the 2 x 2 source, which needs 16, but enough
    // for the 1 x 2 source, whose destination lies beyond the right edge at 320.
    std::vector<juce::uint8> tiny (8, 255);

    const std::pair<const char*, Page> cases[] = {
        { "zero width",      [] (px::Canvas& k) { k.rect (10, 10, 0, 5, white); } },
        { "negative height", [] (px::Canvas& k) { k.rect (10, 10, 5, -1, white); } },
        { "alpha 0",         [] (px::Canvas& k) { k.rect (10, 10, 5, 5, 0x00ffffff); } },
        { "off canvas",      [] (px::Canvas& k) { k.rect (-20, 10, 5, 5, white); k.rect (10, 300, 5, 5, white); } },
        { "sub-pixel",       [] (px::Canvas& k) { k.rect (10, 10, 0.1f, 5, white); } },
        { "glyph size 0",    [] (px::Canvas& k) { k.glyph ('A', 10, 10, 0, white); } },
        { "no glyph",        [] (px::Canvas& k) { k.glyph (0x00C6, 10, 10, 1, white); k.glyph ('@', 10, 10, 1, white); } },
        { "space",           [] (px::Canvas& k) { k.text ("   ", 10, 10, white); } },
        { "short source",    [&] (px::Canvas& k) { k.blit (1, tiny.data(), tiny.size(), 2, 2, { 0, 0, 8, 8 }); } },
        { "empty dest",      [&] (px::Canvas& k) { k.blit (1, tiny.data(), tiny.size(), 1, 2, { 400, 0, 8, 8 }); } },
    };

    for (auto& [name, draw] : cases)
    {
        px::Canvas c;
        c.begin (1);
        draw (c);
        EXPECT_TRUE (c.getCommands().empty()) << name;
    }
}

TEST_F (CanvasTest, TextWidth)
{
    struct Case { int scale; bool face; const char* s; int expected; };

    // Pixel font characters take 4 units each, less the gap after the last: "A B" gives 3 * 4 - 1
    // = 11, and an empty string gives -1. That font is used at scale 1 even when a typeface is
    // set, and at scale 2 when none is. With the typeface an empty string gives 0, and each symbol
    // counts 4.
    const Case cases[] = {
        { 1, false, "AB", 7 },  { 1, true, "AB", 7 },    { 1, false, "", -1 },
        { 1, false, "A B", 11 }, { 2, false, "AB", 7 },  { 2, true, "", 0 },
        { 3, true, "◀", 4 },    { 4, true, "▲▼", 8 },
    };

    for (auto& k : cases)
    {
        px::Canvas c;

        if (k.face)
            c.setTypeface (ttf);

        c.begin (k.scale);
        EXPECT_EQ (c.tw (juce::CharPointer_UTF8 (k.s)), k.expected) << k.s << " at " << k.scale;
    }

    px::Canvas c;
    c.setTypeface (ttf);
    c.begin (2);
    auto a = c.charW ('A');
    auto b = c.charW ('B');
    EXPECT_GT (a, 2.0f);
    EXPECT_LT (a, 6.0f);
    // Added up one character at a time in the same order as the text, since float sums can depend
    // on the order.
    auto total = 0.0f;
    total += a + 0.25f;
    total += b + 0.25f;
    // Half a unit comes off before rounding up, so 9.3 becomes 9 and 9.6 becomes 10. The small
    // letters are measured as capitals, hence the widths of A and B.
    EXPECT_EQ (c.tw ("ab"), (int) std::ceil (total - 0.5f));
    // The note is a pixel symbol and adds a flat 4 units to the typeface widths around it.
    EXPECT_EQ (c.tw (juce::CharPointer_UTF8 ("A♪B")), (int) std::ceil (total + 4.0f - 0.5f));
}

TEST_F (CanvasTest, UpperFoldsAccents)
{
    // Folding can lengthen a string, as ß becomes SS. The capital Æ stays as it is although the
    // small æ becomes AE, while both forms of œ become OE.
    const std::pair<const char*, const char*> cases[] = {
        { "é", "E" },         { "straße", "STRASSE" }, { "Æ", "Æ" },  { "æ", "AE" },
        { "œuvre Œ", "OEUVRE OE" }, { "àÿÝç", "AYYC" }, { "Mix 50%", "MIX 50%" }, { "", "" },
    };

    px::Canvas c;

    for (auto& [in, out] : cases)
    {
        auto s = juce::String (juce::CharPointer_UTF8 (in));
        EXPECT_EQ (px::upper (s), juce::String (juce::CharPointer_UTF8 (out))) << in;
        EXPECT_EQ (c.upperCached (s), px::upper (s)) << in;
    }
}

TEST_F (CanvasTest, FoldedTextDrawsPlainCapitals)
{
    auto commands = [this] (int scale, const char* s)
    {
        px::Canvas c;
        c.setTypeface (ttf);
        c.begin (scale);
        c.text (juce::CharPointer_UTF8 (s), 10, 10, white);
        std::vector<juce::uint64> sigs;

        // Signatures stand in for the drawing: equal lists mean the same commands in the same
        // places, without comparing images.
        for (auto& k : c.getCommands())
            sigs.push_back (k.sig);

        return sigs;
    };

    EXPECT_EQ (commands (1, "é"), commands (1, "E"));
    EXPECT_EQ (commands (1, "straße"), commands (1, "STRASSE"));
    EXPECT_EQ (commands (2, "straße"), commands (2, "STRASSE"));
    EXPECT_EQ (commands (1, "æ"), commands (1, "AE"));
    // The pixel font has no Æ, so nothing is drawn at scale 1. At scale 2 the typeface draws it as
    // one text command.
    EXPECT_TRUE (commands (1, "Æ").empty());
    EXPECT_EQ (commands (2, "Æ").size(), 1u);
}

TEST_F (CanvasTest, PixelTextSpacing)
{
    px::Canvas c;
    c.setTypeface (ttf);
    c.begin (1);
    c.text ("A B", 10.4f, 20, white);

    auto& cmds = c.getCommands();
    auto byX0 = [] (auto& a, auto& b) { return a.x0 < b.x0; };
    auto byX1 = [] (auto& a, auto& b) { return a.x1 < b.x1; };
    // The start 10.4 rounds to 10. With 4 pixels per character, B begins at 18 and ends before 21.
    // Minimum and maximum are used so that the test does not depend on the order of the commands.
    EXPECT_EQ (std::min_element (cmds.begin(), cmds.end(), byX0)->x0, 10);
    EXPECT_EQ (std::max_element (cmds.begin(), cmds.end(), byX1)->x1, 21);
}

TEST_F (CanvasTest, PixelSymbolSplitsTtfRun)
{
    for (int s = 2; s <= 4; ++s)
    {
        px::Canvas c, expected;
        c.setTypeface (ttf);
        c.begin (s);
        expected.begin (s);
        c.text (juce::CharPointer_UTF8 ("◀ Back"), 10, 20, white);
        // A symbol inside typeface text is drawn as a slightly smaller pixel glyph, 0.85 in size,
        // set in by 0.6 across and 0.4 down.
        expected.glyph (0x25C0, 10.6f, 20.4f, 0.85f, white);

        auto& cmds = c.getCommands();
        auto n = expected.getCommands().size();
        // The symbol's own commands come first, then a single text command for the rest of the
        // string.
        ASSERT_EQ (cmds.size(), n + 1) << s;

        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ (cmds[i].sig, expected.getCommands()[i].sig);

        auto& run = cmds.back();
        EXPECT_EQ (run.type, px::Canvas::Cmd::Type::Text);
        EXPECT_EQ (run.text, " BACK");
        // The symbol moves the run 4 units on, from 10 to 14, and the origin is kept in 64ths of a
        // pixel: at scale 2 that is 14 * 2 * 64 = 1792. The vertical origin is in whole pixels, 5
        // units below the top of the text.
        EXPECT_EQ (run.originX, 14 * s * 64);
        EXPECT_EQ (run.originY, 25 * s);
        // The box is larger than the text: one unit to the left, two above its top and three below
        // its origin. Pixels outside it would not be marked dirty.
        EXPECT_EQ (run.x0, 14 * s - s);
        EXPECT_EQ (run.y0, 18 * s);
        EXPECT_EQ (run.y1, 28 * s);
    }
}

TEST_F (CanvasTest, UpperCacheStartsOverAfter2001Strings)
{
    px::Canvas c;

    for (int i = 0; i < 2001; ++i)
        EXPECT_EQ (c.upperCached ("ab" + juce::String (i)), "AB" + juce::String (i));

    // The cache may hold 2001 strings. The next new one empties it and is then stored itself,
    // which leaves a size of 1. "ab7" has to be worked out again and makes it 2, and the second
    // "café" is found, so it stays at 2.
    EXPECT_EQ (c.getUpperCacheSize(), 2001u);
    EXPECT_EQ (c.upperCached (juce::CharPointer_UTF8 ("café")), "CAFE");
    EXPECT_EQ (c.getUpperCacheSize(), 1u);
    EXPECT_EQ (c.upperCached ("ab7"), "AB7");
    EXPECT_EQ (c.upperCached (juce::CharPointer_UTF8 ("café")), "CAFE");
    EXPECT_EQ (c.getUpperCacheSize(), 2u);
}

// "AĀ" and "C6" gave the same key under a polynomial hash of the code points (65 · 101 + 256 =
// 67 · 101 + 54): once one was cached, the other was drawn and measured as the first, and a tile
// changing from one to the other kept the old text.
TEST_F (CanvasTest, TextsThatOnceSharedAKeyDrawAsThemselves)
{
    const juce::String a = juce::CharPointer_UTF8 ("A\xc4\x80"), b = "C6";

    // Draws the text on a canvas of its own, whose cache has seen no other string, as the picture
    // to compare with.
    auto alone = [this] (const juce::String& s, int scale)
    {
        px::Canvas k;
        k.setTypeface (ttf);
        frame (k, scale, [&] (px::Canvas& cv) { cv.rect (0, 0, 320, 200, black); cv.text (s, 100, 50, white); });
        return k.getImage().createCopy();
    };

    // Both orders are tried, because with a shared key the string cached first would win.
    for (const auto& order : { std::pair { a, b }, std::pair { b, a } })
    {
        const auto first = order.first, second = order.second;
        for (int scale = 1; scale <= 3; ++scale)
        {
            SCOPED_TRACE (first + " then " + second + " at scale " + juce::String (scale));
            px::Canvas c;
            c.setTypeface (ttf);
            // Both strings are already in their folded form, so each must come back unchanged.
            EXPECT_EQ (c.upperCached (first), first);
            EXPECT_EQ (c.upperCached (second), second);
            px::Canvas fresh;
            fresh.setTypeface (ttf);
            fresh.begin (scale);
            c.begin (scale);
            EXPECT_EQ (c.tw (second), fresh.tw (second));

            frame (c, scale, [&] (px::Canvas& cv) { cv.rect (0, 0, 320, 200, black); cv.text (first, 100, 50, white); });
            EXPECT_EQ (countDiffering (c.getImage(), alone (first, scale)), 0);
            const auto dirty = frame (c, scale, [&] (px::Canvas& cv) { cv.rect (0, 0, 320, 200, black); cv.text (second, 100, 50, white); });
            EXPECT_FALSE (dirty.isEmpty());
            EXPECT_EQ (countDiffering (c.getImage(), alone (second, scale)), 0);
        }
    }

    // Their Text commands differ in signature wherever they are drawn alike.
    px::Canvas ca, cb;
    for (auto* k : { &ca, &cb })
    {
        k->setTypeface (ttf);
        // At scale 2 a string without symbols becomes one text command, which makes the two
        // signatures directly comparable.
        k->begin (2);
    }
    ca.text (a, 100, 50, white);
    cb.text (b, 100, 50, white);
    ASSERT_EQ (ca.getCommands().size(), 1u);
    ASSERT_EQ (cb.getCommands().size(), 1u);
    EXPECT_NE (ca.getCommands()[0].sig, cb.getCommands()[0].sig);
    EXPECT_NE (px::Canvas::textHash (a), px::Canvas::textHash (b));
}

TEST_F (CanvasTest, GlyphPixelsMatchFont)
{
    // Each picture is five rows of three pixels, joined by the compiler into one string of 15, so
    // row i and column j are at i * 3 + j.
    const std::pair<juce::juce_wchar, const char*> cases[] = {
        { 'A',    ".#." "#.#" "###" "#.#" "#.#" },
        { 'q',    ".#." "#.#" "#.#" "##." ".##" },
        { '7',    "###" "..#" "..#" ".#." ".#." },
        { '%',    "#.#" "..#" ".#." "#.." "#.#" },
        { 0x25C0, "..#" ".##" "###" ".##" "..#" },
        { 0x266A, ".##" ".#." ".#." "##." "##." },
        { 0x00D7, "..." "#.#" ".#." "#.#" "..." },
    };

    for (auto& [ch, picture] : cases)
    {
        auto rows = juce::String (picture);
        ASSERT_EQ (rows.length(), 15);
        px::Canvas c;
        // The capture is spelled ch = ch because C++17 does not let a lambda capture a structured
        // binding by name.
        frame (c, 1, [ch = ch] (px::Canvas& k) { k.rect (0, 0, 320, 200, black); k.glyph (ch, 10, 20, 1, white); });

        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ (pixel (c.getImage(), 10 + j, 20 + i), rows[i * 3 + j] == '#' ? white : black)
                    << (int) ch << " row " << i << " col " << j;

        // The fourth column is the gap between characters and has to stay empty.
        EXPECT_EQ (pixel (c.getImage(), 13, 20), black);
    }
}

TEST_F (CanvasTest, FillBlendsInPremultipliedForm)
{
    struct Case { juce::uint32 below; std::vector<juce::uint32> fills; juce::uint32 expected; };

    // The first row, traced: half-transparent red is 0x807f0000 when premultiplied, and the pixel
    // below keeps 128/256 of its value. Red is 127 + 16 = 143 (8f), green 32 (20) and blue 48
    // (30). Filling again gives 127 + 71 = 198 (c6) for red. In the last row the clear page fill
    // records nothing, so the red lands on an empty image.
    const Case cases[] = {
        // Over an opaque pixel the result is opaque; over a clear one it keeps the fill's alpha.
        { 0xff204060, { 0x80ff0000 },             0xff8f2030 },
        { 0xffffffff, { 0x40000000 },             0xffbfbfbf },
        { 0xff204060, { 0x80ff0000, 0x80ff0000 }, 0xffc61018 },
        { 0xff204060, { 0xff123456 },             0xff123456 },
        { 0x00000000, { 0x80ff0000 },             0x807f0000 },
    };

    for (auto& k : cases)
    {
        px::Canvas c;
        frame (c, 2, [&] (px::Canvas& cv)
        {
            cv.rect (0, 0, 320, 200, k.below);

            for (auto f : k.fills)
                cv.rect (5, 5, 2, 2, f);
        });

        // At scale 2 the fill covers pixels 10 to 13, so 11 lies inside and 14 is the first one
        // outside.
        EXPECT_EQ (pixel (c.getImage(), 11, 11), k.expected);
        EXPECT_EQ (pixel (c.getImage(), 14, 14), k.below);
    }
}

TEST_F (CanvasTest, BlitDrawsOpaquePixelsTopDown)
{
    // 16 x 8 source: left half alpha 127 (transparent), right half opaque;
    // the top displayed row is the last row of the buffer.
    const int w = 16, h = 8;
    std::vector<juce::uint8> src ((size_t) (w * h * 4));

    for (int i = 0; i < w * h; ++i)
    {
        auto top = i / w == h - 1;
        // Alpha acts as a switch between 127 and 128: the left half is skipped and the right half
        // is drawn fully opaque. The last buffer row is blue and the others red, so a picture
        // drawn the wrong way up shows at once.
        juce::uint8 rgba[] = { (juce::uint8) (top ? 0 : 255), 0, (juce::uint8) (top ? 255 : 0), (juce::uint8) (i % w < 8 ? 127 : 128) };
        std::copy (rgba, rgba + 4, src.begin() + 4 * i);
    }

    for (int s : { 1, 2 })
    {
        px::Canvas c;
        auto page = [&] (px::Canvas& k)
        {
            k.rect (0, 0, 320, 200, 0xff00ff00);
            k.blit (7, src.data(), src.size(), w, h, { 8 * s, 8 * s, w * s, h * s });
        };
        frame (c, s, page);

        // The destination covers two tiles. The left one holds nothing but skipped pixels and is
        // dropped, so the one kept starts at 16 units.
        ASSERT_EQ (c.getBlitTiles().size(), 1u) << s;
        EXPECT_EQ (c.getBlitTiles()[0].x0, 16 * s);
        EXPECT_EQ (pixel (c.getImage(), 8 * s + 3, 8 * s + 3), 0xff00ff00u);
        EXPECT_EQ (pixel (c.getImage(), 16 * s + 1, 8 * s), 0xff0000ffu);
        EXPECT_EQ (pixel (c.getImage(), 16 * s + 1, 8 * s + s), 0xffff0000u);
        EXPECT_EQ (pixel (c.getImage(), 16 * s + 1, 16 * s - 1), 0xffff0000u);
        EXPECT_EQ (pixel (c.getImage(), 24 * s, 8 * s), 0xff00ff00u);

        // Tiles are cached by version number, so a caller that changes the bytes must also pass a
        // new version.
        auto shared = c.getCommands().back().pixels;
        EXPECT_TRUE (frame (c, s, page).isEmpty());
        EXPECT_EQ (c.getCommands().back().pixels, shared) << "same version reuses the tiles";

        // a new version with one pixel changed repaints just that pixel's tile
        src[4 * (0 * w + 15) + 1] = 200;
        // The changed pixel is in the first buffer row, which is shown at the bottom, and in the
        // last column. It therefore appears in the bottom right corner, where green 200 is the c8
        // in the expected colour.
        auto dirty = frame (c, s, [&] (px::Canvas& k)
        {
            k.rect (0, 0, 320, 200, 0xff00ff00);
            k.blit (8, src.data(), src.size(), w, h, { 8 * s, 8 * s, w * s, h * s });
        });
        expectRegion (dirty, { { 16 * s, 8 * s, 8 * s, 8 * s } });
        EXPECT_EQ (pixel (c.getImage(), 24 * s - 1, 16 * s - 1), 0xffffc800u);
        // The buffer is shared by both scales, so the change is undone before the next pass.
        src[4 * (0 * w + 15) + 1] = 0;
    }
}

TEST_F (CanvasTest, NoIncrRepaintsEverything)
{
    px::Canvas c;
    Page page = [] (px::Canvas& k) { k.rect (0, 0, 320, 200, black); k.rect (5, 5, 5, 5, white); };
    frame (c, 2, page);
    px::Canvas::noIncr = true;
    auto dirty = frame (c, 2, page);
    // The flag is static and applies to every canvas, so it has to be reset before other frames
    // are drawn.
    px::Canvas::noIncr = false;
    expectRegion (dirty, { c.getBounds() });
    // The forced frame was still recorded as the previous one, so partial repainting carries on
    // from it.
    EXPECT_TRUE (frame (c, 2, page).isEmpty());

    c.requestFullRedraw();
    expectRegion (frame (c, 2, page), { c.getBounds() });
}

//==============================================================================
// Random pages: whatever changes between frames, the incrementally repainted image must
// equal a full redraw, pixel for pixel.
class IncrementalRedraw : public CanvasTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P (IncrementalRedraw, EqualsFullRedraw)
{
    const int scale = std::get<0> (GetParam());
    const bool withFace = std::get<1> (GetParam());
    // The seed is fixed, so a failing frame number can be reproduced. Adding or removing a random
    // draw anywhere changes all pages after it.
    std::mt19937 rng (1234u + (unsigned) scale);
    auto uni = [&] (float a, float b) { return std::uniform_real_distribution<float> (a, b) (rng); };
    auto pick = [&] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };

    const char* texts[] = { "LEVEL", "Clarity 42%", "◀ BACK", "é straße æ Æ", "A B", "♪ 3×4 ~ ·",
                            "-12.5 dB", "", "QUALITY: 8X", "▲▼▶", "W", "(x) = [y]" };

    enum Kind { solid, translucent, label, sym };
    struct Obj { Kind kind; float x, y, w, h, size; juce::uint32 colour; int text; juce::juce_wchar ch; bool shown; };

    // distinct low bytes keep two objects from ever sharing a signature
    auto colourFor = [&] (int i, bool opaque)
    {
        // Translucent colours get an alpha from 0x30 to 0xcf, so they are neither fully clear nor
        // opaque. The index fits in the low byte because there are just 48 objects.
        return (opaque ? 0xff000000u : (juce::uint32) (0x30 + pick (0xa0)) << 24)
             | ((juce::uint32) rng() & 0xffff00u) | (juce::uint32) i;
    };

    const juce::juce_wchar syms[] = { 'A', 'z', '7', '%', 0x25B6, 0x25BC, 0x266A, 0x00B7, '#' };
    std::vector<Obj> objs;

    auto randomise = [&] (Obj& o, int i)
    {
        // The ranges reach past the page on all sides to exercise clipping, and the smallest sizes
        // can round away to nothing.
        o.x = uni (-15, 325);
        o.y = uni (-10, 205);
        o.w = uni (0.2f, 40);
        o.h = uni (0.2f, 25);
        o.size = pick (3) == 0 ? 0.85f : (float) (1 + pick (2));
        o.colour = colourFor (i, o.kind != translucent);
        o.text = pick ((int) std::size (texts));
        o.ch = syms[pick ((int) std::size (syms))];
        o.shown = pick (8) != 0;
    };

    for (int i = 0; i < 48; ++i)
    {
        Obj o {};
        o.kind = (Kind) (i % 4);
        randomise (o, i);
        objs.push_back (o);
    }

    const int srcW = 24, srcH = 20;
    std::vector<juce::uint8> head ((size_t) (srcW * srcH * 4));
    juce::uint64 version = 1;
    juce::Point<float> headPos (100, 60);

    auto repaint = [&] (size_t from, size_t to)
    {
        // Every fourth byte is alpha: about a third are 0, a third 255, and a third fall between
        // 120 and 135, on both sides of the limit at 128.
        for (auto i = from; i < to; ++i)
            head[i] = (juce::uint8) (i % 4 == 3 ? (pick (3) == 0 ? 0 : (pick (2) == 0 ? 255 : 120 + pick (16))) : pick (256));
    };
    repaint (0, head.size());

    auto page = [&] (px::Canvas& k)
    {
        k.rect (0, 0, 320, 200, 0xff00002a);

        for (int y = 0; y < 200; y += 10)
            k.rect (0, (float) y, 320, 1.0f / (float) scale, 0xff1424a0);

        k.text ("STATIC HEADER 0123", 4, 2, white);

        for (size_t i = 0; i < objs.size(); ++i)
        {
            auto& o = objs[i];

            // The image is drawn halfway through the list, so objects lie both under and over it
            // and a repaint has to keep that order.
            if (i == objs.size() / 2)
                k.blit (version, head.data(), head.size(), srcW, srcH,
                        { (int) std::floor (headPos.x * (float) scale + 0.5f), (int) std::floor (headPos.y * (float) scale + 0.5f),
                          30 * scale + 5, 25 * scale - 3 });

            if (! o.shown)
                continue;

            switch (o.kind)
            {
                case solid:
                case translucent: k.rect (o.x, o.y, o.w, o.h, o.colour); break;
                case label:       k.text (juce::CharPointer_UTF8 (texts[o.text]), o.x, o.y, o.colour); break;
                case sym:         k.glyph (o.ch, o.x, o.y, o.size, o.colour); break;
            }
        }
    };

    px::Canvas inc, full;

    if (withFace)
    {
        inc.setTypeface (ttf);
        full.setTypeface (ttf);
    }

    // From scale 2 on a typeface draws antialiased text, where a channel may differ by one step.
    // The other combinations have to match exactly.
    auto tolerance = scale > 1 && withFace ? 1 : 0;
    int partial = 0;

    for (int f = 0; f < 200; ++f)
    {
        // Between none and three changes a frame, so some frames repeat the objects unchanged.
        for (int n = pick (4); n > 0; --n)
        {
            auto i = pick ((int) objs.size());
            auto& o = objs[(size_t) i];

            switch (pick (5))
            {
                case 0:  o.x += uni (-6, 6); o.y += uni (-4, 4); break;
                case 1:  o.colour = colourFor (i, o.kind != translucent); break;
                case 2:  o.text = pick ((int) std::size (texts)); o.ch = syms[pick ((int) std::size (syms))]; break;
                case 3:  o.shown = ! o.shown; break;
                default: randomise (o, i); break;
            }
        }

        if (pick (4) == 0)
        {
            // Rounded down to the start of a pixel. At most 64 bytes follow, and the range of the
            // draw leaves room for them before the end of the buffer.
            auto at = (size_t) pick ((int) head.size() - 64) & ~size_t (3);
            repaint (at, at + 4 * (size_t) (1 + pick (16)));
            ++version;
        }

        if (pick (15) == 0)
            headPos += { uni (-20, 20), uni (-10, 10) };

        auto dirty = frame (inc, scale, page);
        // Asked for again before each frame, so this canvas repaints everything and serves as the
        // reference.
        full.requestFullRedraw();
        frame (full, scale, page);

        if (! dirty.containsRectangle (inc.getBounds()))
            ++partial;

        // Antialiased glyphs cut at a tile edge may round one step differently from uncut
        // ones; fills, pixel glyphs and images must match exactly.
        ASSERT_EQ (countDiffering (inc.getImage(), full.getImage(), tolerance), 0) << "frame " << f;

        // the screen's verify mode: replay everything into a fresh image and compare
        if (f % 50 == 49)
        {
            auto fresh = juce::Image (juce::Image::ARGB, inc.getImage().getWidth(), inc.getImage().getHeight(), true);
            auto incremental = inc.swapImage (fresh);
            inc.replay (juce::RectangleList<int> (inc.getBounds()));
            EXPECT_EQ (countDiffering (inc.getImage(), incremental, tolerance), 0);
            // The partially painted image goes back in, so that an error would keep building up
            // over later frames and not be wiped out by the full replay.
            inc.swapImage (incremental);
        }
    }

    // Shows that the comparison meant something: if most frames had been repainted in full, the
    // two images would match trivially.
    EXPECT_GT (partial, 150);
}

// Eight runs: four scales, each with the pixel font alone and with the typeface set.
INSTANTIATE_TEST_SUITE_P (Scales, IncrementalRedraw,
                          ::testing::Combine (::testing::Values (1, 2, 3, 4), ::testing::Bool()));
} // namespace
