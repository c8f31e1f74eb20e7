/*
 * Checks the scene drawing from two sides: the numbers that meters, time and pointer are turned
 * into, and the pixels those numbers produce. The value tests feed Telemetry to Meters at chosen
 * times, or set its fields directly, and compare the result with figures worked by hand. The pixel
 * tests pass a Look through a SceneInput to drawScene and read single points back from the
 * finished image. Points are given in units of the 320 x 200 page, so one table of expected
 * colours serves both scales. Times are passed in as plain numbers, so results do not hang on a
 * clock.
 */
#include "PluginProcessor.h"
#include "screen/canvas/Canvas.h"
#include "screen/scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using screen::Look;
using screen::Meters;

// Default meters stand for silence. With smile left empty the look makes its own choice, which at
// rest is the happy face; passing false gives the open eyes that ReactionShowsOverOpenEyes needs.
Look restLook (bool on = true, bool delta = false, std::optional<bool> smile = std::nullopt)
{
    return screen::look (Meters {}, 0.5, on, delta, -1.0f, false, smile);
}

// Draws the scene alone over a cleared page, as the screen draws it, and repaints the whole image.
struct SceneCanvas
{
    px::Canvas canvas;
    screen::Sprite sprite;
    std::vector<screen::Hit> hits;
    // Scale of the last draw, which at() needs to turn page points into image pixels.
    int s = 1;

    // The hits are cleared first because drawScene adds to the list. diff and swap keep the order
    // of a real frame, and swap makes this frame the one the next diff compares with. The replay
    // covers the full bounds whatever diff found, so a second draw in the same test also leaves a
    // complete picture to probe.
    void draw (int scale, const screen::Palette& P, const screen::SceneInput& in)
    {
        s = scale;
        hits.clear();
        canvas.begin (scale);
        canvas.rect (0, 0, 320, 200, 0xFF000000);
        screen::drawScene (canvas, P, in, sprite, hits);
        canvas.end();
        canvas.diff();
        canvas.swap();
        canvas.replay (juce::RectangleList<int> (canvas.getBounds()));
    }

    // The stored (premultiplied) colour at canvas point (x, y), made opaque: the page under the
    // scene is cleared to opaque black, so it is the colour shown.
    juce::uint32 at (float x, float y) const
    {
        const juce::Image::BitmapData bits (canvas.getImage(), juce::Image::BitmapData::readOnly);
        // Rounding down picks the image pixel that holds the point. For x = 30.5 that is pixel 30
        // at scale 1 and pixel 91 at scale 3, the middle one of the three (90 to 92) that make up
        // page column 30.
        const auto* p = bits.getPixelPointer ((int) std::floor (x * (float) s), (int) std::floor (y * (float) s));
        return *reinterpret_cast<const juce::uint32*> (p) | 0xFF000000u;
    }

    // The colour in the middle of BLOBBY's big pixel (cx, cy).
    juce::uint32 cell (int cx, int cy) const { return at (11.0f + 2.0f * (float) cx, 22.0f + 2.0f * (float) cy); }
};

// Opaque colours that do not depend on the palette, so probes use them unchanged in both.
constexpr juce::uint32 ink = 0xFF10101C, outline = 0xFF8A4058;

// A point in page units with the exact colour expected there. The text only labels a failure.
struct Probe
{
    float x, y;
    juce::uint32 colour;
    const char* what;
};

void expectProbes (const SceneCanvas& c, const std::vector<Probe>& probes)
{
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all the
    // wrong points.
    for (const auto& p : probes)
        EXPECT_EQ (c.at (p.x, p.y), p.colour) << p.what << " at " << p.x << "," << p.y << " scale " << c.s;
}

// Uses the same mapping as SceneCanvas::cell; the two have to change together, since tests mix
// both ways of naming a big pixel.
std::vector<Probe> cells (std::initializer_list<std::pair<int, int>> at, juce::uint32 colour, const char* what)
{
    std::vector<Probe> v;
    for (auto [x, y] : at)
        v.push_back ({ 11.0f + 2.0f * (float) x, 22.0f + 2.0f * (float) y, colour, what });
    return v;
}

void append (std::vector<Probe>& a, const std::vector<Probe>& b)
{
    a.insert (a.end(), b.begin(), b.end());
}
} // namespace

TEST (SceneValues, AnimationValuesTable)
{
    // The first three values go in and the rest are expected out. The ground lies at y = 131 and H
    // counts big pixels of 2 units, so top = 131 - 2H and the press sits 1.5 above it. In the
    // "half" row that is 131 - 50.60336 = 80.39664, then 78.89664.
    struct Case
    {
        const char* name;
        float squash, beat;
        bool on;
        float sq, pump, H, W, top, pressY;
    };
    // Worked by hand: k = sq^0.9, H = (42 - 29k)(1 - 0.07 pump), W = (24 + 12k)(1 + 0.04 pump).
    const Case cases[] = {
        { "rest", 0.0f, 0.0f, true, 0.0f, 0.0f, 42.0f, 24.0f, 47.0f, 45.5f },
        { "half", 0.5f, 0.5f, true, 0.5f, 0.625f, 25.30168f, 31.19142f, 80.39664f, 78.89664f },
        { "full, silent", 1.0f, 0.0f, true, 1.0f, 0.0f, 13.0f, 36.0f, 105.0f, 103.5f },
        { "full, loud", 1.0f, 1.0f, true, 1.0f, 1.0f, 12.09f, 37.44f, 106.82f, 105.32f },
        { "off", 1.0f, 1.0f, false, 0.0f, 0.0f, 42.0f, 24.0f, 47.0f, 45.5f },
        { "quantised", 0.3f, 0.2f, true, 19.0f / 64, 0.125f, 31.99649f, 28.16263f, 67.00703f, 65.50703f },
    };
    for (const auto& c : cases)
    {
        Meters m;
        m.squash = c.squash;
        m.beat = c.beat;
        const auto l = screen::look (m, 1.0, c.on, false, -1.0f, false, std::nullopt);
        SCOPED_TRACE (c.name);
        EXPECT_FLOAT_EQ (l.sq, c.sq);
        EXPECT_FLOAT_EQ (l.pump, c.pump);
        EXPECT_NEAR (l.H, c.H, 1e-3);
        EXPECT_NEAR (l.W, c.W, 1e-3);
        EXPECT_NEAR (l.top, c.top, 2e-3);
        EXPECT_NEAR (l.pressY, c.pressY, 2e-3);
        EXPECT_EQ (l.sleep, ! c.on);
    }

    // Expressions: strain only above 0.72 and never during a reaction; the drop from 0.7 on.
    Meters m;
    m.squash = 0.71f;
    // The squash of 0.71 lies between the two thresholds, so the drop is there while the strain is
    // not.
    auto l = screen::look (m, 0.3, true, false, 220.0f, false, std::nullopt);
    EXPECT_FALSE (l.strain);
    EXPECT_EQ (l.dropPhase, 1);
    EXPECT_FLOAT_EQ (l.gaze, 1.0f);
    m.squash = 0.8f;
    EXPECT_TRUE (screen::look (m, 0.3, true, false, 130.0f, false, std::nullopt).strain);
    // Same squash as the line before, but the forced smile wins over the strain.
    l = screen::look (m, 0.3, true, false, 130.0f, false, true);
    EXPECT_FALSE (l.strain);
    EXPECT_TRUE (l.happy);
    EXPECT_FLOAT_EQ (l.gaze, -0.5f);
}

TEST (SceneValues, HeadParamsAreQuantised)
{
    Meters m;
    m.squash = 0.5f;
    m.beat = 0.5f;
    const auto h = screen::headParams (screen::look (m, 1.0, true, false, 200.0f, true, std::nullopt));
    // H and W are expected as twentieths rounded to 256ths: 25.30168 / 20 x 256 = 323.9 gives 324,
    // and 31.19142 / 20 x 256 = 399.3 gives 399. The order must match the list of fields below, as
    // they are compared by index.
    const float expected[10] = { 324.0f / 256, 399.0f / 256, 0.75f, 1, 0, 0, 0, 40.0f / 256, 26.0f / 256, 0.625f };
    const float got[10] = { h.H, h.W, h.mo, h.blink, h.happy, h.strain, h.sleep, h.ya, h.pb, h.gaze };
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ (got[i], expected[i]) << i;
}

TEST (SceneValues, SamplesAtMostFifteenTimesASecond)
{
    Telemetry tel;
    Meters m;
    int samples = 0;
    double last = -1.0;
    // Frames come 10 ms apart and a sample needs at least 66.7 ms, so one is taken on each seventh
    // frame: 0, 7, 14 up to 98, which makes 15.
    for (int frame = 0; frame <= 100; ++frame)
    {
        const double t = 10.0 + frame * 0.01;
        if (m.sample (t, tel, 0, true, false))
        {
            // The first sample has no predecessor to measure from.
            if (last >= 0.0)
            {
                EXPECT_GE (t - last, 1.0 / 15 - 1e-9);
            }
            last = t;
            ++samples;
        }
    }
    EXPECT_EQ (samples, 15);
}

// The sample times are 100 ms apart to clear the limit of 15 a second. The block clock is a
// separate argument in milliseconds: with the last block at 1000, a reading at 1499 is still fresh
// and one at 1500 is stale.
TEST (SceneValues, MetersFollowFreshTelemetryAndGoStaleAfterHalfASecond)
{
    Telemetry tel;
    Meters m;
    tel.publishBlock (9.04f, 0.5f, 1000);
    tel.publishBlock (9.04f, 0.2f, 1000); // the hold keeps 0.5

    // First sample: the instantaneous peak, not the hold; squash rises at 0.55 per sample.
    ASSERT_TRUE (m.sample (1.0, tel, 1499, true, false));
    EXPECT_FLOAT_EQ (m.beat, 0.2f);
    EXPECT_FLOAT_EQ (m.grDisplay, 9.0f);
    // The target is 9 dB of 18, or 0.5, and 0.55 x 0.5 = 0.275. The next sample closes 55% of what
    // is left: 0.275 + 0.55 x 0.225 = 0.39875.
    EXPECT_FLOAT_EQ (m.squash, 0.275f);
    EXPECT_EQ (tel.takePeakHold(), 0.0f); // taken even when not used

    tel.publishBlock (9.04f, 0.1f, 1000);
    ASSERT_TRUE (m.sample (1.1, tel, 1499, true, false));
    // A falling beat keeps 0.6 of its value per sample: 0.2 to 0.12 here, then 0.072 below.
    EXPECT_FLOAT_EQ (m.beat, 0.12f); // 0.1 does not beat 0.2: decay
    EXPECT_NEAR (m.squash, 0.39875f, 1e-6);

    // 500 ms after the last block the meters read silence and BLOBBY relaxes at 0.15.
    ASSERT_TRUE (m.sample (1.2, tel, 1500, true, false));
    EXPECT_EQ (m.grDisplay, 0.0f);
    EXPECT_FLOAT_EQ (m.beat, 0.072f);
    // The target is now 0, and 0.39875 x 0.85 = 0.3389375.
    EXPECT_NEAR (m.squash, 0.3389375f, 1e-6);

    // Eco rises faster; off targets 0.
    Meters eco;
    eco.sample (1.0, tel, 1001, true, true);
    // One eco step covers 80% of the way to 0.5.
    EXPECT_FLOAT_EQ (eco.squash, 0.4f);
    Meters off;
    off.squash = 0.5f;
    off.sample (1.0, tel, 1001, false, false);
    EXPECT_FLOAT_EQ (off.squash, 0.425f);
}

TEST (SceneValues, TracesHoldTheNewestEntriesQuantised)
{
    Telemetry tel;
    // Twice as many entries as a trace holds, so only k = 300 to 599 remain. The newest, 0.599 x
    // 64 = 38.3, gives 38/64 and the oldest, 0.3 x 64 = 19.2, gives 19/64. The output values 5 and
    // -1 lie outside the range on purpose, to show the clamp to 0..4.
    for (int k = 0; k < 600; ++k)
        tel.pushHistory ((float) k / 1000.0f, k == 599 ? 5.0f : -1.0f);
    Meters m;
    m.sample (1.0, tel, 0, true, false); // stale: the rings are copied anyway
    EXPECT_FLOAT_EQ (m.traceIn[299], 38.0f / 64);
    EXPECT_FLOAT_EQ (m.traceIn[0], 19.0f / 64);
    EXPECT_FLOAT_EQ (m.traceOut[299], 4.0f);
    EXPECT_FLOAT_EQ (m.traceOut[0], 0.0f);
}

TEST (SceneValues, BlinksComeTwoToSixSecondsApart)
{
    // The fixed seed makes the random gap repeatable, though the checks below accept the whole
    // range.
    juce::Random rng (7);
    screen::Blink b;
    EXPECT_TRUE (b.step (2.01, rng)); // the first frame after 2 s blinks
    EXPECT_TRUE (b.step (2.15, rng));
    EXPECT_FALSE (b.step (2.17, rng));
    // The gap of 2 to 6 s counts from 2.01, the frame that began the blink, not from the moment it
    // was due.
    EXPECT_GE (b.nextBlink, 4.01);
    EXPECT_LT (b.nextBlink, 8.01);
}

//==============================================================================
// Pixels of the scene at the places the layout fixes, at scales 1 and 3 in two palettes.
struct ScenePixels : ::testing::TestWithParam<std::tuple<int, int>>
{
    SceneCanvas c;
    Meters meters;
    const screen::Palette& P = screen::palette (std::get<1> (GetParam()));
    int scale = std::get<0> (GetParam());
    // Palette 0 is told apart because blended colours depend on the page beneath them and need an
    // expected value for each palette.
    bool lab = std::get<1> (GetParam()) == 0;

    screen::SceneInput input (const Look& l)
    {
        screen::SceneInput in;
        in.look = l;
        // Only a pointer is stored, so meters must outlive the input.
        in.meters = &meters;
        in.ceilingText = "0.0 dB";
        return in;
    }
};

TEST_P (ScenePixels, AtRest)
{
    // One trace column at x = 20: input above the ceiling, output at half of it.
    meters.traceIn[10] = 1.5f;
    meters.traceOut[10] = 0.5f;
    c.draw (scale, P, input (restLook()));

    // The output at 0.5 reaches 42.75 above the ground, up to y = 88.25. The input trace shows
    // only above the head line, so y = 80 between them is bare page. The first CLIP segment is lit
    // even with no gain reduction.
    std::vector<Probe> probes = {
        { 159, 48, P.c[0], "above the head" },
        { 23, 43, 0xFFFF8080, "press, light edge" },
        { 23, 45, 0xFFFF2020, "press bar" },
        { 23, 46.2f, 0xFF600808, "press, dark edge" },
        { 20, 30, lab ? 0xFF8C1225u : 0xFF8C1B12u, "input trace above the head line" },
        { 20, 100, lab ? 0xFF665A19u : 0xFF607233u, "output trace" },
        { 20, 80, P.c[0], "between the traces" },
        { 30.5f, 133, 0xFF40D040, "first CLIP segment" },
        { 32, 133, 0xFF000000, "empty trough" },
        { 252.5f, 37.5f, P.c[15], "readout title" },
        { 251.5f, 47.5f, P.c[13], "readout value" },
        { 300, 50, lab ? 0xFF00001Du : 0xFF000E00u, "readout box" },
        { 159, 131.2f, P.c[0], "row 55 stays empty" },
    };
    append (probes, cells ({ { 74, 14 }, { 74, 54 }, { 69, 14 }, { 81, 14 } }, outline, "body outline"));
    append (probes, cells ({ { 63, 29 }, { 62, 30 }, { 64, 30 }, { 61, 31 }, { 87, 29 }, { 89, 31 } }, ink, "happy eyes"));
    expectProbes (c, probes);
    EXPECT_NE (c.cell (68, 14), outline);
    EXPECT_NE (c.cell (63, 30), ink);

    // The panel, then the press over it.
    ASSERT_EQ (c.hits.size(), 2u);
    EXPECT_EQ (c.hits[0].id, 9);
    EXPECT_EQ (c.hits[1].id, 10);
    EXPECT_FLOAT_EQ (c.hits[1].y, 39.5f);
}

TEST_P (ScenePixels, WorkingHardSilent)
{
    // 18 dB of gain reduction flattens BLOBBY fully: H 13, W 36, head from row 42, press at 103.5.
    meters.squash = 1.0f;
    meters.grDisplay = 18.0f;
    // The meters go in twice, through look for the body's shape and through input() for the CLIP
    // bar and the readout. Squash and grDisplay are therefore both set by hand to agree: 18 dB is
    // full squash.
    c.draw (scale, P, input (screen::look (meters, 0.1, true, false, -1.0f, false, std::nullopt)));

    std::vector<Probe> probes = {
        { 23, 101, 0xFFFF8080, "press, light edge" },
        { 23, 103, 0xFFFF2020, "press bar" },
        { 129.5f, 133, 0xFFFF8A00, "CLIP at 9.5 dB" },
        { 210.5f, 133, 0xFFFF2020, "CLIP at 17.3 dB" },
        { 219.5f, 133, 0xFF000000, "CLIP beyond 18 dB" },
        { 251.5f, 47.5f, P.c[13], "readout value" },
    };
    append (probes, cells ({ { 75, 43 }, { 61, 43 }, { 89, 43 }, { 75, 54 } }, outline, "body outline"));
    append (probes, cells ({ { 56, 46 }, { 55, 47 }, { 56, 48 }, { 94, 46 }, { 95, 47 }, { 94, 48 } }, ink, "straining eyes"));
    append (probes, cells ({ { 100, 43 } }, 0xFF8AD8FF, "sweat drop"));
    expectProbes (c, probes);
    EXPECT_EQ (c.at (159, 105.5f), P.c[0]); // above the head
    EXPECT_NE (c.cell (60, 43), outline);
    EXPECT_EQ (c.at (283.5f, 131.5f), P.c[17]); // "-18.0 DB" in the accent colour above 14 dB
}

TEST_P (ScenePixels, SwitchedOffSleeps)
{
    c.draw (scale, P, input (restLook (false)));
    std::vector<Probe> probes = {
        { 214.5f, 47.5f, P.c[15], "big Z" },
        { 210.5f, 53.5f, P.c[15], "small z" },
        { 30.5f, 133, 0xFF40D040, "first CLIP segment" },
        { 251.5f, 47.5f, P.c[13], "OFF" },
    };
    append (probes, cells ({ { 62, 30 }, { 63, 30 }, { 64, 30 }, { 86, 30 }, { 88, 30 } }, 0xFF5A2030, "closed eyes"));
    append (probes, cells ({ { 74, 14 } }, outline, "body outline"));
    expectProbes (c, probes);
    // The top of the happy eye's arch would be here, so this tells closed eyes from smiling ones.
    EXPECT_NE (c.cell (63, 29), ink);
}

TEST_P (ScenePixels, DeltaIsSeeThrough)
{
    meters.traceIn[10] = 1.5f;
    meters.traceOut[10] = 1.0f;
    c.draw (scale, P, input (restLook (true, true)));
    // Cut = 0.5 of the ceiling: strong from the ground up 42.75, pale above it up to 108.
    const std::vector<Probe> probes = {
        { 74 * 2 + 11, 14 * 2 + 22, lab ? 0xFF3E1D3Fu : 0xFF3E2828u, "outline at alpha 73" },
        { 20, 120, lab ? 0xFFB3610Du : 0xFFB36700u, "strong cut trace" },
        { 20, 60, lab ? 0xFF331C22u : 0xFF332C00u, "pale input trace" },
        { 252.5f, 37.5f, P.c[15], "DELTA title" },
        { 251.5f, 47.5f, P.c[13], "ONLY WHAT IS CUT" },
    };
    expectProbes (c, probes);
}

TEST_P (ScenePixels, ReactionShowsOverOpenEyes)
{
    screen::SceneInput in = input (restLook (true, false, false));
    in.reactionText = "!?";
    c.draw (scale, P, in);
    std::vector<Probe> probes = { { 158.5f, 31.5f, 0xFFFFFFFF, "reaction text" } };
    append (probes, cells ({ { 62, 28 }, { 86, 28 } }, 0xFFFFFFFF, "eye highlight"));
    append (probes, cells ({ { 63, 28 }, { 64, 30 }, { 62, 30 }, { 88, 30 } }, ink, "open eyes"));
    expectProbes (c, probes);

    // 0.65 s later it has risen 3 canvas pixels.
    in.reactionAge = 0.65;
    c.draw (scale, P, in);
    EXPECT_EQ (c.at (158.5f, 28.5f), 0xFFFFFFFFu);
}

TEST_P (ScenePixels, LoudToneThroughTheProcessorFlattensBlobby)
{
    BraskClipperProcessor p;
    auto* drive = p.parameterTree().getParameter ("drive");
    // The host interface takes a value from 0 to 1, so the 24 dB must be converted first.
    drive->setValueNotifyingHost (drive->convertTo0to1 (24.0f));
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // Runs on across blocks so that the sine has no jump where one block meets the next.
    int n = 0;
    // Each sample closes 55% of the gap, so after 20 about 0.45^20, or 1e-7, would be left of it.
    for (int sample = 0; sample < 20; ++sample)
    {
        for (int b = 0; b < 6; ++b)
        {
            // The block is filled again before each call because processBlock overwrites it with
            // its output.
            for (int i = 0; i < 512; ++i, ++n)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) n / 48000.0f));
            p.processBlock (block, midi);
        }
        // Passing the last block's own time as the current one keeps the telemetry fresh however
        // slowly the test runs.
        meters.sample (1.0 + sample / 15.0, p.telemetry(), p.telemetry().lastBlockMs(), true, false);
    }
    ASSERT_GE (meters.grDisplay, 18.0f);
    ASSERT_EQ (meters.squash, 1.0f);
    ASSERT_GE (meters.beat, 0.625f); // mouth wide open, full pump

    // H 12.09, W 37.44: eyes on row 48 at columns 54 and 96, press at 105.32, mouth under the nose.
    c.draw (scale, P, input (screen::look (meters, 0.1, true, false, -1.0f, false, std::nullopt)));
    std::vector<Probe> probes = { { 23, 104.5f, 0xFFFF2020, "press bar" } };
    append (probes, cells ({ { 55, 47 }, { 54, 48 }, { 55, 49 }, { 95, 47 }, { 96, 48 }, { 95, 49 } }, ink, "straining eyes"));
    append (probes, cells ({ { 75, 50 } }, 0xFFFFF3D6, "teeth"));
    append (probes, cells ({ { 75, 51 } }, 0xFFB0306A, "lip"));
    expectProbes (c, probes);
}

TEST_P (ScenePixels, TheHeadsImageTakesThePixelArtsPlace)
{
    // One image pixel per big pixel, rows bottom-up: the left half opaque (blue below, green
    // above), the right half see-through.
    constexpr juce::uint32 green = 0xFF20C040, blue = 0xFF2040C0;
    // Starts as all zeros, so the right half, which the loops below skip, has alpha 0. The head
    // image gets a bare pointer to this data, so the vector must stay alive and unresized through
    // the draw.
    std::vector<juce::uint8> pixels ((size_t) screen::Sprite::cols * screen::Sprite::rows * 4, 0);
    for (int row = 0; row < screen::Sprite::rows; ++row)
        for (int col = 0; col < screen::Sprite::cols / 2; ++col)
        {
            auto* p = &pixels[4 * (size_t) (row * screen::Sprite::cols + col)];
            const auto colour = row < screen::Sprite::rows / 2 ? blue : green;
            // Bytes go in as red, green, blue, alpha, while the constants are packed as ARGB.
            p[0] = (juce::uint8) (colour >> 16);
            p[1] = (juce::uint8) (colour >> 8);
            p[2] = (juce::uint8) colour;
            p[3] = 0xFF;
        }
    auto in = input (restLook());
    in.head = screen::HeadImage { pixels.data(), pixels.size(), screen::Sprite::cols, screen::Sprite::rows, 1 };
    c.draw (scale, P, in);

    const std::vector<Probe> probes = {
        { 11 + 2 * 40, 22 + 2 * 10, green, "upper left" },
        { 11 + 2 * 74, 22 + 2 * 14, green, "where the outline would be" },
        { 11 + 2 * 40, 22 + 2 * 45, blue, "lower left" },
        { 11 + 2 * 81, 22 + 2 * 14, P.c[0], "no pixel art on the right" },
        { 11 + 2 * 87, 22 + 2 * 29, P.c[0], "nor its eyes" },
        { 23, 45, 0xFFFF2020, "the press over it" },
    };
    expectProbes (c, probes);
}

// The scene's input from a frame made here, without a processor or a clock: the parameters, the
// time and the pointer it carries are what the picture shows.
TEST_P (ScenePixels, DrawsWhatTheFrameCarries)
{
    // Input and output a quarter of full scale: 21 pixels high under a 0 dB ceiling, 43 under -6 dB.
    meters.traceIn[10] = 0.25f;
    meters.traceOut[10] = 0.25f;
    const juce::uint32 outputTrace = lab ? 0xFF665A19u : 0xFF607233u;

    struct Case
    {
        const char* what;
        // Runs after the defaults are set, so a case states only what differs from the rest state.
        std::function<void (screen::Frame&)> change;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        { "at rest", [] (screen::Frame&) {}, { { 20, 100, P.c[0], "above a quarter-scale trace" }, { 23, 45, 0xFFFF2020, "press bar" } } },
        { "a -6 dB ceiling scales the traces up", [] (screen::Frame& f) { f.params.set ("ceiling") = { -6.0f, 0.5f, "-6.0 dB" }; }, { { 20, 100, outputTrace, "output trace" } } },
        { "hovering the press lights it", [] (screen::Frame& f) { f.pointer.hoverId = 10; }, { { 23, 45, 0xFFFF5050, "press bar" } } },
        { "delta shows BLOBBY see-through", [] (screen::Frame& f) { f.params.set ("delta") = { 1.0f, 1.0f, "ON" }; },
          cells ({ { 74, 14 } }, lab ? 0xFF3E1D3Fu : 0xFF3E2828u, "outline at alpha 73") },
        { "off at 5 s: the letters at their start", [] (screen::Frame& f) { f.params.set ("on") = { 0.0f, 0.0f, "OFF" }; }, { { 214.5f, 47.5f, P.c[15], "big Z" } } },
        { "off at 5.625 s: half-way up", [] (screen::Frame& f) {
             f.params.set ("on") = { 0.0f, 0.0f, "OFF" };
             f.t = 5.625;
         },
          { { 217.5f, 42.5f, P.c[15], "big Z" } } },
    };

    // Reads the picture last drawn, so it must be called after c.draw. Steps of half a unit in x
    // also catch detail finer than a page unit at scale 3.
    const auto ceilingText = [&] {
        // The readout over the press, as lit pixels.
        juce::String s;
        for (float y = 35; y < 41; y += 1)
            for (float x = 13; x < 80; x += 0.5f)
                s << (c.at (x, y) == 0xFFFF8080u ? "#" : ".");
        return s;
    };
    juce::String restingCeiling;
    for (const auto& k : cases)
    {
        screen::Frame f;
        f.t = 5.0;
        f.params.set ("on") = { 1.0f, 1.0f, "ON" };
        f.params.set ("ceiling") = { 0.0f, 1.0f, "0.0 dB" };
        k.change (f);
        c.draw (scale, P, screen::sceneInput (f, meters, false, std::nullopt));
        SCOPED_TRACE (k.what);
        expectProbes (c, k.probes);
        // The string holds a mark for each point looked at, lit or not, so it is empty only before
        // the first case. That case must therefore stay the one at rest with a 0 dB ceiling.
        if (restingCeiling.isEmpty())
            restingCeiling = ceilingText();
        else if (f.params["ceiling"].plain != 0.0f)
        {
            EXPECT_NE (ceilingText(), restingCeiling) << "the ceiling's text";
        }
    }
}

// Two scales by two palettes: each TEST_P above runs four times.
INSTANTIATE_TEST_SUITE_P (ScalesAndPalettes, ScenePixels,
                          ::testing::Combine (::testing::Values (1, 3), ::testing::Values (0, 2)));

// A plain TEST, run once without the fixture, so it makes its own canvas and meters.
TEST (ScenePixels, UnchangedLookDrawsTheSameCommands)
{
    SceneCanvas c;
    Meters meters;
    screen::SceneInput in;
    in.look = restLook();
    in.meters = &meters;
    c.draw (3, screen::palette (0), in);
    // Repeats by hand what draw() does up to end(), with the same scale and the same clearing
    // rectangle, and stops before swap. diff then compares this frame with the one draw() left
    // behind.
    c.canvas.begin (3);
    c.canvas.rect (0, 0, 320, 200, 0xFF000000);
    screen::drawScene (c.canvas, screen::palette (0), in, c.sprite, c.hits);
    c.canvas.end();
    EXPECT_TRUE (c.canvas.diff().isEmpty());
    // False means that the sprite was not painted again for the same look.
    EXPECT_FALSE (c.sprite.paint (in.look)); // cached
}
