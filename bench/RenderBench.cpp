// The whole brask-render program on a minute of stereo noise: decoding, processing, metering and
// writing, as a user runs it, without and with the true-peak limiter (which then works on every
// peak: the clipped noise reads about +2.5 dBTP on a fine meter). The time is the child process's
// wall-clock time, from its start to its end, the file synced and in place (`realtime_x`); its
// CPU time (user + system, every thread) is beside it (`cpu_realtime_x`). A pass runs on two
// threads when the machine has two cores: on a machine with more, `taskset -c 0,1` measures what
// two give.
#include "ChildUsage.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace
{
const juce::File& noiseFile()
{
    static const juce::File file = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brask-bench-noise.wav");
        juce::AudioBuffer<float> audio (2, 48000 * 60);
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, noise (rng));
        f.deleteFile();
        auto stream = f.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
        stream.release();
        w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return f;
    }();
    return file;
}

struct Seconds
{
    double wall = -1.0, cpu = -1.0;
};

Seconds childSeconds (std::vector<std::string> args)
{
    const auto start = std::chrono::steady_clock::now();
    const auto u = childUsage (std::move (args));
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (! u)
        return {};
    return { wall.count(),
             (double) u->ru_utime.tv_sec + (double) u->ru_stime.tv_sec + 1e-6 * (double) (u->ru_utime.tv_usec + u->ru_stime.tv_usec) };
}

void renderProgram (benchmark::State& state, std::vector<std::string> extra)
{
    const auto in = noiseFile().getFullPathName().toStdString();
    const auto out = noiseFile().getSiblingFile ("brask-bench-out.wav").getFullPathName().toStdString();
    std::vector<std::string> args { BRASK_RENDER_BINARY, in, out, "--quality", "4x", "--drive", "6", "--bits", "24" };
    args.insert (args.end(), extra.begin(), extra.end());
    double wall = 0.0, cpu = 0.0;
    for (auto _ : state)
    {
        const auto s = childSeconds (args);
        if (s.wall < 0.0)
        {
            state.SkipWithError ("brask-render failed");
            return;
        }
        state.SetIterationTime (s.wall);
        wall += s.wall;
        cpu += s.cpu;
    }
    state.counters["realtime_x"] = 60.0 * (double) state.iterations() / wall;
    state.counters["cpu_realtime_x"] = 60.0 * (double) state.iterations() / cpu;
}
} // namespace

BENCHMARK_CAPTURE (renderProgram, plain, std::vector<std::string> {})
    ->Name ("brask-render/60s_stereo_48k_4x")->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderProgram, truePeak, std::vector<std::string> { "--true-peak", "-1" })
    ->Name ("brask-render/60s_stereo_48k_4x_true_peak_-1")->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
