#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "screen/crt/Crt.h"

#include <gtest/gtest.h>

namespace
{
// A page with structure at every scale: stripes of colour, a bright block and black.
juce::Image page (int s)
{
    juce::Image image (juce::Image::ARGB, 320 * s, 200 * s, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xFF00002A));
    for (int i = 0; i < 16; ++i)
    {
        g.setColour (juce::Colour::fromHSV ((float) i / 16.0f, 0.8f, 0.9f, 1.0f));
        g.fillRect (i * 20 * s, 40 * s, 12 * s, 100 * s);
    }
    g.setColour (juce::Colours::white);
    g.fillRect (150 * s, 10 * s, 40 * s, 20 * s);
    g.setColour (juce::Colours::black);
    g.fillRect (0, 160 * s, 320 * s, 40 * s);
    return image;
}

juce::Image blank (const juce::Image& like)
{
    return juce::Image (juce::Image::ARGB, like.getWidth(), like.getHeight(), true, juce::SoftwareImageType());
}

int differences (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB();
    return n;
}
} // namespace

TEST (Crt, ChangedRectangleCompositesLikeTheWholeFrame)
{
    for (int mode : { 0, 1 })
        for (int s : { 1, 3 })
        {
            SCOPED_TRACE ("mode " + juce::String (mode) + " scale " + juce::String (s));
            auto image = page (s);
            screen::Crt crt;
            auto shown = blank (image);
            juce::RectangleList<int> repaint;
            ASSERT_TRUE (crt.composite (image, s, mode, {}, true, shown, repaint));
            EXPECT_TRUE (repaint.isEmpty()); // the whole picture

            // One 8 x 8 canvas-pixel tile changes.
            const juce::Rectangle<int> tile (64 * s, 48 * s, 8 * s, 8 * s);
            {
                juce::Graphics g (image);
                g.setColour (juce::Colours::yellow);
                g.fillRect (tile);
            }
            const auto before = shown.getPixelAt (tile.getX() - 2 * s, tile.getY()).getARGB();

            // Odd frame: only the tile, shaded with the old glow.
            ASSERT_TRUE (crt.composite (image, s, mode, juce::RectangleList<int> (tile), false, shown, repaint));
            EXPECT_EQ (repaint.getBounds(), tile);
            EXPECT_EQ (shown.getPixelAt (tile.getX() - 2 * s, tile.getY()).getARGB(), before);

            // Even frame: the glow is recomputed and the tile's surroundings are shaded again.
            ASSERT_TRUE (crt.composite (image, s, mode, {}, false, shown, repaint));
            EXPECT_EQ (repaint.getBounds(), tile.expanded (6 * s));

            screen::Crt fresh;
            auto whole = blank (image);
            fresh.composite (image, s, mode, {}, true, whole, repaint);
            EXPECT_EQ (differences (shown, whole), 0);

            // Nothing pending and nothing changed: no work.
            EXPECT_FALSE (crt.composite (image, s, mode, {}, false, shown, repaint));
            EXPECT_FALSE (crt.composite (image, s, mode, {}, false, shown, repaint));
        }
}

TEST (Crt, ShadingOfKnownPixels)
{
    // Black stays black in LIGHT (the contrast clamps at -128); a black page has no glow.
    juce::Image black (juce::Image::ARGB, 320, 200, true, juce::SoftwareImageType());
    black.clear (black.getBounds(), juce::Colours::black);
    screen::Crt crt;
    auto shown = blank (black);
    juce::RectangleList<int> repaint;
    crt.composite (black, 1, 1, {}, true, shown, repaint);
    EXPECT_EQ (shown.getPixelAt (100, 100).getARGB(), 0xFF000000u);

    // White in STRONG: Y 255, v = 127 after the contrast clamp, glow 0.6 -> out 255.
    juce::Image white = blank (black);
    white.clear (white.getBounds(), juce::Colours::white);
    crt.composite (white, 1, 0, {}, true, shown, repaint);
    EXPECT_EQ (shown.getPixelAt (100, 100).getARGB(), 0xFFFFFFFFu);

    // Grey 80 in LIGHT: v = 0; the glow is 1.5 x 128/255 x 0.3 -> 58, so out = 128 + (127 x 58 >> 8).
    juce::Image grey = blank (black);
    grey.clear (grey.getBounds(), juce::Colour (0xFF808080));
    crt.composite (grey, 1, 1, {}, true, shown, repaint);
    EXPECT_EQ (shown.getPixelAt (100, 100).getARGB(), 0xFF9C9C9Cu);
}

TEST (Crt, OverlayPixels)
{
    // Scale 3 in a 960 x 600 window: 150 scanlines of 4 pixels, depth 0.44 x 2/3 in STRONG.
    EXPECT_EQ (screen::Crt::overlayPixel (480, 300, 960, 600, 0, 3), 0x09090000u); // bright half, red stripe
    EXPECT_EQ (screen::Crt::overlayPixel (480, 302, 960, 600, 0, 3), 0x51090000u); // dark half
    EXPECT_EQ (screen::Crt::overlayPixel (481, 302, 960, 600, 0, 3), 0x51000900u); // green stripe
    EXPECT_EQ (screen::Crt::overlayPixel (482, 303, 960, 600, 0, 3), 0x51000009u); // blue stripe
    // The vignette darkens the corners.
    EXPECT_GT (screen::Crt::overlayPixel (959, 598, 960, 600, 0, 3) >> 24, 0x51u);
}

TEST (Crt, WindowPictureIsTheScaledPictureUnderTheOverlay)
{
    // A grey picture at scale 3 shown 1:1 in 960 x 600, LIGHT: under the dark half of a scanline on a
    // red stripe (overlay alpha 41, red 5) red is 5 + 128 x 214 / 255 = 112 and the others 107.
    juce::Image grey (juce::Image::ARGB, 960, 600, true, juce::SoftwareImageType());
    grey.clear (grey.getBounds(), juce::Colour (0xFF808080));
    juce::Image window (juce::Image::ARGB, 960, 600, true, juce::SoftwareImageType());
    {
        screen::Crt crt;
        juce::Graphics g (window);
        crt.paint (g, grey, 960, 600, 1, 3, false, 10.0, 0.0);
    }
    EXPECT_EQ (window.getPixelAt (480, 302).getARGB(), 0xFF706B6Bu);
    EXPECT_EQ (window.getPixelAt (481, 302).getARGB(), 0xFF6B706Bu);

    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE ("mode " + juce::String (mode));
        const int s = 3, w = 1120, h = 700; // not a whole multiple of the picture
        auto image = page (s);
        screen::Crt crt;
        auto shown = blank (image);
        juce::RectangleList<int> repaint;
        crt.composite (image, s, mode, {}, true, shown, repaint);
        juce::Image a (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (a);
            crt.paint (g, shown, w, h, mode, s, false, 10.0, 0.0);
        }
        // A tile changes; the next paint redoes only what changed and matches a fresh whole paint.
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::yellow);
            g.fillRect (64 * s, 48 * s, 8 * s, 8 * s);
        }
        crt.composite (image, s, mode, juce::RectangleList<int> ({ 64 * s, 48 * s, 8 * s, 8 * s }), false, shown, repaint);
        crt.composite (image, s, mode, {}, false, shown, repaint);
        {
            juce::Graphics g (a);
            crt.paint (g, shown, w, h, mode, s, false, 10.0, 0.0);
        }
        screen::Crt fresh;
        juce::Image b (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (b);
            fresh.paint (g, shown, w, h, mode, s, false, 10.0, 0.0);
        }
        EXPECT_EQ (differences (a, b), 0);
        EXPECT_EQ (a.getPixelAt (70 * w / 320, 50 * h / 200).getRed() > 0xA0, true); // the yellow tile shows
    }

}

TEST (Crt, OverlayIsRebuiltOnlyWhenSizeModeOrScaleChange)
{
    screen::Crt crt;
    juce::Image target (juce::Image::ARGB, 700, 500, true);
    auto paint = [&] (int w, int h, int mode, int s, bool resizing = false)
    {
        juce::Graphics g (target);
        crt.paintLayers (g, w, h, mode, s, resizing, 10.0, 0.0);
        return crt.overlayBuilds();
    };
    EXPECT_EQ (paint (640, 400, 1, 2), 1);
    EXPECT_EQ (paint (640, 400, 1, 2), 1);
    EXPECT_EQ (paint (640, 400, 0, 2), 2);  // mode
    EXPECT_EQ (paint (640, 400, 0, 2), 2);
    EXPECT_EQ (paint (640, 400, 0, 1), 3);  // scale
    EXPECT_EQ (paint (600, 375, 0, 1), 4);  // size
    EXPECT_EQ (paint (576, 360, 0, 1, true), 4); // stretched while a resize settles
    EXPECT_EQ (crt.getOverlay().getWidth(), 600);
    EXPECT_EQ (paint (576, 360, 0, 1), 5);
    crt.forgetOverlay();
    EXPECT_EQ (paint (576, 360, 0, 1), 6);
}

TEST (Crt, EcoModeCompositesLikeOff)
{
    BraskClipperProcessor processor;
    processor.uiTree().setProperty ("crt", "STRONG", nullptr);
    processor.uiTree().setProperty ("d", "1", nullptr);
    processor.uiTree().setProperty ("eco", "ON", nullptr);
    BraskClipperEditor editor (processor.face());
    editor.setSize (640, 400);
    auto& s = editor.getScreen();
    s.renderNow();
    EXPECT_EQ (differences (s.getComposite(), s.getCanvas().getImage()), 0);

    // paint shows the picture without any CRT layer.
    const auto shot = s.createComponentSnapshot (s.getLocalBounds(), true, 1.0f);
    for (auto [x, y] : { std::pair { 37, 37 }, { 320, 200 }, { 600, 380 } })
        EXPECT_EQ (shot.getPixelAt (x, y).getARGB(), s.getComposite().getPixelAt (x / 2, y / 2).getARGB());

    // With eco off the same settings shade the picture.
    processor.uiTree().setProperty ("eco", "OFF", nullptr);
    s.renderNow();
    EXPECT_GT (differences (s.getComposite(), s.getCanvas().getImage()), 1000);
}
