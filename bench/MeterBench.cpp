// The render tool's meters and its true-peak limiter on their own, one stereo stream at 48 kHz in
// blocks of 512 (the K-weighting also two side by side, as an input and its render run):
// real-time factor = seconds of audio per second of CPU.
#include "dsp/KWeighting.h"
#include "dsp/TruePeak.h"
#include "dsp/TruePeakLimiter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512, length = 48000;

// A second of stereo noise at the given peak level.
std::vector<std::vector<float>> noise (float level)
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> u (-level, level);
    std::vector<std::vector<float>> s (2, std::vector<float> (length));
    for (auto& c : s)
        for (auto& v : c)
            v = u (rng);
    return s;
}

template <typename F>
void overBlocks (benchmark::State& state, F&& f)
{
    int pos = 0;
    for (auto _ : state)
    {
        if (pos + block > length)
            pos = 0;
        f (pos);
        pos += block;
    }
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * block / rate, benchmark::Counter::kIsRate);
}

void truePeakMeter (benchmark::State& state)
{
    const auto s = noise (0.9f);
    kx::TruePeakMeter m;
    m.prepare (rate, 2);
    overBlocks (state, [&] (int pos)
    {
        const float* rows[2] = { s[0].data() + pos, s[1].data() + pos };
        m.add (rows, block);
    });
    benchmark::DoNotOptimize (m.truePeak());
}

// Noise at 0.9 of full scale, dense up to Nyquist.
void finePeakMeter (benchmark::State& state)
{
    const auto s = noise (0.9f);
    kx::FinePeakMeter m;
    m.prepare (rate, 2);
    overBlocks (state, [&] (int pos)
    {
        const float* rows[2] = { s[0].data() + pos, s[1].data() + pos };
        m.add (rows, block);
    });
    benchmark::DoNotOptimize (m.truePeak());
}

// An input and its render, side by side.
void kWeightingPair (benchmark::State& state)
{
    const auto s = noise (0.9f);
    kx::KWeighting a, b;
    a.prepare (rate, 2);
    b.prepare (rate, 2);
    double sum = 0.0;
    overBlocks (state, [&] (int pos)
    {
        const float* rows[2] = { s[0].data() + pos, s[1].data() + pos };
        double ea, eb;
        kx::KWeighting::energies (a, rows, b, rows, block, ea, eb);
        sum += ea + eb;
    });
    benchmark::DoNotOptimize (sum);
}

void kWeighting (benchmark::State& state)
{
    const auto s = noise (0.9f);
    kx::KWeighting k;
    k.prepare (rate, 2);
    double sum = 0.0;
    overBlocks (state, [&] (int pos)
    {
        const float* rows[2] = { s[0].data() + pos, s[1].data() + pos };
        sum += k.energy (rows, block);
    });
    benchmark::DoNotOptimize (sum);
}

// Noise at full scale under -1 dBTP: every block is limited. At 0.5 it never goes over.
void truePeakLimiter (benchmark::State& state, float level)
{
    const auto s = noise (level);
    std::vector<float> l (block), r (block);
    kx::TruePeakLimiter limiter;
    limiter.prepare (rate, 2);
    limiter.setCeiling (0.891f);
    overBlocks (state, [&] (int pos)
    {
        std::copy (s[0].begin() + pos, s[0].begin() + pos + block, l.begin());
        std::copy (s[1].begin() + pos, s[1].begin() + pos + block, r.begin());
        float* rows[2] = { l.data(), r.data() };
        limiter.process (rows, block);
    });
    benchmark::DoNotOptimize (limiter.lowestGain());
}
} // namespace

BENCHMARK (truePeakMeter)->Name ("meters/true_peak_stereo_48k");
BENCHMARK (finePeakMeter)->Name ("meters/fine_true_peak_stereo_48k");
BENCHMARK (kWeighting)->Name ("meters/k_weighting_stereo_48k");
BENCHMARK (kWeightingPair)->Name ("meters/k_weighting_two_stereo_48k");
BENCHMARK_CAPTURE (truePeakLimiter, limiting, 1.0f)->Name ("true_peak_limiter/stereo_48k_limiting");
BENCHMARK_CAPTURE (truePeakLimiter, under, 0.5f)->Name ("true_peak_limiter/stereo_48k_under_ceiling");
