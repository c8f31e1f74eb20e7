/*
 * Draws the plugin's editor to a PNG after playing sound and pointer events through it. The
 * command line becomes an Options, whose settings and parameters go into the processor before the
 * editor is built on it. A Feeder then pushes looped audio through that same processor, first for
 * the pointer events and afterwards in step with the wall clock while the frames are drawn. Where
 * the head is in 3D, the editor gets an off-screen window, and each frame waits for its head
 * image. Printed values and the picture come from the state after the last frame, and problems
 * surface as a thrown Failure.
 */
#include "snapshot/Snapshot.h"
#include "common/Pointer.h"

#include "common/CommandLine.h"
#include "common/MessageLoop.h"
#include "common/Parameters.h"
#include "common/ProcessorParameters.h"
#include "common/WindowManagerAtoms.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "SafeFile.h"
#include "screen/SettingsRows.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

namespace brask
{
namespace
{
// Shown for --help, in the error about output files, and to callers through snapshotUsage. The
// options are also listed in pointerOptions, takeGestures and parse, which have to agree with this
// text.
const char* const usage =
    "usage: brask-snapshot OUT.png [--size WxH] [--frames N] [--seconds S] [--audio FILE | --tone DBFS]\n"
    "                      [--set key=value ...] [--param name=value ...] [--canvas]\n"
    "                      [--move X,Y] [--click X,Y] [--dblclick X,Y] [--drag X0,Y0:X1,Y1] [--leave] ...\n"
    "                      [--print-params] [--print-ui] [--help]\n"
    "--size takes a 16:10 size the page fills, from 576x360 to 1680x1050 (960x600 by default);\n"
    "--param names a parameter by its ID (detail) or by brask-render's option (clarity).\n"
    "Pointer events are in canvas pixels (320 x 200, fractions allowed), played in the order given,\n"
    "each after a frame and followed by one, before the --frames; --print-params prints ID=TEXT per\n"
    "parameter and --print-ui KEY=VALUE per project UI key, after the last frame.\n";

// One pointer event of the command line.
struct Gesture
{
    // The option without its dashes, such as "drag"; play picks the pointer action by it.
    juce::String kind;
    // Only a drag uses b, as its end point; a leave uses neither.
    juce::Point<float> a, b;
};

const juce::StringArray pointerOptions { "--move", "--click", "--dblclick", "--drag", "--leave" };

// Allows one canvas width or height beyond each edge (x from -320 to 640, y from -200 to 400), so
// a drag can start or end outside the canvas.
juce::Point<float> canvasPoint (const juce::String& flag, const juce::String& text)
{
    const auto parts = juce::StringArray::fromTokens (text, ",", "");
    if (parts.size() != 2)
        throw Failure { flag + " takes X,Y in canvas pixels, not '" + text + "'" };
    return { (float) numberIn (flag + " x", parts[0], -320, 640), (float) numberIn (flag + " y", parts[1], -200, 400) };
}

// Takes the pointer events out of the arguments, in order; the rest goes to the usual parsing.
std::vector<Gesture> takeGestures (juce::StringArray& args)
{
    std::vector<Gesture> gestures;
    juce::StringArray rest;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (! pointerOptions.contains (a))
        {
            rest.add (a);
            // An option's value is copied along with it, so it is not itself taken for a pointer
            // option. Flags without a value have to be named here: otherwise, in "--canvas --move
            // 10,20", the --move would be copied as the value of --canvas and the event lost.
            if (a.startsWith ("--") && a != "--canvas" && a != "--print-params" && a != "--print-ui" && i + 1 < args.size())
                rest.add (args[++i]);
            continue;
        }
        Gesture g { a.substring (2), {}, {} };
        if (a != "--leave")
        {
            // The next argument is taken whatever it starts with, so a negative coordinate such as
            // "-5,10" works.
            if (i + 1 >= args.size())
                throw Failure { a + " needs a value" };
            const auto v = args[++i];
            if (a == "--drag")
            {
                if (! v.containsChar (':'))
                    throw Failure { "--drag takes X0,Y0:X1,Y1, not '" + v + "'" };
                g.a = canvasPoint (a, v.upToFirstOccurrenceOf (":", false, false));
                g.b = canvasPoint (a, v.fromFirstOccurrenceOf (":", false, false));
            }
            else
                g.a = canvasPoint (a, v);
        }
        gestures.push_back (g);
    }
    // The caller's list now lacks the pointer options, which split is not told about.
    args = rest;
    return gestures;
}

struct Options
{
    juce::File out;
    int width = 960, height = 600;
    int frames = 1;
    // The time the frames span from first to last; with a single frame, the time that passes
    // before it.
    double seconds = 0.0;
    juce::File audio;
    // Empty means no tone, which differs from 0, a tone at full scale.
    std::optional<double> toneDb;
    juce::StringPairArray settings, params;
    bool canvasOnly = false, printParams = false, printUi = false;
    std::vector<Gesture> gestures;
};

// Pointer events come out first because their order matters and some take no value; split handles
// the rest.
Options parse (juce::StringArray args)
{
    Options o;
    o.gestures = takeGestures (args);
    const auto parsed = split (args, { "--size", "--frames", "--seconds", "--audio", "--tone", "--set", "--param" },
                               { "--canvas", "--print-params", "--print-ui" }, usage);

    o.canvasOnly = parsed.flags.contains ("--canvas");
    o.printParams = parsed.flags.contains ("--print-params");
    o.printUi = parsed.flags.contains ("--print-ui");
    // Options are applied in turn, so a repeated one overrides the earlier. Settings and
    // parameters are cut at their first equals sign, so "a=b=c" gives key a and value "b=c";
    // whether the key exists is checked later, in applySettings and applyParams.
    for (const auto& [flag, v] : parsed.options)
    {
        if (flag == "--size")
        {
            if (! v.containsChar ('x'))
                throw Failure { "--size takes WIDTHxHEIGHT, not '" + v + "'" };
            // The limits here only keep the numbers sensible; pageFills decides which sizes are
            // accepted.
            o.width = (int) numberIn ("--size width", v.upToFirstOccurrenceOf ("x", false, true), 1, 4096);
            o.height = (int) numberIn ("--size height", v.fromFirstOccurrenceOf ("x", false, true), 1, 4096);
            // The editor would draw any other size with the page in a corner of it.
            if (! BraskClipperEditor::pageFills (o.width, o.height))
                throw Failure { "--size takes a 16:10 size the page fills, from " + juce::String (BraskClipperEditor::minWidth) + "x"
                                + juce::String (BraskClipperEditor::minHeight) + " to " + juce::String (BraskClipperEditor::maxWidth) + "x"
                                + juce::String (BraskClipperEditor::maxHeight) + " (such as 640x400, 960x600 or 1280x800), not '" + v + "'" };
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
    // A Feeder has a single source, so the two options exclude each other.
    if (o.audio != juce::File() && o.toneDb)
        throw Failure { "--audio and --tone cannot be used together" };
    o.out = juce::File::getCurrentWorkingDirectory().getChildFile (parsed.files[0]);
    return o;
}

// Checks each key against the rows of the settings screen and each value against that row's own
// options, so a choice added to a row is accepted here without a change.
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
    for (const auto& name : params.getAllKeys())
    {
        // A parameter's id or the renderer's name for it ("clarity" for "detail").
        const auto index = params::named (name.toStdString());
        // This tests whether an index was found, not its value: index 0 is a valid parameter.
        if (! index)
        {
            juce::StringArray names;
            // The error lists the renderer's option names without their leading dashes.
            for (const auto& f : parameterOptions)
                names.add (f.flag.substring (2));
            throw Failure { "--param: no parameter '" + name + "' (" + names.joinIntoString (", ") + ", or their IDs)" };
        }
        setPlain (p, params::table[(size_t) *index].id, plainFromText (*index, params[name], "--param " + name));
    }
}

// Plays audio through the processor in real-time-sized blocks.
class Feeder
{
public:
    // Loads the file or makes the tone, then prepares the processor at the source's rate. With
    // neither, source stays empty and no block is ever processed, but the processor is still
    // prepared, at 48 kHz.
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
            // The processor runs at the file's own rate, so nothing is resampled.
            rate = reader->sampleRate;
            // The length check above keeps this cast in range. The buffer has two channels
            // whatever the file has, and a mono file is read into both.
            source.setSize (2, (int) reader->lengthInSamples);
            reader->read (&source, 0, source.getNumSamples(), 0, true, true);
        }
        else if (o.toneDb)
        {
            // One second of 1 kHz at 48 kHz is exactly 1000 cycles of 48 samples, so the loop
            // repeats without a click.
            source.setSize (2, 48000);
            // The level is the peak of the sine: -20 dBFS gives an amplitude of 0.1.
            const float a = std::pow (10.0f, (float) *o.toneDb / 20.0f);
            for (int i = 0; i < 48000; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    source.setSample (ch, i, a * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / 48000.0f));
        }
        p.prepareToPlay (rate, blockSize);
    }

    // Runs as fast as the processor allows, counting on from what has been played. At 48 kHz, 0.1
    // s asks for 4800 samples and plays ten blocks, 5120 samples.
    void play (double seconds)
    {
        playUpTo (played + (juce::int64) (seconds * rate));
    }

    // From now on the audio keeps pace with the wall clock, `lead` seconds ahead of it, so the
    // meters show the sound whenever a frame is taken. Returns the clock's start.
    double startClock (double lead)
    {
        clockStart = now();
        // The sample position that belongs to the clock's start. Counting from played keeps the
        // audio already used for pointer events from being taken as part of the lead.
        clockBase = played + (juce::int64) (lead * rate);
        return clockStart;
    }

    // Plays on in step with the clock until `due` (seconds on the high-resolution clock).
    void playUntil (double due)
    {
        for (;;)
        {
            const auto t = now();
            // Capping the time at due keeps a late wake-up, or a slow frame before this call, from
            // playing sound that belongs after the frame.
            playUpTo (clockBase + (juce::int64) ((std::min (t, due) - clockStart) * rate));
            if (t >= due)
                return;
            // Short sleeps of at most 5 ms keep the audio arriving steadily instead of in one
            // burst just before the frame.
            std::this_thread::sleep_for (std::chrono::duration<double> (std::min (0.005, due - t)));
        }
    }

    static double now() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

private:
    // Plays whole blocks until played reaches the given count, so it may overshoot by up to 511
    // samples; the next call allows for that, as played holds the true total. A count already
    // passed plays nothing.
    void playUpTo (juce::int64 samples)
    {
        // Besides skipping silence, this keeps the remainders below from dividing by zero.
        if (source.getNumSamples() == 0)
            return;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (; played < samples; played += blockSize)
        {
            // The block is refilled every time because processBlock works in place. Taking the
            // remainder for each sample lets a source shorter than a block repeat within it.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, source.getSample (ch, (pos + i) % source.getNumSamples()));
            pos = (pos + blockSize) % source.getNumSamples();
            p.processBlock (block, midi);
        }
    }

    static constexpr int blockSize = 512;
    BraskClipperProcessor& p;
    juce::AudioBuffer<float> source;
    double rate = 48000.0;
    // The place in the looped source, which wraps round, while played counts every sample since
    // the start and never does.
    int pos = 0;
    juce::int64 played = 0, clockBase = 0;
    double clockStart = 0.0;
};

// The editor's own update check, with the same daily limit and settings file. A picture shows
// a stable state, so the check's answer (or its giving up) is awaited before the first frame.
void checkForUpdates (Screen& screen)
{
    screen.checkForUpdates();
    // The limit is the check's own time-out in seconds plus 7, so a check that gives up by itself
    // does so before the wait ends.
    waitUntil ([&] { return ! screen.updateCheck().checking(); }, kv::UpdateCheck::timeoutMs / 1000.0 + 7.0);
    screen.checkForUpdates();
}

// The head the first frame drew, from the settings: 3D unless set to 2D or in eco mode.
bool wants3D (const Screen& screen)
{
    return screen.lastFrame().head != screen::Head::flat;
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
    // Moves the window up and left by its own size and 4000 more: at 960x600 its corner lies at
    // -4960, -4600.
    editor.setTopLeftPosition (-editor.getWidth() - 4000, -editor.getHeight() - 4000);
    editor.addToDesktop (0);
    editor.setVisible (true);

    auto& head = screen.headRenderer();
    // Every turn renders a frame as well as testing, since the loop ends only when an image has
    // been shown or the renderer has failed.
    runUntil ([&] {
        screen.renderNow();
        return head.failed() || screen.headVersionShown() != 0;
    });
    // A version still at 0 without a failure means that the wait ran out. In every case the
    // snapshot goes on, and only the message differs.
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
    runUntil ([&] {
        // Without a renderer, or after it failed, no image will come. Otherwise being idle is not
        // enough: the last render may be finished but not yet shown, so the version on screen must
        // also match the number of renders.
        if (! head.attached() || head.failed() || (head.idle() && screen.headVersionShown() == head.renders()))
            return true;
        screen.renderNow();
        return false;
    }, 10.0);
}

// The last branch stands for "leave", the one kind left of those takeGestures lets through. A new
// pointer option needs its own branch here, or it would play as a leave.
void play (Pointer& pointer, const Gesture& g)
{
    if (g.kind == "move")
        pointer.move (g.a);
    else if (g.kind == "click")
        pointer.click (g.a);
    else if (g.kind == "dblclick")
        pointer.doubleClick (g.a);
    else if (g.kind == "drag")
        pointer.drag (g.a, g.b);
    else
        pointer.leave();
}

int run (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err)
{
    // Answered before parsing, which would insist on an output file.
    if (args.contains ("--help"))
    {
        out << usage;
        out.flush();
        return 0;
    }
    const auto o = parse (args);

    BraskClipperProcessor p;
    // Both go in before the editor exists, so its first frame, from which wants3D reads the head,
    // already follows them.
    applySettings (p, o.settings);
    applyParams (p, o.params);
    // Unreadable or unsuitable audio ends the run here, before a window is opened.
    Feeder feeder (p, o);

    WindowManagerAtoms atoms;
    BraskClipperEditor editor (p.face());
    editor.setSize (o.width, o.height);
    if (wants3D (editor.getScreen()))
        open3D (editor, err);

    auto& screen = editor.getScreen();
    checkForUpdates (screen);
    if (! o.gestures.empty())
    {
        Pointer pointer (screen);
        // Gives the first frame some sound to show. That frame is the one before the first event;
        // each later event is preceded by the frame drawn after the one before it.
        feeder.play (0.1);
        screen.renderNow();
        for (const auto& g : o.gestures)
        {
            play (pointer, g);
            screen.renderNow();
        }
    }

    // The sound plays through the whole time the frames span, whatever their number.
    const double start = feeder.startClock (0.1);
    // Both ends of the span get a frame: 3 frames over 2 seconds come at 0, 1 and 2 s. A single
    // frame would divide by zero, so it is placed at the end of the span instead.
    const double gap = o.frames > 1 ? o.seconds / (o.frames - 1) : o.seconds;
    for (int f = 0; f < o.frames; ++f)
    {
        feeder.playUntil (start + (o.frames > 1 ? gap * f : o.seconds));
        screen.renderNow();
        // Waits here, inside the loop, so that the head of this frame is on screen before the
        // clock moves on to the next.
        settle3D (screen);
    }

    if (o.printParams)
        for (auto* param : p.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
                out << withId->paramID << "=" << withId->getCurrentValueAsText() << "\n";
    if (o.printUi)
    {
        const auto ui = p.uiTree();
        for (int i = 0; i < ui.getNumProperties(); ++i)
            out << ui.getPropertyName (i).toString() << "=" << ui[ui.getPropertyName (i)].toString() << "\n";
    }
    // The printed values are sent on before the picture is made, so they come out even when
    // encoding or writing fails.
    out.flush();

    // The canvas is copied at its own pixel size; the whole editor is drawn at scale 1, so the
    // picture has the size given by --size.
    const auto picture = o.canvasOnly ? editor.getScreen().getCanvas().getImage().createCopy()
                                      : editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    // The PNG is completed in memory first, so a failed encoding never gets as far as the output
    // file.
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (picture, png))
        throw Failure { "cannot encode the picture" };
    SafeFile file (o.out);
    if (! file.write (png.getData(), png.getDataSize()) || ! file.commit())
        throw Failure { "cannot write " + o.out.getFullPathName() + ": " + file.error() };

    // Goes to err, which leaves out with nothing but the values asked for.
    err << "wrote " << o.out.getFullPathName() << " (" << picture.getWidth() << " x " << picture.getHeight() << ")\n";
    return 0;
}
} // namespace

const char* const snapshotUsage = usage;
int snapshot (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err)
{
    return guarded ("brask-snapshot", err, [&] { return run (args, out, err); });
}

int snapshot (const juce::StringArray& args, juce::OutputStream& err)
{
    // Printed lines go to standard output, messages to `err`.
    StandardStream out (stdout);
    return snapshot (args, out, err);
}
} // namespace brask
