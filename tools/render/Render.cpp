#include "render/Render.h"
#include "render/Album.h"
#include "render/Formats.h"
#include "render/Interrupt.h"
#include "render/Jobs.h"
#include "render/Options.h"
#include "render/Pass.h"
#include "render/Places.h"
#include "render/Progress.h"
#include "render/Report.h"
#include "render/Spool.h"
#include "render/Target.h"

#include "common/CommandLine.h"

namespace brask
{
namespace
{
// Exit code for files that were rendered but missed the loudness target.
constexpr int unreachable = 2;


Rendered renderFile (const Options& options, const Job& job, int index, ProgressBoard& board, juce::OutputStream& out, Cores& cores)
{
    auto o = options;
    o.format = job.format;
    Rendered r;
    r.in = job.in;
    r.input = job.given;
    r.out = job.out.given;
    // The input is read once here, whole, so that a bad one is found before the output is touched.
    const auto tags = readTags (job.in, *openInput (job.in, true, job.name));
    PendingFile pending (job.out, "the output", out);

    const auto name = job.given == "-" ? juce::String ("-") : juce::File (job.given).getFileName();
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
        r.targetLufs = *o.targetLufs;
        const auto start = o.values.count ("drive") > 0 ? o.values.at ("drive") : 0.0f;
        const auto found = findTarget (*o.targetLufs, start, [&] (float d, std::optional<float> gain, const juce::String& what)
        {
            const auto p = runPass (o, job.in, nullptr, d, gain, stage (what), &cores);
            return Measured { p.input.integratedLufs, p.output.integratedLufs, outputGain (p) };
        });
        drive = found.driveDb;
        outputDb = found.outputDb;
        r.reached = found.reached;
        r.note = found.note;
    }

    const Destination to { pending, tags };
    r.figures = runPass (o, job.in, &to, drive, outputDb, stage ("writing"), &cores);
    r.passes = pass;
    if (o.targetLufs)
        r.note << " (" << pass << (pass == 1 ? " pass)" : " passes in all)");
    pending.commit();
    return r;
}

int single (const Options& given, juce::OutputStream& out, juce::OutputStream& err, bool showProgress)
{
    // Every place, and every option that depends on one, is checked before the first pass (and
    // before a pipe's audio is read).
    auto o = given;
    const auto place = placeFor (o.out, "the output");
    const bool unnamed = place.kind != Place::Kind::file;
    Job job { o.inputs[0], shownName (o, 0), o.standardInput ? juce::String ("-") : o.inputs[0].getFullPathName(), place,
              formatFor (o.out, unnamed, o.formatGiven) };
    if (o.bits)
        checkWordLength (job.format, *o.bits);
    std::optional<Place> report;
    if (o.report.isNotEmpty())
        report = placeFor (o.report, "the report");
    std::vector<Named> outputs { { "the output", o.out, identityOf (place) } };
    if (report)
        outputs.push_back ({ "the report", o.report, identityOf (*report) });
    refuseCollisions (inputsOf (o), outputs);

    // Read whole into a copy that every pass can read again, removed whatever ends the render.
    std::optional<Spool> spool;
    if (o.standardInput)
        spool.emplace();
    else if (Spool::needed (job.in))
        spool.emplace (job.in);
    if (spool)
        job.in = spool->file();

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

// Each input to the folder under its own name, on a thread per core: each file searched and
// written on its own, a failed one named while the others finish.
int batch (const Options& o, juce::OutputStream& out, juce::OutputStream& err, bool showProgress)
{
    auto folder = folderJobs (o);
    if (! o.outDir.isDirectory() && ! o.outDir.createDirectory())
        throw Failure { "cannot create --out-dir " + o.outDir.getFullPathName() };

    ProgressBoard board (err, showProgress && ! o.quiet);
    std::vector<Rendered> results (folder.jobs.size());
    // A pass takes a second thread only from a core no file holds (fewer files than cores, or a
    // thread whose files are done), so the batch never runs more threads than cores: two
    // threads a core would only add their hand-offs.
    onEveryCore ((int) folder.jobs.size(), [&] (int i, Cores& cores)
    {
        const auto& job = folder.jobs[(size_t) i];
        auto& r = results[(size_t) i];
        r.in = job.in;
        r.input = job.given;
        r.out = job.out.given;
        const auto name = juce::File (job.given).getFileName();
        renderOrRecord (r, i, name, board, [&]
        {
            auto placed = job;
            placed.out = placeFor (job.out.given, "the output");
            r = renderFile (o, placed, i, board, out, cores);
            board.remove (i);
            if (! o.quiet || ! r.reached)
                board.print (oneLine (name, r));
        });
    });
    checkInterruption();

    int failed = 0, missed = 0;
    juce::StringArray objects;
    for (const auto& r : results)
    {
        failed += r.failure.isNotEmpty() ? 1 : 0;
        missed += r.failure.isEmpty() && ! r.reached ? 1 : 0;
        objects.add (json (r, 2));
    }
    if (folder.report)
        writeReport (*folder.report, "[\n" + objects.joinIntoString (",\n") + "\n]", out);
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
    if (o.album)
        return album (o, out, err, showProgress);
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
