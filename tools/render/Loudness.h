#pragma once

#include "dsp/KWeighting.h"
#include "dsp/TruePeak.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace brask
{
// What the broadcast loudness standard measures of a programme. Levels are in dB; silence and
// anything below the gates give -infinity.
struct Loudness
{
    double integratedLufs, loudnessRangeLu, shortTermMaxLufs;
    double truePeakDbtp;   // as a fine meter (192 kHz or finer) reads it
    double truePeak4xDbtp; // as the standard's 4x meter reads it
    double samplePeakDbfs;
};

// The gated measurements of a programme, which several programmes can pool into one (an album's
// tracks measured as one programme, their gated blocks and short-term windows together, as the
// standard defines a programme): histograms of 0.01 LU bins that keep each bin's energy, from
// which the gated figures follow exactly to the bin.
class Gating
{
public:
    Gating();

    void addBlock (double energy) { blocks.add (energy); }
    void addShortTerm (double energy) { shortTerms.add (energy); }
    void pool (const Gating& other);

    // Integrated loudness: the blocks over the absolute gate, then those within 10 LU of their
    // mean. Loudness range: the short-term values within 20 LU of their mean, from the 10th to
    // the 95th percentile.
    double integratedLufs() const;
    double loudnessRangeLu() const;

private:
    // Energies (mean squares, summed over channels) above the absolute gate of -70 LUFS.
    struct Histogram
    {
        std::vector<std::uint64_t> counts;
        std::vector<double> energies;
        Histogram();
        void add (double energy);
        void pool (const Histogram& other);
        std::uint64_t count (size_t from) const;
        size_t binAbove (double energy) const; // the first bin counted at or above the energy
        double mean (size_t from) const;       // the mean energy of the bins from `from`
    };
    Histogram blocks, shortTerms;
};

// Measures a stream as ITU-R BS.1770-4 and EBU Tech 3341/3342 define it, in constant memory
// whatever its length: the K-weighted energy of every 100 ms, from which the gated 400 ms blocks
// (integrated loudness), the 3 s windows (short-term maximum, and one a second for the loudness
// range) follow, into a Gating.
// A full meter measures everything in Loudness; a quick one only the integrated loudness. The
// true peaks include the points between the last samples and the silence after them.
class LoudnessMeter
{
public:
    LoudnessMeter (int channels, double sampleRate, bool full);

    void add (const float* const* channels, int numSamples);
    // n samples of a programme into `a` and n of its render into `b`, meters alike that have
    // seen as many samples: their K-weighting filters run side by side.
    static void addPair (LoudnessMeter& a, const float* const* x, LoudnessMeter& b, const float* const* y, int numSamples);
    // Once the stream has ended.
    Loudness result();
    // What result() was computed from, for pooling with other programmes' (after result()).
    const Gating& gating() const { return gated; }

private:
    void endOfSegment();

    kx::KWeighting weighting;
    kx::TruePeakMeter peaks;
    kx::FinePeakMeter finePeaks;
    bool ended = false;
    int channels;
    bool full;
    int segmentLength, segmentFill = 0;
    double segmentEnergy = 0.0;
    std::vector<double> segments; // the last 30 segments' energies, a ring
    size_t segmentPos = 0;
    long long segmentCount = 0;
    Gating gated;
    double shortTermMax;
};

// Several programmes' figures as one programme's: their gatings pooled, the largest of their
// short-term maxima and peaks.
class ProgrammePool
{
public:
    void add (const Loudness& figures, const Gating& gating);
    Loudness result() const;
    bool empty() const { return count == 0; }

private:
    Gating gated;
    Loudness largest {};
    int count = 0;
};

// An album's tracks measured as one programme, the input and the output, pooled from passes
// that may end at the same time on several threads.
class AlbumMeter
{
public:
    void add (const Loudness& input, const Gating& inputGating, const Loudness& output, const Gating& outputGating);
    Loudness input() const;
    Loudness output() const;

private:
    mutable std::mutex lock;
    ProgrammePool in, out;
};
} // namespace brask
