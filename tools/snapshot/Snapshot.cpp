#include "snapshot/Snapshot.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "screen/SettingsRows.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <optional>
#include <thread>

namespace brask
{
namespace
{
const char* const usage =
    "usage: brask-snapshot OUT.png [--size WxH] [--frames N] [--seconds S] [--audio FILE | --tone DBFS]\n"
    "                      [--set key=value ...] [--param id=value ...] [--canvas]\n";

struct Failure
{
    juce::String message;
};

double number (const juce::String& flag, const juce::String& text, double lo, double hi)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789+-.eE"))
        throw Failure { flag + " takes a number, not '" + text + "'" };
    const double v = t.getDoubleValue();
    if (! std::isfinite (v) || v < lo || v > hi)
        throw Failure { flag + " must be between " + juce::String (lo) + " and " + juce::String (hi) + ", not " + text };
    return v;
}

struct Options
{
    juce::File out;
    int width = 960, height = 600;
    int frames = 1;
    double seconds = 0.0;
    juce::File audio;
    std::optional<double> toneDb;
    juce::StringPairArray settings, params;
    bool canvasOnly = false;
};

Options parse (const juce::StringArray& args)
{
    Options o;
    juce::StringArray files;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (! a.startsWith ("--"))
        {
            files.add (a);
            continue;
        }
        if (a == "--canvas")
        {
            o.canvasOnly = true;
            continue;
        }
        if (a != "--size" && a != "--frames" && a != "--seconds" && a != "--audio" && a != "--tone" && a != "--set" && a != "--param")
            throw Failure { "unknown option " + a + "\n" + usage };
        if (i + 1 >= args.size())
            throw Failure { a + " needs a value" };
        const auto v = args[++i];

        if (a == "--size")
        {
            const auto w = v.upToFirstOccurrenceOf ("x", false, true), h = v.fromFirstOccurrenceOf ("x", false, true);
            if (! v.containsChar ('x'))
                throw Failure { "--size takes WIDTHxHEIGHT, not '" + v + "'" };
            o.width = (int) number ("--size width", w, 1, 4096);
            o.height = (int) number ("--size height", h, 1, 4096);
        }
        else if (a == "--frames")
            o.frames = (int) number (a, v, 1, 10000);
        else if (a == "--seconds")
            o.seconds = number (a, v, 0, 600);
        else if (a == "--audio")
            o.audio = juce::File::getCurrentWorkingDirectory().getChildFile (v);
        else if (a == "--tone")
            o.toneDb = number (a, v, -120, 24);
        else
        {
            if (! v.containsChar ('='))
                throw Failure { a + " takes key=value, not '" + v + "'" };
            (a == "--set" ? o.settings : o.params).set (v.upToFirstOccurrenceOf ("=", false, false), v.fromFirstOccurrenceOf ("=", false, false));
        }
    }
    if (files.size() != 1)
        throw Failure { juce::String (files.isEmpty() ? "missing OUT.png\n" : "only one output file\n") + usage };
    if (o.audio != juce::File() && o.toneDb)
        throw Failure { "--audio and --tone cannot be used together" };
    o.out = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    return o;
}

void applySettings (BraskClipperProcessor& p, const juce::StringPairArray& settings)
{
    for (const auto& key : settings.getAllKeys())
    {
        const auto value = settings[key];
        bool found = false;
        for (int r = 0; r < screen::numRows; ++r)
        {
            const auto& row = screen::row (r);
            if (key != row.key)
                continue;
            found = true;
            if (! row.options.contains (value))
                throw Failure { "--set " + key + " takes " + row.options.joinIntoString (", ") + ", not '" + value + "'" };
            // Kept in the project tree, so the snapshot never rewrites this computer's settings file.
            p.uiState.setProperty (row.key, value, nullptr);
        }
        if (! found)
            throw Failure { "--set knows pal, d, crt, head, fps and eco, not '" + key + "'" };
    }
}

void applyParams (BraskClipperProcessor& p, const juce::StringPairArray& params)
{
    for (const auto& id : params.getAllKeys())
    {
        auto* param = p.parameters.getParameter (id);
        if (param == nullptr)
            throw Failure { "--param: no parameter '" + id + "'" };
        const auto text = params[id].trim();
        float plain;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param); choice != nullptr && choice->choices.contains (text))
            plain = (float) choice->choices.indexOf (text);
        else if (param->isBoolean() && (text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("off")))
            plain = text.equalsIgnoreCase ("on") ? 1.0f : 0.0f;
        else
        {
            const auto& range = param->getNormalisableRange();
            plain = (float) number ("--param " + id, text, range.start, range.end);
        }
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }
}

// Plays audio through the processor in real-time-sized blocks.
class Feeder
{
public:
    Feeder (BraskClipperProcessor& proc, const Options& o) : p (proc)
    {
        if (o.audio != juce::File())
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (o.audio));
            if (reader == nullptr)
                throw Failure { "cannot read " + o.audio.getFullPathName() };
            if (reader->numChannels < 1 || reader->numChannels > 2 || reader->lengthInSamples > (juce::int64) 48000 * 600)
                throw Failure { o.audio.getFileName() + ": only mono or stereo files up to ten minutes" };
            rate = reader->sampleRate;
            source.setSize (2, (int) reader->lengthInSamples);
            reader->read (&source, 0, source.getNumSamples(), 0, true, true);
        }
        else if (o.toneDb)
        {
            source.setSize (2, 48000);
            const float a = std::pow (10.0f, (float) *o.toneDb / 20.0f);
            for (int i = 0; i < 48000; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    source.setSample (ch, i, a * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / 48000.0f));
        }
        p.prepareToPlay (rate, blockSize);
    }

    void play (double seconds)
    {
        if (source.getNumSamples() == 0)
            return;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int done = 0, total = (int) (seconds * rate); done < total; done += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, source.getSample (ch, (pos + i) % source.getNumSamples()));
            pos = (pos + blockSize) % source.getNumSamples();
            p.processBlock (block, midi);
        }
    }

private:
    static constexpr int blockSize = 512;
    BraskClipperProcessor& p;
    juce::AudioBuffer<float> source;
    double rate = 48000.0;
    int pos = 0;
};

int run (const juce::StringArray& args, juce::OutputStream& err)
{
    const auto o = parse (args);

    BraskClipperProcessor p;
    applySettings (p, o.settings);
    applyParams (p, o.params);
    Feeder feeder (p, o);

    BraskClipperEditor editor (p);
    editor.setSize (o.width, o.height);

    const double start = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    const double gap = o.frames > 1 ? o.seconds / (o.frames - 1) : o.seconds;
    for (int f = 0; f < o.frames; ++f)
    {
        feeder.play (f == 0 ? 0.1 : gap);
        const double due = start + (o.frames > 1 ? gap * f : o.seconds);
        const double wait = due - juce::Time::getMillisecondCounterHiRes() / 1000.0;
        if (wait > 0)
            std::this_thread::sleep_for (std::chrono::duration<double> (wait));
        editor.getScreen().renderNow();
    }

    const auto picture = o.canvasOnly ? editor.getScreen().getCanvas().getImage().createCopy()
                                      : editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (picture, png))
        throw Failure { "cannot encode the picture" };
    juce::TemporaryFile temp (o.out);
    if (! temp.getFile().replaceWithData (png.getData(), png.getDataSize()) || ! temp.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + o.out.getFullPathName() };

    err << "wrote " << o.out.getFullPathName() << " (" << picture.getWidth() << " x " << picture.getHeight() << ")\n";
    return 0;
}
} // namespace

int snapshot (const juce::StringArray& args, juce::OutputStream& err)
{
    try
    {
        return run (args, err);
    }
    catch (const Failure& f)
    {
        err << "brask-snapshot: " << f.message.trimEnd() << "\n";
        return 1;
    }
}
} // namespace brask
