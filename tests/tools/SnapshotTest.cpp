#include "snapshot/Snapshot.h"

#include "screen/Screen.h"
#include "tools/ToolPrograms.h"

#include <gtest/gtest.h>

namespace
{
struct SnapshotTool : ::testing::Test
{
    juce::TemporaryFile tempDir;
    juce::File dir = tempDir.getFile();

    void SetUp() override { dir.createDirectory(); }
    void TearDown() override { dir.deleteRecursively(); }

    int run (const juce::StringArray& args, juce::String* message = nullptr)
    {
        juce::MemoryOutputStream err;
        const int rc = brask::snapshot (args, err);
        if (message != nullptr)
            *message = err.toString();
        return rc;
    }
};
} // namespace

TEST_F (SnapshotTool, WritesTheCanvasOrTheWindowPicture)
{
    const auto canvasPng = dir.getChildFile ("canvas.png");
    juce::String msg;
    ASSERT_EQ (run ({ canvasPng.getFullPathName(), "--canvas", "--set", "pal=PHOSPHOR", "--set", "d=2", "--tone", "-6",
                      "--frames", "3", "--param", "drive=6", "--param", "quality=8x" }, &msg), 0) << msg;
    const auto canvas = juce::ImageFileFormat::loadFrom (canvasPng);
    ASSERT_EQ (canvas.getWidth(), 640);
    ASSERT_EQ (canvas.getHeight(), 400);
    const auto& P = Screen::paletteAt (2);
    EXPECT_EQ (canvas.getPixelAt (0, 0).getARGB(), 0xFF000000u);
    EXPECT_EQ (canvas.getPixelAt (20, 2).getARGB(), P.c[2]);
    EXPECT_EQ (canvas.getPixelAt (200, 24).getARGB(), P.c[0]);
    EXPECT_EQ (canvas.getPixelAt (10, 24).getARGB(), P.c[1]);

    // The window picture: the page fills it, its black border at the right and bottom edges.
    const auto windowPng = dir.getChildFile ("window.png");
    ASSERT_EQ (run ({ windowPng.getFullPathName(), "--size", "1280x800", "--set", "crt=OFF", "--set", "head=2D" }, &msg), 0) << msg;
    const auto window = juce::ImageFileFormat::loadFrom (windowPng);
    ASSERT_EQ (window.getWidth(), 1280);
    ASSERT_EQ (window.getHeight(), 800);
    EXPECT_EQ (window.getPixelAt (1279, 400).getARGB(), 0xFF000000u);
    EXPECT_EQ (window.getPixelAt (640, 799).getARGB(), 0xFF000000u);
    EXPECT_EQ (window.getPixelAt (548, 720).getARGB(), Screen::paletteAt (0).c[0]); // between two panels
}

// Sizes the page cannot fill are refused, naming the ones it can; those at the edges of the
// editor's range and off the 16:10 multiples that the editor keeps are taken.
TEST_F (SnapshotTool, SizesThePageFillsAndNoOthers)
{
    const auto out = dir.getChildFile ("size.png");
    for (const char* size : { "100x100", "1200x400", "960x601", "964x602", "560x350", "1696x1060" })
    {
        juce::String msg;
        EXPECT_EQ (run ({ out.getFullPathName(), "--size", size, "--set", "head=2D" }, &msg), 1) << size;
        EXPECT_TRUE (msg.contains ("--size takes a 16:10 size the page fills, from 576x360 to 1680x1050")) << msg;
        EXPECT_TRUE (msg.contains (juce::String ("not '") + size + "'")) << msg;
        EXPECT_FALSE (out.exists()) << size;
    }
    for (const char* size : { "576x360", "961x601", "1680x1050" })
    {
        juce::String msg;
        ASSERT_EQ (run ({ out.getFullPathName(), "--size", size, "--set", "head=2D", "--set", "crt=OFF" }, &msg), 0) << size << ": " << msg;
        const auto picture = juce::ImageFileFormat::loadFrom (out);
        EXPECT_EQ (juce::String (picture.getWidth()) + "x" + juce::String (picture.getHeight()), size);
        // The page's border at the right and bottom edges (the resizer takes the corner).
        EXPECT_EQ (picture.getPixelAt (picture.getWidth() - 1, picture.getHeight() / 2).getARGB(), 0xFF000000u) << size;
        EXPECT_EQ (picture.getPixelAt (picture.getWidth() / 2, picture.getHeight() - 1).getARGB(), 0xFF000000u) << size;
        out.deleteFile();
    }
}

// A parameter named as brask-render's option does what its ID does.
TEST_F (SnapshotTool, ParametersByTheirIdsOrTheRenderersNames)
{
    const std::pair<juce::StringArray, const char*> cases[] = {
        { { "--param", "clarity=50" }, "detail=50 %" },
        { { "--param", "detail=50" }, "detail=50 %" },
        { { "--param", "hard-limit=off" }, "hardLimit=OFF" },
        { { "--param", "hardLimit=off" }, "hardLimit=OFF" },
    };
    for (const auto& [given, printed] : cases)
    {
        juce::StringArray args { dir.getChildFile ("p.png").getFullPathName(), "--canvas", "--set", "head=2D", "--print-params" };
        args.addArray (given);
        juce::MemoryOutputStream out, err;
        ASSERT_EQ (brask::snapshot (args, out, err), 0) << err.toString();
        EXPECT_TRUE (juce::StringArray::fromLines (out.toString()).contains (printed)) << given.joinIntoString (" ") << ":\n" << out.toString();
    }
}

TEST_F (SnapshotTool, ShowsTheRayMarchedHeadWhereTheDisplayHasOpenGL)
{
    // The test display (Xvfb with Mesa) has OpenGL; the head's body is skin-coloured.
    for (const char* mode : { "HD", "PIXEL" })
    {
        const auto png = dir.getChildFile (juce::String (mode) + ".png");
        juce::String msg;
        ASSERT_EQ (run ({ png.getFullPathName(), "--canvas", "--set", "d=1", "--set", juce::String ("head=") + mode }, &msg), 0) << msg;
        EXPECT_TRUE (msg.contains ("rendered in 3D")) << msg;
        const auto canvas = juce::ImageFileFormat::loadFrom (png);
        ASSERT_EQ (canvas.getWidth(), 320);
        const auto body = canvas.getPixelAt (130, 97);
        EXPECT_GT (body.getRed(), 120) << mode;
        EXPECT_GT (body.getRed(), body.getGreen() + 10) << mode;
        EXPECT_EQ (canvas.getPixelAt (160, 30).getARGB(), Screen::paletteAt (0).c[0]) << mode;
    }
}

TEST_F (SnapshotTool, BadOptionsFailWithAMessage)
{
    const auto out = dir.getChildFile ("x.png").getFullPathName();
    const std::pair<juce::StringArray, const char*> cases[] = {
        { { out, "--bogus" }, "unknown option --bogus" },
        { { out, "--set", "pal=lab" }, "--set pal takes LAB, DARK, PHOSPHOR, AMBER" },
        { { out, "--set", "colour=LAB" }, "--set knows" },
        { { out, "--param", "drive=99" }, "--param drive must be between 0 and 24" },
        { { out, "--param", "nope=1" }, "no parameter 'nope' (on, drive, shape, clarity," },
        { { out, "--param", "clarity=101" }, "--param clarity must be between 0 and 100" },
        { { out, "--size", "big" }, "--size takes WIDTHxHEIGHT" },
        { { out, "--frames", "0" }, "--frames must be between 1" },
        { { out, "--tone", "-6", "--audio", "a.wav" }, "cannot be used together" },
        { { out, "--audio", dir.getChildFile ("none.wav").getFullPathName() }, "cannot read" },
        { {}, "missing OUT.png" },
        { { out, "--click", "5" }, "--click takes X,Y in canvas pixels" },
        { { out, "--move", "a,3" }, "--move x takes a number" },
        { { out, "--drag", "1,2" }, "--drag takes X0,Y0:X1,Y1" },
        { { out, "--dblclick" }, "--dblclick needs a value" },
    };
    for (const auto& [args, says] : cases)
    {
        juce::String msg;
        EXPECT_EQ (run (args, &msg), 1) << says;
        EXPECT_TRUE (msg.contains (says)) << msg;
    }
    EXPECT_FALSE (dir.getChildFile ("x.png").exists());
}

TEST_F (SnapshotTool, PointerEventsThenPrintedState)
{
    const auto png = dir.getChildFile ("settings.png");
    juce::MemoryOutputStream out, err;
    // DRIVE dragged to its right end, QUALITY stepped, the settings page opened.
    ASSERT_EQ (brask::snapshot ({ png.getFullPathName(), "--canvas", "--set", "d=1", "--drag", "150,160:240,160",
                                  "--click", "30,188", "--move", "100,100", "--leave", "--click", "297.5,12.25",
                                  "--print-params", "--print-ui" },
                                out, err),
               0)
        << err.toString();
    const auto lines = juce::StringArray::fromLines (out.toString().trim());
    for (const char* line : { "drive=24.0 dB", "quality=8x", "on=ON", "ceiling=-0.2 dB", "d=1" })
        EXPECT_TRUE (lines.contains (line)) << line << " in\n" << out.toString();
    EXPECT_EQ (lines.size(), 13); // twelve parameters and one UI key

    const auto canvas = juce::ImageFileFormat::loadFrom (png);
    ASSERT_EQ (canvas.getWidth(), 320);
    EXPECT_EQ (canvas.getPixelAt (150, 110).getARGB(), Screen::paletteAt (0).c[4]); // settings panel

    juce::MemoryOutputStream help;
    EXPECT_EQ (brask::snapshot ({ "--help" }, help, err), 0);
    EXPECT_TRUE (help.toString().contains ("--drag X0,Y0:X1,Y1")) << help.toString();
}

TEST_F (SnapshotTool, DraggingThePressWhereItIsDrawnSetsTheDrive)
{
    // At rest the press is drawn at y 45.5; 0.3 dB per canvas pixel downwards, x ignored.
    const struct
    {
        const char* drag;
        const char* drive;
    } cases[] = {
        { "160,46:160,56", "drive=9.0 dB" },  // 10 px down: +3 dB
        { "40,44:250,36", "drive=3.6 dB" },   // 8 px up: -2.4 dB
        { "160,46:160,200", "drive=24.0 dB" }, // held at the top of the range
        { "160,30:160,40", "drive=6.0 dB" },  // above the press: BLOBBY's panel, no drive change
    };
    for (const auto& c : cases)
    {
        juce::MemoryOutputStream out, err;
        ASSERT_EQ (brask::snapshot ({ dir.getChildFile ("p.png").getFullPathName(), "--canvas", "--param", "drive=6",
                                      "--drag", c.drag, "--print-params" },
                                    out, err),
                   0)
            << err.toString();
        EXPECT_TRUE (juce::StringArray::fromLines (out.toString()).contains (c.drive)) << c.drag << ":\n" << out.toString();
    }
}

TEST_F (SnapshotTool, ToneAndParametersShowInTheScene)
{
    auto shot = [this] (juce::StringArray extra)
    {
        const auto png = dir.getChildFile ("s.png");
        juce::StringArray args { png.getFullPathName(), "--canvas", "--set", "d=1" };
        args.addArray (extra);
        juce::MemoryOutputStream out, err;
        EXPECT_EQ (brask::snapshot (args, out, err), 0) << err.toString();
        return juce::ImageFileFormat::loadFrom (png);
    };
    auto pressRow = [] (const juce::Image& im)
    {
        for (int y = 22; y < 139; ++y)
            if (im.getPixelAt (20, y).getARGB() == 0xFFFF2020u)
                return y;
        return -1;
    };
    auto countIn = [] (const juce::Image& im, juce::Rectangle<int> area, juce::uint32 argb)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += im.getPixelAt (x, y).getARGB() == argb;
        return n;
    };
    const juce::Rectangle<int> sleepZone (205, 25, 30, 32); // right of BLOBBY's head at rest
    const juce::uint32 sleepColour = Screen::paletteAt (0).c[15];

    // A loud tone squashes BLOBBY, so the press rides lower; the newest trace columns show the
    // output in yellow, mix (00002A, FFE100, 0.4), and the cut part in red, mix (00002A, FF2020, 0.55).
    const auto loud = shot ({ "--tone", "-3", "--param", "drive=12", "--seconds", "1", "--frames", "16" });
    EXPECT_GT (pressRow (loud), 50);
    EXPECT_EQ (loud.getPixelAt (305, 130).getARGB(), 0xFF665A19u);
    EXPECT_GT (countIn (loud, { 305, 22, 1, 109 }, 0xFF8C1225u), 0);

    // One frame after a second of the tone: the sound plays through the whole second, so the
    // picture shows it (the meters count as silent half a second after the last block).
    const auto oneFrame = shot ({ "--tone", "-1", "--param", "drive=12", "--seconds", "1" });
    EXPECT_GT (pressRow (oneFrame), 50);
    EXPECT_EQ (oneFrame.getPixelAt (305, 130).getARGB(), 0xFF665A19u);

    // At rest the press's red row is y 45 (pressY 45.5), no traces, no sleep letters.
    const auto rest = shot ({});
    EXPECT_EQ (pressRow (rest), 45);
    EXPECT_EQ (rest.getPixelAt (305, 130).getARGB(), Screen::paletteAt (0).c[0]);
    EXPECT_EQ (countIn (rest, sleepZone, sleepColour), 0);

    // Switched off: BLOBBY sleeps and the letters rise beside his head.
    const auto off = shot ({ "--param", "on=off" });
    EXPECT_GT (countIn (off, sleepZone, sleepColour), 4);
}

TEST (ToolPrograms, SnapshotAnswersHelpAndVersion)
{
    expectHelpAndVersion (BRASK_SNAPSHOT_BINARY);
}
