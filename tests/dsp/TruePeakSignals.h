#pragma once

// Material for the true-peak tests and the meters they read it with: the fine reference and the
// standard's 4x meter, each against the ceiling in force sample by sample.
#include "dsp/DemoWav.h"
#include "dsp/FineTruePeak.h"
#include "dsp/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace truePeakSignals
{
using Audio = std::vector<std::vector<float>>;

inline double db (double linear) { return 20.0 * std::log10 (linear); }
inline float gainOf (double decibels) { return (float) std::pow (10.0, decibels / 20.0); }

// The ceiling (dB) a block starting at `seconds` is given; the automation moves it while the
// music plays.
using Schedule = std::function<double (double seconds)>;

// Down in steps and ramps between -0.2 and -6 dB and back up, faster than the attack and slower.
inline double automation (double t)
{
    const double cycle = std::fmod (t, 0.6);
    if (cycle < 0.1)
        return -0.2;
    if (cycle < 0.11)
        return -0.2 - 5.8 * (cycle - 0.1) / 0.01; // a 10 ms ramp down
    if (cycle < 0.25)
        return -6.0;
    if (cycle < 0.3)
        return -1.0; // a step up
    if (cycle < 0.4)
        return -3.0; // a step down
    return -3.0 + 2.8 * (cycle - 0.4) / 0.2; // a slow ramp up
}

// The largest ratio of the reconstruction to the ceiling in force, in dB, all channels.
inline double referenceOverDb (const Audio& a, const std::vector<float>& ceilings = {})
{
    static const FineTruePeak reference;
    double p = 0.0;
    for (const auto& c : a)
        p = std::max (p, reference.peak (c, ceilings));
    return db (p);
}

// The same by the standard's 4x meter: its own interpolator, point by point against the lower
// ceiling of the stretch's two samples (the meter reads the points after the last samples too).
inline double standardOverDb (const Audio& a, double rate, const std::vector<float>& ceilings)
{
    const int factor = kx::TruePeakMeter::factorFor (rate);
    const kx::Interpolator f (factor, 48 / factor, kx::Interpolator::Window::hann);
    const int n = (int) a[0].size();
    double worst = 0.0;
    for (const auto& c : a)
        for (int k = -1; k < n; ++k)
        {
            const double limit = std::min (ceilings[(size_t) std::clamp (k, 0, n - 1)], ceilings[(size_t) std::min (k + 1, n - 1)]);
            double top = k >= 0 ? std::abs (c[(size_t) k]) : 0.0;
            for (int p = 1; p < factor; ++p)
            {
                double y = 0.0;
                for (int t = 0; t < f.taps; ++t)
                {
                    const int i = k - f.taps / 2 + 1 + t;
                    y += i >= 0 && i < n ? f.at (p)[t] * c[(size_t) i] : 0.0;
                }
                top = std::max (top, std::abs (y));
            }
            worst = std::max (worst, top / limit);
        }
    return db (worst);
}

// The loudness standard's own meter, whole-stream, the end included.
inline double meterDb (const Audio& a, double rate)
{
    kx::TruePeakMeter m;
    m.prepare (rate, (int) a.size());
    std::vector<const float*> rows;
    for (const auto& c : a)
        rows.push_back (c.data());
    m.add (rows.data(), (int) a[0].size());
    m.finish();
    return db (m.truePeak());
}

// Kick drums (falling sine sweeps) and snares (noise bursts, dense up to Nyquist), stereo.
inline Audio drums (double rate, double seconds, float level)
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

inline Audio whiteNoise (double rate, double seconds, float level)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-level, level);
    Audio a (2, std::vector<float> ((size_t) (rate * seconds)));
    for (auto& c : a)
        for (auto& v : c)
            v = noise (rng);
    return a;
}

// Faded in and out over `fadeMs` when given, so that it has no top band to take away.
inline Audio sine (double rate, double hz, double dbfs, double seconds, int channels = 1, double fadeMs = 0.0)
{
    Audio a ((size_t) channels, std::vector<float> ((size_t) (rate * seconds)));
    const double amplitude = std::pow (10.0, dbfs / 20.0);
    const double fade = fadeMs * rate / 1000.0;
    for (auto& c : a)
        for (size_t i = 0; i < c.size(); ++i)
        {
            const double edge = std::min ((double) i, (double) (c.size() - 1 - i));
            const double w = edge < fade ? 0.5 - 0.5 * std::cos (M_PI * edge / fade) : 1.0;
            c[i] = (float) (w * amplitude * std::sin (2.0 * M_PI * hz * (double) i / rate));
        }
    return a;
}

// A second of the demo's loudest stretch, its samples taken as they are at any rate.
Audio demo()
{
    const DemoWav wav;
    Audio a = wav.channels;
    const size_t from = (size_t) (2.5 * wav.rate), length = (size_t) wav.rate;
    for (auto& c : a)
        c = std::vector<float> (c.begin() + (long) from, c.begin() + (long) (from + length));
    return a;
}
} // namespace truePeakSignals
