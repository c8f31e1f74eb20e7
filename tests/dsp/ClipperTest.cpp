#include "dsp/BlockOps.h"
#include "dsp/Clipper.h"
#include "dsp/Simd.h"

#include "ClipperModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using clippertest::gainOf;
using clippertest::Model;
using Signal = std::vector<float>;

Signal sine (int n, double hz, double amp, double sr = 48000.0, double phase = 0.0)
{
    Signal s (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t> (i)] = static_cast<float> (amp * std::sin (2.0 * M_PI * hz * i / sr + phase));
    return s;
}

// Drives the engine the way the processor does: set once per block, then the active or the off
// path per sample, as the engine says.
struct Rig
{
    std::unique_ptr<kx::SpectralClipper> c = std::make_unique<kx::SpectralClipper>();
    kx::ClipParams rec;
    int block = 64;
    long pos = 0;

    explicit Rig (kx::ClipParams p = {}, double sr = 48000.0) : rec (p)
    {
        c->prepare (sr);
        c->clear (rec);
    }

    int latency() const { return kx::SpectralClipper::osLat[kx::SpectralClipper::factorIndex (c->getFactor())] + c->getLookahead(); }

    void step (float xL, float xR, int channels, float& yL, float& yR)
    {
        if (pos++ % block == 0)
            c->set (rec);
        if (c->isFullyOff())
            c->processOff (xL, xR, channels, yL, yR);
        else
            c->processActive (xL, xR, channels, yL, yR);
    }

    Signal run (const Signal& in)
    {
        Signal out (in.size());
        float r = 0.0f;
        for (size_t i = 0; i < in.size(); ++i)
            step (in[i], in[i], 1, out[i], r);
        return out;
    }
};

float peakOf (const Signal& s, size_t from = 0)
{
    float m = 0.0f;
    for (size_t i = from; i < s.size(); ++i)
        m = std::max (m, std::abs (s[i]));
    return m;
}

// The oversampling chain with nothing at the top rate but the alignment delay.
Signal transparentChain (int f, const Signal& in)
{
    struct
    {
        kx::Halfband<127> a, d;
        kx::Halfband<31> b, e;
        kx::Halfband<15> c, g;
    } h;
    const int os = 2 << f;
    float ring[16] {};
    int w = 0;
    Signal out;
    for (float x : in)
    {
        float s[8], t[8];
        h.a.interpolate (x, s[0], s[1]);
        for (int k = 0; k < (f >= 1 ? 2 : 0); ++k)
            h.b.interpolate (s[k], t[2 * k], t[2 * k + 1]);
        if (f >= 1)
            std::copy (t, t + 4, s);
        for (int k = 0; k < (f >= 2 ? 4 : 0); ++k)
            h.c.interpolate (s[k], t[2 * k], t[2 * k + 1]);
        if (f >= 2)
            std::copy (t, t + 8, s);
        for (int k = 0; k < os; ++k)
        {
            ring[w] = s[k];
            s[k] = ring[(w + 16 - kx::SpectralClipper::osAlign[f]) % 16];
            w = (w + 1) % 16;
        }
        for (int k = 0; k < (f >= 2 ? 4 : 0); ++k)
            s[k] = h.g.decimate (s[2 * k], s[2 * k + 1]);
        for (int k = 0; k < (f >= 1 ? 2 : 0); ++k)
            s[k] = h.e.decimate (s[2 * k], s[2 * k + 1]);
        out.push_back (h.d.decimate (s[0], s[1]));
    }
    return out;
}

kx::ClipParams hardClip (int factor = 4)
{
    kx::ClipParams p;
    p.shape = 100.0f;
    p.detail = 0.0f;
    p.hardLimit = false;
    p.oversampling = factor;
    return p;
}

using Level = kx::simd::Level;

// The kernel builds to run under: always the baseline one, and each wider one the processor has.
std::vector<Level> kernelChoices()
{
    const Level was = kx::simd::level();
    std::vector<Level> choices { Level::baseline };
    for (Level l : { Level::avx2, Level::avx512 })
        if (kx::simd::useUpTo (l) == l)
            choices.push_back (l);
    kx::simd::useUpTo (was);
    return choices;
}

const char* nameOf (Level l)
{
    return l == Level::avx512 ? "avx512" : (l == Level::avx2 ? "avx2" : "sse2");
}

// Runs a scope on one kernel build and restores the previous choice afterwards.
struct KernelChoice
{
    Level was = kx::simd::level();
    explicit KernelChoice (Level l) { kx::simd::useUpTo (l); }
    ~KernelChoice() { kx::simd::useUpTo (was); }
};

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// Loud material that clips: two tones, a decaying burst and full-scale clicks at block edges.
Signal program (int n, double sr = 48000.0)
{
    Signal s = sine (n, 97.0, 1.2, sr);
    const Signal b = sine (n, 2931.0, 0.5, sr, 0.3);
    uint32_t seed = 11;
    for (int i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double burst = std::exp (-static_cast<double> (i % 4000) / 400.0);
        s[static_cast<size_t> (i)] += static_cast<float> (b[static_cast<size_t> (i)] * burst + 0.05 * ((seed >> 8) / 16777216.0 - 0.5));
        if (i % 1024 == 0 || i % 1024 == 1023)
            s[static_cast<size_t> (i)] = i % 2048 < 1024 ? 3.0f : -3.0f;
    }
    return s;
}
} // namespace

TEST (SpectralClipper, SizesFollowTheSampleRate)
{
    struct Case
    {
        double sr;
        int msLen, boxLen, boxDelay, lookahead, rampSlow, rampFast;
        // Per-sample factors of a 45 ms release and a 5 Hz one-pole DC follower, worked out by hand.
        double release, dc;
    };
    const Case cases[] = {
        { 8000.0, 8, 1, 0, 8, 80, 64, 0.99722608, 0.0039192903 },
        { 44100.0, 44, 5, 6, 50, 441, 221, 0.99949622, 0.00071212560 },
        { 48000.0, 48, 5, 6, 54, 480, 240, 0.99953714, 0.00065428433 },
        { 96000.0, 96, 11, 15, 111, 960, 480, 0.99976855, 0.00032719569 },
        { 192000.0, 192, 21, 30, 222, 1920, 960, 0.99988427, 0.00016361123 },
        { 768000.0, 400, 45, 66, 466, 7680, 3840, 0.99997107, 0.000040905318 },
    };

    kx::SpectralClipper fresh;
    EXPECT_EQ (fresh.getSizes().msLen, 48);
    EXPECT_EQ (fresh.getSizes().boxLen, 5);
    EXPECT_EQ (fresh.getSizes().boxDelay, 6);
    EXPECT_EQ (fresh.getLookahead(), 54);
    EXPECT_EQ (fresh.getSampleRate(), 44100.0);
    EXPECT_EQ (fresh.getFactor(), 4);

    for (const auto& k : cases)
    {
        auto c = std::make_unique<kx::SpectralClipper>();
        c->prepare (k.sr);
        EXPECT_EQ (c->getSizes().msLen, k.msLen) << k.sr;
        EXPECT_EQ (c->getSizes().boxLen, k.boxLen) << k.sr;
        EXPECT_EQ (c->getSizes().boxDelay, k.boxDelay) << k.sr;
        EXPECT_EQ (c->getLookahead(), k.lookahead) << k.sr;
        EXPECT_EQ (c->getSizes().rampSlow, k.rampSlow) << k.sr;
        EXPECT_EQ (c->getSizes().rampFast, k.rampFast) << k.sr;
        EXPECT_NEAR (c->getSizes().releaseCoef, k.release, 1e-7) << k.sr;
        EXPECT_NEAR (c->getSizes().dcCoef, k.dc, 1e-9) << k.sr;
        EXPECT_EQ (c->getBuiltSlope(), 1.0) << "the straight line is built on first preparation";
    }
}

TEST (SpectralClipper, LargestSizesFitTheFixedRings)
{
    // 768 kHz at 8x: every ring at its capacity. Under the address sanitizer this pins the bounds.
    kx::ClipParams p = hardClip (8);
    p.symmetry = 0.5f;
    Rig rig (p, 768000.0);
    const Signal out = rig.run (sine (8000, 3000.0, 3.0, 768000.0));
    EXPECT_GT (peakOf (out), 0.5f);
    EXPECT_LT (peakOf (out), 2.0f);
}

TEST (SpectralClipper, StraightCurveIsTheIdentityRamp)
{
    kx::SpectralClipper c;
    c.buildCurve (1.0);
    for (int i = 0; i <= kx::SpectralClipper::curveSize; ++i)
        ASSERT_EQ (c.getCurve()[i], static_cast<float> (i / 4096.0)) << i;
    c.buildCurve (0.5);
    EXPECT_EQ (c.getBuiltSlope(), 1.0) << "slopes below 1 are raised to 1";
}

TEST (SpectralClipper, KneeCurvesRiseFromZeroToOneWithTheirSlope)
{
    for (double x : { 1.0003, 1.1, 1.3, 1.5, 1.50002, 2.0, 2.5, 4.0 })
    {
        kx::SpectralClipper c;
        c.buildCurve (x);
        const float* q = c.getCurve();
        EXPECT_EQ (c.getBuiltSlope(), x);
        EXPECT_EQ (q[0], 0.0f) << x;
        EXPECT_EQ (q[4096], 1.0f) << x;
        for (int i = 1; i <= 4096; ++i)
            ASSERT_GE (q[i], q[i - 1]) << x << " at " << i;
        // Slope x at 0; flat at the top (the nearly straight knees bend only in the last entries).
        EXPECT_NEAR ((q[4] - q[0]) * 1024.0, x, 0.002 * x) << x;
        if (x >= 1.1)
        {
            EXPECT_LT ((q[4096] - q[4095]) * 4096.0, 0.01) << x;
        }
    }
}

TEST (SpectralClipper, PolynomialAndIntegralKneesMeetAtTheirBorder)
{
    // At slope 1.5 both knees are 1.5 (t - t^3 / 3): a wrong exponent or normalisation shows here.
    kx::SpectralClipper a, b;
    a.buildCurve (1.5);
    b.buildCurve (1.5 + 0.00002);
    float worst = 0.0f;
    for (int i = 0; i <= 4096; ++i)
    {
        const double t = i / 4096.0;
        EXPECT_NEAR (a.getCurve()[i], 1.5 * (t - t * t * t / 3.0), 1e-6) << i;
        worst = std::max (worst, std::abs (a.getCurve()[i] - b.getCurve()[i]));
    }
    EXPECT_LT (worst, 2e-5f);
}

TEST (SpectralClipper, CurveSlopeFollowsShapeAndDrive)
{
    struct Case
    {
        float shape, drive;
        double slope;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 1.0 },
        { 100.0f, 24.0f, 1.0 },
        { 0.0f, 24.0f, 4.0 },
        { 0.0f, 12.1f, 4.0 },
        { 0.0f, 6.0f, std::pow (10.0, 0.3) },
        { 50.0f, 6.0f, 0.5 * (std::pow (10.0, 0.3) - 1.0) + 1.0 },
        { -20.0f, 40.0f, 4.0 },
        { 150.0f, 12.0f, 1.0 },
    };
    for (const auto& k : cases)
    {
        kx::ClipParams p;
        p.shape = k.shape;
        p.drive = k.drive;
        Rig rig (p);
        EXPECT_NEAR (rig.c->getCurveSlope(), k.slope, 1e-6) << k.shape << " " << k.drive;
        EXPECT_NEAR (rig.c->getBuiltSlope(), k.slope, 1e-5) << "preparation builds the curve at once";
    }
}

TEST (SpectralClipper, CurveIsRebuiltOnlyEveryEighthSet)
{
    Rig rig;
    ASSERT_EQ (rig.c->getBuiltSlope(), 1.0);
    rig.rec.drive = 6.0f;
    for (int call = 1; call <= 7; ++call)
    {
        rig.c->set (rig.rec);
        EXPECT_NEAR (rig.c->getCurveSlope(), std::pow (10.0, 0.3), 1e-9);
        EXPECT_EQ (rig.c->getBuiltSlope(), 1.0) << "set call " << call;
    }
    rig.c->set (rig.rec);
    EXPECT_NEAR (rig.c->getBuiltSlope(), std::pow (10.0, 0.3), 1e-9);
}

TEST (SpectralClipper, MatchesTheLiteralModelSampleForSample)
{
    struct Case
    {
        const char* name;
        int factor;
        float shape, drive, detail, ceiling, symmetry;
        bool hardLimit, delta;
        double sr;
    };
    const Case cases[] = {
        { "defaults 4x", 4, 0.0f, 0.0f, 1.0f, -0.2f, 0.0f, true, false, 48000.0 },
        { "hard 2x", 2, 100.0f, 6.0f, 0.0f, -0.2f, 0.0f, false, false, 48000.0 },
        { "polynomial knee 8x", 8, 0.0f, 2.5f, 0.7f, -3.0f, 0.0f, false, false, 48000.0 },
        { "integral knee 4x", 4, 20.0f, 18.0f, 1.0f, -6.0f, 0.0f, false, false, 48000.0 },
        { "asymmetric", 4, 50.0f, 9.0f, 0.5f, -1.0f, 0.6f, false, false, 48000.0 },
        { "negative asymmetry 2x", 2, 0.0f, 12.0f, 0.3f, 0.0f, -1.0f, true, false, 48000.0 },
        { "delta", 8, 0.0f, 12.0f, 1.0f, -0.2f, 0.0f, false, true, 48000.0 },
        { "delta limited", 4, 70.0f, 24.0f, 0.2f, -12.0f, 0.2f, true, true, 48000.0 },
        { "44.1 kHz", 4, 0.0f, 6.0f, 1.0f, -0.2f, 0.0f, true, false, 44100.0 },
        { "96 kHz 8x", 8, 10.0f, 10.0f, 0.8f, -2.0f, -0.3f, false, false, 96000.0 },
        { "12 kHz, box of one", 2, 0.0f, 6.0f, 1.0f, -0.2f, 0.0f, false, false, 12000.0 },
    };
    for (Level kernels : kernelChoices())
    for (const auto& k : cases)
    {
        const KernelChoice choice (kernels);
        kx::ClipParams p;
        p.oversampling = k.factor;
        p.shape = k.shape;
        p.drive = k.drive;
        p.detail = k.detail;
        p.ceiling = k.ceiling;
        p.symmetry = k.symmetry;
        p.hardLimit = k.hardLimit;
        p.delta = k.delta;
        Rig rig (p, k.sr);
        auto left = std::make_unique<Model> (p, k.sr);
        auto right = std::make_unique<Model> (p, k.sr);
        const Signal l = program (12000, k.sr);
        const Signal r = sine (12000, 440.0, 2.0, k.sr);
        float worst = 0.0f;
        for (size_t i = 0; i < l.size(); ++i)
        {
            float yl, yr;
            rig.step (l[i], r[i], 2, yl, yr);
            const float ml = left->step (l[i]), mr = right->step (r[i]);
            worst = std::max ({ worst, std::abs (yl - ml), std::abs (yr - mr) });
            ASSERT_NEAR (yl, ml, 1e-5f * std::max (1.0f, std::abs (ml))) << k.name << ", left sample " << i;
            ASSERT_NEAR (yr, mr, 1e-5f * std::max (1.0f, std::abs (mr))) << k.name << ", right sample " << i;
        }
        std::printf ("[ figures  ] %-22s %s largest difference from the model %.2g\n", k.name, nameOf (kernels), static_cast<double> (worst));
    }
}

TEST (SpectralClipper, QuietSignalComesOutThroughTheChainAfterTheLatency)
{
    // For every factor, on and off, with the impulse at block edges and inside a block.
    const float amp = 0.01f;
    for (int f = 0; f < 3; ++f)
    {
        for (int on = 0; on < 2; ++on)
        {
            for (int at : { 0, 63, 64, 100 })
            {
                kx::ClipParams p;
                p.on = on;
                p.oversampling = 2 << f;
                Rig rig (p);
                const int d = kx::SpectralClipper::osLat[f] + 54;
                ASSERT_EQ (rig.latency(), d);
                ASSERT_EQ (rig.c->isFullyOff(), on == 0);

                Signal in (700, 0.0f);
                in[static_cast<size_t> (at)] = amp;
                in[static_cast<size_t> (at + 300)] = -amp;
                const Signal out = rig.run (in);

                if (on == 0)
                {
                    for (size_t i = 0; i < out.size(); ++i)
                        ASSERT_EQ (out[i], i >= static_cast<size_t> (d) ? in[i - static_cast<size_t> (d)] : 0.0f) << i;
                    continue;
                }

                Signal delayed (in.size(), 0.0f);
                std::copy (in.begin(), in.end() - 54, delayed.begin() + 54);
                const Signal ref = transparentChain (f, delayed);
                size_t peak = 0;
                for (size_t i = 0; i < out.size(); ++i)
                {
                    ASSERT_NEAR (out[i], ref[i], 2e-7f * amp) << "factor " << (2 << f) << " sample " << i;
                    if (out[i] > out[peak])
                        peak = i;
                }
                EXPECT_EQ (static_cast<int> (peak), at + d) << "factor " << (2 << f);
                EXPECT_GT (out[peak], 0.9f * amp);
            }
        }
    }
}

TEST (SpectralClipper, QuietToneIsTheInputDelayed)
{
    for (int f = 0; f < 3; ++f)
    {
        kx::ClipParams p;
        p.oversampling = 2 << f;
        Rig rig (p);
        const int d = rig.latency();
        Signal in = sine (4000, 441.0, 0.1);
        const Signal tone2 = sine (4000, 5000.0, 0.05, 48000.0, 1.0);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] += tone2[i];
        const Signal out = rig.run (in);
        float worst = 0.0f;
        for (size_t i = 1000; i < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - in[i - static_cast<size_t> (d)]));
        EXPECT_LT (worst, 1e-4f) << "factor " << (2 << f);
    }
}

TEST (SpectralClipper, HardClipStaysNearTheCeilingAndHardLimitHoldsItExactly)
{
    const float ceiling = gainOf (-0.2);
    for (int f = 0; f < 3; ++f)
    {
        for (bool limit : { false, true })
        {
            for (float detail : { 0.0f, 1.0f })
            {
                kx::ClipParams p = hardClip (2 << f);
                p.hardLimit = limit;
                p.detail = detail;
                Rig rig (p);
                const Signal out = rig.run (sine (20000, 997.0, 3.0));
                const float peak = peakOf (out, 2000);
                if (limit)
                {
                    EXPECT_LE (peak, ceiling) << "factor " << (2 << f) << " clarity " << detail;
                }
                else
                {
                    EXPECT_LT (peak, ceiling * 1.05f) << "factor " << (2 << f) << " clarity " << detail;
                }
                EXPECT_GT (peak, ceiling * 0.95f);
            }
        }
    }
}

TEST (SpectralClipper, CeilingRampsOverTenMillisecondsUnderTheHardLimit)
{
    // A held level far over the ceiling: the hard limit puts the ramped ceiling itself out.
    Rig rig;
    rig.block = 100;
    const float from = gainOf (-0.2), to = gainOf (-6.0);
    ASSERT_EQ (rig.run (Signal (600, 4.0f)).back(), from);
    rig.rec.ceiling = -6.0f;
    const Signal out = rig.run (Signal (600, 4.0f));
    ASSERT_EQ (rig.c->getSizes().rampSlow, 480);
    const float step = (to - from) / 480.0f;
    float expected = from;
    for (int j = 0; j < 480; ++j)
    {
        expected += step;
        ASSERT_NEAR (out[static_cast<size_t> (j)], j == 479 ? to : expected, 1e-6f) << j;
    }
    EXPECT_EQ (out[479], to);
    EXPECT_GT (out[478], to);
    EXPECT_EQ (out.back(), to);
}

TEST (SpectralClipper, ClarityKeepsDetailRidingOnAClippedPeak)
{
    // A quiet 6 kHz tone on a loud 100 Hz one: the waveshaper cuts it off on every flat top, the
    // envelope turns it down with the peak instead.
    auto detailLevel = [] (float clarity) {
        kx::ClipParams p = hardClip();
        p.detail = clarity;
        Rig rig (p);
        Signal in = sine (48000, 100.0, 2.0);
        const Signal hi = sine (48000, 6000.0, 0.1);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] += hi[i];
        const Signal out = rig.run (in);
        double re = 0.0, im = 0.0;
        for (size_t i = 4800; i < out.size(); ++i)
        {
            const double w = 2.0 * M_PI * 6000.0 * static_cast<double> (i) / 48000.0;
            re += out[i] * std::cos (w);
            im += out[i] * std::sin (w);
        }
        return 2.0 * std::hypot (re, im) / static_cast<double> (out.size() - 4800);
    };
    const double cut = detailLevel (0.0f);
    const double kept = detailLevel (1.0f);
    EXPECT_GT (kept, 1.4 * cut) << "waveshaper " << cut << ", envelope " << kept;
}

TEST (SpectralClipper, SymmetryClipsOneSideAtAQuarterAndRemovesTheOffset)
{
    const float ceiling = gainOf (-0.2);
    for (float sym : { 1.0f, -1.0f })
    {
        kx::ClipParams p = hardClip();
        p.symmetry = sym;
        Rig rig (p);
        // One second to settle, one to measure.
        const Signal out = rig.run (sine (96000, 200.0, 0.5));
        double mean = 0.0;
        float hi = -10.0f, lo = 10.0f;
        for (size_t i = 48000; i < out.size(); ++i)
        {
            mean += out[i];
            hi = std::max (hi, out[i]);
            lo = std::min (lo, out[i]);
        }
        mean /= 48000.0;
        EXPECT_NEAR (hi - lo, 0.5f + 0.25f * ceiling, 0.02f) << sym;
        EXPECT_NEAR (mean, 0.0, 0.002) << sym;
        // The clipped side is the shorter one once the offset is gone.
        if (sym > 0)
        {
            EXPECT_GT (hi, -lo + 0.03f);
        }
        else
        {
            EXPECT_GT (-lo, hi + 0.03f);
        }
    }
}

TEST (SpectralClipper, SymmetryOffLetsGoOfTheOffsetWithoutAStep)
{
    // The correction fades out with the asymmetry ramp; dropping it at once would step by the offset.
    Rig rig (hardClip());
    rig.rec.symmetry = 1.0f;
    rig.c->set (rig.rec);
    const Signal in = sine (48000 + 4800, 50.0, 2.0);
    Signal out;
    float r = 0.0f;
    for (size_t i = 0; i < in.size(); ++i)
    {
        if (i == 48000)
            rig.rec.symmetry = 0.0f;
        out.push_back (0.0f);
        rig.step (in[i], in[i], 1, out.back(), r);
    }
    float jump = 0.0f, settledJump = 0.0f;
    for (size_t i = 24000; i < out.size(); ++i)
        (i < 48000 ? settledJump : jump) = std::max (i < 48000 ? settledJump : jump, std::abs (out[i] - out[i - 1]));
    EXPECT_GT (settledJump, 0.0f);
    EXPECT_LT (jump, 0.03f) << "while clipping symmetrically again the largest step was " << settledJump;
}

TEST (SpectralClipper, DeltaIsWhatTheClipperRemoved)
{
    for (float drive : { 0.0f, 9.0f })
    {
        kx::ClipParams p;
        p.drive = drive;
        p.hardLimit = false;
        Rig clipped (p);
        p.delta = true;
        Rig delta (p);
        const Signal in = sine (9600, 330.0, 1.5);
        const Signal a = clipped.run (in);
        const Signal b = delta.run (in);
        const int d = clipped.latency();
        const float g = gainOf (drive);
        for (size_t i = static_cast<size_t> (d); i < in.size(); ++i)
            ASSERT_NEAR (a[i] + b[i], g * in[i - static_cast<size_t> (d)], 2e-6f * g) << "drive " << drive << " sample " << i;
        EXPECT_GT (peakOf (b, 2000), 0.3f);
    }
}

TEST (SpectralClipper, DeltaWithHardLimitStaysUnderTheCeiling)
{
    kx::ClipParams p;
    p.drive = 24.0f;
    p.delta = true;
    p.ceiling = -6.0f;
    Rig rig (p);
    const Signal out = rig.run (sine (9600, 330.0, 1.0));
    EXPECT_LE (peakOf (out), gainOf (-6.0));
    EXPECT_GT (peakOf (out, 2000), 0.99f * gainOf (-6.0));
}

TEST (SpectralClipper, ExtremeInputNeverGivesNaN)
{
    uint32_t seed = 7;
    Signal in (6000);
    for (size_t i = 0; i < in.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        in[i] = (seed >> 31) != 0 ? 1000.0f : -1000.0f;
        if (i % 500 < 50)
            in[i] = 0.0f;
    }
    for (int f = 0; f < 3; ++f)
    {
        for (float shape : { 0.0f, 100.0f })
        {
            for (float sym : { -1.0f, 0.0f, 1.0f })
            {
                kx::ClipParams p;
                p.oversampling = 2 << f;
                p.shape = shape;
                p.symmetry = sym;
                p.drive = 24.0f;
                p.ceiling = -12.0f;
                p.delta = sym < 0;
                Rig rig (p);
                const Signal out = rig.run (in);
                for (size_t i = 0; i < out.size(); ++i)
                    ASSERT_TRUE (std::abs (out[i]) <= gainOf (-12.0)) << "sample " << i << " = " << out[i];
                EXPECT_TRUE (std::isfinite (rig.c->getHeldGrDb()));
            }
        }
    }
}

TEST (SpectralClipper, BlockSplitsDoNotChangeTheOutput)
{
    const Signal in = sine (6000, 150.0, 2.0);
    auto render = [&] (bool randomSplits) {
        kx::ClipParams p;
        p.drive = 6.0f;
        p.symmetry = 0.3f;
        Rig rig (p);
        Signal out;
        uint32_t seed = 3;
        size_t i = 0;
        while (i < in.size())
        {
            if (i == 3072)
            {
                rig.rec.ceiling = -3.0f;
                rig.rec.detail = 0.4f;
            }
            size_t n = 1024;
            if (randomSplits)
            {
                seed = seed * 1664525u + 1013904223u;
                n = 1 + (seed >> 8) % 300;
            }
            n = std::min ({ n, in.size() - i, (i < 3072 ? 3072 - i : in.size()) });
            rig.block = static_cast<int> (n);
            rig.pos = 0;
            for (size_t k = 0; k < n; ++k, ++i)
            {
                out.push_back (0.0f);
                float r = 0.0f;
                rig.step (in[i], in[i], 1, out.back(), r);
            }
        }
        return out;
    };
    const Signal a = render (false);
    const Signal b = render (true);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << i;
}

TEST (SpectralClipper, ChannelsAreIndependentAndMonoLeavesTheRightAlone)
{
    kx::ClipParams p;
    p.drive = 12.0f;
    Rig stereo (p), monoL (p), monoR (p);
    const Signal l = sine (3000, 220.0, 1.0);
    const Signal r = sine (3000, 1700.0, 0.3);
    for (size_t i = 0; i < l.size(); ++i)
    {
        float yl, yr, ml, mr = 123.0f, unused = 0.0f;
        stereo.step (l[i], r[i], 2, yl, yr);
        monoL.step (l[i], 5.0f, 1, ml, mr);
        monoR.step (r[i], 0.0f, 1, unused, unused);
        ASSERT_EQ (yl, ml) << i;
        ASSERT_EQ (yr, unused) << i;
        ASSERT_EQ (mr, 123.0f);
    }
}

TEST (SpectralClipper, GainReductionMeterIsTheTopRatePeakRatioWithRelease)
{
    for (float x : { 1.0f, 1.001f, 2.0f, 3.1f, 1000.0f, 0.01f })
        EXPECT_NEAR (kx::SpectralClipper::ratioToDb (x), 20.0 * std::log10 (x), 0.001) << x;

    Rig rig (hardClip());
    const Signal in = sine (4800, 1000.0, 2.0);
    float top = 0.0f, bottom = 100.0f;
    for (size_t i = 0; i < in.size(); ++i)
    {
        rig.run ({ in[i] });
        if (i >= 2400)
        {
            top = std::max (top, rig.c->getHeldGrDb());
            bottom = std::min (bottom, rig.c->getHeldGrDb());
        }
    }
    const float ceiling = gainOf (-0.2);
    EXPECT_NEAR (top, 20.0 * std::log10 (2.0 / ceiling), 0.01);
    EXPECT_GT (bottom, top * std::exp (-24.0 / 2160.0) - 0.01) << "instant attack, slow release";

    // Once the loud part has left the look-ahead, the hold decays with the 45 ms release.
    rig.run (Signal (400, 0.0f));
    const float held = rig.c->getHeldGrDb();
    EXPECT_GT (held, 1.0f);
    rig.run (Signal (2160, 0.0f));
    EXPECT_NEAR (rig.c->getHeldGrDb(), held * std::exp (-1.0), 0.001 * held);
}

TEST (SpectralClipper, QualityChangeRestartsAtOnceWithTheNewLatency)
{
    Rig rig;
    rig.run (sine (1000, 300.0, 0.5));
    rig.rec.oversampling = 8;
    rig.c->set (rig.rec);
    EXPECT_EQ (rig.c->getFactor(), 4) << "the running factor changes only when cleared";
    rig.c->clear (rig.rec);
    EXPECT_EQ (rig.c->getFactor(), 8);
    EXPECT_FALSE (rig.c->isSwitchingOn());

    Signal in (400, 0.0f);
    in[10] = 0.01f;
    const Signal out = rig.run (in);
    const auto peak = std::max_element (out.begin(), out.end()) - out.begin();
    EXPECT_EQ (peak, 10 + 72 + 54);
    EXPECT_GT (out[static_cast<size_t> (peak)], 0.009f);
}

TEST (SpectralClipper, OffPathIsEnteredOnceTheFadeIsDone)
{
    Rig rig;
    rig.block = 1 << 30;
    rig.run (sine (500, 300.0, 0.5));
    rig.rec.on = 0;
    rig.pos = 0;
    rig.run (sine (239, 300.0, 0.5));
    EXPECT_FALSE (rig.c->isFullyOff());
    rig.run (sine (1, 300.0, 0.5));
    EXPECT_TRUE (rig.c->isFullyOff());
}

TEST (SpectralClipper, SwitchingBackOnKeepsTheSoundAndFadesInAfterTheWarmUp)
{
    // Regression: the clean delay plays during the warm-up, so it must survive the switch-on.
    kx::ClipParams p;
    p.drive = 12.0f;
    Rig rig (p), always (p);
    const int d = rig.latency();
    const int warm = d + 4;
    const int fast = rig.c->getSizes().rampFast;
    const Signal in = sine (4000, 500.0, 0.5);

    Signal out, ref;
    size_t i = 0;
    auto play = [&] (size_t n) {
        for (size_t k = 0; k < n; ++k, ++i)
        {
            out.push_back (0.0f);
            ref.push_back (0.0f);
            float r = 0.0f;
            rig.step (in[i], in[i], 1, out.back(), r);
            always.step (in[i], in[i], 1, ref.back(), r);
        }
    };

    play (640);
    rig.rec.on = 0;
    const size_t offAt = i;
    play (640);
    ASSERT_TRUE (rig.c->isFullyOff());

    // Fading out, the processed part is still exactly what an engine left on plays.
    for (size_t k = offAt; k < offAt + static_cast<size_t> (fast); ++k)
    {
        const float onMix = 1.0f - static_cast<float> (k - offAt + 1) / static_cast<float> (fast);
        const float clean = in[k - static_cast<size_t> (d)];
        ASSERT_NEAR (out[k], clean + onMix * (ref[k] - clean), 1e-6f) << "fade-out sample " << k - offAt;
    }
    rig.rec.on = 1;
    const size_t onAt = i;
    play (1);
    EXPECT_TRUE (rig.c->isSwitchingOn());
    play (in.size() - i);

    for (size_t k = onAt; k < onAt + static_cast<size_t> (warm - 1); ++k)
        ASSERT_EQ (out[k], in[k - static_cast<size_t> (d)]) << "warm-up sample " << k - onAt;
    EXPECT_NE (out[onAt + static_cast<size_t> (warm - 1)], in[onAt + static_cast<size_t> (warm - 1 - d)]) << "fade starts";

    float jump = 0.0f;
    for (size_t k = static_cast<size_t> (d) + 1; k < out.size(); ++k)
        jump = std::max (jump, std::abs (out[k] - out[k - 1]));
    EXPECT_LT (jump, 0.25f);

    // Once the fade is done and the filters have flushed, it is as if it had never been off.
    for (size_t k = onAt + static_cast<size_t> (warm + fast + 2 * d); k < out.size(); ++k)
        ASSERT_NEAR (out[k], ref[k], 1e-5f) << k;
}

TEST (SpectralClipper, BlocksGiveTheSameBitsAsSampleBySample)
{
    // One engine sample by sample (set once per block, then the off or the active path as the
    // engine says), the other through process() in random pieces of the same blocks. On goes off
    // and back on mid-stream, the quality changes the way the processor changes it, and ramps and
    // curve rebuilds come and go.
    for (Level kernels : kernelChoices())
    {
        const KernelChoice choice (kernels);
        for (int channels = 1; channels <= 2; ++channels)
        {
            kx::ClipParams p;
            p.drive = 9.0f;
            p.symmetry = 0.2f;
            Rig single (p), pieces (p);
            const Signal l = program (40000);
            const Signal r = sine (40000, 440.0, 1.5);
            Signal outL (l.size()), outR (l.size(), 7.0f);
            uint32_t seed = 17;
            const auto next = [&seed] (uint32_t range) {
                seed = seed * 1664525u + 1013904223u;
                return (seed >> 8) % range;
            };

            bool sawOff = false;
            size_t i = 0;
            for (int block = 0; i < l.size(); ++block)
            {
                const size_t n = std::min<size_t> (1 + next (700), l.size() - i);
                auto& rec = single.rec;
                if (block % 9 == 4)
                    rec.on = rec.on != 0 ? 0 : 1;
                if (block % 7 == 3)
                {
                    rec.ceiling = -static_cast<float> (next (12));
                    rec.symmetry = static_cast<float> (next (3)) * 0.5f - 0.5f;
                }
                if (block % 11 == 6)
                {
                    rec.drive = static_cast<float> (next (24));
                    rec.shape = static_cast<float> (next (100));
                    rec.delta = next (4) == 0;
                    rec.hardLimit = next (2) == 0;
                }
                const bool qualityChange = block % 23 == 12;
                if (qualityChange)
                    rec.oversampling = 2 << next (3);

                for (Rig* rig : { &single, &pieces })
                {
                    if (qualityChange)
                        rig->c->clear (rec);
                    else
                        rig->c->set (rec);
                }

                for (size_t k = 0; k < n; ++k)
                {
                    float yl = 0.0f, yr = 0.0f;
                    if (single.c->isFullyOff())
                        single.c->processOff (l[i + k], r[i + k], channels, yl, yr);
                    else
                        single.c->processActive (l[i + k], r[i + k], channels, yl, yr);
                    outL[i + k] = yl;
                    if (channels == 2)
                        outR[i + k] = yr;
                }

                Signal gotL (n), gotR (n, 7.0f);
                for (size_t k = 0; k < n;)
                {
                    const size_t piece = std::min<size_t> (1 + next (150), n - k);
                    pieces.c->process (l.data() + i + k, channels == 2 ? r.data() + i + k : nullptr, channels,
                                       gotL.data() + k, channels == 2 ? gotR.data() + k : nullptr, static_cast<int> (piece));
                    k += piece;
                }

                for (size_t k = 0; k < n; ++k)
                {
                    ASSERT_TRUE (sameBits (gotL[k], outL[i + k])) << "left, sample " << i + k << ": " << gotL[k] << " vs " << outL[i + k];
                    ASSERT_TRUE (sameBits (gotR[k], outR[i + k])) << "right, sample " << i + k << ": " << gotR[k] << " vs " << outR[i + k];
                }
                ASSERT_TRUE (sameBits (single.c->getHeldGrDb(), pieces.c->getHeldGrDb())) << "block " << block;
                ASSERT_EQ (single.c->isFullyOff(), pieces.c->isFullyOff()) << "block " << block;
                sawOff = sawOff || single.c->isFullyOff();
                i += n;
            }
            EXPECT_TRUE (sawOff) << "the stream should reach the off path";
            EXPECT_GT (peakOf (outL, 1000), 0.1f);
        }
    }
}

TEST (SpectralClipper, Avx512KernelsGiveTheAvx2Bits)
{
    const auto choices = kernelChoices();
    if (std::find (choices.begin(), choices.end(), Level::avx512) == choices.end())
        GTEST_SKIP() << "this processor has no AVX-512";

    // The same operations on twice the lanes: every factor, mono and stereo, with the settings
    // moving under the ramps and the curve rebuilt as it goes.
    const auto render = [] (Level kernels, int factor, int channels) {
        const KernelChoice choice (kernels);
        kx::ClipParams p;
        p.oversampling = factor;
        p.drive = 9.0f;
        p.symmetry = 0.3f;
        Rig rig (p);
        const Signal l = program (20000);
        const Signal r = sine (20000, 330.0, 1.7);
        Signal out;
        uint32_t seed = 29;
        for (size_t i = 0; i < l.size();)
        {
            seed = seed * 1664525u + 1013904223u;
            const size_t n = std::min<size_t> (1 + (seed >> 8) % 500, l.size() - i);
            rig.rec.drive = static_cast<float> ((seed >> 12) % 25);
            rig.rec.shape = static_cast<float> ((seed >> 4) % 101);
            rig.rec.detail = static_cast<float> ((seed >> 16) % 11) / 10.0f;
            rig.rec.delta = (seed >> 20) % 5 == 0;
            rig.c->set (rig.rec);
            Signal yl (n), yr (n);
            rig.c->process (l.data() + i, r.data() + i, channels, yl.data(), yr.data(), static_cast<int> (n));
            out.insert (out.end(), yl.begin(), yl.end());
            if (channels == 2)
                out.insert (out.end(), yr.begin(), yr.end());
            out.push_back (rig.c->getHeldGrDb());
            i += n;
        }
        return out;
    };

    for (int factor : { 2, 4, 8 })
        for (int channels : { 1, 2 })
        {
            const Signal a = render (Level::avx2, factor, channels);
            const Signal b = render (Level::avx512, factor, channels);
            ASSERT_EQ (a.size(), b.size());
            for (size_t k = 0; k < a.size(); ++k)
                ASSERT_TRUE (sameBits (a[k], b[k])) << factor << "x, " << channels << " channels, value " << k << ": " << a[k] << " vs " << b[k];
        }
}

TEST (SpectralClipper, BlockHelpersGiveTheScalarExpressions)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] = { 0.0f, -0.0f, 1.0f, -1.0f, 999.9f, 1000.0f, 1000.1f, -1000.5f, 1e30f, -1e30f, inf, -inf, nan, -nan,
                               1e-40f, -1e-40f, 0.5f, 3.0e38f, 0.999f };
    uint32_t seed = 5;
    std::vector<float> a (100), b (100), t (100), g (100);
    for (size_t k = 0; k < a.size(); ++k)
    {
        seed = seed * 1664525u + 1013904223u;
        a[k] = specials[(seed >> 8) % std::size (specials)] * ((seed >> 4) % 3 == 0 ? 0.37f : 1.0f);
        b[k] = specials[(seed >> 12) % std::size (specials)];
        t[k] = static_cast<float> ((seed >> 16) % 5) * 0.25f;
        g[k] = (seed >> 20) % 4 == 0 ? 2.5f : 0.75f;
    }
    const auto sanitised = [] (float v) { return ! std::isfinite (v) ? 0.0f : (v < -1000.0f ? -1000.0f : (v > 1000.0f ? 1000.0f : v)); };

    for (Level kernels : kernelChoices())
    {
        const KernelChoice choice (kernels);
        for (int n = 0; n <= 40; ++n)
        {
            for (int at : { 0, 3, 57 })
            {
                std::vector<float> raw (n + 1, 5.0f), gained (n + 1, 5.0f), out (n + 1, 5.0f);
                kx::block::finiteLimited (a.data() + at, g.data() + at, raw.data(), gained.data(), n, 1000.0f);
                for (int k = 0; k < n; ++k)
                {
                    ASSERT_TRUE (sameBits (raw[k], sanitised (a[at + k]))) << n << " " << k;
                    ASSERT_TRUE (sameBits (gained[k], sanitised (g[at + k] * raw[k]))) << n << " " << k;
                }
                ASSERT_EQ (raw[n], 5.0f) << "nothing past n";

                kx::block::absMax (a.data() + at, b.data() + at, 0.5f, out.data(), n);
                for (int k = 0; k < n; ++k)
                    ASSERT_TRUE (sameBits (out[k], std::max (std::abs (a[at + k]), std::abs (b[at + k])) * 0.5f)) << n << " " << k;
                kx::block::absMax (a.data() + at, nullptr, 1.0f, out.data(), n);
                for (int k = 0; k < n; ++k)
                    ASSERT_TRUE (sameBits (out[k], std::abs (a[at + k]))) << n << " " << k;

                kx::block::towards (a.data() + at, b.data() + at, t.data() + at, out.data(), n);
                for (int k = 0; k < n; ++k)
                {
                    const float want = a[at + k] + t[at + k] * (b[at + k] - a[at + k]);
                    ASSERT_TRUE (sameBits (out[k], want) || (std::isnan (out[k]) && std::isnan (want))) << n << " " << k;
                }

                float acc = 0.25f;
                for (int k = 0; k < n; ++k)
                    acc = std::max (acc, a[at + k]);
                ASSERT_TRUE (sameBits (kx::block::maxOf (0.25f, a.data() + at, n), acc)) << n;

                float peak = 0.0f;
                const float peakGot = kx::block::crossfade (a.data() + at, g.data() + at, b.data() + at, t.data() + at, out.data(), n, 0.0f);
                for (int k = 0; k < n; ++k)
                {
                    const float w = a[at + k] * g[at + k];
                    const float want = t[at + k] < 1.0f ? w + t[at + k] * (b[at + k] - w) : b[at + k];
                    ASSERT_TRUE (sameBits (out[k], want) || (std::isnan (out[k]) && std::isnan (want))) << n << " " << k;
                    peak = std::max (peak, std::abs (want));
                }
                ASSERT_TRUE (sameBits (peakGot, peak)) << n;

                // The clipper's output stage, with and without the hard limit; b stands for the
                // driven input, g for the ceiling and t for the fade-in.
                for (bool hard : { false, true })
                {
                    kx::block::clipperOutput (a.data() + at, t.data() + at, b.data() + at, hard ? g.data() + at : nullptr,
                                              t.data() + at, b.data() + at, out.data(), n);
                    for (int k = 0; k < n; ++k)
                    {
                        float v = a[at + k] + t[at + k] * (b[at + k] - 2.0f * a[at + k]);
                        if (hard)
                            v = v < -g[at + k] ? -g[at + k] : (g[at + k] < v ? g[at + k] : v);
                        const float want = t[at + k] >= 1.0f ? v : b[at + k] + t[at + k] * (v - b[at + k]);
                        ASSERT_TRUE (sameBits (out[k], want) || (std::isnan (out[k]) && std::isnan (want))) << n << " " << k;
                    }
                }
            }
        }
    }
}
