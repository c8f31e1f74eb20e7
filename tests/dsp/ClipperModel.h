/*
 * Computes the clipper's output for one channel in the most direct way, as a reference for the
 * engine. The constructor turns the parameters into lengths, thresholds and a curve table, which
 * then stay fixed. Each step upsamples one driven sample, derives a gain reduction envelope from
 * it, applies that to audio from the look-ahead ring, and filters back down to one sample. Rings,
 * averages and filters keep their state between calls, so samples must be fed in order from a new
 * object.
 */
#pragma once

#include "dsp/Clipper.h"
#include "dsp/Halfband.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace clippertest
{
inline float gainOf (double db)
{
    return static_cast<float> (std::pow (10.0, db / 20.0));
}

// A slow, literal model of one channel for fixed parameters: modulo rings, plain divisions, one
// stage after the other. The engine must agree with it to float rounding, sample for sample.
class Model
{
public:
    Model (const kx::ClipParams& p, double sr)
    {
        // At 48 kHz msLen is 48, boxLen is 5, boxDelay is 3 * 4 / 2 = 6 and look is 54. The | 1
        // keeps boxLen odd, so the delay of three averages is a whole number: at 96 kHz 10 becomes
        // 11 and the delay 15. The cap of 400 keeps the read position in the 512-entry ring from
        // going negative.
        msLen = static_cast<int> (std::lround (sr / 1000.0));
        msLen = std::min (msLen < 5 ? 4 : msLen, 400);
        boxLen = std::min (std::max (static_cast<int> (std::lround (sr / 9600.0)), 1) | 1, 45);
        boxDelay = 3 * (boxLen - 1) / 2;
        look = msLen + boxDelay;
        fi = kx::SpectralClipper::factorIndex (p.oversampling);
        os = 2 << fi;
        // One slot more than the delay: after a write the next slot is the oldest, exactly osLat +
        // look samples back.
        clean.assign (static_cast<size_t> (kx::SpectralClipper::osLat[fi] + look + 1), 0.0f);
        driven = clean;
        lookRing.assign (static_cast<size_t> (os * (look + 1)), 0.0f);
        for (int i = 0; i < 7; ++i)
            avg[i].ring.assign (static_cast<size_t> (i < 3 ? boxLen : msLen), 0.0f);

        const double driveDb = std::clamp (static_cast<double> (p.drive), 0.0, 24.0);
        drive = gainOf (driveDb);
        ceiling = gainOf (std::clamp (static_cast<double> (p.ceiling), -12.0, 0.0));
        clarity = std::clamp (p.detail, 0.0f, 1.0f);
        const float sym = std::clamp (p.symmetry, -1.0f, 1.0f);
        asym = p.symmetry != 0.0f ? 1.0f : 0.0f;
        delta = p.delta ? 1.0f : 0.0f;
        hardLimit = p.hardLimit;
        // Negative symmetry lowers the positive threshold and positive symmetry the negative one,
        // down to a quarter of the ceiling at full amount. A symmetry of 0.3 gives negThr = 0.775
        // * ceiling and leaves posThr alone.
        posThr = ceiling * (1.0f - 0.75f * std::max (-sym, 0.0f));
        negThr = ceiling * (1.0f - 0.75f * std::max (sym, 0.0f));
        dcCoef = static_cast<float> (1.0 - std::exp (-2.0 * M_PI * 5.0 / sr));

        const double shape = std::clamp (p.shape / 100.0, 0.0, 1.0);
        // The slope runs from 1 at shape 100 up to the drive gain at shape 0, capped at 4: 6 dB
        // with shape 0 gives about 2, with shape 50 about 1.5. softMix reaches its full 1 at a
        // slope of 1.5.
        slope = std::max ((1.0 - shape) * (std::min (std::pow (10.0, driveDb / 20.0), 4.0) - 1.0) + 1.0, 1.0);
        softMix = static_cast<float> (std::clamp (2.0 * (slope - 1.0), 0.0, 1.0));
        buildCurve();
    }

    float step (float x)
    {
        const size_t w = clean.size();
        const float xd = drive * x;
        clean[at] = x;
        driven[at] = xd;
        const float xClean = clean[(at + 1) % w];
        const float xDriven = driven[(at + 1) % w];
        at = (at + 1) % w;

        std::vector<float> s { xd };
        // Each stage doubles the samples and drops out when os is below its rate, so a factor of 4
        // uses two stages and leaves four values.
        up (s, h.up1, 2);
        up (s, h.up2, 4);
        up (s, h.up3, 8);

        float dz = 0.0f;
        for (int k = 0; k < os; ++k)
        {
            dz = std::max (dz, 1.0f - gain (s[static_cast<size_t> (k)]));
            lookRing[static_cast<size_t> (q + k)] = s[static_cast<size_t> (k)];
        }

        const float lp = avg[2].run (avg[1].run (avg[0].run (s[0])));
        const float rLow = 1.0f - gain (lp);
        const float rLowSmooth = avg[4].run (avg[3].run (rLow));
        // Read before this step's value is stored, this is the reduction of msLen - 1 samples ago.
        const float rLowDelayed = lowRing[static_cast<size_t> ((k512 - msLen + 1 + 512) % 512)];
        lowRing[static_cast<size_t> (k512)] = rLow;

        const float g = dz > 1.0f ? 0.0f : 1.0f - dz;
        // Averaging logarithms smooths the gain in decibels; the floor keeps log away from zero. A
        // gain of 0.5 held for both windows gives a reduction of 0.5.
        const float rPeak = 1.0f - std::exp (avg[6].run (avg[5].run (std::log (std::max (g, 0.000001f)))));
        // The three short averages delay the low path by boxDelay, so the peak path waits as long.
        // With no delay the ring must be skipped: its current slot is written only afterwards and
        // still holds a value 512 samples old.
        const float rPeakUsed = boxDelay != 0 ? peakRing[static_cast<size_t> ((k512 - boxDelay + 512) % 512)] : rPeak;
        peakRing[static_cast<size_t> (k512)] = rPeak;
        const float envelope = std::max ({ rLowSmooth, rLowDelayed, std::max (rPeakUsed, 0.0f) });

        std::vector<float> u;
        const int len = static_cast<int> (lookRing.size());
        for (int k = 0; k < os; ++k)
        {
            // The ring holds look + 1 groups of os values, so the group after the one just written
            // is the oldest, look samples back.
            const float v = lookRing[static_cast<size_t> ((q + os + k) % len)];
            const float inst = 1.0f - gain (v);
            // The first value of a group still has the previous envelope and the rest move towards
            // the new one, so the envelope has no steps at the oversampled rate.
            const float interp = prevEnvelope + (envelope - prevEnvelope) * static_cast<float> (k) / static_cast<float> (os);
            // With clarity 0 only the sample's own reduction counts; with 1 it is the larger of
            // the envelope and the softened share of its own.
            const float r = inst + clarity * (std::max (softMix * inst, interp) - inst);
            const float out = std::clamp (r > 1.0f ? 0.0f : v * (1.0f - r), -negThr, posThr);
            align[static_cast<size_t> (a)] = out;
            u.push_back (align[static_cast<size_t> ((a - kx::SpectralClipper::osAlign[fi] + 16) % 16)]);
            a = (a + 1) % 16;
        }
        prevEnvelope = envelope;

        // Undoes the upsampling in reverse order, 8 to 4 to 2 to 1, so one value is left in u.
        down (u, h.down3, 8);
        down (u, h.down2, 4);
        down (u, h.down1, 2);
        float y = u[0];

        if (asym > 0.0f)
        {
            dcState += (y - dcState) * dcCoef;
            y = y - asym * dcState;
        }
        y = y + delta * (xDriven - 2.0f * y);
        if (hardLimit)
            y = std::clamp (y, -ceiling, ceiling);

        q = (q + os) % len;
        k512 = (k512 + 1) % 512;
        const float onMix = 1.0f;
        return xClean + onMix * (y - xClean);
    }

private:
    struct Average
    {
        std::vector<float> ring;
        double sum = 0.0;
        size_t pos = 0;

        float run (float x)
        {
            // The running sum replaces the oldest value, and the ring starts at zeros, so the
            // average is over the full length from the first sample on. The sum is a double to
            // keep the rounding that builds up small.
            sum += x - ring[pos];
            ring[pos] = x;
            pos = (pos + 1) % ring.size();
            return static_cast<float> (sum / static_cast<double> (ring.size()));
        }
    };

    template <typename Filter>
    void up (std::vector<float>& s, Filter& f, int rate) const
    {
        if (os < rate)
            return;
        std::vector<float> t (2 * s.size());
        for (size_t k = 0; k < s.size(); ++k)
            f.interpolate (s[k], t[2 * k], t[2 * k + 1]);
        s = t;
    }

    template <typename Filter>
    void down (std::vector<float>& s, Filter& f, int rate) const
    {
        if (os < rate)
            return;
        std::vector<float> t (s.size() / 2);
        for (size_t k = 0; k < t.size(); ++k)
            t[k] = f.decimate (s[2 * k], s[2 * k + 1]);
        s = t;
    }

    void buildCurve()
    {
        // No branch writes entry 4096, so it keeps this 1. The interpolation in gain reads it
        // above the last computed point.
        curve.assign (4097, 1.0f);
        if (slope <= 1.0001)
        {
            for (int i = 0; i < 4096; ++i)
                curve[static_cast<size_t> (i)] = static_cast<float> (i / 4096.0);
            return;
        }
        if (slope <= 1.5)
        {
            // For a slope of 1.25, pw is 5 and the curve is 1.25 * (t - t^5 / 5): it starts with
            // the slope 1.25 and ends at 1.25 * 0.8 = 1.
            const double pw = 1.0 / (slope - 1.0) + 1.0;
            for (int i = 0; i < 4096; ++i)
            {
                const double t = i / 4096.0;
                curve[static_cast<size_t> (i)] = static_cast<float> (slope * (t - std::pow (t, pw) / pw));
            }
            return;
        }
        // Searches for the exponent e whose curve starts with the wanted slope, which is one over
        // the area under (1 - m * m)^e and grows with e. At e = 1 the area is 2/3 and the slope
        // 1.5, so it joins the branch above without a jump.
        double lo = 0.0, hi = 400.0;
        for (int n = 0; n < 60; ++n)
        {
            const double mid = (lo + hi) / 2.0;
            (slope > 1.0 / (std::exp (std::lgamma (mid + 1.0) - std::lgamma (mid + 1.5)) * 0.88622692545) ? lo : hi) = mid;
        }
        const double e = (lo + hi) / 2.0;
        std::vector<double> sums (4097, 0.0);
        for (int i = 0; i < 4096; ++i)
        {
            const double m = (i + 0.5) / 4096.0;
            sums[static_cast<size_t> (i + 1)] = sums[static_cast<size_t> (i)] + std::pow (1.0 - m * m, e);
        }
        // Dividing by the total scales the running area to end at 1.
        for (int i = 0; i < 4096; ++i)
            curve[static_cast<size_t> (i)] = static_cast<float> (sums[static_cast<size_t> (i)] / sums[4096]);
    }

    // Returns output over input, not the output itself, with the threshold chosen by the sign of
    // v. At a threshold of 1 and a slope of 1, an input of 2 is past the curve, qv stays 1 and the
    // gain is 0.5. Inputs near zero return 1 early, which avoids dividing zero by zero.
    float gain (float v) const
    {
        const float n = std::abs (v) / (v < 0.0f ? negThr : posThr);
        if (n <= 0.000000001f)
            return 1.0f;
        const float u = n * static_cast<float> (1.0 / slope);
        float qv = 1.0f;
        if (u < 1.0f)
        {
            const float pos = u * 4096.0f;
            const int i = std::min (static_cast<int> (pos), 4095);
            qv = curve[static_cast<size_t> (i)] + (curve[static_cast<size_t> (i + 1)] - curve[static_cast<size_t> (i)]) * (pos - static_cast<float> (i));
        }
        return qv / n;
    }

    int msLen = 0, boxLen = 0, boxDelay = 0, look = 0, fi = 0, os = 0;
    float drive = 1.0f, ceiling = 1.0f, clarity = 1.0f, asym = 0.0f, delta = 0.0f, posThr = 1.0f, negThr = 1.0f;
    float dcCoef = 0.0f, softMix = 0.0f, dcState = 0.0f, prevEnvelope = 0.0f;
    bool hardLimit = true;
    double slope = 1.0;
    std::vector<float> curve, clean, driven, lookRing, align = std::vector<float> (16, 0.0f);
    std::vector<float> lowRing = std::vector<float> (512, 0.0f), peakRing = std::vector<float> (512, 0.0f);
    Average avg[7];
    size_t at = 0;
    int q = 0, k512 = 0, a = 0;
    // Each stage has its own filter per direction, since a filter keeps its past samples between
    // calls and must see just one stream.
    struct
    {
        kx::Halfband<127> up1, down1;
        kx::Halfband<31> up2, down2;
        kx::Halfband<15> up3, down3;
    } h;
};
} // namespace clippertest
