/*
 * Times the main page's scene at several scales, and the CRT effect that turns the canvas image
 * into the window's picture. Page holds the canvas, the meters and a displayed picture, and its
 * frame method runs the whole path from recording commands to copying the changed pixels. The CRT
 * benchmarks use a page drawn beforehand or a blank picture, so the scene's own drawing stays out
 * of their loops. Compositing and painting are measured together and also apart.
 */
#include "screen/canvas/Canvas.h"
#include "screen/crt/Crt.h"
#include "screen/scene/Scene.h"

#include "BinaryData.h"

#include <benchmark/benchmark.h>

namespace
{
// The main page as the frame loop builds it: background, grid, frame and the scene (the control
// layer's buttons and bars add a few dozen commands on top).
struct Page
{
    px::Canvas canvas;
    screen::Sprite sprite;
    screen::Meters meters;
    std::vector<screen::Hit> hits;
    juce::Image composite;
    const screen::Palette& P = screen::palette (0);

    explicit Page (int scale)
    {
        canvas.setTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::IBMPlexSansCondensedSemiBold_ttf,
                                                                    (size_t) BinaryData::IBMPlexSansCondensedSemiBold_ttfSize));
        // The canvas gets its scale before its image size is read, so composite has the same
        // dimensions; frame relies on that when it copies pixels at equal coordinates.
        canvas.begin (scale);
        composite = juce::Image (juce::Image::ARGB, canvas.getImage().getWidth(), canvas.getImage().getHeight(), true);
        for (int i = 0; i < screen::traceLength; ++i)
        {
            // A jagged but repeatable trace: i = 1 gives 0.5 + 0.5 * 37 / 64, about 0.79, and the
            // highest value is about 0.99. The output trace stays flat at 0.5, so the input never
            // lies below it.
            meters.traceIn[(size_t) i] = 0.5f + 0.5f * (float) ((i * 37) % 64) / 64.0f;
            meters.traceOut[(size_t) i] = 0.5f;
        }
        meters.grDisplay = 6.3f;
    }

    void frame (int scale, float squash, float beat)
    {
        // These two values are all that varies between frames; the time is fixed at 1.0 below, so
        // equal arguments describe the same scene again.
        meters.squash = squash;
        meters.beat = beat;
        // Emptied before drawScene receives it, so entries from earlier frames cannot pile up.
        hits.clear();
        canvas.begin (scale);
        const float px = 1.0f / (float) scale;
        canvas.rect (0, 0, 320, 200, P.c[0]);
        // Lines at 5, 15 and so on to 315, each one image pixel wide: 32 here and 20 in the loop
        // below.
        for (int x = 5; x < 320; x += 10)
            canvas.rect ((float) x, 0, px, 200, P.c[1]);
        for (int y = 5; y < 200; y += 10)
            canvas.rect (0, (float) y, 320, px, P.c[1]);
        canvas.rect (0, 0, 320, 3, 0xFF000000);
        canvas.rect (0, 197, 320, 3, 0xFF000000);

        screen::SceneInput in;
        in.look = screen::look (meters, 1.0, true, false, 200.0f, false, std::nullopt);
        // Only a pointer is handed over; the meters belong to the page and so outlive the call.
        in.meters = &meters;
        in.ceilingText = "-0.3 dB";
        in.t = 1.0;
        screen::drawScene (canvas, P, in, sprite, hits);
        canvas.end();
        const auto dirty = canvas.diff();
        canvas.swap();
        canvas.replay (dirty);

        // CRT off: the changed pixels are copied into the displayed picture.
        const juce::Image::BitmapData src (canvas.getImage(), juce::Image::BitmapData::readOnly);
        // The same x, y and byte count serve both images, which must therefore agree in size and
        // use four bytes per pixel. Copying goes row by row because a changed area is usually
        // narrower than the image.
        juce::Image::BitmapData dst (composite, juce::Image::BitmapData::writeOnly);
        for (const auto& r : dirty)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                std::memcpy (dst.getPixelPointer (r.getX(), y), src.getPixelPointer (r.getX(), y), (size_t) r.getWidth() * 4);
    }
};

void sceneUnchanged (benchmark::State& state)
{
    const int scale = (int) state.range (0);
    Page page (scale);
    // Draws the scene before timing with the values the loop repeats, so each timed frame equals
    // the one before it.
    for (int i = 0; i < 3; ++i)
        page.frame (scale, 0.4f, 0.5f);
    state.counters["commands"] = (double) page.canvas.getCommands().size();
    for (auto _ : state)
        page.frame (scale, 0.4f, 0.5f);
}

void blobbyMoving (benchmark::State& state)
{
    const int scale = (int) state.range (0);
    Page page (scale);
    bool flip = false;
    for (auto _ : state)
    {
        // Squash and beat switch together between 0.4 with 0.5 and 0.45 with 0.3, so no frame
        // repeats the previous one's values.
        flip = ! flip;
        page.frame (scale, flip ? 0.4f : 0.45f, flip ? 0.5f : 0.3f);
    }
}

// A whole frame through the STRONG compositor, then the window's paint: the picture scaled with
// the overlay multiplied in (all of it, as the whole frame changed), the flicker and the band.
void crtStrong (benchmark::State& state)
{
    // The window keeps the page's 16:10 shape: width 960 gives height 600, and 1680 gives 1050.
    const int scale = (int) state.range (0), width = (int) state.range (1), height = width * 10 / 16;
    Page page (scale);
    page.frame (scale, 0.4f, 0.5f);
    screen::Crt crt;
    juce::Image window (juce::Image::ARGB, width, height, false);
    juce::Image shown (juce::Image::ARGB, page.canvas.getImage().getWidth(), page.canvas.getImage().getHeight(), false);
    juce::RectangleList<int> repaint;
    double t = 1.0;
    {
        juce::Graphics g (window);
        crt.paint (g, shown, width, height, 0, scale, false, t, 0.0); // builds the overlay once
    }
    for (auto _ : state)
    {
        crt.composite (page.canvas.getImage(), scale, 0, {}, true, shown, repaint);
        // A new context for every pass, so its setup counts towards the time.
        juce::Graphics g (window);
        // The time moves on by a thirtieth of a second before each paint, as it would at 30 frames
        // per second.
        crt.paint (g, shown, width, height, 0, scale, false, t += 1.0 / 30, 0.0);
    }
}
} // namespace

BENCHMARK (sceneUnchanged)->Arg (1)->Arg (3)->Unit (benchmark::kMicrosecond);
BENCHMARK (blobbyMoving)->Arg (1)->Arg (3)->Unit (benchmark::kMicrosecond);
BENCHMARK (crtStrong)->Args ({ 3, 960 })->Args ({ 3, 1680 })->Args ({ 4, 1680 })->Unit (benchmark::kMillisecond);

namespace
{
// The compositor's full frame alone; and, for comparison, the paint done by the graphics context
// alone: the picture and the overlay each drawn scaled.
void crtComposite (benchmark::State& state)
{
    const int scale = (int) state.range (0);
    Page page (scale);
    // Drawn once outside the loop; each pass then composes this same image in full.
    page.frame (scale, 0.4f, 0.5f);
    screen::Crt crt;
    juce::Image shown (juce::Image::ARGB, page.canvas.getImage().getWidth(), page.canvas.getImage().getHeight(), false);
    juce::RectangleList<int> repaint;
    for (auto _ : state)
        crt.composite (page.canvas.getImage(), scale, 0, {}, true, shown, repaint);
}

void crtPaint (benchmark::State& state)
{
    const int scale = (int) state.range (0), width = (int) state.range (1), height = width * 10 / 16;
    Page page (scale);
    screen::Crt crt;
    juce::Image window (juce::Image::ARGB, width, height, false);
    juce::Image shown (juce::Image::ARGB, 320 * scale, 200 * scale, true);
    double t = 1.0;
    {
        juce::Graphics g (window);
        // One untimed call, so that work done only the first time stays out of the loop.
        crt.paintLayers (g, width, height, 0, scale, false, t, 0.0);
    }
    for (auto _ : state)
    {
        juce::Graphics g (window);
        // The picture starts out fully transparent, so this black is what shows through it.
        g.fillAll (juce::Colours::black);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        // Stretches the picture to the window: at scale 3 it is 960 wide, so a 960 window gives a
        // factor of 1 and a 1680 window 1.75.
        g.drawImageTransformed (shown, juce::AffineTransform::scale ((float) width / (float) shown.getWidth(),
                                                                     (float) height / (float) shown.getHeight()));
        crt.paintLayers (g, width, height, 0, scale, false, t += 1.0 / 30, 0.0);
    }
}
} // namespace

// The argument is the canvas scale; crtPaint below takes the scale and then the window width.
BENCHMARK (crtComposite)->Arg (3)->Arg (4)->Unit (benchmark::kMillisecond);
BENCHMARK (crtPaint)->Args ({ 3, 960 })->Args ({ 3, 1680 })->Unit (benchmark::kMillisecond);
