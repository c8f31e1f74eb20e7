#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// A slow, fine true-peak reference for the tests: 16x over-sampling through a 2048-tap
// Kaiser-windowed sinc (128 input samples per point, about 100 dB of image rejection, flat to
// 0.475 fs), in double precision, with the samples themselves included. Finer than the 4x
// interpolators of loudness meters: what a mastering tool's 192 kHz (or better) reconstruction
// reads of the same file. Its design is none of the limiter's own interpolators.
class FineTruePeak
{
public:
    static constexpr int factor = 16, taps = 128;

    FineTruePeak()
    {
        const int length = factor * taps, centre = length / 2;
        const double beta = 10.0;
        h.assign ((size_t) (factor * taps), 0.0);
        for (int p = 1; p < factor; ++p)
        {
            double sum = 0.0;
            for (int t = 0; t < taps; ++t)
            {
                // The point p / 16 after x[n] takes x[n - taps / 2 + 1 + t].
                const int j = centre + p - (t - taps / 2 + 1) * factor;
                const double m = (double) (j - centre) / factor;
                const double r = (double) (j - centre) / centre;
                const double w = std::cyl_bessel_i (0.0, beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / std::cyl_bessel_i (0.0, beta);
                const double c = std::sin (M_PI * m) / (M_PI * m) * w;
                h[(size_t) (t * factor + p)] = c;
                sum += c;
            }
            for (int t = 0; t < taps; ++t)
                h[(size_t) (t * factor + p)] /= sum;
        }
    }

    // The largest magnitude of the reconstruction of `x` (silence before and after it). Plain
    // arithmetic on vectors the test owns: left out of the sanitizers, which would slow it tenfold.
    __attribute__ ((no_sanitize ("address", "undefined"))) double peak (const std::vector<float>& x) const
    {
        const int n = (int) x.size();
        // Window k is centred on x[k - 1]: from the stretch before the first sample to the one
        // after the last.
        std::vector<double> padded ((size_t) (n + taps), 0.0);
        for (int i = 0; i < n; ++i)
            padded[(size_t) (i + taps / 2)] = x[(size_t) i];
        double best = 0.0;
        for (int i = 0; i < n; ++i)
            best = std::max (best, std::abs ((double) x[(size_t) i]));
        // Four phases to a vector: the compiler keeps the sixteen sums in registers.
        typedef double Four __attribute__ ((vector_size (32)));
        typedef double FourAt __attribute__ ((vector_size (32), aligned (8), may_alias));
        for (int i = 0; i + taps <= (int) padded.size(); ++i)
        {
            Four acc[factor / 4] = {};
            for (int t = 0; t < taps; ++t)
            {
                const double v = padded[(size_t) (i + t)];
                const FourAt* c = reinterpret_cast<const FourAt*> (&h[(size_t) (t * factor)]);
                for (int q = 0; q < factor / 4; ++q)
                    acc[q] += c[q] * v;
            }
            for (int q = 0; q < factor / 4; ++q)
                for (int k = 0; k < 4; ++k)
                    best = std::max (best, std::abs (acc[q][k]));
        }
        return best;
    }

    double peakDb (const std::vector<float>& x) const { return 20.0 * std::log10 (peak (x)); }

private:
    std::vector<double> h; // tap-major: h[t * factor + p], phase 0 (the sample itself) zero
};
