#pragma once

#include "dsp/BlockOps.h"
#include "dsp/Clipper.h"
#include "dsp/Simd.h"

#include "ClipperModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// What the engine tests share: signals, a rig that drives the engine as the processor does, the
// kernel builds to run under.
namespace clippertest
{
using Signal = std::vector<float>;

inline Signal sine (int n, double hz, double amp, double sr = 48000.0, double phase = 0.0)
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

    explicit Rig (kx::ClipParams p = {}, double sr = 48000.0, kx::simd::Level kernels = kx::simd::widest()) : rec (p)
    {
        c->prepare (sr, kernels);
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

inline float peakOf (const Signal& s, size_t from = 0)
{
    float m = 0.0f;
    for (size_t i = from; i < s.size(); ++i)
        m = std::max (m, std::abs (s[i]));
    return m;
}

// The oversampling chain with nothing at the top rate but the alignment delay.
inline Signal transparentChain (int f, const Signal& in)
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

inline kx::ClipParams hardClip (int factor = 4)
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
inline std::vector<Level> kernelChoices()
{
    std::vector<Level> choices { Level::baseline };
    for (Level l : { Level::avx2, Level::avx512 })
        if (kx::simd::upTo (l) == l)
            choices.push_back (l);
    return choices;
}

inline const char* nameOf (Level l)
{
    return l == Level::avx512 ? "avx512" : (l == Level::avx2 ? "avx2" : "sse2");
}

inline bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// Loud material that clips: two tones, a decaying burst and full-scale clicks at block edges.
inline Signal program (int n, double sr = 48000.0)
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
} // namespace clippertest
