// What an open editor costs while audio plays: the process's CPU time over a stretch with the
// editor open on a real window, minus the same stretch with the editor closed. Run under a
// display (Xvfb): brask_editor_cpu [seconds] [HD|PIXEL|2D|EMPTY] (the head setting, HD by default;
// EMPTY opens a window that draws nothing instead, for the framework's own share).
#include "PluginEditor.h"
#include "common/WindowManagerAtoms.h"
#include "PluginProcessor.h"
#include "screen/Screen.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>

namespace
{
double cpuSeconds (int who = RUSAGE_SELF)
{
    rusage u {};
    getrusage (who, &u);
    return (double) u.ru_utime.tv_sec + (double) u.ru_stime.tv_sec + ((double) u.ru_utime.tv_usec + (double) u.ru_stime.tv_usec) / 1e6;
}

// Feeds the processor a -12 dBFS 220 Hz tone in real time, as a host's audio thread would.
class Player
{
public:
    explicit Player (BraskClipperProcessor& p) : processor (p)
    {
        processor.prepareToPlay (rate, block);
        thread = std::thread ([this] { run(); });
    }
    ~Player()
    {
        running = false;
        thread.join();
    }

    // The audio thread's own CPU time so far (as of its last block).
    double seconds() const { return cpu.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        auto next = std::chrono::steady_clock::now();
        const auto period = std::chrono::microseconds ((long long) (1e6 * block / rate));
        double phase = 0.0;
        while (running)
        {
            for (int i = 0; i < block; ++i)
            {
                const float v = 0.25f * (float) std::sin (phase);
                phase += 2.0 * M_PI * 220.0 / rate;
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            processor.processBlock (buffer, midi);
            cpu = cpuSeconds (RUSAGE_THREAD);
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    static constexpr double rate = 48000.0;
    static constexpr int block = 512;
    BraskClipperProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<double> cpu { 0.0 };
    std::thread thread;
};

struct Used
{
    double all, withoutAudio;
};

struct Blank : juce::Component
{
    Blank() { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

Used measure (BraskClipperProcessor& processor, const Player& player, bool open, bool empty, int seconds)
{
    std::unique_ptr<juce::Component> window;
    Screen* screen = nullptr;
    if (open && empty)
    {
        // The framework's own share: a window of the editor's size that draws nothing.
        window = std::make_unique<Blank>();
        window->setSize (960, 600);
    }
    else if (open)
    {
        auto* editor = new BraskClipperEditor (processor.face());
        window.reset (editor);
        screen = &editor->getScreen();
    }
    if (window != nullptr)
    {
        window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window->setVisible (true);
    }
    // Let the window settle before counting.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
    const juce::int64 renders0 = screen != nullptr ? screen->headRenderer().renders() : 0;
    const juce::int64 draws0 = screen != nullptr ? screen->headRenderer().draws() : 0;
    const int frames0 = Screen::nFrames;
    const double draw0 = Screen::msDraw, composite0 = Screen::msComposite, paint0 = Screen::msPaint;
    const double c0 = cpuSeconds(), a0 = player.seconds();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (seconds * 1000);
    const double used = cpuSeconds() - c0, audio = player.seconds() - a0;
    const juce::int64 renders = screen != nullptr ? screen->headRenderer().renders() - renders0 : 0;
    const juce::int64 draws = screen != nullptr ? screen->headRenderer().draws() - draws0 : 0;
    std::printf ("editor %s: %.3f s CPU in %d s (%.3f s on the audio thread), %d frames, %d head images (%d ray-marched)\n",
                 open ? "open  " : "closed", used, seconds, audio, Screen::nFrames - frames0, (int) renders, (int) draws);
    if (screen != nullptr)
    {
        const double frames = std::max (1, Screen::nFrames - frames0);
        std::printf ("  per frame: %.3f ms drawing, %.3f ms compositing, %.3f ms painting (wall time)\n",
                     (Screen::msDraw - draw0) / frames, (Screen::msComposite - composite0) / frames, (Screen::msPaint - paint0) / frames);
    }
    return { used, used - audio };
}
} // namespace

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 10;
    const juce::String head = argc > 2 ? juce::String (argv[2]).toUpperCase() : juce::String ("HD");
    if (head != "HD" && head != "PIXEL" && head != "2D" && head != "EMPTY")
    {
        std::fprintf (stderr, "usage: brask_editor_cpu [seconds] [HD|PIXEL|2D|EMPTY]\n");
        return 1;
    }
    // The settings file goes to a scratch folder, not the user's.
    const auto config = juce::File::createTempFile ("config");
    config.createDirectory();
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    int status = 0;
    {
        brask::WindowManagerAtoms atoms;
        juce::ScopedJuceInitialiser_GUI gui;
        BraskClipperProcessor processor;
        processor.uiTree().setProperty ("crt", "OFF", nullptr);
        processor.uiTree().setProperty ("fps", "30", nullptr);
        const bool empty = head == "EMPTY";
        if (! empty)
            processor.uiTree().setProperty ("head", head, nullptr);
        Player player (processor);
        const Used closed = measure (processor, player, false, empty, seconds);
        const Used open = measure (processor, player, true, empty, seconds);
        const double percent = 100.0 * (open.all - closed.all) / seconds;
        // The same difference without the audio thread, whose time is the same either way but
        // varies from run to run.
        const double steadier = 100.0 * (open.withoutAudio - closed.withoutAudio) / seconds;
        std::printf ("open %s: %.2f %% of one core (%.2f %% leaving the audio thread out)\n",
                     empty ? "empty window of the editor's size" : ("editor, CRT OFF, 30 fps, head " + head).toRawUTF8(), percent, steadier);
        status = percent < 3.0 ? 0 : 2;
    }
    config.deleteRecursively();
    return status;
}
