#include "render/Render.h"
#include "render/Formats.h"
#include "render/Interrupt.h"
#include "render/Options.h"
#include "render/Pass.h"
#include "render/Places.h"
#include "render/Progress.h"
#include "render/Report.h"
#include "render/Target.h"

#include "common/CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace brask
{
namespace
{
constexpr int unreachable = 2;

juce::String db (double v)
{
    return juce::String (v, 1);
}

// A file to render and where it goes, checked before any work.
struct Job
{
    juce::File in;
    Place out;
    Format format;
};

// A file the tool reads or writes, for the check that no two are one.
struct Named
{
    juce::String what, name;
    std::optional<Identity> identity;
};

// Refuses, before anything is written, any output that is an input or another output, however
// the names lead there (links, relative paths, standard output redirected into a file).
void refuseCollisions (const std::vector<Named>& inputs, const std::vector<Named>& outputs)
{
    for (size_t k = 0; k < outputs.size(); ++k)
    {
        const auto& out = outputs[k];
        if (! out.identity)
            continue;
        for (const auto& in : inputs)
            if (in.identity && *in.identity == *out.identity)
                throw Failure { "will not write over " + in.what + " " + in.name + ": " + out.what + " " + out.name + " is the same file" };
        for (size_t j = 0; j < k; ++j)
            if (outputs[j].identity && *outputs[j].identity == *out.identity)
                throw Failure { outputs[j].what + " " + outputs[j].name + " and " + out.what + " " + out.name + " are the same file" };
    }
}

std::vector<Named> inputsOf (const Options& o)
{
    // An input that is not there is refused later, for that reason.
    const auto named = [] (const char* what, const juce::File& f)
    { return Named { what, f.getFullPathName(), f.exists() ? identityOf (f) : std::nullopt }; };
    std::vector<Named> inputs;
    for (const auto& in : o.inputs)
        inputs.push_back (named ("the input", in));
    if (o.presetFile != juce::File())
        inputs.push_back (named ("the preset", o.presetFile));
    return inputs;
}

Rendered renderFile (const Options& options, const Job& job, int index, ProgressBoard& board, juce::OutputStream& out, Cores& cores)
{
    auto o = options;
    o.format = job.format;
    Rendered r;
    r.in = job.in;
    r.out = job.out.given;
    // The input is read once here, whole, so that a bad one is found before the output is touched.
    const auto tags = readTags (job.in, *openInput (job.in, true));
    PendingFile pending (job.out, "the output", out);

    const auto name = job.in.getFileName();
    int pass = 0;
    const auto stage = [&] (const juce::String& what)
    {
        ++pass;
        return [&board, index, name, label = "pass " + juce::String (pass) + " " + what] (double f)
        { board.show (index, name, label, f); };
    };

    std::optional<float> drive, outputDb;
    if (o.targetLufs)
    {
        const double target = *o.targetLufs;
        r.targetLufs = target;
        const auto start = o.values.count ("drive") > 0 ? o.values.at ("drive") : 0.0f;
        PassResult first;
        bool measured = false;
        const auto found = searchDrive (target, start, [&] (double d)
        {
            auto p = runPass (o, job.in, nullptr, (float) d, {}, stage ("drive " + db (d) + " dB"), &cores);
            if (! measured)
                first = p;
            measured = true;
            // Nothing to search for in an input the meter cannot measure.
            return std::isfinite (p.input.integratedLufs) ? p.output.integratedLufs : target;
        });
        if (! std::isfinite (first.input.integratedLufs))
        {
            r.reached = false;
            r.note = "target " + db (target) + " LUFS cannot be reached: the input is too quiet or too short to measure its loudness"
                     " (below the -70 LUFS gate, or under 0.4 s); rendered as given";
        }
        else
        {
            drive = (float) found.driveDb;
            double lufs = found.lufs;
            r.reached = found.reached;
            // Louder than the target even without drive: the output gain comes down, after the
            // clipper, so the sound stays as the settings make it, only quieter.
            juce::String how = "drive " + db (found.driveDb) + " dB";
            if (! found.reached && found.driveDb == 0.0 && lufs > target)
            {
                float base = 0.0f;
                for (const auto& [id, v] : first.settings)
                    if (id == "output")
                        base = v;
                float gain = base;
                for (int attempt = 0; attempt < 3 && std::abs (lufs - target) > 0.05; ++attempt)
                {
                    gain = juce::jlimit (-24.0f, 24.0f, (float) std::round ((gain + target - lufs) * 10.0) / 10.0f);
                    lufs = runPass (o, job.in, nullptr, 0.0f, gain, stage ("output " + db (gain) + " dB"), &cores).output.integratedLufs;
                }
                outputDb = gain;
                r.reached = std::abs (lufs - target) <= 0.1;
                how << " and output " << db (gain) << " dB";
            }
            if (r.reached)
                r.note = how + (outputDb ? " reach" : " reaches") + " the target of " + db (target) + " LUFS";
            else if (! std::isfinite (lufs))
                r.note = "target " + db (target) + " LUFS cannot be reached: the output stays below the loudness gate";
            else
                r.note = "target " + db (target) + " LUFS cannot be reached: at " + how + " the output is " + db (lufs) + " LUFS, "
                         + db (std::abs (lufs - target)) + " LU " + (lufs < target ? "short" : "over");
        }
    }

    const Destination to { pending, tags };
    r.figures = runPass (o, job.in, &to, drive, outputDb, stage ("writing"), &cores);
    r.passes = pass;
    if (o.targetLufs)
        r.note << " (" << pass << (pass == 1 ? " pass)" : " passes in all)");
    pending.commit();
    return r;
}

void writeReport (const Place& place, const juce::String& text, juce::OutputStream& out)
{
    PendingFile pending (place, "the report", out);
    const auto bytes = text + "\n";
    if (! pending.stream().write (bytes.toRawUTF8(), bytes.getNumBytesAsUTF8()))
        pending.check();
    pending.commit();
}

int single (const Options& o, juce::OutputStream& out, juce::OutputStream& err, bool showProgress)
{
    // Every place, and every option that depends on one, is checked before the first pass.
    const auto place = placeFor (o.out, "the output");
    const Job job { o.inputs[0], place, formatFor (o.out, place.kind != Place::Kind::file) };
    if (o.bits)
        checkWordLength (job.format, *o.bits);
    std::optional<Place> report;
    if (o.report.isNotEmpty())
        report = placeFor (o.report, "the report");
    std::vector<Named> outputs { { "the output", o.out, identityOf (place) } };
    if (report)
        outputs.push_back ({ "the report", o.report, identityOf (*report) });
    refuseCollisions (inputsOf (o), outputs);

    ProgressBoard board (err, showProgress && ! o.quiet);
    // Every core but this thread's is free for the passes' second thread.
    Cores cores (usableCores() - 1);
    const auto r = renderFile (o, job, 0, board, out, cores);
    board.remove (0);
    if (report)
        writeReport (*report, json (r, 0), out);
    if (r.figures.clippedSamples > 0 && ! o.quiet)
        err << "brask-render: " << clippingWarning (r) << "\n";
    // The table goes to standard output unless the audio or the report goes there.
    auto& table = o.out == "-" || o.report == "-" ? err : out;
    if (! o.quiet)
        table << summary (r);
    else if (! r.reached)
        err << "brask-render: " << r.note << "\n";
    table.flush();
    err.flush();
    return r.reached ? 0 : unreachable;
}

// The folder a batch writes to, checked without creating it: it exists and can be written, or
// its parent does.
void checkFolder (const juce::File& dir)
{
    const auto path = dir.getFullPathName();
    struct stat st {};
    if (stat (path.toRawUTF8(), &st) == 0)
    {
        if (! S_ISDIR (st.st_mode))
            throw Failure { "cannot write to --out-dir " + path + ": it is not a folder" };
        if (access (path.toRawUTF8(), W_OK | X_OK) != 0)
            throw Failure { "cannot write to --out-dir " + path + ": " + safeFile::reason (errno) };
        return;
    }
    if (errno != ENOENT)
        throw Failure { "cannot write to --out-dir " + path + ": " + safeFile::reason (errno) };
    const auto parent = dir.getParentDirectory().getFullPathName();
    if (stat (parent.toRawUTF8(), &st) != 0)
        throw Failure { "cannot create --out-dir " + path + ": no such folder " + parent };
    if (access (parent.toRawUTF8(), W_OK | X_OK) != 0)
        throw Failure { "cannot create --out-dir " + path + ": " + safeFile::reason (errno) };
}

// Each input to the folder under its own name, on as many threads as the machine has cores.
int batch (const Options& o, juce::OutputStream& out, juce::OutputStream& err, bool showProgress)
{
    checkFolder (o.outDir);
    juce::StringArray outs;
    std::vector<Named> outputs;
    for (const auto& in : o.inputs)
    {
        outs.add (o.outDir.getChildFile (in.getFileNameWithoutExtension() + ".wav").getFullPathName());
        outputs.push_back ({ "the output of " + in.getFileName(), outs.strings.getLast(), identityOf (juce::File (outs.strings.getLast())) });
    }
    std::optional<Place> report;
    if (o.report.isNotEmpty())
    {
        report = placeFor (o.report, "the report");
        outputs.push_back ({ "the report", o.report, identityOf (*report) });
    }
    refuseCollisions (inputsOf (o), outputs);
    if (! o.outDir.isDirectory() && ! o.outDir.createDirectory())
        throw Failure { "cannot create --out-dir " + o.outDir.getFullPathName() };

    ProgressBoard board (err, showProgress && ! o.quiet);
    std::vector<Rendered> results ((size_t) o.inputs.size());
    std::atomic<int> nextFile { 0 };
    // A thread per core, up to one per file; a pass takes a second thread only from a core no
    // file holds (fewer files than cores, or a thread whose files are done), so the batch never
    // runs more threads than cores: two threads a core would only add their hand-offs.
    const int cpus = usableCores();
    const int threads = juce::jlimit (1, o.inputs.size(), cpus);
    Cores cores (cpus - threads);
    const auto work = [&]
    {
        struct Finished
        {
            Cores& cores;
            ~Finished() { cores.give(); }
        } finished { cores };
        for (int i; interruption() == 0 && (i = nextFile++) < o.inputs.size();)
        {
            auto& r = results[(size_t) i];
            r.in = o.inputs[i];
            r.out = outs[i];
            const auto name = o.inputs[i].getFileName();
            try
            {
                const Job job { o.inputs[i], placeFor (outs[i], "the output"), Format::wav };
                r = renderFile (o, job, i, board, out, cores);
                board.remove (i);
                if (! o.quiet || ! r.reached)
                    board.print (name + " -> " + outs[i] + ": " + db (r.figures.input.integratedLufs) + " -> "
                                 + db (r.figures.output.integratedLufs) + " LUFS, true peak " + db (r.figures.output.truePeakDbtp) + " dBTP"
                                 + (r.note.isNotEmpty() ? "; " + r.note : juce::String())
                                 + (r.figures.clippedSamples > 0 ? "; " + clippingWarning (r) : juce::String()));
            }
            catch (const Interrupted&)
            {
                return; // the main thread ends the program once every file is cleaned up
            }
            catch (const Failure& f)
            {
                r.failure = f.message.trimEnd();
            }
            catch (const std::exception& e)
            {
                r.failure = e.what();
            }
            if (r.failure.isNotEmpty())
            {
                board.remove (i);
                board.print (name + " failed: " + r.failure);
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back (work);
    work();
    for (auto& t : pool)
        t.join();
    checkInterruption();

    int failed = 0, missed = 0;
    juce::StringArray objects;
    for (const auto& r : results)
    {
        failed += r.failure.isNotEmpty() ? 1 : 0;
        missed += r.failure.isEmpty() && ! r.reached ? 1 : 0;
        objects.add (json (r, 2));
    }
    if (report)
        writeReport (*report, "[\n" + objects.joinIntoString (",\n") + "\n]", out);
    if (! o.quiet)
    {
        auto& table = o.report == "-" ? err : out;
        table << tableHead();
        for (const auto& r : results)
            table << tableRow (r);
        table.flush();
    }
    if (! o.quiet || failed > 0)
    {
        err << (o.inputs.size() - failed) << " of " << o.inputs.size() << " files rendered";
        if (failed > 0)
            err << ", " << failed << " failed";
        if (missed > 0)
            err << ", " << missed << " missed the target";
        err << "\n";
    }
    err.flush();
    return failed > 0 ? 1 : (missed > 0 ? unreachable : 0);
}

int run (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err, bool showProgress)
{
    const auto o = parse (args);
    if (! o.quiet)
        for (const auto& w : o.warnings)
            err << "brask-render: " << w << "\n";
    return o.outDir == juce::File() ? single (o, out, err, showProgress) : batch (o, out, err, showProgress);
}
} // namespace

int render (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err, bool showProgress)
{
    return guarded ("brask-render", err, [&]
    {
        try
        {
            return run (args, out, err, showProgress);
        }
        catch (const Failure&)
        {
            // A read or write cut short by the signal is the interruption, not a failure.
            checkInterruption();
            throw;
        }
    });
}
} // namespace brask
