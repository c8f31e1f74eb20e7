// brask-icon: the desktop icon, drawn from BLOBBY's pixel art by the editor's own sprite code.
#include "common/CommandLine.h"

#include "SafeFile.h"

#include "screen/scene/SceneValues.h"
#include "screen/scene/Sprite.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace
{
// Scales a sprite to a square PNG. run checks the arguments and writes the file; draw paints the
// sprite, has opaqueCells find its bounding box and cellSize choose the scale, then blends the
// cells under each pixel. Errors are thrown as brask::Failure and reported by runTool.
const char* const usage =
    "usage: brask-icon OUT.png [--size N]\n"
    "Draws BLOBBY at rest, as the editor's pixel art, into an N x N PNG with a transparent\n"
    "background (N from 16 to 1024, 256 by default): the application's icon.\n";

struct Box
{
    // Starts inside out, so that the first opaque cell sets all four edges. x1 and y1 lie one past
    // the last cell, which makes x1 - x0 the width.
    int x0 = screen::Sprite::cols, y0 = screen::Sprite::rows, x1 = 0, y1 = 0;
};

Box opaqueCells (const screen::Sprite& sprite)
{
    Box b;
    for (int y = 0; y < screen::Sprite::rows; ++y)
        for (int x = 0; x < screen::Sprite::cols; ++x)
            if ((sprite.at (x, y) >> 24) != 0)
            {
                b.x0 = std::min (b.x0, x);
                b.y0 = std::min (b.y0, y);
                b.x1 = std::max (b.x1, x + 1);
                b.y1 = std::max (b.y1, y + 1);
            }
    return b;
}

// Big enough, the cells stay whole squares; otherwise each icon pixel takes the cells it covers,
// weighted by area, so the small sizes keep the outline and the eyes instead of dropping them.
double cellSize (int size, const Box& b)
{
    // Leaves a margin of a sixteenth of the size, at least one pixel, on each side: 256 leaves
    // room for 224, and 16 for 14.
    const double room = size - 2.0 * std::max (1, size / 16);
    const double fit = std::min (room / (b.x1 - b.x0), room / (b.y1 - b.y0));
    const double whole = std::floor (fit);
    // Rounding down may cost at most a fifth of the size: a fit of 2.4 becomes 2 (0.83 of it), but
    // 2.6 stays 2.6, since 2 would be only 0.77.
    return whole >= 2.0 && whole / fit >= 0.8 ? whole : fit;
}

juce::Image draw (int size)
{
    screen::Sprite sprite;
    sprite.paint (screen::look (screen::Meters {}, 0.0, true, false, -1.0f, false, std::nullopt));
    const auto b = opaqueCells (sprite);
    const double s = cellSize (size, b);
    // A whole-pixel origin puts cell edges on pixel edges when the cell size is whole, so those
    // cells stay sharp.
    const double ox = std::round ((size - s * (b.x1 - b.x0)) / 2.0);
    const double oy = std::round ((size - s * (b.y1 - b.y0)) / 2.0);

    // Cleared to transparent, so pixels without any coverage can be skipped below.
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px)
        {
            // The pixel's square in cell units, relative to the box.
            const double ax = (px - ox) / s, bx = (px + 1 - ox) / s;
            const double ay = (py - oy) / s, by = (py + 1 - oy) / s;
            double a = 0, r = 0, g = 0, bl = 0;
            // Visits each cell the pixel touches: from 1.5 to 2.25 that is cells 1 and 2.
            for (int cy = (int) std::floor (ay); cy < (int) std::ceil (by); ++cy)
                for (int cx = (int) std::floor (ax); cx < (int) std::ceil (bx); ++cx)
                {
                    const auto c = sprite.at (b.x0 + cx, b.y0 + cy);
                    // The overlap in cell units times s * s is a share of the pixel, so a pixel's
                    // weights add up to 1. With s = 4/3, a pixel from 1.5 to 2.25 takes 2/3 of its
                    // width from cell 1 and 1/3 from cell 2.
                    const double w = (std::min (bx, cx + 1.0) - std::max (ax, (double) cx))
                                     * (std::min (by, cy + 1.0) - std::max (ay, (double) cy)) * s * s;
                    const double ca = w * ((c >> 24) & 0xFF) / 255.0;
                    a += ca;
                    // Colours are weighted by alpha and divided by its sum below, so transparent
                    // cells thin the edge without darkening it.
                    r += ca * ((c >> 16) & 0xFF);
                    g += ca * ((c >> 8) & 0xFF);
                    bl += ca * (c & 0xFF);
                }
            // Rounding can carry the sum slightly above 1, hence the limit on alpha.
            if (a > 0)
                image.setPixelAt (px, py, juce::Colour ((juce::uint8) std::lround (r / a), (juce::uint8) std::lround (g / a),
                                                        (juce::uint8) std::lround (bl / a), (float) std::min (a, 1.0)));
        }
    return image;
}

int run (const juce::StringArray& args)
{
    const auto parsed = brask::split (args, { "--size" }, {}, usage);
    if (parsed.files.size() != 1)
        throw brask::Failure { juce::String (parsed.files.isEmpty() ? "missing OUT.png\n" : "only one output file\n") + usage };
    int size = 256;
    for (const auto& [flag, v] : parsed.options)
    {
        const double n = brask::numberIn (flag, v, 16, 1024);
        // numberIn has checked the range but lets fractions such as 16.5 through. If --size is
        // repeated, the last one counts.
        if (n != std::floor (n))
            throw brask::Failure { flag + " takes a whole number of pixels, not " + v };
        size = (int) n;
    }

    // Encoded in memory first, so an encoding failure ends the run before the output file is dealt
    // with.
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (draw (size), png))
        throw brask::Failure { "cannot encode the picture" };
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (parsed.files[0]);
    SafeFile file (out);
    // commit is reached only when the whole picture was written.
    if (! file.write (png.getData(), png.getDataSize()) || ! file.commit())
        throw brask::Failure { "cannot write " + out.getFullPathName() + ": " + file.error() };
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    return brask::runTool ("brask-icon", usage, argc, argv, [] (const juce::StringArray& args, juce::OutputStream&) { return run (args); });
}
