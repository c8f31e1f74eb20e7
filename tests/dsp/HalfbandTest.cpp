/*
 * Checks half-band filters from their taps up to whole oversampling chains. The taps are measured
 * on their own first, then the running filters are compared with known gains, delays and plain
 * convolutions, and last the block calls with the single-sample ones. An interpolator turns one
 * sample into two and a decimator two into one, both remembering past input, so every check starts
 * with fresh filters and feeds them in time order.
 */
#include "dsp/Halfband.h"
#include "dsp/Simd.h"
#include "dsp/Clipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
// With 0.5 at the centre and even taps that sum to 0.5, the gain at DC is 1. minStopBandDb is a
// positive attenuation: 88 asks for a response below -88 dB.
template <int N>
void expectDesign (double stopStart, double minStopBandDb)
{
    kx::Halfband<N> h;
    constexpr int M = kx::Halfband<N>::centre;

    EXPECT_EQ (h.taps[M], 0.5f);

    double evenSum = 0.0;
    for (int i = 0; i < N; ++i)
    {
        // The left side is simply taps[i] and the right its mirror, taps[2 * M - i]: with 127 taps
        // and the centre at 63, tap 0 is held against tap 126.
        EXPECT_EQ (h.taps[M + (i - M)], h.taps[M - (i - M)]) << "tap " << i;
        if (i % 2 == 0)
        {
            evenSum += h.taps[i];
        }
        else if (i != M)
        {
            EXPECT_EQ (h.taps[i], 0.0f) << "odd tap " << i;
        }
    }
    EXPECT_NEAR (evenSum, 0.5, 1e-6);

    for (int j = 0; j < kx::Halfband<N>::numEven; ++j)
        EXPECT_EQ (h.evenTaps[j], h.taps[2 * j]);

    // Worst response from stopStart to Nyquist, in cycles per high-rate sample.
    double worst = -1000.0;
    for (int k = 0; k <= 4000; ++k)
    {
        const double f = stopStart + (0.5 - stopStart) * k / 4000.0;
        std::complex<double> sum = 0.0;
        for (int i = 0; i < N; ++i)
            sum += static_cast<double> (h.taps[i]) * std::polar (1.0, -2.0 * M_PI * f * i);
        // The tiny addend keeps the logarithm finite should the response be exactly zero.
        worst = std::max (worst, 20.0 * std::log10 (std::abs (sum) + 1e-300));
    }
    EXPECT_LT (worst, -minStopBandDb) << N << " taps";
    std::printf ("[ figures  ] %3d taps: worst stop-band response from %.4f fs to fs/2: %.1f dB\n", N, stopStart, worst);
}

template <int N>
void expectUnityDcBothWays()
{
    kx::Halfband<N> up, down;
    const float c = 0.375f;
    float last = 0.0f;
    // 4 * N inputs are more than both filters' lengths together, so the last output is the settled
    // value, past the start-up ripple.
    for (int n = 0; n < 4 * N; ++n)
    {
        float a, b;
        up.interpolate (c, a, b);
        last = down.decimate (a, b);
    }
    EXPECT_NEAR (last, c, 1e-6f);
}

// Full chain as the clipper runs it, transparent at the top rate: returns the host-rate output.
std::vector<float> runChain (int factorIndex, const std::vector<float>& in)
{
    kx::Halfband<127> up1, down1;
    kx::Halfband<31> up2, down2;
    kx::Halfband<15> up3, down3;
    const int os = 2 << factorIndex;
    const int align = kx::SpectralClipper::osAlign[factorIndex];
    float ring[16] {};
    int pos = 0;

    std::vector<float> out;
    for (float x : in)
    {
        float s[8], t[8];
        up1.interpolate (x, s[0], s[1]);
        int n = 2;
        if (os >= 4)
        {
            // The results go to t first: written straight into s, the first pair would overwrite
            // s[1] before it is read.
            for (int k = 0; k < 2; ++k)
                up2.interpolate (s[k], t[2 * k], t[2 * k + 1]);
            for (int k = 0; k < 4; ++k)
                s[k] = t[k];
            n = 4;
        }
        if (os >= 8)
        {
            for (int k = 0; k < 4; ++k)
                up3.interpolate (s[k], t[2 * k], t[2 * k + 1]);
            for (int k = 0; k < 8; ++k)
                s[k] = t[k];
            n = 8;
        }
        for (int k = 0; k < n; ++k)
        {
            // A delay of align samples at the top rate; writing before reading lets an align of 0
            // return the sample just stored. At 2x the two 127-tap filters delay by 63 + 63 = 126,
            // and decimated output n stands at high-rate sample 2n + 1, so the peak lands on a
            // host sample only if align is odd: 1 would give n = 63.
            ring[pos] = s[k];
            s[k] = ring[(pos - align + 16) % 16];
            pos = (pos + 1) % 16;
        }
        if (os >= 8)
        {
            // In place is fine on the way down: output k is stored after inputs 2k and 2k + 1 are
            // read, and later pairs lie further on.
            for (int k = 0; k < 4; ++k)
                s[k] = down3.decimate (s[2 * k], s[2 * k + 1]);
        }
        if (os >= 4)
        {
            for (int k = 0; k < 2; ++k)
                s[k] = down2.decimate (s[2 * k], s[2 * k + 1]);
        }
        out.push_back (down1.decimate (s[0], s[1]));
    }
    return out;
}
} // namespace

TEST (Halfband, DesignsHaveExactCentreSymmetryAndStopBand)
{
    // Each stage's stop band starts where the images of a 20 kHz tone at 44.1 kHz land.
    expectDesign<127> (0.5 - 20.0 / 88.2, 88.0);
    // At 176.4 kHz the image of 20 kHz lies at 88.2 - 20 = 68.2 kHz, which is 0.387 of the rate,
    // the same as 0.5 - 20 / 176.4.
    expectDesign<31> (0.5 - 20.0 / 176.4, 80.0);
    expectDesign<15> (0.5 - 20.0 / 352.8, 72.0);
}

TEST (Halfband, UnityGainAtDcThroughInterpolateThenDecimate)
{
    expectUnityDcBothWays<127>();
    expectUnityDcBothWays<31>();
    expectUnityDcBothWays<15>();
}

TEST (Halfband, ImpulseThroughEachChainPeaksAtTheChainLatency)
{
    for (int f = 0; f < 3; ++f)
    {
        std::vector<float> in (256, 0.0f);
        in[0] = 1.0f;
        const auto out = runChain (f, in);
        int peak = 0;
        for (int i = 1; i < (int) out.size(); ++i)
            if (std::abs (out[i]) > std::abs (out[peak]))
                peak = i;
        EXPECT_EQ (peak, kx::SpectralClipper::osLat[f]) << "factor " << (2 << f);
        // The height shows that the delay is a whole number of samples: an ideal band-limited
        // impulse half a sample off would peak at only about 0.64.
        EXPECT_GT (out[peak], 0.9f);
    }
}

TEST (Halfband, DecimatorMatchesPlainConvolutionAtEveryWritePosition)
{
    kx::Halfband<31> d;
    std::vector<float> u;
    uint32_t seed = 1;
    for (int i = 0; i < 400; ++i)
    {
        // A fixed seed repeats the same noise each run. The top 24 bits over 2^24, less 0.5, give
        // values from -0.5 to just under 0.5.
        seed = seed * 1664525u + 1013904223u;
        u.push_back (static_cast<float> (seed >> 8) / 16777216.0f - 0.5f);
    }
    for (int n = 0; n < 200; ++n)
    {
        const float y = d.decimate (u[2 * n], u[2 * n + 1]);
        // The newest sample of the pair takes tap 0. Terms before the start are left out, which
        // matches a fresh filter's silent past.
        const int t = 2 * n + 1;
        double ref = 0.0;
        for (int i = 0; i < 31; ++i)
            if (t - i >= 0)
                ref += static_cast<double> (d.taps[i]) * u[t - i];
        ASSERT_NEAR (y, ref, 1e-5) << "pair " << n;
    }
}

TEST (Halfband, InterpolatorMatchesZeroStuffedConvolution)
{
    kx::Halfband<127> h;
    std::vector<float> x;
    for (int i = 0; i < 300; ++i)
        x.push_back (std::sin (0.37f * i) * 0.8f);
    std::vector<float> up;
    for (float v : x)
    {
        float a, b;
        h.interpolate (v, a, b);
        up.push_back (a);
        up.push_back (b);
    }
    for (int m = 0; m < (int) up.size(); ++m)
    {
        double ref = 0.0;
        for (int i = 0; i < 127; ++i)
        {
            // Only even positions hold an input, the rest being stuffed zeros, and the factor 2
            // restores the level they halve. For odd m just the centre tap counts: at m = 65, i =
            // 63 gives k = 2, so the output is 2 * 0.5 * x[1].
            const int k = m - i;
            if (k >= 0 && k % 2 == 0)
                ref += 2.0 * h.taps[i] * x[k / 2];
        }
        ASSERT_NEAR (up[m], ref, 1e-5) << "sample " << m;
    }
}

namespace
{
// ASSERT_EQ leaves only this helper on a mismatch, so the caller still goes on to the other filter
// lengths.
template <int N>
void expectBlocksMatchSingleSamples (uint32_t seed, kx::simd::Level kernels)
{
    // Long enough for the lines to move their past back to the front many times.
    std::vector<float> x (6000);
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
    }

    kx::Halfband<N> upSingle, upBlock, downSingle, downBlock;
    // The single-sample filters get the same kernels as the block ones, since exact equality is
    // asked for and another level may round differently.
    for (auto* h : { &upSingle, &upBlock, &downSingle, &downBlock })
        h->use (kernels);
    std::vector<float> up (2 * x.size()), down (x.size() / 2);
    for (size_t i = 0; i < x.size(); ++i)
        upSingle.interpolate (x[i], up[2 * i], up[2 * i + 1]);
    for (size_t i = 0; i < down.size(); ++i)
        down[i] = downSingle.decimate (x[2 * i], x[2 * i + 1]);

    std::vector<float> got (2 * x.size());
    for (size_t i = 0; i < x.size();)
    {
        seed = seed * 1664525u + 1013904223u;
        // Random lengths from 1 to maxBlock, cut to what is left, put the block edges at irregular
        // places.
        const int n = static_cast<int> (std::min<size_t> (1 + (seed >> 8) % kx::Halfband<N>::maxBlock, x.size() - i));
        upBlock.interpolate (x.data() + i, got.data() + 2 * i, n);
        i += static_cast<size_t> (n);
    }
    for (size_t i = 0; i < up.size(); ++i)
        ASSERT_EQ (got[i], up[i]) << N << " taps, interpolated sample " << i;

    // Here i and n count outputs, so the input moves two samples for each. got is reused from the
    // interpolator, and only its first down.size() values are compared.
    for (size_t i = 0; i < down.size();)
    {
        seed = seed * 1664525u + 1013904223u;
        const int n = static_cast<int> (std::min<size_t> (1 + (seed >> 8) % kx::Halfband<N>::maxBlock, down.size() - i));
        downBlock.decimate (x.data() + 2 * i, got.data() + i, n);
        i += static_cast<size_t> (n);
    }
    for (size_t i = 0; i < down.size(); ++i)
        ASSERT_EQ (got[i], down[i]) << N << " taps, decimated sample " << i;
}
} // namespace

TEST (Halfband, BlocksGiveTheSameBitsAsSingleSamples)
{
    using Level = kx::simd::Level;
    for (Level kernels : { Level::baseline, Level::avx2, Level::avx512 })
    {
        // A level that upTo does not hand back unchanged is skipped silently, so a pass does not
        // prove that all three kernels ran.
        if (kx::simd::upTo (kernels) != kernels)
            continue;
        expectBlocksMatchSingleSamples<127> (3, kernels);
        expectBlocksMatchSingleSamples<31> (4, kernels);
        expectBlocksMatchSingleSamples<15> (5, kernels);
    }
}
