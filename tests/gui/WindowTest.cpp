#include "PluginEditor.h"

#include <gtest/gtest.h>

namespace
{
void runFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Runs the message loop until `done` or two seconds have passed (a loaded machine paints late).
template <typename Condition>
bool runUntil (Condition done)
{
    for (int i = 0; i < 100 && ! done(); ++i)
        runFor (20);
    return done();
}
} // namespace

// The editor in a real desktop window, resized by calls as a host would make them.
TEST (Window, ShowsFramesAndKeepsItsSizesInARealWindow)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs a display (Xvfb)";

    BraskClipperProcessor p;
    p.prepareToPlay (48000.0, 512);
    // The 3D head's images arrive on their own schedule; this test is about the frame loop.
    p.uiTree().setProperty ("head", "2D", nullptr);
    BraskClipperEditor editor (p);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
    const double paintedBefore = Screen::msPaint;
    editor.setVisible (true);
    EXPECT_TRUE (runUntil ([&] { return Screen::msPaint > paintedBefore; }));
    ASSERT_TRUE (editor.getScreen().isShowing());

    // Unchanged frames are built but change nothing to repaint (the window system may still
    // ask for a paint of its own); a palette change is painted.
    const int frames = Screen::nFrames;
    const int changed = Screen::nChanged;
    runFor (300);
    EXPECT_GT (Screen::nFrames, frames);
    EXPECT_EQ (Screen::nChanged, changed);
    const double painted = Screen::msPaint;
    editor.getScreen().setValue (0, "AMBER");
    EXPECT_TRUE (runUntil ([&] { return Screen::msPaint > painted; }));

    const std::tuple<int, int, int, int> resizes[] = {
        { 1000, 500, 1000, 625 },
        { 2000, 1250, 1680, 1050 },
        { 1680, 700, 1120, 700 },
        { 800, 400, 800, 500 },
    };
    for (const auto& [w, h, ew, eh] : resizes)
    {
        editor.setSize (w, h);
        runFor (200);
        EXPECT_EQ (editor.getWidth(), ew) << w << "x" << h;
        EXPECT_EQ (editor.getHeight(), eh) << w << "x" << h;
        EXPECT_EQ (editor.getScreen().getWidth(), ew);
    }
    EXPECT_EQ ((int) p.uiTree()["w"], 800);

    // The picture on screen is the composite scaled up: a frame pixel at the top-left corner.
    const auto shot = editor.getScreen().createComponentSnapshot (editor.getScreen().getLocalBounds());
    EXPECT_EQ (shot.getPixelAt (0, 0).getARGB(), 0xFF000000u);
    EXPECT_EQ (shot.getPixelAt (350, 219).getARGB(), Screen::paletteAt (3).c[0]);
    editor.removeFromDesktop();
}
