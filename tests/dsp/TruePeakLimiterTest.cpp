#include "dsp/FineTruePeak.h"
#include "dsp/Simd.h"
#include "dsp/TruePeak.h"
#include "dsp/TruePeakLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
using Audio = std::vector<std::vector<float>>;

double db (double linear) { return 20.0 * std::log10 (linear); }

struct Limited
{
    Audio out;
    float lowest;
    int latency;
};

// Through a fresh limiter in blocks of the given sizes (cycled), the latency flushed and dropped:
// the output lines up with the input.
Limited limit (const Audio& in, double rate, double ceilingDb, std::vector<int> blocks = { 512 })
{
    kx::TruePeakLimiter l;
    l.prepare (rate, (int) in.size());
    l.setCeiling ((float) std::pow (10.0, ceilingDb / 20.0));
    const int latency = l.latency(), n = (int) in[0].size();
    Audio out = in;
    for (auto& c : out)
        c.resize ((size_t) (n + latency), 0.0f);
    for (int at = 0, k = 0; at < n + latency; ++k)
    {
        const int m = std::min (blocks[(size_t) k % blocks.size()], n + latency - at);
        float* rows[2] = { out[0].data() + at, out.back().data() + at };
        l.process (rows, m);
        at += m;
    }
    for (auto& c : out)
        c.erase (c.begin(), c.begin() + latency);
    return { out, l.lowestGain(), latency };
}

double finePeakDb (const Audio& a)
{
    FineTruePeak fine;
    double p = 0.0;
    for (const auto& c : a)
        p = std::max (p, fine.peak (c));
    return db (p);
}

double standardPeakDb (const Audio& a, double rate)
{
    kx::TruePeakMeter m;
    m.prepare (rate, (int) a.size());
    const float* rows[2] = { a[0].data(), a.back().data() };
    m.add (rows, (int) a[0].size());
    return db (m.truePeak());
}

// Kick drums (falling sine sweeps) and snares (noise bursts, dense up to Nyquist), stereo.
Audio drums (double rate, double seconds, float level)
{
    const int n = (int) (rate * seconds);
    Audio a (2, std::vector<float> ((size_t) n, 0.0f));
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int beat = 0; beat * 0.25 * rate < n; ++beat)
    {
        const int start = (int) (beat * 0.25 * rate);
        double phase = 0.0;
        for (int i = 0; i < (int) (0.2 * rate) && start + i < n; ++i)
        {
            const double t = i / rate;
            phase += 2.0 * M_PI * (50.0 + 150.0 * std::exp (-t * 40.0)) / rate;
            float v = (float) (std::sin (phase) * std::exp (-t * 12.0));
            if (beat % 2 == 1)
                v += noise (rng) * (float) std::exp (-t * 30.0);
            a[0][(size_t) (start + i)] += level * v;
            a[1][(size_t) (start + i)] += level * 0.9f * v;
        }
    }
    return a;
}

Audio whiteNoise (double seconds, float level, double rate = 48000.0)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-level, level);
    Audio a (2, std::vector<float> ((size_t) (rate * seconds)));
    for (auto& c : a)
        for (auto& v : c)
            v = noise (rng);
    return a;
}

Audio sine (double hz, double dbfs, double seconds, double rate = 48000.0)
{
    Audio a (1, std::vector<float> ((size_t) (rate * seconds)));
    const double amplitude = std::pow (10.0, dbfs / 20.0);
    for (size_t i = 0; i < a[0].size(); ++i)
        a[0][i] = (float) (amplitude * std::sin (2.0 * M_PI * hz * (double) i / rate));
    return a;
}
} // namespace

// Dense material, far over the ceiling: neither a fine 16x meter nor the standard's 4x meter reads
// the output above it, the gain never rises above 1 and both channels get the same gain.
TEST (TruePeakLimiter, NoMeterReadsTheOutputAboveTheCeiling)
{
    struct Case
    {
        const char* name;
        Audio in;
        double rate, ceiling;
    };
    const Case cases[] = {
        { "drums at 48 kHz", drums (48000.0, 2.0, 1.4f), 48000.0, -1.0 },
        { "drums at 44.1 kHz", drums (44100.0, 2.0, 1.4f), 44100.0, -2.0 },
        { "white noise at 48 kHz", whiteNoise (1.0, 1.0f), 48000.0, -1.0 },
        { "white noise at 96 kHz", whiteNoise (1.0, 1.0f, 96000.0), 96000.0, -1.0 },
    };
    for (const auto& c : cases)
    {
        const auto r = limit (c.in, c.rate, c.ceiling);
        EXPECT_GT (standardPeakDb (c.in, c.rate), c.ceiling + 1.0) << c.name;
        const double fine = finePeakDb (r.out), standard = standardPeakDb (r.out, c.rate);
        EXPECT_LE (fine, c.ceiling) << c.name;
        EXPECT_LE (standard, c.ceiling) << c.name;
        std::printf ("[ figures  ] %-22s ceiling %.1f dBTP: fine meter %+.3f, 4x meter %+.3f dBTP, largest reduction %.2f dB\n", c.name,
                     c.ceiling, fine, standard, -db (r.lowest));
        EXPECT_LT (r.lowest, 0.9f) << c.name;

        for (size_t i = 0; i < c.in[0].size(); ++i)
        {
            const float l = c.in[0][i], rr = c.in[1][i];
            ASSERT_LE (std::abs (r.out[0][i]), std::abs (l)) << c.name << " at " << i;
            if (std::abs (l) > 1e-3f && std::abs (rr) > 1e-3f)
            {
                ASSERT_NEAR (r.out[0][i] / l, r.out[1][i] / rr, 1e-5f) << c.name << " at " << i;
            }
        }
    }
}

// Under the ceiling the limiter is a plain delay: peaks at the first sample and at block edges
// come out exactly `latency` samples later, bit for bit.
TEST (TruePeakLimiter, UnderTheCeilingTheOutputIsTheInputDelayed)
{
    auto in = drums (48000.0, 1.0, 0.3f);
    for (int at : { 0, 255, 256, 511, 512, 4095 })
        in[0][(size_t) at] = in[1][(size_t) at] = (at % 2 == 0 ? 0.7f : -0.7f);
    ASSERT_LT (finePeakDb (in), -1.5);
    for (const auto& blocks : std::vector<std::vector<int>> { { 512 }, { 1, 97, 256, 1000 } })
    {
        const auto r = limit (in, 48000.0, -1.0, blocks);
        EXPECT_EQ (r.out, in);
        EXPECT_EQ (r.lowest, 1.0f);
    }
}

TEST (TruePeakLimiter, BlockSplitsDoNotChangeTheOutput)
{
    const auto in = drums (44100.0, 1.0, 1.4f);
    const auto whole = limit (in, 44100.0, -1.0, { 1 << 20 });
    EXPECT_LT (whole.lowest, 0.9f);
    for (const auto& blocks : std::vector<std::vector<int>> { { 1 }, { 64 }, { 3, 250, 257, 1024, 31 } })
        EXPECT_EQ (limit (in, 44100.0, -1.0, blocks).out, whole.out) << blocks.size();
}

// A steady tone over the ceiling settles to one gain: no distortion after the attack.
// The halves as two threads run them: channel 0's peaks found blocks ahead of channel 1's and of
// the gain, in blocks of other sizes than the limiter's own.
TEST (TruePeakLimiter, HalvesRunApartGiveTheSameOutput)
{
    const auto in = drums (48000.0, 1.0, 1.4f);
    for (const int block : { 97, 512, 1000 })
    {
        const auto whole = limit (in, 48000.0, -1.0, { block });
        ASSERT_LT (whole.lowest, 0.9f);
        kx::TruePeakLimiter l;
        l.prepare (48000.0, 2);
        l.setCeiling ((float) std::pow (10.0, -1.0 / 20.0));
        const int n = (int) in[0].size() + l.latency();
        Audio out = in, peaks (2, std::vector<float> ((size_t) n));
        for (auto& c : out)
            c.resize ((size_t) n, 0.0f);
        constexpr int ahead = 3;
        int found = 0; // channel 0's samples found so far
        for (int at = 0; at < n; at += block)
        {
            const int m = std::min (block, n - at);
            for (; found < std::min (n, at + ahead * block); found += std::min (block, n - found))
                l.findPeaks (0, out[0].data() + found, peaks[0].data() + found, std::min (block, n - found));
            l.findPeaks (1, out[1].data() + at, peaks[1].data() + at, m);
            float* rows[2] = { out[0].data() + at, out[1].data() + at };
            const float* peakRows[2] = { peaks[0].data() + at, peaks[1].data() + at };
            l.apply (rows, peakRows, m);
        }
        for (auto& c : out)
            c.erase (c.begin(), c.begin() + l.latency());
        EXPECT_EQ (out, whole.out) << block;
        EXPECT_EQ (l.lowestGain(), whole.lowest) << block;
    }
}

TEST (TruePeakLimiter, SteadySineSettlesToOneGainWithoutDistortion)
{
    const double rate = 48000.0;
    const auto in = sine (1000.0, -0.5, 2.0, rate);
    const auto r = limit (in, rate, -1.0);
    const auto& x = in[0];
    const auto& y = r.out[0];

    double lowGain = 1.0, highGain = 0.0;
    for (size_t i = (size_t) rate / 2; i < x.size() - 1000; ++i)
        if (std::abs (x[i]) > 0.1f)
        {
            lowGain = std::min (lowGain, (double) y[i] / x[i]);
            highGain = std::max (highGain, (double) y[i] / x[i]);
        }
    EXPECT_LT (highGain - lowGain, 1e-6);
    EXPECT_NEAR (db (lowGain), -1.0 - kx::TruePeakLimiter::marginDb + 0.5, 0.01);

    // One second after the attack: every harmonic at least 90 dB below the tone.
    const size_t from = (size_t) rate / 2, n = (size_t) rate;
    const auto level = [&] (double hz)
    {
        std::complex<double> sum;
        for (size_t i = 0; i < n; ++i)
            sum += (double) y[from + i] * std::polar (1.0, -2.0 * M_PI * hz * (double) i / rate);
        return std::abs (sum);
    };
    const double tone = level (1000.0);
    double worst = -300.0;
    for (int h = 2; h <= 20; ++h)
    {
        EXPECT_LT (db (level (1000.0 * h) / tone), -90.0) << "harmonic " << h;
        worst = std::max (worst, db (level (1000.0 * h) / tone));
    }
    std::printf ("[ figures  ] 1 kHz at -0.5 dBFS under -1 dBTP: gain %.3f dB, worst harmonic %.1f dB below the tone\n", db (lowGain), -worst);
    EXPECT_LE (finePeakDb (r.out), -1.0);
}

// One loud burst in a quiet tone: the gain is down before the burst arrives, along a smooth ramp
// (no step larger than a straight 1 ms ramp would take), and then recovers with the release time.
TEST (TruePeakLimiter, AttackEndsBeforeTheBurstAndTheGainRecoversWithTheRelease)
{
    const double rate = 48000.0;
    auto in = sine (440.0, -20.0, 1.5, rate);
    const size_t burst = 24000, burstLength = 480;
    for (size_t i = burst; i < burst + burstLength; ++i)
        in[0][i] = (float) std::sin (2.0 * M_PI * 3000.0 * (double) i / rate);
    const auto r = limit (in, rate, -6.0);

    std::vector<double> gain (in[0].size(), std::nan (""));
    for (size_t i = 0; i < gain.size(); ++i)
        if (std::abs (in[0][i]) > 0.02f)
            gain[i] = (double) r.out[0][i] / in[0][i];
    const double needed = std::pow (10.0, (-6.0 - kx::TruePeakLimiter::marginDb) / 20.0);
    double duringBurst = 0.0;
    for (size_t i = burst; i < burst + burstLength; ++i)
        if (! std::isnan (gain[i]))
            duringBurst = std::max (duringBurst, gain[i]);
    EXPECT_LE (duringBurst, needed * (1.0 + 1e-6));
    EXPECT_NEAR (r.lowest, needed, 0.01);

    // Per sample, across the samples too near zero to read the gain from.
    double biggestStep = 0.0, previous = 1.0;
    size_t previousAt = burst - 1000;
    for (size_t i = burst - 1000; i < burst; ++i)
        if (! std::isnan (gain[i]))
        {
            biggestStep = std::max (biggestStep, std::abs (gain[i] - previous) / (double) (i - previousAt));
            previous = gain[i];
            previousAt = i;
        }
    EXPECT_LT (biggestStep, (1.0 - needed) / (kx::TruePeakLimiter::attackMs * rate / 1000.0) * 1.2);

    // The shortfall 1 - gain falls by e every release time once the burst is past.
    const auto gainAround = [&] (double secondsAfter)
    {
        const size_t at = burst + burstLength + (size_t) (secondsAfter * rate);
        for (size_t i = at; i < at + 200; ++i)
            if (! std::isnan (gain[i]))
                return gain[i];
        return std::nan ("");
    };
    const double tau = kx::TruePeakLimiter::releaseMs / 1000.0;
    EXPECT_NEAR ((1.0 - gainAround (0.05 + tau)) / (1.0 - gainAround (0.05)), std::exp (-1.0), 0.02);
    EXPECT_GT (gainAround (0.05 + 8.0 * tau), 0.999);
}

TEST (TruePeakLimiter, InstructionSetsAgree)
{
    const auto in = drums (48000.0, 1.0, 1.4f);
    const auto wide = limit (in, 48000.0, -1.0);
    const bool had = kx::simd::avx2();
    kx::simd::enableAvx2 (! had);
    const auto other = limit (in, 48000.0, -1.0);
    kx::simd::enableAvx2 (had);
    double worst = 0.0;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < in[0].size(); ++i)
            worst = std::max (worst, (double) std::abs (wide.out[ch][i] - other.out[ch][i]));
    EXPECT_LT (worst, 1e-5);
    EXPECT_EQ (wide.latency, other.latency);
}
