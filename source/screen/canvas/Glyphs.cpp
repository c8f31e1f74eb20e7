/*
 * Holds the glyph bitmaps of the pixel font and finds the one for a character. Letters and digits
 * are indexed directly and the rest is searched by code; find answers ASCII from a table filled
 * once through slowFind, and passes other codes to slowFind itself. A character without a glyph,
 * the space among them, gives nullptr, which callers have to expect.
 */
#include "Glyphs.h"

#include <array>

namespace px
{
namespace glyph35
{
    // Indexed by letter - 'A', so the order must stay alphabetical. The first glyph reads 2 = .X.,
    // 5 = X.X, 7 = XXX, then X.X twice.
    const juce::uint8 A[26][5] = {
        { 2, 5, 7, 5, 5 }, { 6, 5, 6, 5, 6 }, { 3, 4, 4, 4, 3 }, { 6, 5, 5, 5, 6 }, // A B C D
        { 7, 4, 6, 4, 7 }, { 7, 4, 6, 4, 4 }, { 3, 4, 5, 5, 3 }, { 5, 5, 7, 5, 5 }, // E F G H
        { 7, 2, 2, 2, 7 }, { 1, 1, 1, 5, 2 }, { 5, 5, 6, 5, 5 }, { 4, 4, 4, 4, 7 }, // I J K L
        { 5, 7, 7, 5, 5 }, { 6, 5, 5, 5, 5 }, { 2, 5, 5, 5, 2 }, { 6, 5, 6, 4, 4 }, // M N O P
        { 2, 5, 5, 6, 3 }, { 6, 5, 6, 5, 5 }, { 3, 4, 2, 1, 6 }, { 7, 2, 2, 2, 2 }, // Q R S T
        { 5, 5, 5, 5, 7 }, { 5, 5, 5, 5, 2 }, { 5, 5, 7, 7, 5 }, { 5, 5, 2, 5, 5 }, // U V W X
        { 5, 5, 2, 2, 2 }, { 7, 1, 2, 4, 7 }                                         // Y Z
    };

    const juce::uint8 D[10][5] = {
        { 7, 5, 5, 5, 7 }, { 2, 6, 2, 2, 7 }, { 6, 1, 2, 4, 7 }, { 6, 1, 2, 1, 6 }, { 5, 5, 7, 1, 1 },
        { 7, 4, 6, 1, 6 }, { 3, 4, 7, 5, 7 }, { 7, 1, 1, 2, 2 }, { 7, 5, 7, 5, 7 }, { 7, 5, 7, 1, 6 }
    };

    // The count also stands in the header's declaration, so a new symbol changes both. A slot left
    // without an initialiser would have code 0 and give the null character a blank glyph.
    const Sym sym[26] = {
        { '.',    { 0, 0, 0, 0, 2 } },
        { ':',    { 0, 2, 0, 2, 0 } },
        { '%',    { 5, 1, 2, 4, 5 } },
        { '/',    { 1, 1, 2, 4, 4 } },
        { '-',    { 0, 0, 7, 0, 0 } },
        { '+',    { 0, 2, 7, 2, 0 } },
        { '!',    { 2, 2, 2, 0, 2 } },
        { '?',    { 6, 1, 2, 0, 2 } },
        { '<',    { 1, 2, 4, 2, 1 } },
        { '>',    { 4, 2, 1, 2, 4 } },
        { '|',    { 2, 2, 2, 2, 2 } },
        { '_',    { 0, 0, 0, 0, 7 } },
        { '(',    { 1, 2, 2, 2, 1 } },
        { ')',    { 4, 2, 2, 2, 4 } },
        { '\'',   { 2, 2, 0, 0, 0 } },
        { ',',    { 0, 0, 0, 2, 4 } },
        { '=',    { 0, 7, 0, 7, 0 } },
        { '~',    { 0, 0, 3, 6, 0 } },
        { '#',    { 5, 7, 5, 7, 5 } },
        { 0x25B6, { 4, 6, 7, 6, 4 } },
        { 0x25C0, { 1, 3, 7, 3, 1 } },
        { 0x25BC, { 0, 7, 7, 2, 0 } },
        { 0x25B2, { 0, 2, 7, 7, 0 } },
        { 0x00B7, { 0, 0, 2, 0, 0 } },
        { 0x266A, { 3, 2, 2, 6, 6 } },
        { 0x00D7, { 0, 5, 2, 5, 0 } }
    };

    namespace
    {
        const juce::uint8* slowFind (juce::juce_wchar c) noexcept
        {
            if (c >= 'a' && c <= 'z')
                c -= 'a' - 'A';

            if (c >= 'A' && c <= 'Z')
                return A[c - 'A'];

            if (c >= '0' && c <= '9')
                return D[c - '0'];

            for (auto& s : sym)
                if (s.code == (juce::uint32) c)
                    return s.rows;

            return nullptr;
        }

        // Text at scale 1 looks up every character, so ASCII goes through a table.
        const std::array<const juce::uint8*, 128>& asciiTable() noexcept
        {
            // Built on first use and then shared. It must call slowFind, not find, which would
            // come back here during the build.
            static const auto table = []
            {
                std::array<const juce::uint8*, 128> t {};

                for (int i = 0; i < 128; ++i)
                    t[(size_t) i] = slowFind ((juce::juce_wchar) i);

                return t;
            }();

            return table;
        }
    }

    const juce::uint8* find (juce::juce_wchar c) noexcept
    {
        // juce_wchar is signed on some platforms, so a negative value is kept from indexing the
        // table.
        if (c >= 0 && c < 128)
            return asciiTable()[(size_t) c];

        return slowFind (c);
    }

    // Every code listed here has an entry in sym, and a new one needs it too, since text draws
    // these with glyph even when a face is loaded. tw counts a fixed step of 4 for each.
    bool isPixelSymbol (juce::juce_wchar c) noexcept
    {
        switch (c)
        {
            case '~':
            case 0x00B7:
            case 0x00D7:
            case 0x25B6:
            case 0x25C0:
            case 0x25BC:
            case 0x25B2:
            case 0x266A:
                return true;
            default:
                return false;
        }
    }
}
} // namespace px
