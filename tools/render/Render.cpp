#include "render/Render.h"
#include "render/TruePeak.h"

#include "common/CommandLine.h"

#include "PluginProcessor.h"
#include "Presets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <map>

namespace brask
{
namespace
{
const char* const usage =
    "usage: brask-render IN OUT [--drive 6] [--shape 30] [--clarity 100] [--ceiling -0.2]\n"
    "                    [--hard-limit on] [--input 0] [--output 0] [--symmetry 0] [--delta off]\n"
    "                    [--quality 4x] [--on on] [--preset FILE|NAME] [--block 512] [--bits 16|24|32]\n"
    "                    [--keep-latency]\n";

enum class Kind
{
    number,
    toggle,
    quality
};

struct Option
{
    const char* flag;
    const char* paramId;
    Kind kind;
};

const Option parameterOptions[] = {
    { "--drive", "drive", Kind::number },       { "--shape", "shape", Kind::number },
    { "--clarity", "detail", Kind::number },    { "--ceiling", "ceiling", Kind::number },
    { "--hard-limit", "hardLimit", Kind::toggle }, { "--input", "input", Kind::number },
    { "--output", "output", Kind::number },     { "--symmetry", "symmetry", Kind::number },
    { "--delta", "delta", Kind::toggle },       { "--quality", "quality", Kind::quality },
    { "--on", "on", Kind::toggle },
};

float toggleValue (const juce::String& flag, const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "on" || t == "true" || t == "1")
        return 1.0f;
    if (t == "off" || t == "false" || t == "0")
        return 0.0f;
    throw Failure { flag + " takes on or off, not '" + text + "'" };
}

float qualityValue (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "2x")
        return 0.0f;
    if (t == "4x")
        return 1.0f;
    if (t == "8x")
        return 2.0f;
    throw Failure { "--quality takes 2x, 4x or 8x, not '" + text + "'" };
}

juce::String dbText (float linear, const char* unit)
{
    if (linear <= 0.0f)
        return juce::String ("-inf ") + unit;
    return juce::String (20.0 * std::log10 (linear), 1) + " " + unit;
}

struct Settings
{
    juce::File in, out, preset;
    juce::String presetName;
    std::map<juce::String, float> values; // parameter ID to plain value
    int block = 512;
    int bits = 32;
    bool keepLatency = false;
};

Settings parse (const juce::StringArray& args)
{
    juce::StringArray valueOptions { "--preset", "--block", "--bits" };
    for (const auto& o : parameterOptions)
        valueOptions.add (o.flag);
    const auto parsed = split (args, valueOptions, { "--keep-latency" }, usage);

    Settings s;
    s.keepLatency = parsed.flags.contains ("--keep-latency");
    for (const auto& [flag, value] : parsed.options)
    {
        if (flag == "--preset")
        {
            s.preset = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            s.presetName = value;
        }
        else if (flag == "--block")
        {
            const double n = numberIn (flag, value, 1, 65536);
            if (n != std::floor (n))
                throw Failure { "--block takes a whole number of samples, not '" + value + "'" };
            s.block = (int) n;
        }
        else if (flag == "--bits")
        {
            const auto n = parseNumber (value);
            if (! n || (*n != 16 && *n != 24 && *n != 32))
                throw Failure { "--bits takes 16, 24 or 32, not '" + value + "'" };
            s.bits = (int) *n;
        }
        else
        {
            for (const auto& o : parameterOptions)
            {
                if (flag != o.flag)
                    continue;
                if (o.kind == Kind::toggle)
                    s.values[o.paramId] = toggleValue (flag, value);
                else if (o.kind == Kind::quality)
                    s.values[o.paramId] = qualityValue (value);
                else if (const auto n = parseNumber (value))
                    s.values[o.paramId] = (float) *n;
                else
                    throw Failure { flag + " takes a number, not '" + value + "'" };
            }
        }
    }

    if (parsed.files.size() != 2)
        throw Failure { juce::String (parsed.files.size() < 2 ? "missing IN or OUT\n" : "too many file names\n") + usage };
    s.in = juce::File::getCurrentWorkingDirectory().getChildFile (parsed.files[0]);
    s.out = juce::File::getCurrentWorkingDirectory().getChildFile (parsed.files[1]);
    return s;
}

void setPlain (BraskClipperProcessor& p, const juce::String& id, float plain)
{
    auto* r = p.parameterTree().getParameter (id);
    r->setValueNotifyingHost (r->convertTo0to1 (plain));
}

// A name from the editor's preset list (factory or user), as the editor loads it.
bool applyNamedPreset (BraskClipperProcessor& p, const juce::String& name)
{
    Presets presets (p.parameterTree(), p.uiTree());
    const int index = presets.presetNames().indexOf (name.toUpperCase());
    if (index < 0)
        return false;
    presets.loadPreset (index);
    return true;
}

void applyPreset (BraskClipperProcessor& p, const juce::File& file, const juce::String& name)
{
    if (! file.existsAsFile() && applyNamedPreset (p, name))
        return;
    if (! file.existsAsFile())
        throw Failure { "cannot read preset " + file.getFullPathName() + ": no such file or preset name" };
    auto xml = juce::parseXML (file);
    if (xml == nullptr)
        throw Failure { "cannot read preset " + file.getFullPathName() + ": not an XML document" };

    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        if (ranged == nullptr)
            continue;
        for (auto* child : xml->getChildIterator())
        {
            if (child->getStringAttribute ("id") != ranged->paramID)
                continue;
            const auto text = child->getStringAttribute ("value");
            const auto v = parseNumber (text);
            if (! v)
                throw Failure { "preset " + file.getFileName() + ": " + ranged->paramID + " has the value '" + text + "'" };
            setPlain (p, ranged->paramID, (float) *v);
            break;
        }
    }
}

void checkRanges (BraskClipperProcessor& p, const Settings& s)
{
    for (const auto& [id, v] : s.values)
    {
        const auto& range = p.parameterTree().getParameter (id)->getNormalisableRange();
        if (v < range.start || v > range.end)
        {
            juce::String flag;
            for (const auto& o : parameterOptions)
                if (id == o.paramId)
                    flag = o.flag;
            throw Failure { flag + " must be between " + juce::String (range.start) + " and " + juce::String (range.end)
                            + ", not " + juce::String (v) };
        }
    }
}

class Progress
{
public:
    Progress (juce::OutputStream& stream, bool enabled) : err (stream), on (enabled) {}

    void show (juce::int64 done, juce::int64 total)
    {
        if (! on || total <= 0)
            return;
        const int percent = (int) (100 * done / total);
        if (percent == last)
            return;
        last = percent;
        const int filled = percent * 40 / 100;
        err << "\r[" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString (".", 40 - filled) << "] "
            << juce::String (percent).paddedLeft (' ', 3) << "%";
        err.flush();
    }

    void finish()
    {
        if (on && last >= 0)
            err << "\r" << juce::String::repeatedString (" ", 48) << "\r";
    }

private:
    juce::OutputStream& err;
    bool on;
    int last = -1;
};

int run (const juce::StringArray& args, juce::OutputStream& err, bool showProgress)
{
    const auto s = parse (args);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    if (! s.in.existsAsFile())
        throw Failure { "cannot read " + s.in.getFullPathName() + ": no such file" };
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (s.in));
    if (reader == nullptr)
        throw Failure { "cannot read " + s.in.getFullPathName() + ": not a WAV, AIFF, FLAC or Ogg Vorbis file" };
    const int channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
        throw Failure { s.in.getFileName() + " has " + juce::String (channels) + " channels; only mono and stereo are supported" };
    const double rate = reader->sampleRate;
    if (rate < 8000.0 || rate > 768000.0)
        throw Failure { s.in.getFileName() + " has an unsupported sample rate of " + juce::String (rate) + " Hz" };

    BraskClipperProcessor p;
    if (s.preset != juce::File())
        applyPreset (p, s.preset, s.presetName);
    checkRanges (p, s);
    for (const auto& [id, v] : s.values)
        setPlain (p, id, v);

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    p.setBusesLayout (layout);
    p.setNonRealtime (true);
    p.prepareToPlay (rate, s.block);
    const int latency = s.keepLatency ? 0 : p.getLatencySamples();

    // Written next to the target and renamed only when complete, so a failure never leaves a
    // partial or clobbered file.
    juce::TemporaryFile temp (s.out);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            throw Failure { "cannot write " + s.out.getFullPathName() };
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, s.bits, {}, 0));
        if (writer == nullptr)
            throw Failure { "cannot write a " + juce::String (s.bits) + "-bit WAV file" };
        stream.release();
    }

    const juce::int64 length = reader->lengthInSamples;
    const juce::int64 total = length + latency; // the tail is flushed with silence
    juce::AudioBuffer<float> buffer (channels, s.block);
    juce::MidiBuffer midi;
    TruePeak truePeak[2];
    float inPeak = 0.0f, outPeak = 0.0f, maxGr = 0.0f;
    Progress progress (err, showProgress && length > (juce::int64) (rate * 5.0));

    for (juce::int64 pos = 0; pos < total; pos += s.block)
    {
        const int n = (int) std::min<juce::int64> (s.block, total - pos);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        const int fromFile = (int) juce::jlimit<juce::int64> (0, n, length - pos);
        if (fromFile > 0 && ! reader->read (&buffer, 0, fromFile, pos, true, true))
            throw Failure { "cannot read " + s.in.getFullPathName() + " at sample " + juce::String (pos) };
        inPeak = std::max (inPeak, buffer.getMagnitude (0, n));

        p.processBlock (buffer, midi);
        maxGr = std::max (maxGr, p.telemetry().gainReductionDb());

        // Drop the first `latency` samples so the output lines up with the input.
        const int skip = (int) juce::jlimit<juce::int64> (0, n, latency - pos);
        const int keep = (int) std::min<juce::int64> (n - skip, length + latency - pos - skip);
        if (keep <= 0)
            continue;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* data = buffer.getReadPointer (ch, skip);
            for (int i = 0; i < keep; ++i)
            {
                outPeak = std::max (outPeak, std::abs (data[i]));
                truePeak[ch].push (data[i]);
            }
        }
        if (! writer->writeFromAudioSampleBuffer (buffer, skip, keep))
            throw Failure { "cannot write " + s.out.getFullPathName() + " (disk full?)" };
        progress.show (pos + n, total);
    }
    progress.finish();

    if (! writer->flush())
        throw Failure { "cannot write " + s.out.getFullPathName() };
    writer.reset();
    if (! temp.overwriteTargetFileWithTemporary())
        throw Failure { "cannot replace " + s.out.getFullPathName() };

    float tp = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
    {
        truePeak[ch].flush();
        tp = std::max (tp, truePeak[ch].peak());
    }
    err << "input peak " << dbText (inPeak, "dBFS") << ", output peak " << dbText (outPeak, "dBFS")
        << ", max gain reduction " << juce::String (maxGr, 1) << " dB, output true peak " << dbText (tp, "dBTP") << "\n";
    err.flush();
    return 0;
}
} // namespace

int render (const juce::StringArray& args, juce::OutputStream& err, bool showProgress)
{
    return guarded ("brask-render", err, [&] { return run (args, err, showProgress); });
}
} // namespace brask
