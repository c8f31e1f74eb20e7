/*
 * Checks that the clipper engine gives the same output however the audio is cut into blocks and
 * whichever path or kernel build plays it, and that its state changes land on the right sample.
 * Most tests go through a Rig, which calls set() at block starts and then picks the off or the
 * active path for each sample; the bit-exact tests also call process() on whole pieces. Settings
 * reach the engine only through set() or clear(), so an edit of rec has to line up with a block
 * start. The last test leaves the engine out and compares the block kernels with scalar
 * expressions. Sizes and settings come from seeded generators, so a failure repeats.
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

// Plays the same 6000 samples in blocks of 1024 and in random blocks of 1 to 300, and wants equal
// floats. Only ceiling and detail change on the way: the knee curve is rebuilt by counting set()
// calls, so moving drive or shape would make the output depend on the number of blocks.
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
            // Cuts the block at the settings change and at the end of the input, so both runs
            // start a block at 3072. At i = 3000 a draw of 200 becomes 3072 - 3000 = 72; from 3072
            // on the third term no longer limits.
            n = std::min ({ n, in.size() - i, (i < 3072 ? 3072 - i : in.size()) });
            // With block equal to n and pos back at 0, step() calls set() on the first sample of
            // this block and on no other.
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
        // Both output references name the same variable. That works only because a mono call
        // leaves the right output alone; a second write could replace the left result compared
        // below.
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
    // At 48 kHz a 1 kHz tone has its peak exactly on a sample, 12 samples into the cycle. A peak
    // of 2.0 over a ceiling of -0.2 dB gives 6.02 + 0.2 = 6.22 dB.
    EXPECT_NEAR (top, 20.0 * std::log10 (2.0 / ceiling), 0.01);
    // Peaks of either sign come 24 samples apart and the release constant is 0.045 × 48000 = 2160
    // samples, so between peaks the hold may fall only to exp(-24/2160) = 0.989 of the top, about
    // 6.15 dB.
    EXPECT_GT (bottom, top * std::exp (-24.0 / 2160.0) - 0.01) << "instant attack, slow release";

    // Once the loud part has left the look-ahead, the hold decays with the 45 ms release.
    rig.run (Signal (400, 0.0f));
    const float held = rig.c->getHeldGrDb();
    EXPECT_GT (held, 1.0f);
    // 2160 silent samples are one release constant. It is the decibel value that decays to 1/e,
    // about 37 percent, not the linear gain.
    rig.run (Signal (2160, 0.0f));
    EXPECT_NEAR (rig.c->getHeldGrDb(), held * std::exp (-1.0), 0.001 * held);
}

// set() leaves the running oversampling factor as it is; clear() takes the new one over and drops
// the audio in flight. The latency changes with the factor, so the new delay holds from the first
// sample after clear().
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
    // Far below the ceiling, the impulse passes unclipped and its peak marks the latency: 10 + 72
    // of oversampling + 54 of look-ahead = 136. Remains of the earlier 0.5 tone would be larger
    // and move the maximum.
    in[10] = 0.01f;
    const Signal out = rig.run (in);
    const auto peak = std::max_element (out.begin(), out.end()) - out.begin();
    EXPECT_EQ (peak, 10 + 72 + 54);
    EXPECT_GT (out[static_cast<size_t> (peak)], 0.009f);
}

TEST (SpectralClipper, OffPathIsEnteredOnceTheFadeIsDone)
{
    Rig rig;
    // With a block this long step() calls set() only when pos is 0, so resetting pos below decides
    // on which sample the engine sees on = 0. The fade is 240 samples at 48 kHz.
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
    // After switching on, the clean signal plays for warm - 1 samples; the fade-in takes its first
    // step on the next one, at index warm - 1.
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

    // 640 is ten blocks of 64, so both edits of rec.on fall on a block start and reach the engine
    // with the next sample. Another length could shift the fades against the indices checked
    // below.
    play (640);
    rig.rec.on = 0;
    const size_t offAt = i;
    play (640);
    ASSERT_TRUE (rig.c->isFullyOff());

    // Fading out, the processed part is still exactly what an engine left on plays.
    for (size_t k = offAt; k < offAt + static_cast<size_t> (fast); ++k)
    {
        // The mix moves on the very first sample after the switch: with fast = 240 it is 239/240
        // there and 0 on the last sample of the loop.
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
    // Driven by 12 dB, the 0.5 tone would reach about 2, and its steepest step is then 2 × 2π ×
    // 500 / 48000 = 0.13 per sample. The limit of 0.25 leaves room for that, but not for a large
    // gap or a hard switch near a peak.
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
        for (int channels = 1; channels <= 2; ++channels)
        {
            kx::ClipParams p;
            p.drive = 9.0f;
            p.symmetry = 0.2f;
            Rig single (p, 48000.0, kernels), pieces (p, 48000.0, kernels);
            const Signal l = program (40000);
            const Signal r = sine (40000, 440.0, 1.5);
            // The right channel starts at 7.0 in both result buffers. In mono neither engine is
            // given a place to write in them, so the comparison of the right side below holds for
            // one channel as well as two.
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
                // Both engines are fed from this one record; the settings in pieces.rec stay
                // unused after construction. Each engine gets one set() or clear() per block,
                // which keeps their curve rebuild counts in step.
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
                    // Asked before each sample because a fade-out can end inside a block. To give
                    // equal bits, process() has to change path on that same sample, even in the
                    // middle of a piece.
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
        kx::ClipParams p;
        p.oversampling = factor;
        p.drive = 9.0f;
        p.symmetry = 0.3f;
        Rig rig (p, 48000.0, kernels);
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
            // The knee curve follows only on every eighth set(), so many blocks play with a curve
            // older than their settings. Both renders must make the same number of calls.
            rig.c->set (rig.rec);
            Signal yl (n), yr (n);
            rig.c->process (l.data() + i, r.data() + i, channels, yl.data(), yr.data(), static_cast<int> (n));
            out.insert (out.end(), yl.begin(), yl.end());
            if (channels == 2)
                out.insert (out.end(), yr.begin(), yr.end());
            // The meter value goes into the same vector after the block's audio, so the index in a
            // failure message counts both channels and the meter together and is not a sample
            // position.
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
        for (int n = 0; n <= 40; ++n)
        {
            // Lengths up to 40 cover full vectors and each remainder for 4, 8 and 16 lanes. The
            // odd offsets give input that is not vector-aligned, and 57 + 40 = 97 stays inside the
            // 100 elements.
            for (int at : { 0, 3, 57 })
            {
                std::vector<float> raw (n + 1, 5.0f), gained (n + 1, 5.0f), out (n + 1, 5.0f);
                kx::block::finiteLimited (kernels, a.data() + at, g.data() + at, raw.data(), gained.data(), n, 1000.0f);
                for (int k = 0; k < n; ++k)
                {
                    ASSERT_TRUE (sameBits (raw[k], sanitised (a[at + k]))) << n << " " << k;
                    ASSERT_TRUE (sameBits (gained[k], sanitised (g[at + k] * raw[k]))) << n << " " << k;
                }
                ASSERT_EQ (raw[n], 5.0f) << "nothing past n";

                // std::max returns its first argument when the comparison involves NaN, so a NaN
                // in a comes out and a NaN in b is dropped. The kernel has to treat its two inputs
                // in the same unequal way, which makes their order matter.
                kx::block::absMax (kernels, a.data() + at, b.data() + at, 0.5f, out.data(), n);
                for (int k = 0; k < n; ++k)
                    ASSERT_TRUE (sameBits (out[k], std::max (std::abs (a[at + k]), std::abs (b[at + k])) * 0.5f)) << n << " " << k;
                kx::block::absMax (kernels, a.data() + at, nullptr, 1.0f, out.data(), n);
                for (int k = 0; k < n; ++k)
                    ASSERT_TRUE (sameBits (out[k], std::abs (a[at + k]))) << n << " " << k;

                kx::block::towards (kernels, a.data() + at, b.data() + at, t.data() + at, out.data(), n);
                for (int k = 0; k < n; ++k)
                {
                    const float want = a[at + k] + t[at + k] * (b[at + k] - a[at + k]);
                    ASSERT_TRUE (sameBits (out[k], want) || (std::isnan (out[k]) && std::isnan (want))) << n << " " << k;
                }

                float acc = 0.25f;
                for (int k = 0; k < n; ++k)
                    acc = std::max (acc, a[at + k]);
                ASSERT_TRUE (sameBits (kx::block::maxOf (kernels, 0.25f, a.data() + at, n), acc)) << n;

                float peak = 0.0f;
                const float peakGot = kx::block::crossfade (kernels, a.data() + at, g.data() + at, b.data() + at, t.data() + at, out.data(), n, 0.0f);
                for (int k = 0; k < n; ++k)
                {
                    const float w = a[at + k] * g[at + k];
                    // At t = 1 the target is taken as it is: w + (b - w) could round differently,
                    // and an infinite or NaN w would spoil a finite b.
                    const float want = t[at + k] < 1.0f ? w + t[at + k] * (b[at + k] - w) : b[at + k];
                    ASSERT_TRUE (sameBits (out[k], want) || (std::isnan (out[k]) && std::isnan (want))) << n << " " << k;
                    peak = std::max (peak, std::abs (want));
                }
                ASSERT_TRUE (sameBits (peakGot, peak)) << n;

                // The clipper's output stage, with and without the hard limit; b stands for the
                // driven input, g for the ceiling and t for the fade-in.
                for (bool hard : { false, true })
                {
                    kx::block::clipperOutput (kernels, a.data() + at, t.data() + at, b.data() + at, hard ? g.data() + at : nullptr,
                                              t.data() + at, b.data() + at, out.data(), n);
                    for (int k = 0; k < n; ++k)
                    {
                        // Here t is also the share of delta: 0 keeps the clipped a, 1 gives b - a,
                        // the part that was removed. With a = 0.8 and b = 1.0 the two ends are 0.8
                        // and 0.2.
                        float v = a[at + k] + t[at + k] * (b[at + k] - 2.0f * a[at + k]);
                        if (hard)
                            v = v < -g[at + k] ? -g[at + k] : (g[at + k] < v ? g[at + k] : v);
                        // The limit comes before the fade, so below t = 1 the b part can still
                        // carry the result over the ceiling. At 1 the limited value passes without
                        // further arithmetic, which keeps the ceiling exact.
                        const float want = t[at + k] >= 1.0f ? v : b[at + k] + t[at + k] * (v - b[at + k]);
                        ASSERT_TRUE (sameBits (out[k], want) || (std::isnan (out[k]) && std::isnan (want))) << n << " " << k;
                    }
                }
            }
        }
    }
}
