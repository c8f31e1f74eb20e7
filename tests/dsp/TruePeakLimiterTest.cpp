#include "dsp/Clipper.h"
#include "dsp/DemoWav.h"
#include "dsp/FineTruePeak.h"
#include "dsp/Simd.h"
#include "dsp/TruePeak.h"
#include "dsp/TruePeakLimiter.h"
#include "dsp/TruePeakSignals.h"
#include "AllocationCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace
{
using allocationCount::allocations;
using allocationCount::counting;
using namespace truePeakSignals;

struct Limited
{
    Audio out;
    std::vector<float> ceilings; // the ceiling in force for each sample
    float lowest;
    int latency;
};

// Through a fresh limiter in blocks of the given sizes (cycled), with silence after the input, the
// latency dropped: the output lines up with the input, and goes on for `tail` samples, where the
// band-limited output's last ripples die away. Each block is given the lower of the schedule's
// values at its ends.
constexpr int tail = 256;

Limited limit (const Audio& in, double rate, const Schedule& ceilingDb, std::vector<int> blocks = { 512 },
               kx::simd::Level kernels = kx::simd::widest())
{
    kx::TruePeakLimiter l;
    l.prepare (rate, (int) in.size(), kernels);
    const int latency = l.latency(), n = (int) in[0].size(), total = n + latency + tail;
    Audio out = in;
    for (auto& c : out)
        c.resize ((size_t) total, 0.0f);
    std::vector<float> ceilings ((size_t) total);
    std::vector<float*> rows (out.size());
    for (int at = 0, k = 0; at < total; ++k)
    {
        const int m = std::min (blocks[(size_t) k % blocks.size()], total - at);
        const float c = gainOf (std::min (ceilingDb (at / rate), ceilingDb ((at + m - 1) / rate)));
        l.setCeiling (c);
        std::fill (ceilings.begin() + at, ceilings.begin() + at + m, c);
        for (size_t ch = 0; ch < out.size(); ++ch)
            rows[ch] = out[ch].data() + at;
        l.process (rows.data(), m);
        at += m;
    }
    for (auto& c : out)
        c.erase (c.begin(), c.begin() + latency);
    ceilings.resize ((size_t) (n + tail));
    return { out, ceilings, l.lowestGain(), latency };
}

Limited limit (const Audio& in, double rate, double ceilingDb, std::vector<int> blocks = { 512 },
               kx::simd::Level kernels = kx::simd::widest())
{
    return limit (in, rate, [ceilingDb] (double) { return ceilingDb; }, std::move (blocks), kernels);
}

// What the plugin gives the limiter: the clipper's output (its latency left in).
Audio clipped (const Audio& in, double rate, int oversampling, double driveDb, double ceilingDb)
{
    kx::ClipParams p;
    p.drive = (float) driveDb;
    p.ceiling = (float) ceilingDb;
    p.oversampling = oversampling;
    auto clipper = std::make_unique<kx::SpectralClipper>();
    clipper->prepare (rate);
    clipper->clear (p);
    Audio out = in;
    const int n = (int) in[0].size();
    for (int at = 0; at < n; at += kx::SpectralClipper::chunk)
    {
        const int m = std::min (kx::SpectralClipper::chunk, n - at);
        clipper->set (p);
        clipper->process (in[0].data() + at, in.back().data() + at, (int) in.size(), out[0].data() + at, out.back().data() + at, m);
    }
    return out;
}
} // namespace

// The guarantee, on what the clipper gives the limiter in the plugin at each of its qualities:
// neither the fine reference nor the standard's 4x meter reads the output above the ceiling in
// force, at the three rates the standard treats apart, with the ceiling still or automated, and
// whatever the blocks (the output is the same in any blocks; a moving ceiling is set per block, so
// each block size is measured).
TEST (TruePeakLimiter, NoMeterReadsTheOutputAboveTheCeiling)
{
    struct Material
    {
        const char* name;
        std::function<Audio (double rate)> make;
        double driveDb;
    };
    const Material materials[] = {
        { "demo", [] (double) { return demo(); }, 8.0 },
        { "drums", [] (double rate) { return drums (rate, 1.0, 1.0f); }, 8.0 },
        // Stereo noise peaking at -3 dBFS, driven into the clipper: dense up to Nyquist.
        { "white noise", [] (double rate) { return whiteNoise (rate, 1.0, gainOf (-3.0)); }, 8.0 },
        { "sine", [] (double rate) { return sine (rate, 997.0, -3.0, 0.5, 2); }, 0.0 },
    };
    const std::vector<std::vector<int>> blockSizes = { { 512 }, { 1 }, { 64 }, { 4096 }, { 1, 97, 256, 1000, 3, 4096, 31 } };
    const double automated = 1.0; // stands for the automation in the table below
    const double ceilings[] = { -0.2, -1.0, -6.0, automated };

    struct Worst
    {
        double reference = -100.0, standard = -100.0;
    };
    std::map<std::string, Worst> worst;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& material : materials)
        {
            const Audio dry = material.make (rate);
            for (int oversampling : { 2, 4, 8 })
                for (double ceiling : ceilings)
                {
                    const bool moving = ceiling == automated;
                    // The automation runs at 4x: every block size, each through the reference.
                    if (moving && oversampling != 4)
                        continue;
                    const Audio in = clipped (dry, rate, oversampling, material.driveDb, moving ? -0.2 : ceiling);
                    const Schedule schedule = moving ? Schedule (automation) : Schedule ([ceiling] (double) { return ceiling; });
                    const std::string name = std::string (material.name) + " at " + std::to_string ((int) rate) + ", "
                                             + std::to_string (oversampling) + "x, ceiling "
                                             + (moving ? std::string ("automated") : std::to_string (ceiling));
                    const Limited first = limit (in, rate, schedule);
                    for (const auto& blocks : blockSizes)
                    {
                        // Every block size at 4x.
                        if (blocks != blockSizes[0] && oversampling != 4)
                            continue;
                        const Limited r = blocks == blockSizes[0] ? first : limit (in, rate, schedule, blocks);
                        if (! moving && blocks != blockSizes[0])
                        {
                            // The same ceiling throughout: the blocks change nothing.
                            EXPECT_EQ (r.out, first.out) << name << ", blocks of " << blocks[0];
                            continue;
                        }
                        const double overReference = referenceOverDb (r.out, r.ceilings);
                        const double overStandard = standardOverDb (r.out, rate, r.ceilings);
                        EXPECT_LE (overReference, 0.0) << name << ", blocks of " << blocks[0];
                        EXPECT_LE (overStandard, 0.0) << name << ", blocks of " << blocks[0];
                        if (! moving)
                        {
                            EXPECT_LE (meterDb (r.out, rate), ceiling) << name;
                        }
                        auto& w = worst[std::string (material.name) + (moving ? ", automated" : "")];
                        w.reference = std::max (w.reference, overReference);
                        w.standard = std::max (w.standard, overStandard);
                    }
                }
        }
    for (const auto& [name, w] : worst)
        std::printf ("[ figures  ] %-22s closest to the ceiling: reference %+.3f dB, 4x meter %+.3f dB\n", name.c_str(), w.reference,
                     w.standard);
}

// The clipped noise goes over by a fine reconstruction; the limiter's reduction is what the
// band-limited output needs, far less than the overs themselves.
TEST (TruePeakLimiter, ClippedNoiseIsOverBeforeAndUnderAfter)
{
    const double rate = 48000.0;
    const Audio in = clipped (whiteNoise (rate, 2.0, gainOf (-3.0)), rate, 4, 8.0, -1.0);
    const double before = referenceOverDb (in);
    EXPECT_GT (before, -1.0 + 0.3);
    const auto r = limit (in, rate, -1.0);
    const double after = referenceOverDb (r.out);
    EXPECT_LE (after, -1.0);
    std::printf ("[ figures  ] clipped noise at 48 kHz, ceiling -1: %+.3f dBTP in, %+.3f out (4x meter %+.3f), largest reduction %.2f dB\n",
                 before, after, meterDb (r.out, rate), -db (r.lowest));
}

// Under the ceiling the limiter is a plain delay, at every rate: steady tones just under it (by the
// standard meter too, which reads a 15 kHz tone high), and peaks at the first sample and at block
// edges (with drums whose snares are dense up to Nyquist, so clear of the ceiling by more than
// their top band could add), come out exactly latency() samples later, bit for bit.
TEST (TruePeakLimiter, UnderTheCeilingTheOutputIsTheInputDelayed)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto pulses = drums (rate, 1.0, 0.2f);
        for (int at : { 0, 255, 256, 511, 512, 4095 })
            pulses[0][(size_t) at] = pulses[1][(size_t) at] = (at % 2 == 0 ? 0.6f : -0.6f);
        for (const auto& in : { sine (rate, 1000.0, -1.15, 1.0, 1, 10.0), sine (rate, 15000.0, -1.5, 1.0, 1, 10.0), pulses })
        {
            ASSERT_LT (referenceOverDb (in), -1.1);
            for (const auto& blocks : std::vector<std::vector<int>> { { 512 }, { 1, 97, 256, 1000 } })
            {
                const auto r = limit (in, rate, -1.0, blocks);
                auto delayed = in;
                for (auto& c : delayed)
                    c.resize (c.size() + tail, 0.0f);
                EXPECT_EQ (r.out, delayed) << rate;
                EXPECT_EQ (r.lowest, 1.0f) << rate;
                EXPECT_EQ (r.latency, kx::TruePeakLimiter::latencyFor (rate));
            }
        }
    }
}

// A steady tone over the ceiling settles to one gain: after the attack, every harmonic at least
// 90 dB below the tone.
TEST (TruePeakLimiter, SteadySineSettlesToOneGainWithoutDistortion)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        const auto in = sine (rate, 1000.0, -0.5, 2.0);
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
        // At 48 kHz the tone's period is a whole number of samples and every period is measured
        // alike; at 44.1 kHz the measurement varies a little with where the samples fall.
        EXPECT_LT (highGain - lowGain, rate == 48000.0 ? 1e-5 : 1e-3) << rate;
        EXPECT_NEAR (db (lowGain), -1.0 - kx::TruePeakLimiter::marginDb + 0.5, 0.01) << rate;

        // One second after the attack.
        const size_t from = (size_t) rate / 2, n = (size_t) rate;
        const auto level = [&] (double hz)
        {
            std::complex<double> sum;
            for (size_t i = 0; i < n; ++i)
            {
                const double window = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) n);
                sum += window * (double) y[from + i] * std::polar (1.0, -2.0 * M_PI * hz * (double) i / rate);
            }
            return std::abs (sum);
        };
        const double tone = level (1000.0);
        double worst = -300.0;
        for (int h = 2; h <= 20; ++h)
            worst = std::max (worst, db (level (1000.0 * h) / tone));
        EXPECT_LT (worst, -90.0) << rate;
        std::printf ("[ figures  ] 1 kHz at -0.5 dBFS under -1 dBTP at %.1f kHz: gain %.3f dB, worst harmonic %.1f dB below the tone\n",
                     rate / 1000.0, db (lowGain), -worst);
        EXPECT_LE (referenceOverDb (r.out), -1.0);
    }
}

// One loud burst (its onset smooth, so it has no top band to take away) in a quiet tone: the
// gain is down before the burst arrives, along a smooth ramp (no step larger than a straight
// ramp over the attack would take), and then recovers with the release time.
TEST (TruePeakLimiter, AttackEndsBeforeTheBurstAndTheGainRecoversWithTheRelease)
{
    const double rate = 48000.0;
    auto in = sine (rate, 440.0, -20.0, 1.5);
    const size_t burst = 24000, burstLength = 480, onset = 96;
    for (size_t i = burst - onset; i < burst + burstLength; ++i)
    {
        const double fade = i < burst ? 0.5 - 0.5 * std::cos (M_PI * (double) (i - (burst - onset)) / onset) : 1.0;
        in[0][i] = (float) ((1.0 - fade) * in[0][i] + fade * std::sin (2.0 * M_PI * 3000.0 * (double) i / rate));
    }
    const auto r = limit (in, rate, -6.0);

    std::vector<double> gain (in[0].size(), std::nan (""));
    for (size_t i = 0; i < gain.size(); ++i)
        if (std::abs (in[0][i]) > 0.02f)
            gain[i] = (double) r.out[0][i] / in[0][i];
    const double needed = std::pow (10.0, (-6.0 - kx::TruePeakLimiter::marginDb) / 20.0);
    double duringBurst = 0.0;
    for (size_t i = burst; i < burst + burstLength - 100; ++i)
        if (std::abs (in[0][i]) > 0.5f)
            duringBurst = std::max (duringBurst, gain[i]);
    // The band-limited path passes the tones within its pass band's ripple.
    EXPECT_LE (duringBurst, needed * 1.001);
    EXPECT_NEAR (r.lowest, needed, 0.01);

    // Per sample, across the samples too near zero to read the gain from.
    double biggestStep = 0.0, previous = 1.0;
    size_t previousAt = burst - 1000;
    for (size_t i = burst - 1000; i < burst - onset; ++i)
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

// A ceiling that moves under a steady tone: down, the gain follows along the attack's ramp (no
// step larger than a straight ramp over the attack); up, it recovers with the release; and the
// tone stays under the ceiling in force throughout.
TEST (TruePeakLimiter, TheGainFollowsAMovingCeilingWithoutAStep)
{
    const double rate = 48000.0;
    const auto in = sine (rate, 500.0, -3.0, 1.5);
    const auto schedule = [] (double t) { return t < 0.5 ? -1.0 : (t < 1.0 ? -7.0 : -2.0); };
    const auto r = limit (in, rate, schedule, { 128 });
    EXPECT_LE (referenceOverDb (r.out, r.ceilings), 0.0);

    std::vector<double> gain;
    for (size_t i = 0; i < in[0].size(); ++i)
        if (std::abs (in[0][i]) > 0.05f)
            gain.push_back ((double) r.out[0][i] / in[0][i]);
    double biggestStep = 0.0;
    for (size_t i = 1; i < gain.size(); ++i)
        biggestStep = std::max (biggestStep, std::abs (gain[i] - gain[i - 1]));
    // Down 4.1 dB (0.63 to 0.39) along the attack: about 0.005 a sample at its steepest, and
    // samples near zero are skipped.
    EXPECT_LT (biggestStep, 0.02);
    const auto at = [&] (double t)
    {
        size_t i = (size_t) (t * rate);
        while (std::abs (in[0][i]) < 0.3f)
            ++i;
        return db ((double) r.out[0][i] / in[0][i]);
    };
    EXPECT_NEAR (at (0.9), -7.0 - kx::TruePeakLimiter::marginDb + 3.0, 0.05);
    EXPECT_GT (at (1.4), at (1.05)); // still recovering towards -2 dB
}

// The band-limited path is flat through the pass band and takes the top of the band away where
// the limiter acts: a loud tone over the ceiling with a quiet one near Nyquist beside it.
TEST (TruePeakLimiter, NearTheCeilingTheTopOfTheBandIsTakenAway)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        const auto loud = sine (rate, 1000.0, 0.0, 1.0);
        for (double fraction : { 0.85, 0.99 })
        {
            const double hz = fraction * rate / 2.0;
            auto in = loud;
            const auto top = sine (rate, hz, -20.0, 1.0);
            for (size_t i = 0; i < in[0].size(); ++i)
                in[0][i] = 0.9f * in[0][i] + top[0][i];
            const auto r = limit (in, rate, -1.0);
            const size_t from = (size_t) rate / 2, n = (size_t) rate / 4;
            const auto level = [&] (const std::vector<float>& s, double f)
            {
                std::complex<double> sum;
                for (size_t i = 0; i < n; ++i)
                {
                    const double window = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) n);
                    sum += window * (double) s[from + i] * std::polar (1.0, -2.0 * M_PI * f * (double) i / rate);
                }
                return std::abs (sum);
            };
            const double change = db (level (r.out[0], hz) / level (in[0], hz)) - db (level (r.out[0], 1000.0) / level (in[0], 1000.0));
            std::printf ("[ figures  ] %.1f kHz at %.1f kHz near the ceiling: %+.2f dB against the tone beside it\n", hz / 1000.0, rate / 1000.0,
                         change);
            if (fraction < 0.88)
                EXPECT_NEAR (change, 0.0, 0.01) << hz;
            else
                EXPECT_LT (change, -55.0) << hz;
        }
    }
}

TEST (TruePeakLimiter, InstructionSetsAgree)
{
    const double rate = 48000.0;
    const auto in = clipped (whiteNoise (rate, 0.5, gainOf (-3.0)), rate, 4, 8.0, -1.0);
    const auto best = limit (in, rate, -1.0);
    const auto avx2 = limit (in, rate, -1.0, { 512 }, kx::simd::upTo (kx::simd::Level::avx2));
    const auto baseline = limit (in, rate, -1.0, { 512 }, kx::simd::Level::baseline);
    // The AVX-512 kernels give the AVX2 kernels' bits; the baseline's unfused arithmetic differs
    // only in rounding.
    EXPECT_EQ (best.out, avx2.out);
    double worst = 0.0;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < in[0].size(); ++i)
            worst = std::max (worst, (double) std::abs (best.out[ch][i] - baseline.out[ch][i]));
    EXPECT_LT (worst, 1e-5);
    EXPECT_LT (best.lowest, 0.95f);
}

// Latency at each rate, and no allocation once prepared.
TEST (TruePeakLimiter, ReportsItsLatencyAndNeverAllocatesWhileRunning)
{
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        kx::TruePeakLimiter l;
        l.prepare (rate, 2);
        EXPECT_EQ (l.latency(), kx::TruePeakLimiter::latencyFor (rate));
        EXPECT_LE (l.latency(), rate * 0.005) << rate;
        std::printf ("[ figures  ] latency at %.1f kHz: %d samples (%.2f ms)\n", rate / 1000.0, l.latency(), 1000.0 * l.latency() / rate);

        auto in = clipped (whiteNoise (rate, 0.2, 1.0f), rate, 4, 8.0, -0.2);
        float* rows[2] = { in[0].data(), in[1].data() };
        allocations = 0;
        counting = true;
        for (int at = 0, k = 0; at + 1000 <= (int) in[0].size(); at += 1000, ++k)
        {
            l.setCeiling (gainOf (k % 2 == 0 ? -1.0 : -4.0));
            float* block[2] = { rows[0] + at, rows[1] + at };
            l.process (block, 1000);
        }
        const float lowest = l.lowestGain();
        l.reset();
        counting = false;
        EXPECT_EQ (allocations, 0) << rate;
        EXPECT_LT (lowest, 0.9f) << rate;
    }

    // The counter itself works.
    EXPECT_EQ (allocationCount::countedProbe(), 1);
}
