// The plugin's whole host-rate path (gains, engine, alignment, bypass fade, level history), as the
// processor runs it for every block.
#include "Params.h"
#include "dsp/SignalPath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
enum class Path
{
    active,
    truePeak, // active with LIMIT TP
    off,
    bypassed
};

// Whatever the history asks for goes nowhere, as cheaply as the editor's rings take it.
struct Discard final : kx::LevelSink
{
    void push (float in, float out) noexcept override { benchmark::DoNotOptimize (in + out); }
};

// Processes a loud two-tone signal with 6 dB of drive, so the active path really clips.
void processBlock (benchmark::State& state, int quality, Path path, kx::simd::Level kernels)
{
    if (kx::simd::upTo (kernels) != kernels)
    {
        state.SkipWithError ("this processor does not have these instructions");
        return;
    }
    const int blockSize = static_cast<int> (state.range (0));
    constexpr double rate = 48000.0;

    auto values = params::initialValues();
    values[params::quality] = (float) quality;
    values[params::drive] = 6.0f;
    values[params::on] = path == Path::off ? 0.0f : 1.0f;
    values[params::truePeak] = path == Path::truePeak ? 1.0f : 0.0f;
    const auto settings = params::settings (values, path == Path::bypassed);
    kx::SignalPath p;
    p.prepare (rate, settings, kernels);

    constexpr int sourceLength = 48000;
    std::vector<float> source[2];
    for (auto& s : source)
        s.resize (sourceLength);
    for (int i = 0; i < sourceLength; ++i)
    {
        const double t = i / rate;
        source[0][(size_t) i] = static_cast<float> (0.6 * std::sin (2 * M_PI * 110 * t) + 0.3 * std::sin (2 * M_PI * 3150 * t));
        source[1][(size_t) i] = static_cast<float> (0.6 * std::sin (2 * M_PI * 165 * t) + 0.3 * std::sin (2 * M_PI * 2210 * t));
    }

    std::vector<float> buffer[2] = { std::vector<float> ((size_t) blockSize), std::vector<float> ((size_t) blockSize) };
    Discard history;
    int pos = 0;
    const auto run = [&]
    {
        if (pos + blockSize > sourceLength)
            pos = 0;
        for (int ch = 0; ch < 2; ++ch)
            std::copy (source[ch].begin() + pos, source[ch].begin() + pos + blockSize, buffer[ch].begin());
        pos += blockSize;
        benchmark::DoNotOptimize (p.process (buffer[0].data(), buffer[1].data(), blockSize, settings, &history));
    };

    // Past the fades, so each path is measured in its steady state.
    for (int i = 0; i < 48000 / blockSize; ++i)
        run();

    for (auto _ : state)
    {
        run();
        benchmark::DoNotOptimize (buffer[0].data());
    }

    state.counters["realtime"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / rate,
                                                     benchmark::Counter::kIsRate);
}

const auto widest = kx::simd::widest();
} // namespace

BENCHMARK_CAPTURE (processBlock, active_2x, 0, Path::active, widest)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlock, active_4x, 1, Path::active, widest)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlock, active_8x, 2, Path::active, widest)->Arg (64)->Arg (512);
// The same with narrower kernels than the processor's widest, for comparison.
BENCHMARK_CAPTURE (processBlock, active_4x_avx2, 1, Path::active, kx::simd::Level::avx2)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlock, active_4x_sse2, 1, Path::active, kx::simd::Level::baseline)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlock, active_4x_true_peak, 1, Path::truePeak, widest)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlock, off_4x, 1, Path::off, widest)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (processBlock, bypassed_4x, 1, Path::bypassed, widest)->Arg (64)->Arg (512);

BENCHMARK_MAIN();
