/*
 * Runs a real processor and editor and checks the screen inside: where settings are read and
 * written, how timer and frame intervals follow them, and which pixels a frame leaves. Settings
 * live in two stores, the project's state tree and a file on the computer, and a value in the tree
 * wins. Tests fill either store, build an editor, then ask the screen or call renderNow to draw at
 * once. The file and the static counters on Screen outlive a test, so the fixture deletes the file
 * and the tests compare counters with their earlier values.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "UserFiles.h"
#include "screen/SettingsRows.h"
#include "screen/TestClock.h"

#include <gtest/gtest.h>

namespace
{
juce::File settingsFile()
{
    return userFiles::settingsFile();
}

// Takes any text, valid XML or not. The folder is created first, since it may not exist yet on a
// computer where nothing was saved.
void writeSettings (const juce::String& xml)
{
    settingsFile().getParentDirectory().createDirectory();
    settingsFile().replaceWithText (xml);
}

struct ScreenTest : ::testing::Test
{
    // GoogleTest builds the fixture, and with it the processor, before SetUp runs. The file is
    // therefore gone before a test builds its editor, but not before the processor is constructed.
    void SetUp() override { settingsFile().deleteFile(); }
    void TearDown() override { settingsFile().deleteFile(); }

    BraskClipperProcessor processor;
};

// On a clock that stands still an idle screen comes to rest within a few frames and stays there.
void settle (Screen& s)
{
    // renderNow returns false once a frame changes nothing, which ends the loop. The limit of 100
    // keeps a screen that never rests from hanging the run.
    for (int i = 0; i < 100 && s.renderNow(); ++i)
    {
    }
}

juce::uint32 argb (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}
} // namespace

TEST_F (ScreenTest, FreshProjectAndComputerReadTheDefaults)
{
    BraskClipperEditor e (processor.face());
    auto& s = e.getScreen();
    const std::pair<const char*, const char*> expected[] = {
        { "pal", "LAB" }, { "d", "3" }, { "crt", "LIGHT" }, { "head", "HD" }, { "fps", "30" }, { "eco", "OFF" }, { "nope", "" },
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ (s.setting (key), value) << key;
    // 30 frames a second is 1000 / 30 = 33.3 ms, cut to whole milliseconds.
    EXPECT_EQ (s.getTimerInterval(), 33);
    EXPECT_FLOAT_EQ (s.val ("detail"), 100.0f);
    // Parameter names are case-sensitive, and an unknown one reads as 0 instead of failing.
    EXPECT_EQ (s.val ("Detail"), 0.0f);
    EXPECT_EQ (s.val ("nope"), 0.0f);
    EXPECT_FALSE (settingsFile().exists()); // reading writes nothing
}

TEST_F (ScreenTest, ProjectValuesWinAndForeignValuesReadAsDefaults)
{
    // PHOSPHOR is a real option but loses to the project's DARK below, "lab" is no frame rate and
    // gives way to 30, and eco is missing from the project, so the file's ON counts.
    writeSettings ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"pal\" val=\"PHOSPHOR\"/>"
                   "<VALUE name=\"fps\" val=\"lab\"/><VALUE name=\"eco\" val=\"ON\"/></PROPERTIES>");
    processor.uiTree().setProperty ("pal", "DARK", nullptr);
    processor.uiTree().setProperty ("d", "7", nullptr);
    processor.uiTree().setProperty ("crt", "light", nullptr);

    BraskClipperEditor e (processor.face());
    auto& s = e.getScreen();
    EXPECT_EQ (s.setting ("pal"), "DARK");
    EXPECT_EQ (s.setting ("fps"), "30");
    EXPECT_EQ (s.setting ("eco"), "ON");
    EXPECT_EQ (s.setting ("d"), "3");
    EXPECT_EQ (s.setting ("crt"), "LIGHT");

    // The project already holds "pal", so the change goes there, not to the file.
    s.setValue (0, "AMBER");
    EXPECT_EQ (processor.uiTree()["pal"].toString(), "AMBER");
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("PHOSPHOR"));
}

TEST_F (ScreenTest, PerComputerValuesAreSharedThroughTheFile)
{
    BraskClipperProcessor other;
    // Both editors exist before either one writes, so the second was opened when the file did not
    // yet hold AMBER. Saving from that older state would lose it.
    BraskClipperEditor a (processor.face()), b (other.face());

    a.getScreen().setValue (0, "AMBER");
    b.getScreen().setValue (5, "ON"); // reloads first, so it keeps what the first one wrote
    EXPECT_FALSE (processor.uiTree().hasProperty ("pal"));

    // A new project has no values of its own, so what this editor reports for both keys comes from
    // the file.
    BraskClipperProcessor third;
    BraskClipperEditor c (third.face());
    EXPECT_EQ (c.getScreen().setting ("pal"), "AMBER");
    EXPECT_EQ (c.getScreen().setting ("eco"), "ON");

    // A value outside the options is stored as it is but reads as the default.
    c.getScreen().setValue (4, "120");
    EXPECT_EQ (c.getScreen().setting ("fps"), "30");
    c.getScreen().setValue (4, "60");
    // The timer follows the setting at once, without a frame being drawn: 1000 / 60 = 16.7, cut to
    // 16.
    EXPECT_EQ (c.getScreen().getTimerInterval(), 16);
    c.getScreen().setValue (4, "30");
    EXPECT_EQ (c.getScreen().getTimerInterval(), 33);
}

TEST_F (ScreenTest, UnreadableSettingsFileGivesDefaults)
{
    writeSettings ("\x01\x02 this is not xml <<<");
    BraskClipperEditor e (processor.face());
    EXPECT_EQ (e.getScreen().setting ("pal"), "LAB");
    EXPECT_EQ (e.getScreen().setting ("eco"), "OFF");
    e.getScreen().renderNow();
    // The default scale of 3 still applies: 320 * 3 = 960.
    EXPECT_EQ (e.getScreen().getComposite().getWidth(), 960);
    // Neither reading nor drawing may replace a file that can't be parsed, so its bytes stay as
    // they were.
    EXPECT_EQ (settingsFile().loadFileAsString(), "\x01\x02 this is not xml <<<");
}

TEST_F (ScreenTest, CrtModeAndFramePacing)
{
    BraskClipperEditor e (processor.face());
    auto& s = e.getScreen();
    // The last row shows that eco overrides the chosen effect: STRONG alone is mode 0, with eco it
    // is mode 2, the same as OFF.
    const std::tuple<const char*, const char*, int> modes[] = {
        { "STRONG", "OFF", 0 }, { "LIGHT", "OFF", 1 }, { "OFF", "OFF", 2 }, { "STRONG", "ON", 2 },
    };
    for (const auto& [crt, eco, mode] : modes)
    {
        processor.uiTree().setProperty ("crt", crt, nullptr);
        processor.uiTree().setProperty ("eco", eco, nullptr);
        EXPECT_EQ (s.crtMode(), mode) << crt << " " << eco;
    }

    struct Case
    {
        bool eco, fps60, busy, animating;
        float level;
        double interval;
    };
    // With eco on, the 60 fps choice is ignored: busy gives 1/30 and animating alone 1/15. With
    // eco off, busy or animating runs at the chosen rate. At rest, a level of 0.5 gives 1/15,
    // while 0.003 and 0 both give 1/20.
    const Case cases[] = {
        { true, true, true, false, 0.5f, 1.0 / 30 },   { true, true, false, true, 0.5f, 1.0 / 15 },
        { false, true, true, false, 0.0f, 1.0 / 60 },  { false, false, true, false, 0.0f, 1.0 / 30 },
        { false, true, false, true, 0.0f, 1.0 / 60 },  { false, true, false, false, 0.5f, 1.0 / 15 },
        { false, true, false, false, 0.003f, 1.0 / 20 }, { false, false, false, false, 0.0f, 1.0 / 20 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (Screen::frameInterval (c.eco, c.fps60, c.busy, c.animating, c.level), c.interval);
}

TEST_F (ScreenTest, BackgroundAndFrameInEveryPaletteAndScale)
{
    const int verifiedBefore = Screen::verifyFrames, badBefore = Screen::verifyBad;
    // With the effect off the composite must match the canvas, so the same probes serve for both
    // images.
    processor.uiTree().setProperty ("crt", "OFF", nullptr);
    BraskClipperEditor e (processor.face());
    auto& s = e.getScreen();
    const char* names[] = { "LAB", "DARK", "PHOSPHOR", "AMBER" };
    for (int pal = 0; pal < 4; ++pal)
    {
        for (int scale = 1; scale <= 4; ++scale)
        {
            processor.uiTree().setProperty ("pal", names[pal], nullptr);
            s.setValue (1, juce::String (scale));
            EXPECT_TRUE (s.renderNow());
            const auto& P = Screen::paletteAt (pal);
            ASSERT_STREQ (s.palette().name, names[pal]);
            const auto& image = s.getCanvas().getImage();
            ASSERT_EQ (image.getWidth(), 320 * scale);
            const int k = scale;
            SCOPED_TRACE (juce::String (names[pal]) + " x" + juce::String (scale));

            // Probes are canvas units times the scale, so each hits the top left device pixel of
            // its unit. At scale 3 the light line at 318, 100 is read at 954, 300.
            const std::tuple<int, int, juce::uint32> probes[] = {
                { 0, 0, 0xFF000000 },                    // outer black border
                { 319 * k, 199 * k, 0xFF000000 },
                { 2 * k, 0, 0xFF000000 },
                { 10 * k, 1 * k, P.c[2] },               // light line
                { 1 * k, 100 * k, P.c[2] },
                { 318 * k, 100 * k, P.c[2] },
                { 10 * k, 3 * k, P.c[3] },               // inner line
                { 316 * k, 150 * k, P.c[3] },
                { 10 * k, 196 * k, P.c[3] },
                { 100 * k, 12 * k, P.c[0] },              // background
                { 5 * k, 12 * k, P.c[1] },               // grid, one device pixel wide
                { 100 * k, 15 * k, P.c[1] },
                { 315 * k, 185 * k, P.c[1] },
            };
            for (const auto& [x, y, colour] : probes)
                EXPECT_EQ (argb (image, x, y), colour) << x << "," << y;
            // A grid line stays one device pixel wide at any scale, so from scale 2 on the next
            // pixel in the same unit is already background.
            if (scale > 1)
            {
                EXPECT_EQ (argb (image, 5 * k + 1, 12 * k), P.c[0]);
                EXPECT_EQ (argb (image, 100 * k, 15 * k + 1), P.c[0]);
            }

            // The composite shows exactly the canvas.
            const auto& composite = s.getComposite();
            for (const auto& [x, y, colour] : probes)
                EXPECT_EQ (argb (composite, x, y), colour) << "composite " << x << "," << y;
        }
    }
    // Proves that frames were verified at all; without it an unchanged count of bad ones would
    // mean nothing.
    EXPECT_GT (Screen::verifyFrames, verifiedBefore);
    EXPECT_EQ (Screen::verifyBad, badBefore);
}

// The screen says it is opaque, so every pixel it paints must be: in delta mode too, where BLOBBY
// is see-through over the traces, and at a size that is no whole multiple of the canvas.
TEST_F (ScreenTest, TheScreenIsOpaqueInDeltaModeAtEveryCrtMode)
{
    const auto seeThrough = [] (const juce::Image& image) {
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += bits.getPixelColour (x, y).getAlpha() < 255 ? 1 : 0;
        return n;
    };
    processor.uiTree().setProperty ("head", "2D", nullptr);
    auto* delta = processor.parameterTree().getParameter ("delta");
    delta->setValueNotifyingHost (1.0f);
    BraskClipperEditor e (processor.face());
    // One pixel more than 960 x 600 each way, which leaves a column and a row that three-fold
    // scaling does not fill.
    e.setSize (961, 601);
    auto& s = e.getScreen();
    ASSERT_EQ (s.getBounds(), juce::Rectangle<int> (961, 601));
    for (const char* crt : { "STRONG", "LIGHT", "OFF" })
    {
        processor.uiTree().setProperty ("crt", crt, nullptr);
        s.renderNow();
        // Confirms that the drawn frame saw delta switched on, or the opacity checks would test
        // the wrong picture.
        ASSERT_TRUE (s.lastFrame().params["delta"].on());
        EXPECT_EQ (seeThrough (s.getCanvas().getImage()), 0) << crt;
        EXPECT_EQ (seeThrough (s.getComposite()), 0) << crt;
        // The editor's picture (the screen's own would be an RGB image, being opaque).
        EXPECT_EQ (seeThrough (e.createComponentSnapshot (e.getLocalBounds())), 0) << crt << ", painted";
    }
}

TEST_F (ScreenTest, UnchangedFrameRepaintsNothing)
{
    // Declared before the editor so that it is destroyed after it: the options hold a callback
    // that points at this clock.
    TestClock clock;
    BraskClipperEditor e (processor.face(), clock.options());
    auto& s = e.getScreen();
    settle (s);
    const int changedBefore = Screen::nChanged;
    EXPECT_FALSE (s.renderNow());
    EXPECT_EQ (Screen::nChanged, changedBefore);

    // A palette change repaints everything.
    processor.uiTree().setProperty ("pal", "DARK", nullptr);
    // Row 2 is the crt effect. Switching it off lets the composite show the plain palette colour
    // checked below.
    s.setValue (2, "OFF");
    EXPECT_TRUE (s.renderNow());
    EXPECT_EQ (s.getComposite().getPixelAt (100 * 3, 12 * 3).getARGB(), Screen::paletteAt (1).c[0]);
}

TEST_F (ScreenTest, EachRowKeepsItsValueInItsPlace)
{
    // Row, key, its last option, and whether it is kept on this computer rather than in the project.
    const std::tuple<int, const char*, const char*, bool> rows[] = {
        { 0, "pal", "AMBER", true }, { 1, "d", "4", false }, { 2, "crt", "OFF", false },
        { 3, "head", "2D", false }, { 4, "fps", "60", true }, { 5, "eco", "ON", true },
    };
    // Fails when a row is added or removed, as a reminder to extend the table above.
    ASSERT_EQ (screen::numRows, 6);
    BraskClipperEditor e (processor.face());
    auto& s = e.getScreen();
    for (const auto& [r, key, value, local] : rows)
    {
        SCOPED_TRACE (key);
        s.setValue (r, value);
        EXPECT_EQ (s.setting (key), value);
        EXPECT_EQ (processor.uiTree().hasProperty (key), ! local);
        // The quotes around the key matter: a bare "d" would also be found inside other words.
        EXPECT_EQ (settingsFile().loadFileAsString().contains ("name=\"" + juce::String (key) + "\""), local);
    }
}
