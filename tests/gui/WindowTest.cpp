#include "PluginEditor.h"
#include "PluginProcessor.h"

#include "common/MessageLoop.h"
#include "gui/FakePointer.h"
#include "gui/FrameworkConnection.h"
#include "screen/ControlPoints.h"
#include "screen/TestClock.h"

#include <gtest/gtest.h>

namespace
{
using brask::runUntil;

// Lets the frame timer build `n` frames, moving the screen's clock on by one frame interval
// (1/20 s, more than any interval asks) for each.
bool frames (TestClock& clock, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const int before = Screen::nFrames;
        clock.advance (0.05);
        if (! runUntil ([&] { return Screen::nFrames > before; }))
            return false;
    }
    return true;
}
} // namespace

// The editor in a real desktop window, resized by calls as a host would make them.
TEST (Window, ShowsFramesAndKeepsItsSizesInARealWindow)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs a display (Xvfb)";

    BraskClipperProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.uiTree().setProperty ("crt", "OFF", nullptr);
    // The 3D head's images arrive on their own schedule; this test is about the frame loop.
    p.uiTree().setProperty ("head", "2D", nullptr);
    // The screen's time moves only with the frames this test asks for: BLOBBY does not blink.
    TestClock clock;
    BraskClipperEditor editor (p.face(), clock.options());
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
    const double paintedBefore = Screen::msPaint;
    editor.setVisible (true);
    EXPECT_TRUE (runUntil ([&] { return Screen::msPaint > paintedBefore; }));
    ASSERT_TRUE (editor.getScreen().isShowing());

    // Unchanged frames are built but change nothing to repaint (the window system may still
    // ask for a paint of its own); a palette change is painted. The update check's answer (a
    // full redraw) comes first.
    EXPECT_TRUE (runUntil ([&] { return ! editor.getScreen().updateCheck().checking(); }));
    EXPECT_TRUE (frames (clock, 2));
    const int changed = Screen::nChanged;
    EXPECT_TRUE (frames (clock, 5));
    EXPECT_EQ (Screen::nChanged, changed);
    const double painted = Screen::msPaint;
    editor.getScreen().setValue (0, "AMBER");
    EXPECT_TRUE (frames (clock, 1));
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
        runUntil ([&] { return editor.getWidth() == ew && editor.getHeight() == eh && editor.getScreen().getWidth() == ew; });
        EXPECT_EQ (editor.getWidth(), ew) << w << "x" << h;
        EXPECT_EQ (editor.getHeight(), eh) << w << "x" << h;
        EXPECT_EQ (editor.getScreen().getWidth(), ew);
    }
    EXPECT_EQ ((int) p.uiTree()["w"], 800);

    // The picture on screen is the composite scaled up: a frame pixel at the top-left corner.
    const auto shot = editor.getScreen().createComponentSnapshot (editor.getScreen().getLocalBounds());
    EXPECT_EQ (shot.getPixelAt (0, 0).getARGB(), 0xFF000000u);
    EXPECT_EQ (shot.getPixelAt (343, 450).getARGB(), Screen::paletteAt (3).c[0]); // between two panels
    editor.removeFromDesktop();
}

namespace
{
struct GestureCount : juce::AudioProcessorListener
{
    int begins = 0, ends = 0, changes = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

// What a user's mouse does: press on a bar, drag along it, release; click a button.
TEST (Window, RealPointerDragsABarAndClicksAButton)
{
    FakePointer x;
    ASSERT_TRUE (x.available()) << "needs a display (Xvfb) with XTest";

    BraskClipperProcessor p;
    p.uiTree().setProperty ("head", "2D", nullptr); // the pointer's path, not the head's images
    // Nothing on the screen moves by itself: its time moves only with the frames asked for.
    TestClock clock;
    BraskClipperEditor editor (p.face(), clock.options());
    GestureCount host;
    p.addListener (&host);
    editor.setTopLeftPosition (40, 40);
    editor.addToDesktop (0);
    const double paintedBefore = Screen::msPaint;
    editor.setVisible (true);
    ASSERT_TRUE (runUntil ([&] { return Screen::msPaint > paintedBefore && editor.getScreen().isShowing(); }));

    auto& screen = editor.getScreen();
    // Canvas pixels to screen pixels.
    const auto at = [&] (juce::Point<float> c) {
        return screen.localPointToGlobal (juce::Point<float> (c.x * (float) screen.getWidth() / 320.0f,
                                                              c.y * (float) screen.getHeight() / 200.0f))
            .roundToInt();
    };
    auto* drive = p.parameterTree().getRawParameterValue ("drive");
    // The pointer moves and then keeps still, as a user's hand may: every event must reach the
    // screen without a later one to wake the framework's X connection.
    const auto moveTo = [&] (juce::Point<float> c) { x.moveTo (at (c).x, at (c).y); };

    // Onto the DRIVE bar: hovered, then pressed (the bar jumps to the pointer), dragged past the
    // right end and released.
    using controlPoints::along;
    using screen::Id;
    moveTo (along (Id::drive, 0.1f));
    ASSERT_TRUE (runUntil ([&] { return screen.getHoverId() == Id::drive; }));
    x.button (true);
    ASSERT_TRUE (runUntil ([&] { return screen.getDragId() == Id::drive; }));
    EXPECT_NEAR (drive->load(), 24.0f * 0.1f, 0.2f); // where the pointer went down
    for (int step = 1; step <= 5; ++step)
        moveTo (along (Id::drive, 0.1f + 0.22f * (float) step));
    EXPECT_TRUE (runUntil ([&] { return drive->load() == 24.0f; }));

    // Released over a still screen, and the release pulled into Xlib's queue by one of the
    // framework's own round trips before its reader saw the connection turn readable: nothing
    // else arrives to wake that reader, yet the drag ends.
    for (int tries = 0; tries < 100; ++tries)
    {
        const int changed = Screen::nChanged;
        frames (clock, 3);
        if (Screen::nChanged == changed)
            break;
    }
    x.button (false);
    x.sync();
    ASSERT_GT (frameworkConnection::roundTrip(), 0);
    ASSERT_TRUE (runUntil ([&] { return screen.getDragId() == 0; }));
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_GE (host.changes, 2);

    // A click on ON / OFF.
    auto* on = p.parameterTree().getRawParameterValue ("on");
    moveTo (controlPoints::middle (Id::on));
    ASSERT_TRUE (runUntil ([&] { return screen.getHoverId() == Id::on; }));
    x.button (true);
    x.button (false);
    EXPECT_TRUE (runUntil ([&] { return on->load() == 0.0f; }));
    EXPECT_EQ (host.begins, 2);
    EXPECT_EQ (host.ends, 2);

    x.moveTo (1900, 1100);
    p.removeListener (&host);
    editor.removeFromDesktop();
}
