#include "render/Pass.h"
#include "render/Formats.h"
#include "render/Interrupt.h"
#include "render/Quantiser.h"
#include "render/Relay.h"
#include "render/WavWriter.h"

#include "common/CommandLine.h"

#include "Params.h"
#include "dsp/SignalPath.h"
#include "dsp/TruePeakLimiter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

namespace brask
{
namespace
{
// Every parameter's value as a fresh instance holds it once the options are set.
params::Values configure (const Options& o, std::optional<float> drive, std::optional<float> outputDb)
{
    auto v = o.presetValues ? *o.presetValues : params::initialValues();
    const auto set = [&v] (const juce::String& id, float plain)
    {
        const int i = *params::indexOf (id.toStdString());
        v[(size_t) i] = params::held (i, plain);
    };
    for (const auto& [id, plain] : o.values)
        set (id, plain);
    if (drive)
        set ("drive", *drive);
    if (outputDb)
        set ("output", *outputDb);
    return v;
}

// The reconstructed level the limiter may let through, so that the written words still respect
// the ceiling: below 32 bits, rounding and dither move a sample by at most 1.5 steps of the word,
// and a fine meter's reconstruction of that error by at most 6 steps (1.5 times the sum of the
// absolute taps of one phase, which stays under 4 for 16x interpolators of up to 8192 taps).
float limiterCeiling (double dbtp, int bits)
{
    // At 16 bits this is 6 / 32768, about 0.00018, so a ceiling of -1 dBTP goes from 0.89125 down
    // to 0.89107. At 32 bits nothing is taken off.
    const double steps = bits < 32 ? 6.0 * std::ldexp (1.0, 1 - bits) : 0.0;
    return (float) (std::pow (10.0, dbtp / 20.0) - steps);
}

// The samples as they are written: quantised to the word length (dithered below 32 bits unless
// asked not to), handed to the file's writer when there is one, and kept for the meter.
class Output
{
public:
    Output (const Destination* to, double rate, int numChannels, int wordBits, juce::int64 frames, const Options& o, int block)
        : destination (to), format (o.format), bits (wordBits), channels (numChannels), quantiser (wordBits, o.dither, numChannels)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            words[ch].resize ((size_t) block);
            samples[ch].resize ((size_t) block);
        }
        if (destination == nullptr)
            return;
        if (format == Format::wav)
            wav.emplace (stream(), rate, channels, bits, frames, wavChunks (destination->tags));
        else
        {
            // FLAC's comments go in front of its frames once the encoder is done: it writes to a
            // scratch file beside the output, copied over with them at the end.
            if (format == Format::flac)
            {
                scratch.emplace (destination->file.scratchName(), SafeFile::Links::keep);
                if (! scratch->ok())
                    destination->file.refuse (scratch->error());
            }
            writer = createWriter (format, stream(), rate, channels, bits);
        }
    }

    // Quantises n samples of every channel from `from`, writes them, and returns them as written.
    const float* const* write (const float* const* from, int n)
    {
        if (bits < 32)
            for (int ch = 0; ch < channels; ++ch)
            {
                clipped += quantiser.run (ch, from[ch], words[ch].data(), samples[ch].data(), n);
                rows[ch] = samples[ch].data();
                wordRows[ch] = words[ch].data();
            }
        else
            for (int ch = 0; ch < channels; ++ch)
                rows[ch] = from[ch];
        if (destination == nullptr)
            return rows;

        bool ok;
        if (wav)
            ok = bits < 32 ? wav->write (wordRows, n) : wav->write (rows, n);
        else if (bits < 32)
            ok = writer->write (wordRows, n);
        else
            ok = writer->writeFromFloatArrays (rows, channels, n);
        if (! ok)
            failed();
        return rows;
    }

    long long clippedSamples() const { return clipped; }

    void finish()
    {
        auto& file = destination->file;
        if (wav && ! wav->finish())
            failed();
        writer.reset(); // the encoder's last frames and its header
        if (scratch)
        {
            if (! scratch->close())
                failed();
            juce::FileInputStream encoded (scratch->file());
            if (! encoded.openedOk() || ! copyFlacWithComments (encoded, file.stream(), flacComments (destination->tags)))
            {
                file.check();
                file.refuse ("the encoder's file could not be read back");
            }
        }
        file.check();
    }

private:
    juce::OutputStream& stream() { return scratch ? scratch->stream() : destination->file.stream(); }

    // A writer that gave up: the stream knows why.
    [[noreturn]] void failed()
    {
        if (scratch && ! scratch->ok())
            destination->file.refuse (scratch->error());
        destination->file.check();
        destination->file.refuse ("the writer failed");
    }

    const Destination* destination;
    Format format;
    int bits, channels;
    Quantiser quantiser;
    std::optional<SafeFile> scratch;
    std::optional<WavWriter> wav;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<int> words[2];
    std::vector<float> samples[2];
    const float* rows[2] {};
    const int* wordRows[3] {};
    long long clipped = 0;
};

// The plugin's processing of a pass, one block at a time: its signal path with the settings the
// options give, before the true-peak limiter.
class Plugin
{
public:
    Plugin (const Options& o, std::optional<float> drive, std::optional<float> outputDb, int channels, double rate)
        : values (configure (o, drive, outputDb)), settings (params::settings (values, false)), stereo (channels > 1)
    {
        path.prepare (rate, settings);
    }

    int latency() const { return path.latency(); }

    std::vector<std::pair<juce::String, float>> plainValues() const
    {
        std::vector<std::pair<juce::String, float>> result;
        for (int i = 0; i < params::count; ++i)
            result.emplace_back (params::table[(size_t) i].id, values[(size_t) i]);
        return result;
    }

    // Processes a block in place; returns the gain reduction after it, in dB.
    float process (juce::AudioBuffer<float>& block)
    {
        path.process (block.getWritePointer (0), stereo ? block.getWritePointer (1) : nullptr, block.getNumSamples(), settings);
        return path.engine().getHeldGrDb();
    }

private:
    const params::Values values;
    const kx::PathSettings settings;
    const bool stereo;
    kx::SignalPath path;
};

// A block on its way through a pass.
struct Block
{
    juce::AudioBuffer<float> audio; // as read, then processed in place
    juce::AudioBuffer<float> input; // as read, for the input's meter
    juce::int64 pos = 0;            // of the stream, flushed with silence after the file
    int n = 0, fromFile = 0;
    float gainReduction = 0.0f;
};

// One pass in three steps a block: read (the calling thread), process (the plugin: the worker,
// when there is one) and write (the true-peak limiter, the word length, the meters and the file:
// the calling thread). The steps do the same work in the same order on one thread or two, so the
// bits are the same.
class Pass
{
public:
    Pass (const Options& opts, const juce::File& file, const Destination* out, std::optional<float> drive, std::optional<float> outputDb,
          const std::function<void (double)>& onProgress)
        : o (opts), in (file), reader (openInput (file)), channels ((int) reader->numChannels), rate (reader->sampleRate),
          length (reader->lengthInSamples), full (out != nullptr), plugin (o, drive, outputDb, channels, rate), progress (onProgress)
    {
        result.bits = outputBits (o, (int) reader->bitsPerSample, reader->usesFloatingPointData, o.format == Format::wav);
        result.latencySamples = plugin.latency();
        result.settings = plugin.plainValues();
        if (o.truePeakDbtp)
        {
            limiter.emplace();
            limiter->prepare (rate, channels);
            limiter->setCeiling (limiterCeiling (*o.truePeakDbtp, result.bits));
            result.latencySamples += limiter->latency();
            result.truePeakCeilingDbtp = o.truePeakDbtp;
        }
        latency = o.keepLatency ? 0 : result.latencySamples;
        total = length + latency; // the tail is flushed with silence
        writer.emplace (out, rate, channels, result.bits, length, o, o.block);
        inMeter.emplace (channels, rate, full);
        outMeter.emplace (channels, rate, full);
        waiting.setSize (channels, latency + 2 * o.block);
    }

    int blockSize() const { return o.block; }
    long long blocks() const { return (total + o.block - 1) / o.block; }

    // A block of this size, its place in a pass's ring.
    Block makeBlock() const
    {
        Block b;
        b.audio.setSize (channels, o.block);
        b.input.setSize (channels, o.block);
        return b;
    }

    void read (Block& b, long long k)
    {
        checkInterruption();
        b.pos = k * o.block;
        b.n = (int) std::min<juce::int64> (o.block, total - b.pos);
        b.audio.setSize (channels, b.n, false, false, true);
        b.fromFile = (int) juce::jlimit<juce::int64> (0, b.n, length - b.pos);
        if (b.fromFile < b.n)
            b.audio.clear (b.fromFile, b.n - b.fromFile);
        if (b.fromFile > 0)
        {
            if (! reader->read (&b.audio, 0, b.fromFile, b.pos, true, true))
                throw Failure { "cannot read " + in.getFullPathName() + " at sample " + juce::String (b.pos) };
            for (int ch = 0; ch < channels; ++ch)
                b.input.copyFrom (ch, 0, b.audio, ch, 0, b.fromFile);
        }
    }

    void process (Block& b)
    {
        b.gainReduction = plugin.process (b.audio);
    }

    void write (Block& b)
    {
        checkInterruption();
        const int n = b.n;
        maxGr = std::max (maxGr, b.gainReduction);
        if (limiter)
            limiter->process (b.audio.getArrayOfWritePointers(), n);
        for (int ch = 0; ch < channels; ++ch)
            waiting.copyFrom (ch, waitingCount, b.input, ch, 0, b.fromFile);
        waitingCount += b.fromFile;

        // Drop the first `latency` samples so the output lines up with the input.
        const auto pos = b.pos;
        const int skip = (int) juce::jlimit<juce::int64> (0, n, latency - pos);
        const int keep = (int) std::min<juce::int64> (n - skip, length + latency - pos - skip);
        if (keep > 0)
        {
            const float* rows[2] = { b.audio.getReadPointer (0, skip), b.audio.getReadPointer (channels - 1, skip) };
            const float* inRows[2] = { waiting.getReadPointer (0), waiting.getReadPointer (channels - 1) };
            LoudnessMeter::addPair (*inMeter, inRows, *outMeter, writer->write (rows, keep), keep);
            waitingCount -= keep;
            for (int ch = 0; ch < channels; ++ch)
                std::memmove (waiting.getWritePointer (ch), waiting.getReadPointer (ch, keep), (size_t) waitingCount * sizeof (float));
        }

        const int percent = (int) (100 * (pos + n) / std::max<juce::int64> (1, total));
        if (progress && percent != shown)
            progress ((shown = percent) / 100.0);
    }

    PassResult finish (AlbumMeter* album)
    {
        if (full)
            writer->finish();
        result.clippedSamples = writer->clippedSamples();
        result.input = inMeter->result();
        result.output = outMeter->result();
        if (album != nullptr)
            album->add (result.input, inMeter->gating(), result.output, outMeter->gating());
        result.maxGainReductionDb = maxGr;
        if (limiter)
            result.truePeakReductionDb = -20.0 * std::log10 ((double) limiter->lowestGain());
        return result;
    }

private:
    const Options& o;
    juce::File in;
    std::unique_ptr<juce::AudioFormatReader> reader;
    const int channels;
    const double rate;
    const juce::int64 length;
    const bool full;
    Plugin plugin;
    const std::function<void (double)>& progress;
    PassResult result;
    std::optional<kx::TruePeakLimiter> limiter;
    int latency = 0;
    juce::int64 total = 0;
    std::optional<Output> writer;
    std::optional<LoudnessMeter> inMeter, outMeter;
    // The input's samples wait here for the output's that line up with them, so that the two
    // meters run side by side.
    juce::AudioBuffer<float> waiting;
    int waitingCount = 0;
    float maxGr = 0.0f;
    int shown = -1;
};

void runAlone (Pass& pass)
{
    auto b = pass.makeBlock();
    for (long long k = 0; k < pass.blocks(); ++k)
    {
        pass.read (b, k);
        pass.process (b);
        pass.write (b);
    }
}

// The worker processes while the calling thread reads ahead and writes behind it. A failure on
// either side, or an interruption, stops both before the pass unwinds. A read that fails is
// reported once the blocks before it are written, as on one thread.
void runTwo (Pass& pass)
{
    const long long count = pass.blocks();
    // A ring of about 16384 samples: the worker never waits on a steady reader, and the blocks
    // in flight stay in the cores' caches.
    Relay relay (juce::jlimit (4, 64, 16384 / pass.blockSize()), count);
    std::vector<Block> ring;
    for (int i = 0; i < relay.size(); ++i)
        ring.push_back (pass.makeBlock());

    const auto work = [&]
    {
        try
        {
            for (long long k = 0; k < count;)
            {
                const long long ready = relay.readable (k);
                if (ready < 0)
                    return;
                for (; k < ready; ++k)
                {
                    pass.process (ring[(size_t) (k % relay.size())]);
                    if (! relay.done())
                        return;
                }
            }
        }
        catch (...)
        {
            relay.fail (std::current_exception());
        }
    };
    std::thread worker;
    try
    {
        const SignalsHeld held;
        worker = std::thread (work);
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the pass on this one.
        runAlone (pass);
        return;
    }
    struct Joined
    {
        Relay& relay;
        std::thread& worker;
        ~Joined()
        {
            relay.stop();
            worker.join();
        }
    } joined { relay, worker };

    long long read = 0, written = 0, end = count;
    std::exception_ptr readFailure;
    const auto fill = [&]
    {
        for (; read < end && read - written < relay.size(); ++read)
        {
            try
            {
                pass.read (ring[(size_t) (read % relay.size())], read);
            }
            catch (const Failure&)
            {
                readFailure = std::current_exception();
                end = read;
                return;
            }
            relay.read();
        }
    };
    fill();
    while (written < end)
    {
        const long long ready = relay.processed (written);
        for (; written < std::min (ready, end); ++written)
        {
            pass.write (ring[(size_t) (written % relay.size())]);
            fill();
        }
    }
    if (readFailure)
        std::rethrow_exception (readFailure);
}
} // namespace

PassResult runPass (const Options& o, const juce::File& in, const Destination* out, std::optional<float> drive,
                    std::optional<float> outputDb, const std::function<void (double)>& progress, Cores* cores, AlbumMeter* album)
{
    Pass pass (o, in, out, drive, outputDb, progress);
    if (cores != nullptr && pass.blocks() > 1 && cores->take())
    {
        struct Given
        {
            Cores& cores;
            ~Given() { cores.give(); }
        } given { *cores };
        runTwo (pass);
    }
    else
        runAlone (pass);
    return pass.finish (album);
}
} // namespace brask
