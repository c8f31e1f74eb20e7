#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace screen
{
// The cathode-ray-tube look of modes 0 (STRONG) and 1 (LIGHT): colour shaping and glow on the
// way from the canvas to the displayed picture, and an overlay of scanlines, stripe mask,
// vignette and highlight at the window's physical pixel size.
class Crt
{
public:
    static constexpr int gridW = 160, gridH = 100;

    // Shades the frame's changed pixels of `image` into `composite`; true when it changed.
    bool composite (const juce::Image& image, int scale, int mode, const juce::RectangleList<int>& dirty, bool full,
                    juce::Image& composite, juce::RectangleList<int>& repaintList);

    // Mode 2 composites elsewhere; coming back recomputes the glow and shades everything.
    void off() { glowKey = {}; }

    // The layers over the scaled picture: the overlay, and in STRONG the flicker and rolling band.
    void paintLayers (juce::Graphics&, int width, int height, int mode, int scale, bool resizing,
                      double now, double startTime);

    // The whole window: `picture` (the composite) scaled by nearest neighbour with the overlay
    // multiplied in, kept in one image at physical size and redone only where the composite
    // changed, then the STRONG layers.
    void paint (juce::Graphics&, const juce::Image& picture, int width, int height, int mode, int scale,
                bool resizing, double now, double startTime);

    // The next paint rebuilds the overlay.
    void forgetOverlay() { overlayKey = {}; }

    int overlayBuilds() const noexcept { return builds; }
    const juce::Image& getOverlay() const noexcept { return overlay; }

    // One overlay pixel, premultiplied ARGB.
    static juce::uint32 overlayPixel (int x, int y, int PW, int PH, int mode, int scale);

private:
    bool buildOverlay (int PW, int PH, int mode, int scale, bool resizing);
    void paintEffects (juce::Graphics&, int width, int height, int mode, double now, double startTime);
    void makeFrame (const juce::Image& picture, juce::Rectangle<int> physical, const juce::uint16* rowShade);
    void makeGlow (const juce::Image& image, int scale, int mode);
    void shade (const juce::Image& image, int scale, int mode, const juce::RectangleList<int>& area,
                juce::Image& composite);

    juce::String glowKey;
    juce::RectangleList<int> glowPending;
    int glowPhase = 0;
    std::vector<float> glowGrid = std::vector<float> (gridW * gridH * 3), glowTmp = std::vector<float> (gridW * gridH * 3);
    std::vector<int> glowCol, glowFrac;
    std::vector<juce::uint8> glowRows;
    std::vector<juce::uint16> shaped; // one row of shaped colours, before the glow
    juce::Image overlay;
    juce::String overlayKey;
    std::vector<juce::uint8> overlayAdd, overlayKeep; // per byte of the frame: c and 255 - a of the overlay
    juce::Image frame;
    juce::String frameKey;
    juce::RectangleList<int> framePending; // composite pixels not yet in `frame`
    std::vector<int> frameCol;
    std::vector<juce::uint32> frameRow;
    std::vector<juce::uint16> frameShade; // per row in STRONG: the flicker and band as a multiplier and an addend
    int builds = 0;
};
} // namespace screen
