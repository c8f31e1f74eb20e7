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
    EXPECT_EQ (canvas.getPixelAt (24, 24).getARGB(), P.c[0]);
    EXPECT_EQ (canvas.getPixelAt (10, 24).getARGB(), P.c[1]);

    // The window picture at a size the editor would still correct shows the fill beside it.
    const auto windowPng = dir.getChildFile ("window.png");
    ASSERT_EQ (run ({ windowPng.getFullPathName(), "--size", "1000x500", "--set", "crt=OFF", "--set", "head=2D" }, &msg), 0) << msg;
    const auto window = juce::ImageFileFormat::loadFrom (windowPng);
    ASSERT_EQ (window.getWidth(), 1000);
    ASSERT_EQ (window.getHeight(), 500);
    EXPECT_EQ (window.getPixelAt (900, 250).getARGB(), 0xFF00002Au);
    EXPECT_EQ (window.getPixelAt (400, 250).getARGB(), Screen::paletteAt (0).c[0]);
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
    };
    for (const auto& [args, says] : cases)
    {
        juce::String msg;
        EXPECT_EQ (run (args, &msg), 1) << says;
        EXPECT_TRUE (msg.contains (says)) << msg;
    }
    EXPECT_FALSE (dir.getChildFile ("x.png").exists());
}
