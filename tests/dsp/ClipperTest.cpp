/*
 * Checks what the clipper engine computes: the sizes it derives from the sample rate, its knee
 * curves, and the sound itself, compared with a separate per-sample model, with the bare
 * oversampling chain and with levels worked out by hand. Size and curve tests mostly ask the
 * engine directly; the audio tests build a Rig, whose constructor prepares and clears the engine
 * with the given settings before any audio. Later edits of rec reach the engine at the next set(),
 * which step() calls whenever the rig's position is a multiple of its block size. Output lags the
 * input by the oversampling latency plus the look-ahead, so comparisons with the input shift by
 * that amount.
 */
#include "ClipperRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace clippertest;

TEST (SpectralClipper, SizesFollowTheSampleRate)
{
    struct Case
    {
        double sr;
        int msLen, boxLen, boxDelay, lookahead, rampSlow, rampFast;
        // Per-sample factors of a 45 ms release and a 5 Hz one-pole DC follower, worked out by hand.
        double release, dc;
    };
    // At 48 kHz msLen is 1 ms = 48, boxDelay is 3 × (5 - 1) / 2 = 6, lookahead is 48 + 6 = 54, and
    // the ramps are 10 ms and 5 ms. The outer rows pin the limits: at 8 kHz rampFast is 64 instead
    // of 40, and at 768 kHz msLen stops at 400.
    const Case cases[] = {
        { 8000.0, 8, 1, 0, 8, 80, 64, 0.99722608, 0.0039192903 },
        { 44100.0, 44, 5, 6, 50, 441, 221, 0.99949622, 0.00071212560 },
        { 48000.0, 48, 5, 6, 54, 480, 240, 0.99953714, 0.00065428433 },
        { 96000.0, 96, 11, 15, 111, 960, 480, 0.99976855, 0.00032719569 },
        { 192000.0, 192, 21, 30, 222, 1920, 960, 0.99988427, 0.00016361123 },
        { 768000.0, 400, 45, 66, 466, 7680, 3840, 0.99997107, 0.000040905318 },
    };

    // Before prepare() the sizes are those of the 48 kHz row while the sample rate reads 44100, so
    // sizes and rate belong together only once prepare() has run.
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
    // i / 4096 is exact in a float, so the straight curve can be compared for equality. The loop
    // includes curveSize itself: the table holds the end point as one extra entry.
    for (int i = 0; i <= kx::SpectralClipper::curveSize; ++i)
        ASSERT_EQ (c.getCurve()[i], static_cast<float> (i / 4096.0)) << i;
    c.buildCurve (0.5);
    EXPECT_EQ (c.getBuiltSlope(), 1.0) << "slopes below 1 are raised to 1";
}

TEST (SpectralClipper, KneeCurvesRiseFromZeroToOneWithTheirSlope)
{
    // 1.5 and 1.50002 lie on the two sides of the border between the polynomial and the integral
    // knee, so both forms have to meet the same end points and slopes.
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
    // A slope larger by 0.00002 can raise a curve value by about that much at most, so a gap
    // beyond 2e-5 would mean that the two forms disagree at the border and not just that the slope
    // moved.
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
    // The slope is 1 + (1 - shape / 100) × (gain - 1), where gain is 10^(drive / 20) capped at 4
    // and shape is held to 0..100. Shape 50 with drive 6 gives 1 + 0.5 × 0.995 = 1.498; drive 12.1
    // would give 4.03 and is cut to 4.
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

// set() moves the wanted slope at once, but the table is rebuilt only on the eighth call counted
// from clear(). Tests that change drive or shape while running therefore depend on how many set()
// calls they make.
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
    // The rows are picked to reach different branches. Drive 2.5 at shape 0 has slope 10^0.125 =
    // 1.33, under the 1.5 border, and uses the polynomial knee; drive 18 at shape 20 has 1 + 0.8 ×
    // 3 = 3.4 and uses the integral one. A changed drive or shape can silently move a row to the
    // other side.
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
        kx::ClipParams p;
        p.oversampling = k.factor;
        p.shape = k.shape;
        p.drive = k.drive;
        p.detail = k.detail;
        p.ceiling = k.ceiling;
        p.symmetry = k.symmetry;
        p.hardLimit = k.hardLimit;
        p.delta = k.delta;
        Rig rig (p, k.sr, kernels);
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
            // The tolerance is absolute up to a level of 1 and relative above it. Delta rows
            // without the hard limit can be much louder than the ceiling: at a level of 10 the
            // allowance is 1e-4.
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
            // With blocks of 64, sample 63 ends a block and 64 starts one; 0 is the very first
            // sample and 100 lies inside a block.
            for (int at : { 0, 63, 64, 100 })
            {
                kx::ClipParams p;
                p.on = on;
                p.oversampling = 2 << f;
                Rig rig (p);
                const int d = kx::SpectralClipper::osLat[f] + 54;
                ASSERT_EQ (rig.latency(), d);
                // Constructed with on = 0, the engine is off from the first sample, so the exact
                // comparison with the delayed input below needs no allowance for a fade.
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

                // transparentChain() models the oversampling filters and the alignment delay but
                // not the look-ahead, so its input is delayed by those 54 samples first. The quiet
                // impulse is never clipped, which leaves only filter arithmetic to compare.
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
        // The first 1000 samples are skipped so that the filters' response to the sudden start
        // does not count, and so that i - d cannot go below zero.
        for (size_t i = 1000; i < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - in[i - static_cast<size_t> (d)]));
        EXPECT_LT (worst, 1e-4f) << "factor " << (2 << f);
    }
}

// Filtering a clipped wave back down to the output rate makes it overshoot, so without the hard
// limit the peak may pass the ceiling by up to 5 percent. The hard limit acts on the finished
// output and must hold without any tolerance. The lower bound catches an output that is merely too
// quiet.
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
    // 600 samples are six whole blocks of 100, so the new ceiling reaches the engine on the first
    // sample of the second run and the ramp starts at out[0].
    rig.block = 100;
    const float from = gainOf (-0.2), to = gainOf (-6.0);
    ASSERT_EQ (rig.run (Signal (600, 4.0f)).back(), from);
    rig.rec.ceiling = -6.0f;
    const Signal out = rig.run (Signal (600, 4.0f));
    ASSERT_EQ (rig.c->getSizes().rampSlow, 480);
    // About (0.501 - 0.977) / 480 = -0.00099 per sample. The last step must land on the target
    // itself, not on a sum with rounding left in it. set() runs again every 100 samples during the
    // ramp, and a repeated equal ceiling must not restart it. No latency is added to the index,
    // because the ceiling applies at the output.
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
        // Correlates with 6 kHz over 43200 samples, which is 5400 whole cycles of that tone and 90
        // of the 100 Hz one, so the loud tone does not leak in. 6 kHz is its 60th harmonic, an
        // even one, which symmetric clipping does not create. The latency only turns the phase,
        // and hypot ignores that.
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
        // One side keeps its 0.5 and the other is cut at a quarter of the ceiling, 0.25 × 0.977 =
        // 0.244, for a span of 0.744. Removing the offset shifts both sides equally, so the span
        // is unaffected. The second measured holds 200 whole cycles, which keeps a partial cycle
        // out of the mean.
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
        // 48000 is a multiple of the 64-sample block, so step() hands the change over on this same
        // sample, and the split between the two jump figures below falls exactly there.
        if (i == 48000)
            rig.rec.symmetry = 0.0f;
        out.push_back (0.0f);
        rig.step (in[i], in[i], 1, out.back(), r);
    }
    float jump = 0.0f, settledJump = 0.0f;
    // The conditional picks which variable is both read and written: settledJump before the
    // change, jump after it.
    for (size_t i = 24000; i < out.size(); ++i)
        (i < 48000 ? settledJump : jump) = std::max (i < 48000 ? settledJump : jump, std::abs (out[i] - out[i - 1]));
    EXPECT_GT (settledJump, 0.0f);
    // The tone itself moves at most 2 × 2π × 50 / 48000 = 0.013 per sample. The removed offset is
    // near (0.977 - 0.244) / 2 = 0.37 for this heavily clipped wave, so dropping it at once would
    // go far over 0.03.
    EXPECT_LT (jump, 0.03f) << "while clipping symmetrically again the largest step was " << settledJump;
}

TEST (SpectralClipper, DeltaIsWhatTheClipperRemoved)
{
    for (float drive : { 0.0f, 9.0f })
    {
        kx::ClipParams p;
        p.drive = drive;
        // The sum checked below holds only without the hard limit, which would clamp the clipped
        // signal and the delta separately and lose part of each.
        p.hardLimit = false;
        Rig clipped (p);
        // The first rig already holds its own copy of p, so this changes only the second one. Both
        // get the same input, and their outputs must add up to the driven input, delayed by the
        // latency.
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

// The hard limit also applies to the delta. With 24 dB of drive the removed part peaks at many
// times the -6 dB ceiling, so the output must reach the ceiling without passing it.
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
        // The sign comes from the top bit of the generator, the one with the longest period.
        // Random full-size jumps with stretches of silence between them strain the filters and the
        // envelope in both directions.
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
                // A NaN fails the <= comparison as well, so this one check covers both the range
                // and NaN. Writing it as "not greater than" would let NaN through.
                for (size_t i = 0; i < out.size(); ++i)
                    ASSERT_TRUE (std::abs (out[i]) <= gainOf (-12.0)) << "sample " << i << " = " << out[i];
                EXPECT_TRUE (std::isfinite (rig.c->getHeldGrDb()));
            }
        }
    }
}
