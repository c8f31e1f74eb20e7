#pragma once

#include "dsp/Bessel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

// A slow, fine true-peak reference for the tests, in double precision: what a mastering tool's
// 192 kHz (or finer) reconstruction reads of a file. The signal goes to twice its rate through a
// half-band Kaiser-windowed sinc with 1024 taps per phase (beta 10), flat within 0.0002 dB up to
// 0.994 of Nyquist (-0.3 dB at 0.996, -3 dB at 0.998) with about 100 dB of image rejection, then
// to 16x through a 16-tap-per-phase Kaiser interpolator, whose input is already band-limited to a
// quarter of its rate, and the top of each peak refined by a parabola; the samples themselves
// count too. Material dense up to Nyquist (clipped
// noise) reads up to a few tenths of a dB higher here than through a filter that stops at 0.95 of
// Nyquist. Its design is none of the limiter's own interpolators.
class FineTruePeak
{
public:
    static constexpr int factor = 16, wideTaps = 1024, fineTaps = 16, finePhases = factor / 2;

    FineTruePeak()
    {
        // To 2x: the odd taps of a half-band sinc (the even ones are zero but the centre).
        wide.resize ((size_t) wideTaps);
        double sum = 0.0;
        for (int t = 0; t < wideTaps; ++t)
        {
            // Tap t takes x[n - wideTaps / 2 + 1 + t] into the point half way after x[n].
            const double offset = (t - wideTaps / 2) + 0.5;
            const double r = 2.0 * offset / wideTaps;
            wide[(size_t) t] = std::sin (M_PI * offset) / (M_PI * offset) * window (10.0, r);
            sum += wide[(size_t) t];
        }
        for (auto& c : wide)
            c /= sum;
        spectrum.assign ((size_t) fftSize, 0.0);
        for (int t = 0; t < wideTaps; ++t)
            spectrum[(size_t) t] = wide[(size_t) t];
        transform (spectrum, false);

        // From 2x to 16x: phases 1 to 7 after each 2x sample, tap-major.
        fine.assign ((size_t) (fineTaps * finePhases), 0.0);
        for (int p = 1; p < finePhases; ++p)
        {
            double s = 0.0;
            for (int t = 0; t < fineTaps; ++t)
            {
                const double offset = (t - fineTaps / 2 + 1) - (double) p / finePhases;
                const double r = offset / (fineTaps / 2);
                const double c = std::sin (M_PI * offset) / (M_PI * offset) * window (12.0, r);
                fine[(size_t) (t * finePhases + p)] = c;
                s += c;
            }
            for (int t = 0; t < fineTaps; ++t)
                fine[(size_t) (t * finePhases + p)] /= s;
        }
    }

    // The largest magnitude of the reconstruction of `x` (silence before and after it); with a
    // ceiling for each sample, the largest ratio of the reconstruction to the ceiling in force (a
    // stretch between two samples is held to the lower of theirs). Plain arithmetic on vectors the
    // test owns: left out of the sanitizers, which would slow it tenfold.
    __attribute__ ((no_sanitize ("address", "undefined"))) double peak (const std::vector<float>& x,
                                                                        const std::vector<float>& ceilings = {}) const
    {
        const int n = (int) x.size();
        const auto ceilingAt = [&] (int i) { return ceilings.empty() ? 1.0 : (double) ceilings[(size_t) std::clamp (i, 0, n - 1)]; };
        double best = 0.0;
        for (int i = 0; i < n; ++i)
            best = std::max (best, std::abs ((double) x[(size_t) i]) / ceilingAt (i));

        // The signal with silence around it: `lead` zeros, the samples, then as many again.
        const int lead = wideTaps / 2 + fineTaps;
        std::vector<double> padded ((size_t) (n + 2 * lead), 0.0);
        for (int i = 0; i < n; ++i)
            padded[(size_t) (lead + i)] = x[(size_t) i];

        // At 2x from fineTaps / 2 samples before the first to as many after the last: the
        // midpoints by fast convolution (overlap-save; the taps are a palindrome).
        const int from = lead - fineTaps / 2, count = n + fineTaps;
        std::vector<double> twice ((size_t) (2 * count + 16), 0.0);
        const int valid = fftSize - wideTaps + 1;
        std::vector<std::complex<double>> buffer ((size_t) fftSize);
        for (int i = 0; i < count; i += valid)
        {
            // Midpoint j takes padded[from + j - wideTaps / 2 + 1 + t]: the window from there.
            const int start = from + i - wideTaps / 2 + 1;
            for (int k = 0; k < fftSize; ++k)
            {
                const int at = start + k;
                buffer[(size_t) k] = at < (int) padded.size() ? padded[(size_t) at] : 0.0;
            }
            transform (buffer, false);
            for (int k = 0; k < fftSize; ++k)
                buffer[(size_t) k] *= spectrum[(size_t) k];
            transform (buffer, true);
            for (int j = 0; j < valid && i + j < count; ++j)
            {
                twice[(size_t) (2 * (i + j))] = padded[(size_t) (from + i + j)];
                twice[(size_t) (2 * (i + j) + 1)] = buffer[(size_t) (j + wideTaps - 1)].real() / fftSize;
            }
        }
        // Point u at 2x lies in the stretch after sample u / 2 - fineTaps / 2.
        std::vector<double> weight ((size_t) (2 * count + 1));
        for (int u = 0; u <= 2 * count; ++u)
        {
            const int k = u / 2 - fineTaps / 2;
            weight[(size_t) u] = 1.0 / std::min (ceilingAt (k), ceilingAt (k + 1));
        }
        for (int u = 0; u < 2 * count; ++u)
            best = std::max (best, std::abs (twice[(size_t) u]) * weight[(size_t) u]);

        // The 2x signal is band-limited to a quarter of its rate: between points a quarter of a
        // sample apart it rises at most 1 / (1 - pi^2 / 128) (8.4 %) over the nearer one (its
        // second derivative is bounded). So only the stretches whose 4x point or ends come that
        // near the largest 4x point are worth the other phases.
        const auto point = [&] (int u, int p)
        {
            double acc = 0.0;
            for (int t = 0; t < fineTaps; ++t)
                acc += fine[(size_t) (t * finePhases + p)] * twice[(size_t) (u - fineTaps / 2 + 1 + t)];
            return acc;
        };
        const int first = fineTaps / 2 - 1, last = 2 * count - fineTaps / 2;
        std::vector<double> quarter ((size_t) (2 * count), 0.0);
        for (int u = first; u < last; ++u)
        {
            quarter[(size_t) u] = point (u, finePhases / 2);
            best = std::max (best, std::abs (quarter[(size_t) u]) * weight[(size_t) u]);
        }
        const double worth = best / 1.084;

        // The other phases, in time order with the 2x samples, each top (a point no lower than
        // its neighbours) lifted to the vertex of the parabola through the three, which is within
        // 0.001 dB of a tone's top at 16x, even at Nyquist. A run of stretches starts without a
        // point before it: a top at its first sample is the previous stretch's.
        double before = std::nan (""), now = std::nan (""), nowWeight = 1.0;
        const auto next = [&] (double after, double afterWeight)
        {
            const double s = now < 0.0 ? -1.0 : 1.0, l = before * s, t = now * s, h = after * s;
            const double bend = l - 2.0 * t + h;
            if (t >= l && t >= h && bend < 0.0)
                best = std::max (best, (t + (h - l) * (h - l) / (-8.0 * bend)) * nowWeight);
            before = now;
            now = after;
            nowWeight = afterWeight;
        };
        bool running = false;
        for (int u = first; u + 1 < last; ++u)
        {
            const double near = std::max ({ std::abs (twice[(size_t) u]), std::abs (quarter[(size_t) u]), std::abs (twice[(size_t) u + 1]) })
                                * std::max (weight[(size_t) u], weight[(size_t) u + 1]);
            if (near < worth)
            {
                running = false;
                continue;
            }
            if (! running)
                before = now = std::nan ("");
            running = true;
            // All eight phases at once, two vectors of four (phase 0 is the 2x sample itself).
            typedef double Four __attribute__ ((vector_size (32)));
            typedef double FourAt __attribute__ ((vector_size (32), aligned (8), may_alias));
            Four acc[2] = {};
            for (int t = 0; t < fineTaps; ++t)
            {
                const double v = twice[(size_t) (u - fineTaps / 2 + 1 + t)];
                const FourAt* c = reinterpret_cast<const FourAt*> (&fine[(size_t) (t * finePhases)]);
                acc[0] += c[0] * v;
                acc[1] += c[1] * v;
            }
            const double w = weight[(size_t) u];
            next (twice[(size_t) u], w);
            for (int p = 1; p < finePhases; ++p)
            {
                const double v = acc[p / 4][p % 4];
                best = std::max (best, std::abs (v) * w);
                next (v, w);
            }
            if (u + 2 == last)
                next (twice[(size_t) u + 1], weight[(size_t) u + 1]);
        }
        return best;
    }

    double peakDb (const std::vector<float>& x, const std::vector<float>& ceilings = {}) const { return 20.0 * std::log10 (peak (x, ceilings)); }

private:
    static constexpr int fftSize = 8192;

    // In place, radix 2; the inverse unscaled. GCC's vectoriser shuffles the butterflies' complex
    // halves slower than plain code runs them.
    __attribute__ ((optimize ("no-tree-vectorize"), no_sanitize ("address", "undefined"))) static void transform (std::vector<std::complex<double>>& a, bool inverse)
    {
        const int n = (int) a.size();
        for (int i = 1, j = 0; i < n; ++i)
        {
            int bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (a[(size_t) i], a[(size_t) j]);
        }
        // Stage by stage, each stage's factors side by side.
        const auto& factors = twiddles();
        for (int len = 2, first = 0; len <= n; first += len / 2, len <<= 1)
            for (int i = 0; i < n; i += len)
                for (int k = 0; k < len / 2; ++k)
                {
                    const std::complex<double> t = factors[(size_t) (first + k)];
                    const std::complex<double> w (t.real(), inverse ? -t.imag() : t.imag());
                    const auto u = a[(size_t) (i + k)], x = a[(size_t) (i + k + len / 2)];
                    const std::complex<double> v (x.real() * w.real() - x.imag() * w.imag(), x.real() * w.imag() + x.imag() * w.real());
                    a[(size_t) (i + k)] = u + v;
                    a[(size_t) (i + k + len / 2)] = u - v;
                }
    }

    // For each stage of length len, e^(-2 pi i k / len) for k below len / 2, one stage after another.
    static const std::vector<std::complex<double>>& twiddles()
    {
        static const std::vector<std::complex<double>> table = []
        {
            std::vector<std::complex<double>> t;
            for (int len = 2; len <= fftSize; len <<= 1)
                for (int k = 0; k < len / 2; ++k)
                    t.push_back (std::polar (1.0, -2.0 * M_PI * k / len));
            return t;
        }();
        return table;
    }

    static double window (double beta, double r) { return kx::besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / kx::besselI0 (beta); }

    std::vector<double> wide; // the midpoint's taps
    std::vector<std::complex<double>> spectrum; // theirs, for the fast convolution
    std::vector<double> fine; // tap-major: fine[t * finePhases + p], phase 0 (the 2x sample itself) zero
};
