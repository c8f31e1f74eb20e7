/*
 * Turns a stream of samples into loudness and peak figures. The meter cuts the stream into
 * segments of 100 ms, keeps the weighted energy of the last 30 in a ring, and at each segment's
 * end sums them into longer windows that go into histograms. The gated figures are worked out from
 * those histograms only when asked for, so programmes are pooled by adding histograms bin by bin,
 * not by averaging finished figures. Feed a full meter to its end before asking for its result,
 * which closes the peak meters; the album's meter puts a lock around the pooling.
 */
#include "render/Loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brask
{
namespace
{
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// Histogram bins: 0.01 LU each from the absolute gate at -70 LUFS; louder than +30 LUFS shares
// the last bin.
constexpr double gateLufs = -70.0, binsPerLu = 100.0;
constexpr int bins = 10000;

// For amplitudes, hence the factor 20: 0.5 gives about -6.02 dB. Zero and negative values go to
// -infinity without reaching the logarithm.
double decibels (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : minusInfinity;
}

// For energies, hence the factor 10: an energy of 1 gives -0.691 LUFS. The inverse is energyAt,
// and both must keep the same offset or the gates shift.
double lufs (double energy)
{
    return -0.691 + 10.0 * std::log10 (energy);
}

double energyAt (double loudness)
{
    return std::pow (10.0, (loudness + 0.691) / 10.0);
}

// At -22.995 LUFS the bin is floor (47.005 * 100) = 4700. The lower clamp also catches an energy
// right at the gate whose logarithm rounds to just below it.
int binOf (double energy)
{
    return std::clamp ((int) std::floor ((lufs (energy) - gateLufs) * binsPerLu), 0, bins - 1);
}
} // namespace

Gating::Histogram::Histogram() : counts ((size_t) bins, 0), energies ((size_t) bins, 0.0) {}

void Gating::Histogram::add (double energy)
{
    // Written as a negated comparison so that NaN is turned away along with energies under the
    // gate.
    if (! (energy >= energyAt (gateLufs)))
        return;
    const auto bin = (size_t) binOf (energy);
    ++counts[bin];
    // The true energy is summed, not the bin's middle, so means carry no error from the bin width.
    energies[bin] += energy;
}

void Gating::Histogram::pool (const Histogram& other)
{
    for (size_t i = 0; i < counts.size(); ++i)
    {
        counts[i] += other.counts[i];
        energies[i] += other.energies[i];
    }
}

std::uint64_t Gating::Histogram::count (size_t from) const
{
    std::uint64_t n = 0;
    for (size_t i = from; i < counts.size(); ++i)
        n += counts[i];
    return n;
}

// The result may be one past the last bin, for which count and mean both give 0. For -33.004 LUFS
// the bin is 3699, its middle -33.005 lies below, so counting starts at 3700; for -33.006 it
// starts at 3699.
size_t Gating::Histogram::binAbove (double energy) const
{
    if (! (energy > energyAt (gateLufs)))
        return 0;
    // A bin counts when its middle is at or above the energy.
    const int bin = binOf (energy);
    const double middle = energyAt (gateLufs + (bin + 0.5) / binsPerLu);
    return (size_t) (middle >= energy ? bin : bin + 1);
}

double Gating::Histogram::mean (size_t from) const
{
    double sum = 0.0;
    for (size_t i = from; i < energies.size(); ++i)
        sum += energies[i];
    const auto n = count (from);
    return n > 0 ? sum / (double) n : 0.0;
}

Gating::Gating() = default;

void Gating::pool (const Gating& other)
{
    blocks.pool (other.blocks);
    shortTerms.pool (other.shortTerms);
}

double Gating::integratedLufs() const
{
    if (blocks.count (0) == 0)
        return minusInfinity;
    // A tenth of the mean energy is 10 LU below it. With one block at -20 LUFS and one at -50, the
    // mean is about -23 and the gate about -33, so only the first block counts and the result is
    // -20.
    const auto from = blocks.binAbove (blocks.mean (0) * 0.1);
    return blocks.count (from) > 0 ? lufs (blocks.mean (from)) : minusInfinity;
}

double Gating::loudnessRangeLu() const
{
    // A hundredth of the mean energy is 20 LU below it.
    const auto from = shortTerms.count (0) > 0 ? shortTerms.binAbove (shortTerms.mean (0) * 0.01) : 0;
    const auto n = shortTerms.count (from);
    if (n == 0)
        return 0.0;
    const auto percentile = [&] (double p)
    {
        // The nearest zero-based rank: for 20 values, 0.95 gives (int) 18.55 = 18 and 0.1 gives
        // (int) 2.4 = 2.
        const auto rank = (std::uint64_t) ((double) (n - 1) * p + 0.5);
        std::uint64_t seen = 0;
        for (size_t i = from; i < shortTerms.counts.size(); ++i)
        {
            seen += shortTerms.counts[i];
            // The running count can pass the rank only in a bin that holds something, so the
            // division is never by zero.
            if (seen > rank)
                return lufs (shortTerms.energies[i] / (double) shortTerms.counts[i]);
        }
        return minusInfinity;
    };
    return percentile (0.95) - percentile (0.1);
}

// The segment length is fixed here for the meter's life: 44100 Hz gives 4410 samples, 11025 Hz
// gives 1103. The ring starts as 30 zeros, which stand for silence before the start.
LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate, bool measureAll)
    : channels (numChannels), full (measureAll), shortTermMax (minusInfinity)
{
    weighting.prepare (sampleRate, numChannels);
    if (full)
    {
        peaks.prepare (sampleRate, numChannels);
        finePeaks.prepare (sampleRate, numChannels);
    }
    // The standard's step of 100 ms, rounded to whole samples.
    segmentLength = (int) ((std::lround (sampleRate) + 5) / 10);
    segments.assign (30, 0.0);
}

void LoudnessMeter::add (const float* const* data, int numSamples)
{
    if (full)
    {
        peaks.add (data, numSamples);
        finePeaks.add (data, numSamples);
    }
    for (int done = 0; done < numSamples;)
    {
        // Never runs past a segment's end, so the caller's block size does not move the
        // boundaries: with 4000 of 4410 samples filled, 1000 new ones are taken as 410 and 590.
        const int n = std::min (numSamples - done, segmentLength - segmentFill);
        // For one channel both rows point to the same samples; there is room for two channels at
        // most.
        const float* rows[2] = { data[0] + done, data[channels - 1] + done };
        segmentEnergy += weighting.energy (rows, n);
        done += n;
        segmentFill += n;
        if (segmentFill == segmentLength)
            endOfSegment();
    }
}

void LoudnessMeter::addPair (LoudnessMeter& a, const float* const* x, LoudnessMeter& b, const float* const* y, int numSamples)
{
    for (const auto& [meter, data] : { std::pair { &a, x }, std::pair { &b, y } })
        if (meter->full)
        {
            meter->peaks.add (data, numSamples);
            meter->finePeaks.add (data, numSamples);
        }
    for (int done = 0; done < numSamples;)
    {
        // Only a's fill sets the step. If b had another segment length or fill, its count could
        // step over the equality test below and its segment would not end.
        const int n = std::min (numSamples - done, a.segmentLength - a.segmentFill);
        const float* rowsA[2] = { x[0] + done, x[a.channels - 1] + done };
        const float* rowsB[2] = { y[0] + done, y[b.channels - 1] + done };
        double energyA, energyB;
        kx::KWeighting::energies (a.weighting, rowsA, b.weighting, rowsB, n, energyA, energyB);
        for (const auto& [meter, energy] : { std::pair { &a, energyA }, std::pair { &b, energyB } })
        {
            meter->segmentEnergy += energy;
            meter->segmentFill += n;
            if (meter->segmentFill == meter->segmentLength)
                meter->endOfSegment();
        }
        done += n;
    }
}

void LoudnessMeter::endOfSegment()
{
    // Once the position has moved on, it points to the oldest segment, the next to be overwritten.
    segments[segmentPos] = segmentEnergy;
    segmentPos = (segmentPos + 1) % segments.size();
    segmentEnergy = 0.0;
    segmentFill = 0;
    ++segmentCount;

    // The last n segments' mean square.
    const auto window = [this] (int n)
    {
        double sum = 0.0;
        // Goes back from the newest segment. The ring's size is added before subtracting so the
        // unsigned index cannot wrap: position 2 and k = 4 give slot 28.
        for (int k = 1; k <= n; ++k)
            sum += segments[(segmentPos + segments.size() - (size_t) k) % segments.size()];
        return sum / ((double) n * segmentLength);
    };

    // Gating blocks of 400 ms every 100 ms.
    if (segmentCount >= 4)
        gated.addBlock (window (4));
    if (! full)
        return;

    // Short-term loudness, 3 s, every 100 ms (the first windows include the silence before the
    // start); one a second, from 3 s on, for the loudness range.
    const double shortTerm = window (30);
    // A trace of rounding after long silence is not loudness.
    if (shortTerm > 1.0e-12)
        shortTermMax = std::max (shortTermMax, lufs (shortTerm));
    // At 30, 40, 50 segments, that is after 3, 4 and 5 seconds.
    if (segmentCount >= 30 && segmentCount % 10 == 0)
        gated.addShortTerm (shortTerm);
}

Loudness LoudnessMeter::result()
{
    Loudness r { minusInfinity, minusInfinity, minusInfinity, minusInfinity, minusInfinity, minusInfinity };
    // Samples after the last whole segment are in no block, and a stream of fewer than four
    // segments gives -infinity.
    r.integratedLufs = gated.integratedLufs();
    if (! full)
        return r;

    // Finishes the peak meters once, so asking for the result again is allowed.
    if (! ended)
    {
        peaks.finish();
        finePeaks.finish();
        ended = true;
    }
    // A fine reading is never below the samples.
    r.truePeak4xDbtp = decibels (peaks.truePeak());
    r.truePeakDbtp = decibels (std::max (finePeaks.truePeak(), peaks.samplePeak()));
    r.samplePeakDbfs = decibels (peaks.samplePeak());
    // Without a gated loudness the range and short-term maximum stay at -infinity, while the peaks
    // are still reported.
    if (! std::isfinite (r.integratedLufs))
        return r;
    r.shortTermMaxLufs = shortTermMax;
    r.loudnessRangeLu = gated.loudnessRangeLu();
    return r;
}

void ProgrammePool::add (const Loudness& l, const Gating& g)
{
    gated.pool (g);
    // The first programme is copied because the initial zeros would win over every negative level:
    // peaks of -3 and -1 dB would pool to 0.
    if (count++ == 0)
        largest = l;
    for (auto [to, from] : { std::pair { &largest.shortTermMaxLufs, l.shortTermMaxLufs }, std::pair { &largest.truePeakDbtp, l.truePeakDbtp },
                             std::pair { &largest.truePeak4xDbtp, l.truePeak4xDbtp }, std::pair { &largest.samplePeakDbfs, l.samplePeakDbfs } })
        *to = std::max (*to, from);
}

Loudness ProgrammePool::result() const
{
    auto r = largest;
    r.integratedLufs = gated.integratedLufs();
    // The range alone would read 0 for a silent pool, the same as a perfectly even programme.
    r.loudnessRangeLu = std::isfinite (r.integratedLufs) ? gated.loudnessRangeLu() : minusInfinity;
    if (! std::isfinite (r.integratedLufs))
        r.shortTermMaxLufs = minusInfinity;
    return r;
}
void AlbumMeter::add (const Loudness& input, const Gating& inputGating, const Loudness& output, const Gating& outputGating)
{
    // One lock covers both pools, so a reader never finds a track in one call's input pool but not
    // yet in its output pool while this runs.
    const std::lock_guard<std::mutex> g (lock);
    in.add (input, inputGating);
    out.add (output, outputGating);
}

Loudness AlbumMeter::input() const
{
    const std::lock_guard<std::mutex> g (lock);
    return in.result();
}

Loudness AlbumMeter::output() const
{
    const std::lock_guard<std::mutex> g (lock);
    return out.result();
}
} // namespace brask
