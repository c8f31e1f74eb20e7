// The render tool's meters and its true-peak limiter on their own, one stereo stream at 48 kHz in
// blocks of 512 (the K-weighting also two side by side, as an input and its render run; the
// limiter also on what the clipper gives it at 4x, and in blocks of 64): real-time factor =
// seconds of audio per second of CPU.
#include "dsp/Clipper.h"
#include "dsp/KWeighting.h"
#include "dsp/TruePeak.h"
#include "dsp/TruePeakLimiter.h"

#include <benchmark/benchmark.h>

#include <memory>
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
void truePeakLimiter (benchmark::State& state, const std::vector<std::vector<float>>& s, int blockSize)
{
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    kx::TruePeakLimiter limiter;
    limiter.prepare (rate, 2);
    limiter.setCeiling (0.891f);
    int pos = 0;
    for (auto _ : state)
    {
        if (pos + blockSize > length)
            pos = 0;
        std::copy (s[0].begin() + pos, s[0].begin() + pos + blockSize, l.begin());
        std::copy (s[1].begin() + pos, s[1].begin() + pos + blockSize, r.begin());
        float* rows[2] = { l.data(), r.data() };
        limiter.process (rows, blockSize);
        pos += blockSize;
    }
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize (limiter.lowestGain());
}

// Noise peaking at -3 dBFS through the clipper at 4x with 8 dB of drive and a -1 dB ceiling:
// what the plugin's true-peak stage is given, dense up to Nyquist.
std::vector<std::vector<float>> clipped()
{
    auto s = noise (0.708f);
    kx::ClipParams p;
    p.drive = 8.0f;
    p.ceiling = -1.0f;
    p.oversampling = 4;
    auto clipper = std::make_unique<kx::SpectralClipper>();
    clipper->prepare (rate);
    clipper->clear (p);
    auto out = s;
    for (int at = 0; at < length; at += kx::SpectralClipper::chunk)
    {
        clipper->set (p);
        clipper->process (s[0].data() + at, s[1].data() + at, 2, out[0].data() + at, out[1].data() + at, kx::SpectralClipper::chunk);
    }
    return out;
}

void truePeakLimiterOn (benchmark::State& state, float level, int blockSize) { truePeakLimiter (state, noise (level), blockSize); }
void truePeakLimiterClipped (benchmark::State& state, int blockSize) { truePeakLimiter (state, clipped(), blockSize); }
} // namespace

BENCHMARK (truePeakMeter)->Name ("meters/true_peak_stereo_48k");
BENCHMARK (finePeakMeter)->Name ("meters/fine_true_peak_stereo_48k");
BENCHMARK (kWeighting)->Name ("meters/k_weighting_stereo_48k");
BENCHMARK (kWeightingPair)->Name ("meters/k_weighting_two_stereo_48k");
BENCHMARK_CAPTURE (truePeakLimiterOn, limiting, 1.0f, block)->Name ("true_peak_limiter/stereo_48k_limiting");
BENCHMARK_CAPTURE (truePeakLimiterOn, under, 0.5f, block)->Name ("true_peak_limiter/stereo_48k_under_ceiling");
BENCHMARK_CAPTURE (truePeakLimiterClipped, clipped, block)->Name ("true_peak_limiter/stereo_48k_clipped_4x");
BENCHMARK_CAPTURE (truePeakLimiterClipped, clipped64, 64)->Name ("true_peak_limiter/stereo_48k_clipped_4x_block_64");
