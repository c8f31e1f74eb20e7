// An album of tracks (3 minutes each, stereo, 48 kHz, 24 bits) mastered as one at -14 LUFS under
// -1 dBTP, side by side with today's batch of the same files (each track searched alone) and
// with one pass over the same audio (the batch without a target). Each is the whole program as a
// user runs it, timed by the wall clock (`album_s`, `batch_s`, `one_pass_s`); the album is then
// measured independently: libebur128 over the written tracks joined (`album_lufs`, beside the
// report's own pooled figure `reported_lufs`) and every track's true peak
// (`largest_true_peak_dbtp`, libebur128's 4x reading; `reported_true_peak_dbtp`, the tool's own
// fine one); `peak_mb` is the album run's peak resident memory.
// BRASK_BENCH_ALBUM_SECONDS sets the tracks' length (the test command's short run takes 3 s).
#include "ChildUsage.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <chrono>
#include <cstdlib>
#include <random>

namespace
{
double trackSeconds()
{
    const char* s = std::getenv ("BRASK_BENCH_ALBUM_SECONDS");
    return s != nullptr && std::atof (s) > 0.0 ? std::atof (s) : 180.0;
}

// Track k of an album: beats (noise bursts under a decaying envelope over a low tone) at one of
// ten levels about 2 dB apart, so the tracks' loudness spreads over about 18 LU.
juce::File track (int k, double seconds)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brask-bench-album");
    folder.createDirectory();
    const auto f = folder.getChildFile ("track" + juce::String (k).paddedLeft ('0', 2) + "-" + juce::String ((int) seconds) + "s.wav");
    const int n = (int) (seconds * 48000.0);
    if (f.getSize() == 44 + (juce::int64) n * 6)
        return f; // made by an earlier run
    juce::AudioBuffer<float> audio (2, n);
    std::mt19937 rng ((unsigned) k + 1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const float level = 0.6f * std::pow (10.0f, -2.0f * (float) (k % 10) / 20.0f);
    const int beat = 12000 + 1000 * (k % 5);
    for (int i = 0; i < n; ++i)
    {
        const float envelope = std::exp (-(float) (i % beat) / 2400.0f);
        const float tone = 0.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 55.0f * (float) i / 48000.0f);
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, level * (envelope * noise (rng) + tone));
    }
    f.deleteFile();
    auto stream = f.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
    stream.release();
    w->writeFromAudioSampleBuffer (audio, 0, n);
    return f;
}

struct Run
{
    double seconds = -1.0;
    long peakKb = 0;
};

Run timed (std::vector<std::string> args)
{
    const auto start = std::chrono::steady_clock::now();
    const auto u = childUsage (std::move (args));
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return u ? Run { wall.count(), u->ru_maxrss } : Run {};
}

// libebur128 over the files one after the other; the largest true peak of any of them.
void measure (const std::vector<juce::File>& files, double& lufs, double& truePeakDbtp)
{
    ebur128_state* joined = ebur128_init (2, 48000, EBUR128_MODE_I);
    double peak = 0.0;
    for (const auto& f : files)
    {
        std::unique_ptr<juce::AudioFormatReader> r (juce::WavAudioFormat().createReaderFor (f.createInputStream().release(), true));
        if (r == nullptr)
            continue;
        ebur128_state* own = ebur128_init (2, 48000, EBUR128_MODE_TRUE_PEAK);
        juce::AudioBuffer<float> block (2, 48000);
        std::vector<float> frames (2 * 48000);
        for (juce::int64 at = 0; at < r->lengthInSamples; at += 48000)
        {
            const int n = (int) std::min<juce::int64> (48000, r->lengthInSamples - at);
            r->read (&block, 0, n, at, true, true);
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    frames[(size_t) (2 * i + ch)] = block.getSample (ch, i);
            ebur128_add_frames_float (joined, frames.data(), (size_t) n);
            ebur128_add_frames_float (own, frames.data(), (size_t) n);
        }
        for (unsigned ch = 0; ch < 2; ++ch)
        {
            double p = 0.0;
            ebur128_true_peak (own, ch, &p);
            peak = std::max (peak, p);
        }
        ebur128_destroy (&own);
    }
    ebur128_loudness_global (joined, &lufs);
    ebur128_destroy (&joined);
    truePeakDbtp = 20.0 * std::log10 (peak);
}

void album (benchmark::State& state)
{
    const int count = (int) state.range (0);
    const double seconds = trackSeconds();
    std::vector<std::string> inputs;
    for (int k = 0; k < count; ++k)
        inputs.push_back (track (k, seconds).getFullPathName().toStdString());
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brask-bench-album-out");
    const auto report = base.getChildFile ("album.json");
    const auto command = [&] (const char* folder, std::vector<std::string> options)
    {
        std::vector<std::string> args { BRASK_RENDER_BINARY };
        args.insert (args.end(), inputs.begin(), inputs.end());
        args.insert (args.end(), { "--out-dir", base.getChildFile (folder).getFullPathName().toStdString(), "--quiet", "--true-peak", "-1" });
        args.insert (args.end(), options.begin(), options.end());
        return args;
    };

    Run albumRun, batchRun, onePass;
    for (auto _ : state)
    {
        base.deleteRecursively();
        base.createDirectory();
        albumRun = timed (command ("album", { "--album", "--target-lufs", "-14", "--report", report.getFullPathName().toStdString() }));
        batchRun = timed (command ("batch", { "--target-lufs", "-14" }));
        onePass = timed (command ("one", {}));
        if (albumRun.seconds < 0.0 || batchRun.seconds < 0.0 || onePass.seconds < 0.0)
        {
            state.SkipWithError ("brask-render failed");
            return;
        }
        state.SetIterationTime (albumRun.seconds);
    }
    std::vector<juce::File> written;
    for (const auto& in : inputs)
        written.push_back (base.getChildFile ("album").getChildFile (juce::File (in).getFileName()));
    double lufs = 0.0, truePeak = 0.0;
    measure (written, lufs, truePeak);
    const auto json = juce::JSON::parse (report);
    state.counters["album_s"] = albumRun.seconds;
    state.counters["batch_s"] = batchRun.seconds;
    state.counters["one_pass_s"] = onePass.seconds;
    state.counters["album_vs_batch"] = albumRun.seconds / batchRun.seconds;
    state.counters["album_lufs"] = lufs;
    state.counters["largest_true_peak_dbtp"] = truePeak;
    state.counters["reported_lufs"] = (double) json["album"]["output"]["integratedLufs"];
    state.counters["reported_true_peak_dbtp"] = (double) json["album"]["output"]["truePeakDbtp"];
    state.counters["passes"] = (double) json["album"]["passes"];
    state.counters["peak_mb"] = (double) albumRun.peakKb / 1024.0;
    base.deleteRecursively();
}
} // namespace

BENCHMARK (album)->Name ("brask-render/album_3min_tracks")->Arg (10)->Arg (30)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
