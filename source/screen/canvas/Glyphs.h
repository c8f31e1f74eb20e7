#pragma once

#include <juce_core/juce_core.h>

namespace px
{
/** The built-in 3 x 5 pixel font. Each glyph is five rows, top to bottom; in a row
    bit 2 is the left column, bit 1 the middle and bit 0 the right.
*/
namespace glyph35
{
    struct Sym
    {
        juce::uint32 code;
        juce::uint8 rows[5];
    };

    extern const juce::uint8 A[26][5];
    extern const juce::uint8 D[10][5];
    extern const Sym sym[26];

    /** The rows of c's glyph, or nullptr when the font has none. Lower-case a to z share
        the capitals' glyphs.
    */
    const juce::uint8* find (juce::juce_wchar c) noexcept;

    /** True for the symbols that text always draws from this font, even with the TTF face. */
    bool isPixelSymbol (juce::juce_wchar c) noexcept;
}
} // namespace px
