#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "common/MessageLoop.h"
#include "screen/head/Blobby3D.h"
#include "screen/head/OpenGLProbe.h"
#include "common/Pointer.h"
#include "screen/ControlPoints.h"
#include "screen/TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using brask::runUntil;

struct Image
{
    std::vector<juce::uint8> pixels;
    int width = 0, height = 0;
    juce::int64 version = 0;

    // RGBA at a point of the head's world: 2.8 units are the image height, the centre is the
    // image centre; rows arrive bottom-up.
    const juce::uint8* at (float x, float y) const
    {
        const float perUnit = (float) height / 2.8f;
        const int col = (int) std::floor (x * perUnit + 0.5f * (float) width);
        const int row = (int) std::floor (y * perUnit + 0.5f * (float) height);
        return pixels.data() + 4 * ((size_t) row * (size_t) width + (size_t) col);
    }

    bool take (Blobby3D& head) { return head.takeImage (pixels, width, height, version); }
};

bool isSkin (const juce::uint8* p)
{
    // Pink: opaque, red strongest and bright.
    return p[3] == 255 && p[0] > 120 && p[0] > p[1] + 10 && p[0] >= p[2];
}

bool isEmpty (const juce::uint8* p)
{
    return p[3] == 0;
}

// A window of its own on the desktop, for the context to live in.
struct Window : juce::Component
{
    Window()
    {
        setSize (320, 200);
        addToDesktop (0);
        setVisible (true);
    }
    ~Window() override { removeFromDesktop(); }
};

constexpr float FL = -1.3f;

// The fallback as the user sees it: BLOBBY in pixel art (fills, no image) and, on the settings
// page, the HEAD row reading "2D · NO GPU" (the dot is drawn as a glyph between two text runs).
void expectPixelArtAndNoGpu (Screen& screen)
{
    screen.renderNow();
    const auto& canvas = screen.getCanvas();
    const int s = canvas.getScale();
    int images = 0;
    for (const auto& c : canvas.getCommands())
        images += c.type == px::Canvas::Cmd::Type::Image ? 1 : 0;
    EXPECT_EQ (images, 0);
    const auto body = canvas.getImage().getPixelAt (s * 130, s * 97);
    EXPECT_GT (body.getRed(), 120);
    EXPECT_GT (body.getRed(), body.getGreen() + 10);

    brask::Pointer pointer (screen);
    pointer.click (controlPoints::middle (screen::Id::settings));
    ASSERT_TRUE (screen.isSettingsOpen());
    screen.renderNow();
    std::vector<int> rows2D, rowsNoGpu;
    for (const auto& c : screen.getCanvas().getCommands())
        if (c.type == px::Canvas::Cmd::Type::Text)
        {
            if (c.text == "2D ")
                rows2D.push_back (c.originY);
            if (c.text == " NO GPU")
                rowsNoGpu.push_back (c.originY);
        }
    ASSERT_EQ (rowsNoGpu.size(), 1u);
    EXPECT_NE (std::find (rows2D.begin(), rows2D.end(), rowsNoGpu[0]), rows2D.end());
}
} // namespace

TEST (Blobby3D, RendersTheHeadWhereItsGeometryPutsItAndOnlyOnChange)
{
    ASSERT_TRUE (displayOffersOpenGL()) << "needs GLX (Xvfb with Mesa)";
    Window window;
    Blobby3D head;
    head.attach (window);
    ASSERT_TRUE (head.attached());

    const HeadParams rest = HeadParams {}.quantised();
    ASSERT_TRUE (head.differs (rest, 300, 112));
    head.publish (rest, 300, 112);
    EXPECT_FALSE (head.differs (rest, 300, 112));

    Image a;
    ASSERT_TRUE (runUntil ([&] { return a.take (head) || head.failed(); }));
    ASSERT_FALSE (head.failed());
    ASSERT_EQ (a.width, 300);
    ASSERT_EQ (a.height, 112);
    ASSERT_EQ (a.pixels.size(), (size_t) 300 * 112 * 4);

    // Body at rest: H 2.1, W 1.2; the main ellipsoid reaches 0.95 W to the sides and up to
    // FL + 1.06 H, standing on the floor FL.
    const float H = rest.H, W = rest.W;
    EXPECT_TRUE (isSkin (a.at (-0.7f * W, FL + 0.4f * H)));
    EXPECT_TRUE (isSkin (a.at (0.7f * W, FL + 0.4f * H)));
    EXPECT_TRUE (isSkin (a.at (0.0f, FL + 0.95f * H)));
    EXPECT_TRUE (isEmpty (a.at (-3.0f, 1.0f)));
    EXPECT_TRUE (isEmpty (a.at (2.5f, -0.5f)));
    EXPECT_TRUE (isEmpty (a.at (0.0f, FL + 1.2f * H)));
    EXPECT_TRUE (isEmpty (a.at (0.0f, -1.38f))); // below the floor

    // A blink closes the eyes: the picture around them changes, nothing else is asked for.
    auto blink = rest;
    blink.blink = 1.0f;
    head.publish (blink, 300, 112);
    Image b = a;
    ASSERT_TRUE (runUntil ([&] { return b.take (head); }));
    EXPECT_EQ (b.version, a.version + 1);
    int changedNearEyes = 0;
    for (float x = -0.7f * W; x < -0.3f * W; x += 0.02f)
        for (float y = FL + 0.45f * H; y < FL + 0.65f * H; y += 0.02f)
            changedNearEyes += std::memcmp (a.at (x, y), b.at (x, y), 4) != 0 ? 1 : 0;
    EXPECT_GT (changedNearEyes, 4);

    // A lower body: the forehead at rest is empty space now.
    auto low = blink;
    low.H = HeadParams::quantise (1.5f);
    ASSERT_TRUE (head.differs (low, 300, 112));
    head.publish (low, 300, 112);
    Image c = b;
    ASSERT_TRUE (runUntil ([&] { return c.take (head); }));
    EXPECT_EQ (c.version, b.version + 1);
    EXPECT_TRUE (isSkin (b.at (0.0f, FL + 0.95f * H)));
    EXPECT_TRUE (isEmpty (c.at (0.0f, FL + 0.95f * H)));
    EXPECT_TRUE (isSkin (c.at (0.0f, FL + 0.95f * low.H)));

    // The same values again: nothing to hand over, and a repaint of the window renders nothing:
    // the next image taken is the one a new size asks for, one version on, at that size.
    EXPECT_FALSE (head.differs (low, 300, 112));
    window.repaint();
    ASSERT_TRUE (brask::runPostedCalls());
    EXPECT_EQ (head.renders(), c.version);
    head.publish (low, 150, 56);
    const auto before = c.version;
    ASSERT_TRUE (runUntil ([&] { return c.take (head); }));
    EXPECT_EQ (c.version, before + 1);
    EXPECT_EQ (c.width, 150);
    EXPECT_EQ (c.height, 56);
    EXPECT_EQ (c.pixels.size(), (size_t) 150 * 56 * 4);
    EXPECT_EQ (head.renders(), c.version);

    head.detach();
    EXPECT_FALSE (head.attached());
    EXPECT_EQ (window.getNumChildComponents(), 0);
}

TEST (Blobby3D, ALookShownRecentlyComesBackFromMemory)
{
    ASSERT_TRUE (displayOffersOpenGL()) << "needs GLX (Xvfb with Mesa)";
    Window window;
    Blobby3D head;
    head.attach (window);

    // The mouth following the beat: two looks in turn, each a new image, only the first two drawn.
    const HeadParams open = HeadParams {}.quantised();
    auto shut = open;
    shut.mo = 0.5f;
    std::vector<Image> images;
    for (const auto& look : { open, shut, open, shut, open })
    {
        head.publish (look, 300, 112);
        Image image = images.empty() ? Image {} : images.back();
        ASSERT_TRUE (runUntil ([&] { return image.take (head) || head.failed(); }));
        ASSERT_FALSE (head.failed());
        images.push_back (image);
    }
    for (size_t i = 1; i < images.size(); ++i)
        EXPECT_EQ (images[i].version, images[i - 1].version + 1) << i;
    EXPECT_EQ (images[2].pixels, images[0].pixels);
    EXPECT_EQ (images[4].pixels, images[0].pixels);
    EXPECT_EQ (images[3].pixels, images[1].pixels);
    EXPECT_NE (images[1].pixels, images[0].pixels);
    EXPECT_EQ (head.renders(), 5);
    EXPECT_EQ (head.draws(), 2);

    // Another size is drawn anew.
    head.publish (open, 150, 56);
    Image small = images.back();
    ASSERT_TRUE (runUntil ([&] { return small.take (head); }));
    EXPECT_EQ (small.width, 150);
    EXPECT_EQ (head.draws(), 3);
    head.detach();
}

TEST (Blobby3D, ABrokenShaderFailsForGoodAndLeavesTheHeadIn2D)
{
    BraskClipperProcessor p;
    screen::Options broken;
    broken.headShader = "void main() { this is not a shader; }";
    BraskClipperEditor editor (p.face(), broken);
    auto& screen = editor.getScreen();
    const int badBefore = Screen::verifyBad;
    editor.addToDesktop (0);
    editor.setVisible (true);

    ASSERT_TRUE (runUntil ([&] { return screen.headRenderer().failed(); }));
    screen.renderNow();
    EXPECT_FALSE (screen.headRenderer().attached());
    EXPECT_EQ (screen.getNumChildComponents(), 0);
    for (int i = 0; i < 3; ++i)
        screen.renderNow();
    EXPECT_FALSE (screen.headRenderer().attached());
    EXPECT_EQ (screen.headVersionShown(), 0);
    EXPECT_EQ (Screen::verifyBad, badBefore);
    expectPixelArtAndNoGpu (screen);
    editor.removeFromDesktop();
}

TEST (Blobby3D, TheScreenShowsTheHeadAndRendersOnlyWhenItsLookChanges)
{
    const std::tuple<const char*, const char*, int, int> cases[] = {
        { "HD", "3", 600, 224 },
        { "HD", "1", 300, 112 },
        { "PIXEL", "3", 150, 56 },
    };
    for (const auto& [mode, scale, w, h] : cases)
    {
        BraskClipperProcessor p;
        p.uiTree().setProperty ("head", mode, nullptr);
        p.uiTree().setProperty ("d", scale, nullptr);
        p.uiTree().setProperty ("crt", "OFF", nullptr);
        // The screen's time stands still: BLOBBY does not blink.
        TestClock clock;
        BraskClipperEditor editor (p.face(), clock.options());
        auto& screen = editor.getScreen();
        auto& head = screen.headRenderer();
        const int badBefore = Screen::verifyBad;
        editor.addToDesktop (0);
        editor.setVisible (true);

        ASSERT_TRUE (runUntil ([&] { screen.renderNow(); return screen.headVersionShown() > 0 || head.failed(); })) << mode;
        ASSERT_FALSE (head.failed());
        Image shown;
        ASSERT_TRUE (shown.take (head));
        EXPECT_EQ (shown.width, w) << mode << " " << scale;
        EXPECT_EQ (shown.height, h) << mode << " " << scale;

        // The canvas shows skin in the middle of the body and background above the head.
        const int s = screen.getCanvas().getScale();
        const auto& canvas = screen.getCanvas().getImage();
        const auto body = canvas.getPixelAt (s * 130, s * 97);
        EXPECT_GT (body.getRed(), 120) << mode;
        EXPECT_GT (body.getRed(), body.getGreen() + 10) << mode;
        EXPECT_EQ (canvas.getPixelAt (s * 160, s * 30).getARGB(), screen.palette().c[0]) << mode;

        // Without blinks and without audio the look stands still once the last image is shown.
        ASSERT_TRUE (runUntil ([&] {
            screen.renderNow();
            return head.idle() && screen.headVersionShown() == head.renders();
        })) << mode;

        // Unchanged frames render nothing; switching the clipper off (BLOBBY sleeps) renders once.
        const auto before = head.renders();
        for (int i = 0; i < 5; ++i)
            screen.renderNow();
        auto* on = p.parameterTree().getParameter ("on");
        on->setValueNotifyingHost (0.0f);
        const auto shownBefore = screen.headVersionShown();
        ASSERT_TRUE (runUntil ([&] { screen.renderNow(); return screen.headVersionShown() > shownBefore; }));
        EXPECT_EQ (head.renders(), before + 1);
        EXPECT_EQ (Screen::verifyBad, badBefore);

        // 2D detaches the renderer and empties the image.
        screen.setValue (3, "2D");
        screen.renderNow();
        EXPECT_FALSE (head.attached());
        EXPECT_EQ (screen.headVersionShown(), 0);
        EXPECT_EQ (screen.getNumChildComponents(), 0);

        // Back to 3D: a new host, and the unchanged look is rendered again.
        screen.setValue (3, mode);
        ASSERT_TRUE (runUntil ([&] { screen.renderNow(); return screen.headVersionShown() > 0; })) << mode;
        EXPECT_TRUE (head.attached());
        editor.removeFromDesktop();
    }
}

TEST (Blobby3D, OpeningAndClosingTheEditorWithTheHeadIsSafe)
{
    // Half the editors close as soon as the context is attached, while it starts up or renders.
    BraskClipperProcessor p;
    p.uiTree().setProperty ("head", "HD", nullptr);
    for (int i = 0; i < 20; ++i)
    {
        BraskClipperEditor editor (p.face());
        auto& screen = editor.getScreen();
        editor.addToDesktop (0);
        editor.setVisible (true);
        if (i % 2 == 0)
            ASSERT_TRUE (runUntil ([&] { screen.renderNow(); return screen.headRenderer().attached(); })) << i;
        else
            ASSERT_TRUE (runUntil ([&] { screen.renderNow(); return screen.headVersionShown() > 0; })) << i;
        EXPECT_FALSE (screen.headRenderer().failed());
    }
}

TEST (Blobby3D, ConstructingTheEditorWithoutAWindowAttachesNothing)
{
    BraskClipperProcessor p;
    BraskClipperEditor editor (p.face());
    for (int i = 0; i < 3; ++i)
        editor.getScreen().renderNow();
    EXPECT_FALSE (editor.getScreen().headRenderer().attached());
    EXPECT_FALSE (editor.getScreen().headRenderer().failed());
}

// Run by its own script against an X server started without GLX.
TEST (NoGlx, TheHeadFallsBackTo2DWithoutTouchingOpenGL)
{
    EXPECT_FALSE (displayOffersOpenGL());
    BraskClipperProcessor p;
    p.uiTree().setProperty ("head", "HD", nullptr);
    BraskClipperEditor editor (p.face());
    auto& screen = editor.getScreen();
    editor.addToDesktop (0);
    editor.setVisible (true);
    ASSERT_TRUE (runUntil ([&] { screen.renderNow(); return screen.isShowing(); }));
    for (int i = 0; i < 3; ++i)
        screen.renderNow();
    EXPECT_TRUE (screen.headRenderer().failed());
    EXPECT_FALSE (screen.headRenderer().attached());
    EXPECT_EQ (screen.getNumChildComponents(), 0);
    EXPECT_EQ (screen.headVersionShown(), 0);
    expectPixelArtAndNoGpu (screen);
    editor.removeFromDesktop();
}
