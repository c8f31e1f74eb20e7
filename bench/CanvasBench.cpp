/*
 * Times drawing at two levels: a synthetic page recorded straight into a px::Canvas, and the real
 * editor's page rendered through its screen. The canvas benchmarks all warm up through prepare and
 * then send each timed pass through frame, which records the page, takes the diff, swaps and
 * optionally replays what is dirty. They differ only in what changes between passes: nothing, one
 * small square's colour, or a forced full redraw. The editor benchmarks build their page once and
 * time renderNow, with the drive parameter either left alone or moved before each call.
 */
#include "screen/canvas/Canvas.h"

#include "BinaryData.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
juce::Typeface::Ptr plex()
{
    return juce::Typeface::createSystemTypefaceFor (BinaryData::IBMPlexSansCondensedSemiBold_ttf,
                                                   (size_t) BinaryData::IBMPlexSansCondensedSemiBold_ttfSize);
}

// A page shaped like the plugin's: background and grid, panels with borders and
// shadows, labels and values, meters and a few pixel symbols; about 300 commands at
// scales 2 to 4 (more at scale 1, where every letter is a handful of fills).
void page (px::Canvas& c, juce::uint32 accent)
{
    const auto s = (float) c.getScale();
    c.rect (0, 0, 320, 200, 0xff00002a);

    // Dividing by the scale keeps grid lines one device pixel thick: at scale 4 the height is 0.25
    // units, which is 1 pixel.
    for (int y = 8; y < 200; y += 8)
        c.rect (0, (float) y, 320, 1.0f / s, 0xff1424a0);

    for (int x = 8; x < 320; x += 16)
        c.rect ((float) x, 0, 1.0f / s, 200, 0xff1424a0);

    static const char* labels[] = { "DRIVE", "SHAPE", "CLARITY", "CEILING", "INPUT", "OUTPUT",
                                    "SYMMETRY", "QUALITY", "DELTA", "HARD LIMIT", "ON", "PRESET" };
    // Paired with labels by index, so both arrays need 12 entries; the 24 panels show each pair
    // twice.
    static const char* values[] = { "+6.0 DB", "42%", "87%", "-0.3 DB", "0.0 DB", "-1.5 DB",
                                    "0%", "4X", "OFF", "ON", "ON", "FACTORY 3" };

    for (int i = 0; i < 24; ++i)
    {
        // Four columns 79 apart and six rows 27 apart: panel 23 starts at (241, 165), and its
        // shadow ends at (318, 188), clear of the squares at y 193.
        auto x = 4.0f + (float) (i % 4) * 79.0f;
        auto y = 30.0f + (float) (i / 4) * 27.0f;
        c.rect (x + 1, y + 1, 76, 22, 0xff0c0c70);
        c.rect (x, y, 76, 22, 0xff1c1cb4);
        c.rect (x, y, 76, 1, 0xffd8d8e0);
        c.rect (x, y + 21, 76, 1, 0xff80808c);
        // The fill steps through tenths of 70: panel 3 gives 21 % 10 = 1, so 7 wide, while panels
        // 0, 10 and 20 get zero width.
        c.rect (x + 3, y + 14, 70.0f * (float) ((i * 7) % 10) / 10.0f, 4, 0xffffe000);
        c.rect (x + 3, y + 14, 70, 4, 0x40ffffff);
        c.text (labels[i % 12], x + 4, y + 4, 0xffffffff);
        auto v = juce::String (values[i % 12]);
        // Subtracting the measured text width right-aligns the value 4 units inside the panel's
        // right edge.
        c.text (v, x + 72 - (float) c.tw (v), y + 4, 0xffffe000);
    }

    c.text (juce::CharPointer_UTF8 ("◀ BRASK CLIPPER ▶"), 6, 6, 0xffffffff);
    c.text ("A/B", 260, 6, 0xffa8b0ff);
    c.glyph (0x266A, 300, 6, 1, 0xffff8a00);
    c.glyph (0x25BC, 250, 6, 1, 0xffff8a00);

    for (int i = 0; i < 16; ++i)
        c.rect (120.0f + (float) i * 5.0f, 193, 4, 4, 0xff9dff6a);

    // inside the single 8 x 8 tile at (136, 184) at every scale
    c.rect (137, 185, 5, 5, accent);
}

// With repaint false, the pass covers recording, diff and swap but leaves out the replay.
void frame (px::Canvas& c, int scale, juce::uint32 accent, bool repaint)
{
    c.begin (scale);
    page (c, accent);
    c.end();
    auto dirty = c.diff();
    c.swap();

    if (repaint)
        c.replay (dirty);

    benchmark::DoNotOptimize (dirty);
}

void prepare (px::Canvas& c, int scale, benchmark::State& state)
{
    c.setTypeface (plex());

    // Uses the same accent as the unchanged and full-redraw loops, so their first timed pass
    // already follows an identical page.
    for (int i = 0; i < 3; ++i)
        frame (c, scale, 0xffff5a5a, true);

    state.counters["commands"] = (double) c.getCommands().size();
}

void unchangedFrame (benchmark::State& state)
{
    const auto scale = (int) state.range (0);
    px::Canvas c;
    prepare (c, scale, state);

    for (auto _ : state)
        frame (c, scale, 0xffff5a5a, false);
}

void oneTileChanged (benchmark::State& state)
{
    const auto scale = (int) state.range (0);
    px::Canvas c;
    prepare (c, scale, state);
    bool flip = false;

    for (auto _ : state)
    {
        // Flipping before drawing makes the first timed pass white, unlike the warm-up's accent,
        // so every pass changes the square.
        flip = ! flip;
        frame (c, scale, flip ? 0xffffffff : 0xffff5a5a, true);
    }
}

void fullRedraw (benchmark::State& state)
{
    const auto scale = (int) state.range (0);
    px::Canvas c;
    prepare (c, scale, state);

    for (auto _ : state)
    {
        // Asked for again on every pass, because the page itself is identical each time.
        c.requestFullRedraw();
        frame (c, scale, 0xffff5a5a, true);
    }
}
} // namespace

BENCHMARK (unchangedFrame)->DenseRange (1, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK (oneTileChanged)->DenseRange (1, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK (fullRedraw)->DenseRange (1, 4)->Unit (benchmark::kMicrosecond);

namespace
{
// The plugin's own page, built by the screen's frame code: header, top row, scene panel,
// buttons and bars, at scale 3.
struct RealPage
{
    RealPage()
    {
        // Both properties are set before the editor is built, so it starts with them in place.
        processor.uiTree().setProperty ("d", "3", nullptr);
        processor.uiTree().setProperty ("crt", "OFF", nullptr);
        editor = std::make_unique<BraskClipperEditor> (processor.face());
        for (int i = 0; i < 3; ++i)
            editor->getScreen().renderNow();
    }

    // Declaration order matters: JUCE is initialised before the processor and shut down after it,
    // and the editor, declared last, is destroyed before the processor it was built from.
    juce::ScopedJuceInitialiser_GUI gui;
    BraskClipperProcessor processor;
    std::unique_ptr<BraskClipperEditor> editor;
};

void pageUnchanged (benchmark::State& state)
{
    RealPage page;
    auto& screen = page.editor->getScreen();
    for (auto _ : state)
        benchmark::DoNotOptimize (screen.renderNow());
    state.counters["commands"] = (double) screen.getCanvas().getCommands().size();
}

void pageOneBarMoving (benchmark::State& state)
{
    RealPage page;
    auto& screen = page.editor->getScreen();
    auto* drive = page.processor.parameterTree().getParameter ("drive");
    bool flip = false;
    for (auto _ : state)
    {
        // Alternates the normalised value between 0.25 and 0.75, so each render follows a real
        // parameter change.
        flip = ! flip;
        drive->setValueNotifyingHost (flip ? 0.25f : 0.75f);
        benchmark::DoNotOptimize (screen.renderNow());
    }
    state.counters["commands"] = (double) screen.getCanvas().getCommands().size();
}
} // namespace

BENCHMARK (pageUnchanged)->Unit (benchmark::kMicrosecond);
BENCHMARK (pageOneBarMoving)->Unit (benchmark::kMicrosecond);
