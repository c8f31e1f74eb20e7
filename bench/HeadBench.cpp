#include "common/MessageLoop.h"
#include "common/WindowManagerAtoms.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "screen/TestClock.h"
#include "screen/head/OpenGLProbe.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

// The 3D head needs a display with OpenGL (Xvfb with Mesa's llvmpipe here); without one these
// benchmarks report that they were skipped.
namespace
{
// One for the whole run, never torn down: the virtual X server resets (and forgets the atoms)
// whenever its last client disconnects, and at exit the framework's statics are already gone.
struct Desktop
{
    brask::WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI gui;

    Desktop() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }

    static void ensure() { static auto* desktop = new Desktop(); juce::ignoreUnused (desktop); }
};

// One render plus read-back of the head at the size HD uses from canvas scale 2 up (600 x 224):
// from handing over new values to the finished image in memory.
void headRenderAndReadBack (benchmark::State& state)
{
    // The atoms' connection first: the probe's own connection closing must not leave the server
    // without clients, which would reset it under the next one's start.
    Desktop::ensure();
    if (! displayOffersOpenGL())
    {
        state.SkipWithError ("no OpenGL display");
        return;
    }
    juce::Component window;
    window.setSize (320, 200);
    window.addToDesktop (0);
    window.setVisible (true);

    Blobby3D head;
    head.attach (window);
    const int w = (int) state.range (0), h = (int) state.range (1);
    HeadParams p;
    std::vector<juce::uint8> pixels;
    int iw = 0, ih = 0;
    juce::int64 version = 0;
    head.publish (p, w, h);
    if (! brask::runUntil ([&] { return head.takeImage (pixels, iw, ih, version) || head.failed(); }) || head.failed())
    {
        state.SkipWithError ("the head did not render");
        return;
    }

    int look = 0;
    for (auto _ : state)
    {
        // A look not shown recently every time: the renderer keeps the last few in memory.
        p.gaze = HeadParams::quantise ((float) (++look % 256) / 256.0f);
        const auto start = std::chrono::steady_clock::now();
        head.publish (p, w, h);
        while (! head.takeImage (pixels, iw, ih, version) && ! head.failed())
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    head.detach();
    window.removeFromDesktop();
}
BENCHMARK (headRenderAndReadBack)->Args ({ 600, 224 })->Args ({ 150, 56 })->UseManualTime()->Unit (benchmark::kMillisecond);

// A frame of the screen at scale 3 whose head values did not change: with the 3D head shown
// (arg 1) against the 2D path (arg 0).
void headUnchangedFrame (benchmark::State& state)
{
    // The atoms' connection first: the probe's own connection closing must not leave the server
    // without clients, which would reset it under the next one's start.
    Desktop::ensure();
    if (! displayOffersOpenGL())
    {
        state.SkipWithError ("no OpenGL display");
        return;
    }
    BraskClipperProcessor proc;
    const bool threeD = state.range (0) != 0;
    proc.uiTree().setProperty ("head", threeD ? "HD" : "2D", nullptr);
    proc.uiTree().setProperty ("crt", "OFF", nullptr);
    // The screen's time stands still: BLOBBY does not blink, so his look stays once shown.
    TestClock clock;
    BraskClipperEditor editor (proc.face(), clock.options());
    auto& screen = editor.getScreen();
    editor.addToDesktop (0);
    editor.setVisible (true);
    if (threeD && ! brask::runUntil ([&] { screen.renderNow(); return screen.headVersionShown() > 0 || screen.headRenderer().failed(); }))
    {
        state.SkipWithError ("the head did not render");
        return;
    }
    auto& head = screen.headRenderer();
    if (threeD && ! brask::runUntil ([&] {
            screen.renderNow();
            return head.idle() && screen.headVersionShown() == head.renders();
        }))
    {
        state.SkipWithError ("the head did not settle");
        return;
    }
    screen.renderNow();
    const auto renders = head.renders();

    for (auto _ : state)
        benchmark::DoNotOptimize (screen.renderNow());

    if (head.renders() != renders)
        state.SkipWithError ("an unchanged frame rendered the head");
    editor.removeFromDesktop();
}
BENCHMARK (headUnchangedFrame)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
