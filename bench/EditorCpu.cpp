// What an open editor costs while audio plays: the process's CPU time over a stretch with the
// editor open on a real window, minus the same stretch with the editor closed. Run under a
// display (Xvfb): brask_editor_cpu [seconds]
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
double cpuSeconds()
{
    rusage u {};
    getrusage (RUSAGE_SELF, &u);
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
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    static constexpr double rate = 48000.0;
    static constexpr int block = 512;
    BraskClipperProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};

double measure (BraskClipperProcessor& processor, bool open, int seconds)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (open)
    {
        editor.reset (processor.createEditor());
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
    }
    // Let the window settle before counting.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
    const int frames0 = Screen::nFrames;
    const double c0 = cpuSeconds();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (seconds * 1000);
    const double used = cpuSeconds() - c0;
    std::printf ("editor %s: %.3f s CPU in %d s, %d frames\n", open ? "open  " : "closed", used, seconds, Screen::nFrames - frames0);
    return used;
}
} // namespace

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 10;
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
        Player player (processor);
        const double closed = measure (processor, false, seconds);
        const double open = measure (processor, true, seconds);
        const double percent = 100.0 * (open - closed) / seconds;
        std::printf ("open editor, CRT OFF, 30 fps: %.2f %% of one core\n", percent);
        status = percent < 3.0 ? 0 : 2;
    }
    config.deleteRecursively();
    return status;
}
