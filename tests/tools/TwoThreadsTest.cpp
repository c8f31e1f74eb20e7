/*
 * Renders each input twice, with no spare core and with one, and compares the files and figures
 * exactly; then exercises the relay alone on a ring of plain integers. There the calling thread
 * fills a slot and announces it, the worker changes it in place and announces that, and the
 * calling thread collects it and reuses the slot. Nothing else guards the slots: the relay's
 * counts alone say whose turn it is.
 */
#include "RenderFixture.h"

#include "render/Formats.h"
#include "render/Pass.h"
#include "render/Relay.h"

#include "common/CommandLine.h"

#include <atomic>
#include <random>
#include <thread>

// A pass on two threads (the plugin on a worker, reading, metering and writing on the calling
// thread) against the same pass on one.
namespace
{
// One render's outcome, held in memory because the next render of the same case writes to the same
// path.
struct Written
{
    brask::PassResult figures;
    juce::MemoryBlock bytes;
};

// Renders the first input of the arguments to out, its format taken from out's name. The file is
// loaded only after the commit, so the bytes compared are those of the finished output.
Written renderPass (const juce::StringArray& args, const juce::File& out, brask::Cores* cores, std::optional<float> drive = {})
{
    auto o = brask::parse (args);
    o.format = brask::formatFor (out.getFullPathName());
    juce::MemoryOutputStream standardOutput;
    brask::PendingFile pending (brask::placeFor (out.getFullPathName(), "the output"), "the output", standardOutput);
    const auto in = o.inputs[0];
    const brask::Destination to { pending, brask::readTags (in, *brask::openInput (in)) };
    Written w;
    w.figures = brask::runPass (o, in, &to, drive, {}, {}, cores);
    pending.commit();
    out.loadFileAsData (w.bytes);
    return w;
}

// Exact equality with no tolerance: the thread count must not change even the last bit of a
// figure.
void expectSameFigures (const brask::Loudness& a, const brask::Loudness& b, const juce::String& what)
{
    EXPECT_EQ (a.integratedLufs, b.integratedLufs) << what;
    EXPECT_EQ (a.loudnessRangeLu, b.loudnessRangeLu) << what;
    EXPECT_EQ (a.shortTermMaxLufs, b.shortTermMaxLufs) << what;
    EXPECT_EQ (a.truePeakDbtp, b.truePeakDbtp) << what;
    EXPECT_EQ (a.truePeak4xDbtp, b.truePeak4xDbtp) << what;
    EXPECT_EQ (a.samplePeakDbfs, b.samplePeakDbfs) << what;
}
} // namespace

// The same bytes and figures on one thread or two, whatever the block, the word length, the
// limiter and the channels; the second thread is taken only while a core is free. (The file's
// writer runs on the calling thread either way.)
TEST_F (RenderTool, OnTwoThreadsAPassWritesTheSameBits)
{
    juce::AudioBuffer<float> loud (2, 24000);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-0.7f, 0.7f);
    // The level steps every 2400 samples (50 ms) through gains of 0.2, 0.6 and 1.0, so the noise
    // peaks near 0.14, 0.42 and 0.7 in turn. The fixed seed gives the same signal on every run.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < loud.getNumSamples(); ++i)
            loud.setSample (ch, i, noise (rng) * (0.2f + 0.8f * (float) ((i / 2400) % 3) / 2.0f));
    const auto stereo = write ("stereo.wav", loud, 48000.0, 24).getFullPathName();
    const auto mono = write ("mono.wav", sine (1, 0.5, 997.0, -1.0, 44100.0), 44100.0, 16).getFullPathName();

    struct Case
    {
        const char* what;
        juce::String in;
        const char* out;
        juce::StringArray options;
    };
    // Some block sizes do not divide the input: 24000 samples make 247 blocks of 97 and leave 41
    // over.
    const Case cases[] = {
        { "24 bits", stereo, "a.wav", { "--drive", "6", "--bits", "24" } },
        { "16 bits, true peak", stereo, "a.wav", { "--drive", "9", "--bits", "16", "--true-peak", "-1" } },
        { "float, true peak, odd block", stereo, "a.wav", { "--drive", "3", "--bits", "32", "--true-peak", "-2", "--block", "97" } },
        { "latency kept, block 4096", stereo, "a.wav", { "--keep-latency", "--block", "4096", "--true-peak", "-1" } },
        { "mono, true peak", mono, "a.wav", { "--drive", "12", "--true-peak", "-1.5", "--block", "300" } },
        { "FLAC, true peak", stereo, "a.flac", { "--drive", "6", "--bits", "16", "--true-peak", "-1" } },
    };
    for (const auto& c : cases)
    {
        const auto out = dir.getChildFile (c.out);
        juce::StringArray args { c.in, out.getFullPathName() };
        args.addArray (c.options);
        // Fresh counts for each case, so that a core kept by one case cannot affect the next.
        brask::Cores none (0), one (1);
        const auto alone = renderPass (args, out, &none);
        const auto two = renderPass (args, out, &one);
        // Two empty or missing files would also compare equal, so the first must have real
        // content.
        ASSERT_GT (alone.bytes.getSize(), 1000u) << c.what;
        EXPECT_TRUE (alone.bytes == two.bytes) << c.what;
        expectSameFigures (alone.figures.input, two.figures.input, c.what);
        expectSameFigures (alone.figures.output, two.figures.output, c.what);
        EXPECT_EQ (alone.figures.maxGainReductionDb, two.figures.maxGainReductionDb) << c.what;
        EXPECT_EQ (alone.figures.clippedSamples, two.figures.clippedSamples) << c.what;
        EXPECT_EQ (alone.figures.truePeakReductionDb, two.figures.truePeakReductionDb) << c.what;
        // The core comes back after the pass.
        EXPECT_TRUE (one.take()) << c.what;
    }
}

// Every block processed once and in order whatever the two sides' speeds; a worker's failure
// reaches the calling thread, and the calling thread stopping mid-way ends the worker.
TEST (Relay, HandsEveryBlockOverInOrderAndStopsEitherWay)
{
    struct Case
    {
        const char* what;
        int size;
        long long blocks, failAt, stopAt; // -1: never
    };
    // 2001 blocks in a ring of four end part way round it, and a single block never fills it.
    const Case cases[] = {
        { "the worker slower", 8, 3000, -1, -1 },
        { "a ring of four", 4, 2001, -1, -1 },
        { "one block", 4, 1, -1, -1 },
        { "the worker fails", 16, 500, 123, -1 },
        { "the caller stops", 16, 500, -1, 77 },
    };
    for (const auto& c : cases)
    {
        brask::Relay relay (c.size, c.blocks);
        // Slots start at -1, which is no block's number, so a worker that runs ahead of the
        // reading is caught.
        std::vector<long long> ring ((size_t) c.size, -1), seen;
        std::atomic<long long> workerDone { 0 };
        std::thread worker ([&]
        {
            std::mt19937 rng (7);
            try
            {
                for (long long k = 0; k < c.blocks;)
                {
                    // The result is the end of a range: blocks from k up to but not including it
                    // may be processed. A negative one tells the worker to leave.
                    const auto ready = relay.readable (k);
                    if (ready < 0)
                        return;
                    for (; k < ready; ++k)
                    {
                        if (k == c.failAt)
                            throw brask::Failure { "block " + juce::String (k) };
                        auto& slot = ring[(size_t) (k % c.size)];
                        // The slot must hold this very block, still unprocessed: a second visit
                        // would find a negative number.
                        ASSERT_EQ (slot, k);
                        // Block 5 becomes -15, and the same sum turns it back into 5. Processed
                        // values are -10 or lower, so they never match a block's number or the
                        // initial -1.
                        slot = -slot - 10; // processed
                        if (rng() % 4 == 0)
                            std::this_thread::yield();
                        // Counted before the hand-over, so the last block is included even when
                        // done() tells the worker to stop.
                        ++workerDone;
                        if (! relay.done())
                            return;
                    }
                }
            }
            catch (...)
            {
                // An exception leaving the thread's function would end the whole program, so it is
                // passed to the calling thread through the relay.
                relay.fail (std::current_exception());
            }
        });

        // A different seed from the worker's, so the two sides yield at unrelated moments.
        std::mt19937 rng (11);
        long long read = 0, written = 0;
        juce::String failure;
        try
        {
            while (written < c.blocks && written != c.stopAt)
            {
                // At most size blocks are in flight, so a slot is refilled only after its last
                // block was collected. With a ring of four and three blocks written, reading may
                // go on to block 6, whose slot held block 2.
                for (; read < c.blocks && read - written < c.size; ++read)
                {
                    // The slot is filled before the relay hears of it, since the worker may take
                    // it at once.
                    ring[(size_t) (read % c.size)] = read;
                    relay.read();
                }
                const auto ready = relay.processed (written);
                EXPECT_GT (ready, written) << c.what;
                // The stop is tested here too, because ready may lie beyond it: stepping from 76
                // past 77 would make the outer loop's test miss it.
                for (; written < ready && written != c.stopAt; ++written)
                {
                    seen.push_back (-ring[(size_t) (written % c.size)] - 10);
                    if (rng() % 3 == 0)
                        std::this_thread::yield();
                }
            }
        }
        catch (const brask::Failure& f)
        {
            failure = f.message;
        }
        // Needed before the join on every path: when the caller leaves early, the worker may still
        // be waiting for blocks that will not come.
        relay.stop();
        worker.join();

        // After a failure the number of blocks collected depends on timing, so only the message is
        // checked and this value goes unused.
        const long long expected = c.failAt >= 0 ? -1 : (c.stopAt >= 0 ? c.stopAt : c.blocks);
        if (c.failAt >= 0)
            EXPECT_EQ (failure, "block " + juce::String (c.failAt)) << c.what;
        else
            EXPECT_EQ ((long long) seen.size(), expected) << c.what;
        // Also holds for a run that broke off: what was collected starts at block 0, with no gap
        // or repeat.
        for (size_t k = 0; k < seen.size(); ++k)
            ASSERT_EQ (seen[k], (long long) k) << c.what;
        // When stopping at 77 with a ring of 16, the last refill happens with at most 76 written,
        // so at most 92 blocks were ever read, within the bound of 93.
        EXPECT_LE (workerDone.load(), c.stopAt >= 0 ? c.stopAt + c.size : c.blocks) << c.what;
    }
}
