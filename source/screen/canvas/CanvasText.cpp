/*
 * Turns strings into capitals, measures them and records them for drawing. At scale 1, or without
 * a typeface, each character is a pixel glyph on a fixed step of 4; otherwise the text is split
 * into runs drawn with the face, broken wherever a pixel symbol stands. tw and text work on the
 * same folded string with the same advances, so a change to one must be made to the other.
 */
#include "Canvas.h"

#include <cmath>

namespace px
{
namespace
{
    constexpr char32_t accented[] = U"àáâãäåçèéêëìíîïñòóôõöùúûüýÿÀÁÂÃÄÅÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜÝ";
    constexpr char plain[]        =  "AAAAAACEEEEIIIINOOOOOUUUUYYAAAAAACEEEEIIIINOOOOOUUUUY";
    static_assert (sizeof (accented) / sizeof (accented[0]) == sizeof (plain), "one capital per accent");

    constexpr float pointHeight = 6.6f;
    constexpr float letterGap = 0.25f;

    // Rounds to the nearest whole number, halves upward: 2.5 gives 3 and -2.5 gives -2. The limits
    // are tested first because converting an out-of-range float to int is undefined.
    inline int roundDown (float v) noexcept
    {
        auto f = std::floor (v + 0.5f);
        return f < -1.0e9f ? -1000000000 : (f > 1.0e9f ? 1000000000 : (int) f);
    }

    inline int clampToInt (float f) noexcept
    {
        return f < -1.0e9f ? -1000000000 : (f > 1.0e9f ? 1000000000 : (int) f);
    }
}

// The result can be longer than s, since a ligature becomes two letters, so widths must be taken
// from the folded text.
juce::String upper (const juce::String& s)
{
    std::u32string out;
    out.reserve ((size_t) s.length() + 4);

    for (auto p = s.getCharPointer(); ! p.isEmpty();)
    {
        auto c = (char32_t) p.getAndAdvance();
        auto folded = c;

        for (size_t i = 0; i + 1 < sizeof (accented) / sizeof (accented[0]); ++i)
        {
            if (accented[i] == c)
            {
                folded = (char32_t) plain[i];
                break;
            }
        }

        switch (folded)
        {
            case U'œ':
            case U'Œ':  out += U"OE"; break;
            case U'æ':  out += U"AE"; break;
            case U'ß':  out += U"SS"; break;
            default:    out += folded; break;
        }
    }

    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (out.c_str())))
               .toUpperCase();
}

juce::String Canvas::upperCached (const juce::String& s) const
{
    // keyed by the text itself: two strings never share an entry
    auto it = upperCache.find (s);

    if (it != upperCache.end())
        return it->second;

    if (upperCache.size() > 2000)
        upperCache.clear();

    auto u = upper (s);
    upperCache.emplace (s, u);
    return u;
}

//==============================================================================
juce::Font Canvas::font (float k) const
{
    auto f = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    return f.withPointHeight (pointHeight * k);
}

// Width at scale 1, in canvas units; drawText and flushRun multiply by scale to reach device
// pixels.
float Canvas::charW (juce::juce_wchar c) const
{
    auto it = widthCache.find (c);

    if (it != widthCache.end())
        return it->second;

    // without the face there is nothing worth remembering
    if (typeface == nullptr)
        return 0.0f;

    juce::GlyphArrangement ga;
    ga.addLineOfText (font (1.0f), juce::String::charToString (c), 0.0f, 0.0f);
    // The last argument includes whitespace, so a space has a width too.
    auto w = ga.getBoundingBox (0, -1, true).getWidth();
    widthCache.emplace (c, w);
    return w;
}

int Canvas::tw (const juce::String& s) const
{
    auto u = upperCached (s);

    // Three columns plus one of gap per character, less the gap after the last: five letters give
    // 19 and an empty string gives -1.
    if (scale == 1 || typeface == nullptr)
        return 4 * u.length() - 1;

    auto total = 0.0f;

    for (auto p = u.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        total += glyph35::isPixelSymbol (c) ? 4.0f : charW (c) + letterGap;
    }

    // Half a pixel is taken off before rounding up: two letters of width 3.4 total 7.3 and measure
    // 7.
    return clampToInt (std::ceil (total - 0.5f));
}

//==============================================================================
void Canvas::text (const juce::String& s, float x, float y, juce::uint32 colour)
{
    auto u = upperCached (s);
    x = std::floor (x + 0.5f);
    y = std::floor (y + 0.5f);

    if (scale == 1 || typeface == nullptr)
    {
        for (auto p = u.getCharPointer(); ! p.isEmpty();)
        {
            auto c = p.getAndAdvance();

            if (c != ' ')
                glyph (c, x, y, 1.0f, colour);

            x += 4.0f;
        }

        return;
    }

    auto whole = u.getCharPointer();
    auto runStart = whole;
    auto runHash = textHashSeed;
    auto advance = 0.0f;

    // Records the text from runStart up to runEnd and moves x past it, so that a symbol which
    // follows starts in the right place. Two symbols in a row make an empty run, which is skipped.
    auto flush = [&] (juce::CharPointer_UTF8 runEnd)
    {
        if (runEnd == runStart)
            return;

        // most strings hold no pixel symbol: the run is the whole string, shared
        auto run = (runStart == whole && runEnd.isEmpty()) ? u : juce::String (runStart, runEnd);
        flushRun (run, runHash, advance, x, y, colour);
        x += advance;
        runHash = textHashSeed;
        advance = 0.0f;
    };

    auto p = whole;

    while (! p.isEmpty())
    {
        auto here = p;
        auto c = p.getAndAdvance();

        if (glyph35::isPixelSymbol (c))
        {
            flush (here);
            glyph (c, x + 0.6f, y + 0.4f, 0.85f, colour);
            x += 4.0f;
            runStart = p;
        }
        else
        {
            runHash = textHashStep (runHash, (juce::uint32) c);
            advance += charW (c) + letterGap;
        }
    }

    flush (p);
}

void Canvas::flushRun (const juce::String& run, juce::uint64 runHash, float advance,
                       float x, float y, juce::uint32 colour)
{
    if ((colour >> 24) == 0)
        return;

    auto s = (float) scale;
    auto si = scale;
    // The box that replay tests for overlap, one canvas pixel wider on each side than the
    // advances. At scale 3 with x = 10, y = 20 and advance 7.3 it runs from 27 to 55 across and
    // from 54 to 84 down, if the image is large enough.
    auto left   = std::max (0, clampToInt (std::floor (x * s)) - si);
    auto right  = std::min (image.getWidth(), si + clampToInt (std::ceil ((x + advance) * s)));
    auto top    = std::max (0, roundDown ((y - 2.0f) * s));
    auto bottom = std::min (image.getHeight(), roundDown ((y + 8.0f) * s));

    if (left >= right || top >= bottom)
        return;

    auto& c = add (Cmd::Type::Text, left, top, right, bottom, colour);
    c.text = run;
    // Kept in 1/64 of a device pixel, the unit drawText divides out; originY is the baseline, 5
    // canvas units below y, in whole device pixels.
    c.originX = roundDown (x * s * 64.0f);
    c.originY = roundDown ((y + 5.0f) * s);

    auto h = fold (textSeed, runHash);
    h = fold (h, (juce::uint64) (juce::int64) c.originX);
    h = fold (h, (juce::uint64) (juce::int64) c.originY);
    c.sig = fold (h, (juce::uint64) colour);
}
} // namespace px
