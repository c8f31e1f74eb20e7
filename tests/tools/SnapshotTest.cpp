#include "snapshot/Snapshot.h"

#include "screen/Screen.h"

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

    // The window picture at a size the editor would still correct shows the fill beside it.
    const auto windowPng = dir.getChildFile ("window.png");
    ASSERT_EQ (run ({ windowPng.getFullPathName(), "--size", "1000x500", "--set", "crt=OFF", "--set", "head=2D" }, &msg), 0) << msg;
    const auto window = juce::ImageFileFormat::loadFrom (windowPng);
    ASSERT_EQ (window.getWidth(), 1000);
    ASSERT_EQ (window.getHeight(), 500);
    EXPECT_EQ (window.getPixelAt (900, 250).getARGB(), 0xFF00002Au);
    EXPECT_EQ (window.getPixelAt (22, 60).getARGB(), Screen::paletteAt (0).c[0]); // scene background, clear of the grid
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
        { { out, "--param", "nope=1" }, "no parameter 'nope'" },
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
    EXPECT_EQ (lines.size(), 12); // eleven parameters and one UI key

    const auto canvas = juce::ImageFileFormat::loadFrom (png);
    ASSERT_EQ (canvas.getWidth(), 320);
    EXPECT_EQ (canvas.getPixelAt (150, 110).getARGB(), Screen::paletteAt (0).c[4]); // settings panel

    juce::MemoryOutputStream help;
    EXPECT_EQ (brask::snapshot ({ "--help" }, help, err), 0);
    EXPECT_TRUE (help.toString().contains ("--drag X0,Y0:X1,Y1")) << help.toString();
}
