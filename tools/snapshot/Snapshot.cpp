#include "snapshot/Snapshot.h"

#include "common/CommandLine.h"
#include "common/WindowManagerAtoms.h"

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
    const auto parsed = split (args, { "--size", "--frames", "--seconds", "--audio", "--tone", "--set", "--param" }, { "--canvas" }, usage);

    Options o;
    o.canvasOnly = parsed.flags.contains ("--canvas");
    for (const auto& [flag, v] : parsed.options)
    {
        if (flag == "--size")
        {
            if (! v.containsChar ('x'))
                throw Failure { "--size takes WIDTHxHEIGHT, not '" + v + "'" };
            o.width = (int) numberIn ("--size width", v.upToFirstOccurrenceOf ("x", false, true), 1, 4096);
            o.height = (int) numberIn ("--size height", v.fromFirstOccurrenceOf ("x", false, true), 1, 4096);
        }
        else if (flag == "--frames")
            o.frames = (int) numberIn (flag, v, 1, 10000);
        else if (flag == "--seconds")
            o.seconds = numberIn (flag, v, 0, 600);
        else if (flag == "--audio")
            o.audio = juce::File::getCurrentWorkingDirectory().getChildFile (v);
        else if (flag == "--tone")
            o.toneDb = numberIn (flag, v, -120, 24);
        else if (! v.containsChar ('='))
            throw Failure { flag + " takes key=value, not '" + v + "'" };
        else
            (flag == "--set" ? o.settings : o.params).set (v.upToFirstOccurrenceOf ("=", false, false), v.fromFirstOccurrenceOf ("=", false, false));
    }
    if (parsed.files.size() != 1)
        throw Failure { juce::String (parsed.files.isEmpty() ? "missing OUT.png\n" : "only one output file\n") + usage };
    if (o.audio != juce::File() && o.toneDb)
        throw Failure { "--audio and --tone cannot be used together" };
    o.out = juce::File::getCurrentWorkingDirectory().getChildFile (parsed.files[0]);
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
            p.uiTree().setProperty (row.key, value, nullptr);
        }
        if (! found)
            throw Failure { "--set knows pal, d, crt, head, fps and eco, not '" + key + "'" };
    }
}

void applyParams (BraskClipperProcessor& p, const juce::StringPairArray& params)
{
    for (const auto& id : params.getAllKeys())
    {
        auto* param = p.parameterTree().getParameter (id);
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
            plain = (float) numberIn ("--param " + id, text, range.start, range.end);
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

bool wants3D (Screen& screen)
{
    return screen.setting ("head") != "2D" && screen.setting ("eco") != "ON";
}

// The 3D head needs an OpenGL context, and that needs a window: the editor gets one off the
// visible desktop until its first image is shown or the renderer gives up.
void open3D (BraskClipperEditor& editor, juce::OutputStream& err)
{
    auto& screen = editor.getScreen();
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        err << "brask-snapshot: no display, so no OpenGL: the head is drawn in 2D\n";
        return;
    }
    editor.setTopLeftPosition (-editor.getWidth() - 4000, -editor.getHeight() - 4000);
    editor.addToDesktop (0);
    editor.setVisible (true);

    auto& head = screen.headRenderer();
    const double end = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end && ! head.failed() && screen.headVersionShown() == 0)
    {
        screen.renderNow();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    if (head.failed())
        err << "brask-snapshot: no usable OpenGL on this display: the head falls back to 2D\n";
    else if (screen.headVersionShown() == 0)
        err << "brask-snapshot: the 3D head did not render within 30 s: the head is drawn in 2D\n";
    else
        err << "brask-snapshot: the head is rendered in 3D with OpenGL\n";
}

// Waits for a render the last frame asked for, and shows it.
void settle3D (Screen& screen)
{
    auto& head = screen.headRenderer();
    const double end = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (head.attached() && ! head.failed() && juce::Time::getMillisecondCounterHiRes() < end
           && ! (head.idle() && screen.headVersionShown() == head.renders()))
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        screen.renderNow();
    }
}

int run (const juce::StringArray& args, juce::OutputStream& err)
{
    const auto o = parse (args);

    BraskClipperProcessor p;
    applySettings (p, o.settings);
    applyParams (p, o.params);
    Feeder feeder (p, o);

    WindowManagerAtoms atoms;
    BraskClipperEditor editor (p);
    editor.setSize (o.width, o.height);
    if (wants3D (editor.getScreen()))
        open3D (editor, err);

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
        settle3D (editor.getScreen());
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
    return guarded ("brask-snapshot", err, [&] { return run (args, err); });
}
} // namespace brask
