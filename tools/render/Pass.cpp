#include "render/Pass.h"
#include "render/Formats.h"
#include "render/Interrupt.h"
#include "render/Quantiser.h"
#include "render/WavWriter.h"

#include "common/CommandLine.h"

#include "Params.h"
#include "dsp/SignalPath.h"
#include "dsp/TruePeakLimiter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>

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
        const int i = *params::find (id.toStdString());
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
} // namespace

PassResult runPass (const Options& o, const juce::File& in, const Destination* out,
                    std::optional<float> drive, std::optional<float> outputDb, const std::function<void (double)>& progress)
{
    auto reader = openInput (in);
    const int channels = (int) reader->numChannels;
    const double rate = reader->sampleRate;
    const bool full = out != nullptr;

    const auto values = configure (o, drive, outputDb);
    const auto settings = params::settings (values, false);
    kx::SignalPath path;
    path.prepare (rate, settings);

    PassResult result;
    result.bits = outputBits (o, (int) reader->bitsPerSample, reader->usesFloatingPointData, o.format == Format::wav);
    result.latencySamples = path.latency();
    for (int i = 0; i < params::count; ++i)
        result.settings.emplace_back (params::table[(size_t) i].id, values[(size_t) i]);
    result.truePeakStage = settings.truePeak;
    std::optional<kx::TruePeakLimiter> limiter;
    if (o.truePeakDbtp)
    {
        limiter.emplace();
        limiter->prepare (rate, channels);
        limiter->setCeiling (limiterCeiling (*o.truePeakDbtp, result.bits));
        result.latencySamples += limiter->latency();
        result.truePeakCeilingDbtp = o.truePeakDbtp;
    }
    const int latency = o.keepLatency ? 0 : result.latencySamples;

    const juce::int64 length = reader->lengthInSamples;
    Output writer (out, rate, channels, result.bits, length, o, o.block);
    LoudnessMeter inMeter (channels, rate, full);
    LoudnessMeter outMeter (channels, rate, full);

    const juce::int64 total = length + latency; // the tail is flushed with silence
    // The input's samples wait here for the output's that line up with them, so that the two
    // meters run side by side.
    juce::AudioBuffer<float> waiting (channels, latency + 2 * o.block);
    int waitingCount = 0;
    juce::AudioBuffer<float> buffer (channels, o.block);
    float maxGr = 0.0f;
    int shown = -1;

    for (juce::int64 pos = 0; pos < total; pos += o.block)
    {
        checkInterruption();
        const int n = (int) std::min<juce::int64> (o.block, total - pos);
        buffer.setSize (channels, n, false, false, true);
        const int fromFile = (int) juce::jlimit<juce::int64> (0, n, length - pos);
        if (fromFile < n)
            buffer.clear (fromFile, n - fromFile);
        if (fromFile > 0)
        {
            if (! reader->read (&buffer, 0, fromFile, pos, true, true))
                throw Failure { "cannot read " + in.getFullPathName() + " at sample " + juce::String (pos) };
            for (int ch = 0; ch < channels; ++ch)
                waiting.copyFrom (ch, waitingCount, buffer, ch, 0, fromFile);
            waitingCount += fromFile;
        }

        path.process (buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr, n, settings);
        maxGr = std::max (maxGr, path.engine().getHeldGrDb());
        if (limiter)
            limiter->process (buffer.getArrayOfWritePointers(), n);

        // Drop the first `latency` samples so the output lines up with the input.
        const int skip = (int) juce::jlimit<juce::int64> (0, n, latency - pos);
        const int keep = (int) std::min<juce::int64> (n - skip, length + latency - pos - skip);
        if (keep > 0)
        {
            const float* rows[2] = { buffer.getReadPointer (0, skip), buffer.getReadPointer (channels - 1, skip) };
            const float* inRows[2] = { waiting.getReadPointer (0), waiting.getReadPointer (channels - 1) };
            LoudnessMeter::addPair (inMeter, inRows, outMeter, writer.write (rows, keep), keep);
            waitingCount -= keep;
            for (int ch = 0; ch < channels; ++ch)
                std::memmove (waiting.getWritePointer (ch), waiting.getReadPointer (ch, keep), (size_t) waitingCount * sizeof (float));
        }

        const int percent = (int) (100 * (pos + n) / std::max<juce::int64> (1, total));
        if (progress && percent != shown)
            progress ((shown = percent) / 100.0);
    }

    if (full)
        writer.finish();
    result.clippedSamples = writer.clippedSamples();
    result.input = inMeter.result();
    result.output = outMeter.result();
    result.maxGainReductionDb = maxGr;
    if (limiter)
        result.truePeakReductionDb = -20.0 * std::log10 ((double) limiter->lowestGain());
    return result;
}
} // namespace brask
