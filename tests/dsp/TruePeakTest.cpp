#include "dsp/TruePeak.h"
#include "dsp/DemoWav.h"
#include "dsp/FineTruePeak.h"
#include "dsp/Simd.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Signal
{
    std::string name;
    double rate;
    // One vector per channel, all of the same length. Empty when the demo file gave no audio,
    // which callers must check before using channels[0].
    std::vector<std::vector<float>> channels;
};

Signal demo()
{
    const DemoWav wav;
    return { "demo", wav.rate, wav.channels };
}

Signal make (std::string name, double rate, int channels, double seconds, const std::function<float (int ch, int i)>& f)
{
    Signal s { std::move (name), rate, {} };
    const int n = (int) (seconds * rate);
    for (int ch = 0; ch < channels; ++ch)
    {
        // f runs through one whole channel before the next, so a generator with state, like the
        // noise, gives each channel its own values.
        s.channels.emplace_back ((size_t) n);
        for (int i = 0; i < n; ++i)
            s.channels.back()[(size_t) i] = f (ch, i);
    }
    return s;
}

// Signals whose peaks fall between the samples, at the three rates the standard treats apart.
std::vector<Signal> interSamplePeaks()
{
    std::vector<Signal> all;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto tag = " at " + std::to_string ((int) rate);
        // Samples at +-0.707: the waveform reaches 1 half way between them (+3 dB).
        all.push_back (make ("sine at fs/4, 45 degrees" + tag, rate, 2, 0.5, [] (int, int i) { return (float) std::sin (M_PI / 2.0 * i + M_PI / 4.0); }));
        // Full-scale square: the band-limited edges ring above full scale.
        all.push_back (make ("square" + tag, rate, 1, 0.5, [rate] (int, int i) { return std::fmod (i * 997.0 / rate, 1.0) < 0.5 ? 1.0f : -1.0f; }));
        // Periods of 101 and 102 samples keep the channels from being copies of each other.
        all.push_back (make ("pulse train" + tag, rate, 2, 0.5, [] (int ch, int i) { return i % (101 + ch) == 0 ? 0.9f : 0.0f; }));
        // Seeded anew for each rate, so every run measures the same noise. make calls the lambda
        // before it returns, so capturing the generator by reference is fine.
        std::mt19937 rng (11);
        std::uniform_real_distribution<float> noise (-0.7f, 0.7f);
        all.push_back (make ("white noise" + tag, rate, 2, 1.0, [&] (int, int) { return noise (rng); }));
    }
    all.push_back (demo());
    return all;
}

double ebur128TruePeakDb (const Signal& s)
{
    const int channels = (int) s.channels.size();
    const size_t n = s.channels[0].size();
    // The library takes interleaved frames: in stereo, frame 3 of channel 1 goes to index 7.
    std::vector<float> frames (n * (size_t) channels);
    for (size_t i = 0; i < n; ++i)
        for (int ch = 0; ch < channels; ++ch)
            frames[i * (size_t) channels + (size_t) ch] = s.channels[(size_t) ch][i];
    auto* st = ebur128_init ((unsigned) channels, (unsigned long) s.rate, EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float (st, frames.data(), n);
    double peak = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        double p = 0.0;
        ebur128_true_peak (st, (unsigned) ch, &p);
        // The library reports a linear peak per channel; the loudest one stands for the signal, as
        // in the meter's own reading.
        peak = std::max (peak, p);
    }
    ebur128_destroy (&st);
    return 20.0 * std::log10 (peak);
}

// Fed in blocks of the given size.
kx::TruePeakMeter measure (const Signal& s, int block, kx::simd::Level kernels = kx::simd::widest())
{
    kx::TruePeakMeter m;
    m.prepare (s.rate, (int) s.channels.size(), kernels);
    const int n = (int) s.channels[0].size();
    for (int at = 0; at < n; at += block)
    {
        const float* rows[2] = { s.channels[0].data() + at, s.channels.back().data() + at };
        m.add (rows, std::min (block, n - at));
    }
    return m;
}
} // namespace

TEST (TruePeakMeter, ReadsWhatLibebur128ReadsOfInterSamplePeaks)
{
    for (const auto& s : interSamplePeaks())
    {
        ASSERT_FALSE (s.channels.empty()) << s.name;
        const double reference = ebur128TruePeakDb (s);
        const auto m = measure (s, 512);
        EXPECT_NEAR (20.0 * std::log10 (m.truePeak()), reference, 0.05) << s.name;
        std::printf ("[ figures  ] %-32s libebur128 %+7.3f dBTP, ours %+7.3f dBTP\n", s.name.c_str(), reference,
                     20.0 * std::log10 (m.truePeak()));
        double sample = 0.0;
        for (const auto& c : s.channels)
            for (float v : c)
                sample = std::max (sample, (double) std::abs (v));
        // No filter is involved in the sample peak, so it has to match exactly, unlike the true
        // peak with its 0.05 dB.
        EXPECT_EQ (m.samplePeak(), (float) sample) << s.name;
        EXPECT_GE (m.truePeak(), m.samplePeak()) << s.name;
    }

    // The quarter-rate sine, 3 dB over its samples, reads its amplitude within the tolerance of
    // EBU Tech 3341 (+0.2 / -0.4 dB); the recommendation's short filter reads it 0.1 dB high.
    const auto quarter = make ("quarter", 48000.0, 1, 0.5, [] (int, int i) { return (float) std::sin (M_PI / 2.0 * i + M_PI / 4.0); });
    const double quarterDb = 20.0 * std::log10 (measure (quarter, 512).truePeak());
    // The samples alone would read -3.01 dB, so the lower bound fails if nothing is interpolated
    // between them.
    EXPECT_GE (quarterDb, -0.4);
    EXPECT_LE (quarterDb, 0.2);
}

TEST (TruePeakMeter, BlockSizesAndInstructionSetsGiveTheSameReading)
{
    const auto s = demo();
    const float whole = measure (s, 1 << 20).truePeak();
    for (int block : { 1, 7, 64, 1000, 1025 })
        EXPECT_EQ (measure (s, block).truePeak(), whole) << block;

    // The baseline kernels differ from the fused ones only in rounding.
    EXPECT_NEAR (measure (s, 333, kx::simd::Level::baseline).truePeak(), whole, 1e-6f);
}

// Above 192 kHz the standard reads the samples as they are.
TEST (TruePeakMeter, HighRatesReadTheSamples)
{
    EXPECT_EQ (kx::TruePeakMeter::factorFor (44100.0), 4);
    EXPECT_EQ (kx::TruePeakMeter::factorFor (96000.0), 2);
    // At 192 kHz itself the factor is already 1, so the samples are read without interpolation.
    EXPECT_EQ (kx::TruePeakMeter::factorFor (192000.0), 1);
    const auto s = make ("quarter", 192000.0, 1, 0.1, [] (int, int i) { return (float) std::sin (M_PI / 2.0 * i + M_PI / 4.0); });
    // The same sine that reads about 1 at 48 kHz reads 0.7071 here, its largest sample. The float
    // comparison allows for rounding in the sine's growing argument.
    EXPECT_FLOAT_EQ (measure (s, 256).truePeak(), (float) std::sin (M_PI / 4.0));
}

namespace
{
// The fine meter's reading of a signal fed in blocks, the end included.
double fineDb (const Signal& s, int block, kx::simd::Level kernels = kx::simd::widest())
{
    kx::FinePeakMeter m;
    m.prepare (s.rate, (int) s.channels.size(), kernels);
    const int n = (int) s.channels[0].size();
    for (int at = 0; at < n; at += block)
    {
        const float* rows[2] = { s.channels[0].data() + at, s.channels.back().data() + at };
        m.add (rows, std::min (block, n - at));
    }
    m.finish();
    return 20.0 * std::log10 (m.truePeak());
}

double referenceDb (const Signal& s)
{
    const FineTruePeak reference;
    double peak = 0.0;
    for (const auto& c : s.channels)
        peak = std::max (peak, reference.peak (c));
    return 20.0 * std::log10 (peak);
}
} // namespace

// Where the standard's 4x meter reads material dense up to Nyquist low (white noise by 1.6 dB),
// the fine meter reads what a 16x reconstruction through a long filter reads, at the three rates
// the standard treats apart and in any block size. Within 0.1 dB: on material with energy up to
// Nyquist (the demo, a square) fine reconstructions differ by as much, each passing the top of
// the band its own way (the reference passes 0.994 of Nyquist, the meter 0.95).
TEST (FinePeakMeter, ReadsWhatAFine16xReconstructionReads)
{
    for (const auto& s : interSamplePeaks())
    {
        const double reference = referenceDb (s);
        const double fine = fineDb (s, 512);
        EXPECT_NEAR (fine, reference, 0.1) << s.name;
        EXPECT_NEAR (fineDb (s, 97), fine, 1e-4) << s.name;
        std::printf ("[ figures  ] %-32s 16x reference %+7.3f dBTP, fine %+7.3f dBTP, 4x %+7.3f dBTP\n", s.name.c_str(), reference, fine,
                     20.0 * std::log10 (measure (s, 512).truePeak()));
    }
}

// The AVX-512 kernels (which read the long filter's window from aligned vectors) give the AVX2
// kernels' bits; the baseline's unfused arithmetic differs only in rounding.
TEST (FinePeakMeter, InstructionSetsAgree)
{
    for (const auto& s : interSamplePeaks())
    {
        const auto widest = kx::simd::widest();
        const double best = fineDb (s, 333);
        const double avx2 = fineDb (s, 333, kx::simd::upTo (kx::simd::Level::avx2));
        const double baseline = fineDb (s, 333, kx::simd::Level::baseline);
        if (widest != kx::simd::Level::baseline)
        {
            EXPECT_EQ (best, avx2) << s.name;
        }
        EXPECT_NEAR (baseline, best, 1e-4) << s.name;
    }
}

// A burst at the very end of a stream reads as the same burst in the middle: both meters read
// the points between the last samples, with the silence that follows them.
TEST (TruePeakMeters, ReadTheEndOfAStreamAsTheMiddle)
{
    // Four samples of the quarter-rate sine at 45 degrees: its peaks lie between the samples,
    // 3 dB over them.
    const auto burst = [] (int at)
    {
        return make ("burst", 48000.0, 1, 0.1, [at] (int, int i)
                     { return i >= at && i < at + 4 ? (float) (0.6 * std::sin (M_PI / 2.0 * (i - at) + M_PI / 4.0)) : 0.0f; });
    };
    const auto middle = burst (2000), end = burst (4800 - 4);
    const auto fourX = [] (const Signal& s)
    {
        auto m = measure (s, 512);
        m.finish();
        return 20.0 * std::log10 (m.truePeak());
    };
    EXPECT_NEAR (fourX (end), fourX (middle), 1e-3);
    EXPECT_NEAR (fineDb (end, 512), fineDb (middle, 512), 1e-3);
    EXPECT_NEAR (fineDb (end, 512), referenceDb (end), 0.05);
    // Without the end, the burst reads as its samples, 2.6 dB under.
    EXPECT_NEAR (20.0 * std::log10 (measure (end, 512).truePeak()), 20.0 * std::log10 (0.6 * std::sqrt (0.5)), 1e-3);
    EXPECT_GT (fourX (end), 20.0 * std::log10 (0.6 * std::sqrt (0.5)) + 2.0);
}
