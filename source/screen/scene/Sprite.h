#pragma once

#include "screen/scene/SceneValues.h"

#include <juce_core/juce_core.h>

#include <array>

namespace px
{
class Canvas;
}

namespace screen
{
// BLOBBY as pixel art: 150 x 56 big pixels of 2 x 2 canvas pixels over the BLOBBY area,
// repainted only when the look changes.
class Sprite
{
public:
    static constexpr int cols = 150, rows = 56;

    // Repaints the grid when the look differs from the one it was drawn from; true when it did.
    bool paint (const Look&);

    // One fill per run of equal cells.
    void emit (px::Canvas&) const;

    juce::uint32 at (int x, int y) const noexcept
    {
        return x >= 0 && x < cols && y >= 0 && y < rows ? sprite[(size_t) (y * cols + x)] : 0u;
    }

private:
    std::array<juce::uint32, cols * rows> sprite {};
    juce::uint64 spriteKey = 0;
    bool drawn = false;
};
} // namespace screen
