/*
 * Tests the small building blocks of the signal chain on their own: delay lines, the bypass fade,
 * the level history and the sample storage with its lanes. Inputs are chosen so that each expected
 * output follows from the sample's index, which lets most comparisons be exact. Signals are cut
 * into blocks of random but seeded sizes, since results must not depend on where a block ends.
 * Parts that keep a past are also reset after use, to show that nothing old comes through.
 */
#include "dsp/BypassFade.h"
#include "dsp/DelayLine.h"
#include "dsp/LevelHistory.h"
#include "dsp/TimeLine.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace
{
// Runs `process (in, out, n)` over x in random block sizes from 1 to maxBlock.
template <typename Process>
std::vector<float> inBlocks (const std::vector<float>& x, int maxBlock, unsigned seed, Process&& process)
{
    // The output is as long as the input, so whatever a delay still holds at the end is dropped.
    std::vector<float> y (x.size());
    std::mt19937 rng (seed);
    for (size_t pos = 0; pos < x.size();)
    {
        // Sizes run from 1 to maxBlock, and the last block is cut to what remains.
        const size_t n = std::min<size_t> (1 + rng() % (unsigned) maxBlock, x.size() - pos);
        process (x.data() + pos, y.data() + pos, (int) n);
        pos += n;
    }
    return y;
}

// A block through the line as the signal path uses it: written in place, read where it lies, in
// pieces of at most its span.
void through (kx::DelayLine& d, const float* in, float* out, int n)
{
    for (int done = 0; done < n;)
    {
        const int k = std::min (n - done, kx::DelayLine::span);
        // The write has to come before the read: with a delay of 0 the samples read are the ones
        // just written.
        std::copy (in + done, in + done + k, d.input (k));
        const float* y = d.output (k);
        std::copy (y, y + k, out + done);
        done += k;
    }
}

// Starts at 1 so that a 0 in an output can only be silence, and stays within the whole numbers a
// float holds exactly.
std::vector<float> counting (int n)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (i + 1);
    return x;
}
} // namespace

TEST (DelayLine, DelaysByItsLengthWhateverTheBlocks)
{
    for (int delay : { 0, 1, 2, 9, 15, 126, 700 })
    {
        for (int maxBlock : { 1, 7, 64, 512, 2000 })
        {
            kx::DelayLine d;
            // Room for the longest delay in the list; the shorter ones run in the same oversized
            // storage.
            d.prepare (700);
            d.setDelay (delay);
            const auto x = counting (5000);
            const auto y = inBlocks (x, maxBlock, (unsigned) (delay + maxBlock), [&] (const float* in, float* out, int n) { through (d, in, out, n); });
            // With a delay of 9, outputs 0 to 8 are silent and output 9 is the first input, 9 + 1
            // - 9 = 1.
            for (int i = 0; i < 5000; ++i)
                ASSERT_EQ (y[(size_t) i], i < delay ? 0.0f : (float) (i + 1 - delay)) << "delay " << delay << " blocks " << maxBlock << " at " << i;
        }
    }
}

TEST (DelayLine, ANewLengthOrAResetStartsFromSilence)
{
    kx::DelayLine d;
    d.prepare (16);
    d.setDelay (5);
    const auto x = counting (20);
    std::vector<float> y (20);
    through (d, x.data(), y.data(), 20);
    // The line still holds samples of the first pass here; any that survived would replace the
    // three zeros expected below.
    d.setDelay (3);
    through (d, x.data(), y.data(), 4);
    EXPECT_EQ (std::vector<float> (y.begin(), y.begin() + 4), (std::vector<float> { 0, 0, 0, 1 }));
    // Fills the line again so that reset has something to clear; the delay of 3 outlives the
    // reset.
    through (d, x.data(), y.data(), 20);
    d.reset();
    through (d, x.data(), y.data(), 4);
    EXPECT_EQ (std::vector<float> (y.begin(), y.begin() + 4), (std::vector<float> { 0, 0, 0, 1 }));
    d.setDelay (99); // beyond what was prepared: held to it
    EXPECT_EQ (d.getDelay(), 16);
}

TEST (StereoDelay, KeepsTheChannelsApart)
{
    kx::StereoDelay d;
    d.prepare (4);
    d.setDelay (2);
    // Opposite signs make a swap or a leak between the channels visible.
    const float l[5] { 1, 2, 3, 4, 5 }, r[5] { -1, -2, -3, -4, -5 };
    float yl[5], yr[5];
    through (d.channel (0), l, yl, 5);
    through (d.channel (1), r, yr, 5);
    EXPECT_EQ (std::vector<float> (yl, yl + 5), (std::vector<float> { 0, 0, 1, 2, 3 }));
    EXPECT_EQ (std::vector<float> (yr, yr + 5), (std::vector<float> { 0, 0, -1, -2, -3 }));
}

TEST (BypassFade, TakesFiveMillisecondsEitherWayAndTurnsMidway)
{
    kx::BypassFade f;
    f.prepare (48000.0);
    f.reset (false);
    std::vector<float> mix (480);
    f.run (1.0f, mix.data(), 480);
    // Five milliseconds at 48 kHz are 240 samples, and the first sample already holds one step.
    // Sample i is therefore (i + 1) / 240: index 119 gives 120 / 240 = 0.5, index 237 is still
    // below 1, and the ramp is complete by index 241.
    EXPECT_FLOAT_EQ (mix[0], 1.0f / 240.0f);
    EXPECT_NEAR (mix[119], 0.5f, 1e-5f);
    EXPECT_LT (mix[237], 1.0f);
    EXPECT_EQ (mix[241], 1.0f);
    EXPECT_EQ (mix[479], 1.0f);
    for (size_t i = 1; i < mix.size(); ++i)
        ASSERT_GE (mix[i], mix[i - 1]) << i;

    // Half way back, then forward again from where it was.
    f.run (0.0f, mix.data(), 120);
    EXPECT_NEAR (mix[119], 0.5f, 1e-5f);
    // A single step up from 0.5 shows that a change of direction continues from the current mix
    // instead of restarting the ramp.
    f.run (1.0f, mix.data(), 1);
    EXPECT_NEAR (mix[0], 0.5f + 1.0f / 240.0f, 1e-5f);

    // At rest it stays where it is.
    f.reset (true);
    f.run (1.0f, mix.data(), 10);
    EXPECT_EQ (mix[9], 1.0f);
    EXPECT_EQ (f.current(), 1.0f);
}

TEST (LevelHistory, OneEntryOfMaximaEveryPeriodWhateverTheBlocks)
{
    // Each period is a 75th of a second at its rate, for example 48000 / 75 = 640.
    for (const auto& [rate, period] : { std::pair { 48000.0, 640 }, std::pair { 44100.0, 588 }, std::pair { 96000.0, 1280 } })
    {
        kx::LevelHistory h;
        h.prepare (rate);
        EXPECT_EQ (h.getPeriod(), period);

        std::mt19937 rng (7);
        std::uniform_real_distribution<float> level (0.0f, 1.0f);
        std::vector<float> in (20000), out (20000);
        // Input and output levels are drawn independently, so exchanging the two maxima would be
        // noticed.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = level (rng), out[i] = level (rng);

        std::vector<std::pair<float, float>> entries;
        std::mt19937 split (3);
        for (size_t pos = 0; pos < in.size();)
        {
            const size_t n = std::min<size_t> (1 + split() % 2000, in.size() - pos);
            // A block of up to 2000 samples can complete several periods, so one run may call back
            // more than once, or not at all.
            h.run (in.data() + pos, out.data() + pos, (int) n, [&] (float a, float b) { entries.emplace_back (a, b); });
            pos += n;
        }

        // Only full periods are reported: 20000 / 640 gives 31 entries, and the last 160 samples
        // stay pending.
        ASSERT_EQ (entries.size(), in.size() / (size_t) period) << rate;
        for (size_t e = 0; e < entries.size(); ++e)
        {
            // Entry e covers the samples from e * period up to the next multiple, so entry 1 at 48
            // kHz covers 640 to 1279.
            const auto from = (std::ptrdiff_t) e * period;
            EXPECT_EQ (entries[e].first, *std::max_element (in.begin() + from, in.begin() + from + period)) << e;
            EXPECT_EQ (entries[e].second, *std::max_element (out.begin() + from, out.begin() + from + period)) << e;
        }
    }
}

TEST (TimeLine, ThePastStaysInOrderAcrossMovesInEveryLane)
{
    // A small span, so that the past moves to the front every few blocks.
    for (int need : { 0, 1, 17, 40 })
    {
        // The needs tried reach 40 and the blocks 24, matching the first two template arguments;
        // the third is the number of lanes.
        kx::TimeLine<40, 24, 2> line;
        std::mt19937 rng ((unsigned) need);
        std::vector<float> stream;
        for (int block = 0; block < 500; ++block)
        {
            const int n = 1 + (int) (rng() % 24);
            // Room must be asked for before writing, as it may move the past; pointers from an
            // earlier block are not reused.
            float* x = line.room (n, need);
            ASSERT_EQ (x, line.at (0));
            // Whole vectors may be read past the newest sample: the storage must reach that far.
            ASSERT_LE (x + n + line.pad, line.data[0] + std::size (line.data[0]));
            for (int i = 0; i < n; ++i)
            {
                // Each sample is its own position in the stream, negated in the second lane, so a
                // misplaced or mixed-up sample gives itself away. The push comes last because both
                // writes use the old size.
                x[i] = (float) stream.size();
                line.at (1)[i] = -(float) stream.size();
                stream.push_back ((float) stream.size());
            }
            line.advance (n);

            // The newest `need` samples before the block and the block itself, zeros before the start.
            for (int k = 1; k <= need + n; ++k)
            {
                // After advance, index -1 is the newest sample. If the first block has 5 samples
                // and need is 17, k from 1 to 5 reads 4 down to 0, and k from 6 to 22 reads the
                // silence before the start.
                const float want = k <= (int) stream.size() ? stream[stream.size() - (size_t) k] : 0.0f;
                ASSERT_EQ (line.at (0)[-k], want) << "need " << need << ", block " << block << ", " << k << " back";
                ASSERT_EQ (line.at (1)[-k], -want) << "need " << need << ", block " << block << ", " << k << " back";
            }
        }
    }
}

TEST (TimeLine, ResetLeavesSilenceBehindTheFill)
{
    kx::TimeLine<10, 8, 2> line;
    // Forty ones pass through both lanes, more than the 10 samples checked, so any left uncleared
    // would be found.
    for (int block = 0; block < 5; ++block)
    {
        float* x = line.room (8, 10);
        for (int i = 0; i < 8; ++i)
            x[i] = line.at (1)[i] = 1.0f;
        line.advance (8);
    }
    line.reset();
    // The fill returns to 10, the longest past this line can be asked for, leaving that many zeros
    // readable behind it.
    EXPECT_EQ (line.fill, 10);
    for (int lane = 0; lane < 2; ++lane)
        for (int k = 1; k <= 10; ++k)
            EXPECT_EQ (line.at (lane)[-k], 0.0f) << lane << " " << k;
}
