#include "PluginProcessor.h"
#include "common/ProcessorParameters.h"
#include "dsp/Simd.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using brask::setPlain;

enum class Path
{
    active,
    off,
    bypassed
};

// Processes a loud two-tone signal with 6 dB of drive, so the active path really clips.
void processBlock (benchmark::State& state, int quality, Path path)
{
    const int blockSize = static_cast<int> (state.range (0));
    constexpr double rate = 48000.0;

    BraskClipperProcessor p;
    setPlain (p, "quality", static_cast<float> (quality));
    setPlain (p, "drive", 6.0f);
    setPlain (p, "on", path == Path::off ? 0.0f : 1.0f);
    p.prepareToPlay (rate, blockSize);

    constexpr int sourceLength = 48000;
    juce::AudioBuffer<float> source (2, sourceLength);
    for (int i = 0; i < sourceLength; ++i)
    {
        const double t = i / rate;
        source.setSample (0, i, static_cast<float> (0.6 * std::sin (2 * M_PI * 110 * t) + 0.3 * std::sin (2 * M_PI * 3150 * t)));
        source.setSample (1, i, static_cast<float> (0.6 * std::sin (2 * M_PI * 165 * t) + 0.3 * std::sin (2 * M_PI * 2210 * t)));
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int pos = 0;
    const auto run = [&]
    {
        if (pos + blockSize > sourceLength)
            pos = 0;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, pos, blockSize);
        pos += blockSize;
        if (path == Path::bypassed)
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);
    };

    // Past the fades, so each path is measured in its steady state.
    for (int i = 0; i < 48000 / blockSize; ++i)
        run();

    for (auto _ : state)
    {
        run();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["realtime"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / rate,
                                                     benchmark::Counter::kIsRate);
}

// The same with narrower kernels than the processor's widest, for comparison.
void processBlockWith (benchmark::State& state, int quality, Path path, kx::simd::Level kernels)
{
    const auto was = kx::simd::level();
    if (kx::simd::useUpTo (kernels) != kernels)
        state.SkipWithError ("this processor does not have these instructions");
    else
        processBlock (state, quality, path);
    kx::simd::useUpTo (was);
}
} // namespace

BENCHMARK_CAPTURE (processBlock, active_2x, 0, Path::active)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlock, active_4x, 1, Path::active)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlock, active_8x, 2, Path::active)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlockWith, active_4x_avx2, 1, Path::active, kx::simd::Level::avx2)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlockWith, active_4x_sse2, 1, Path::active, kx::simd::Level::baseline)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlock, off_4x, 1, Path::off)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlock, bypassed_4x, 1, Path::bypassed)->Arg (64)->Arg (512);

BENCHMARK_MAIN();
