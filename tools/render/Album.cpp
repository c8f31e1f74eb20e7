/*
 * Renders a folder of tracks as one album, with a single drive and output gain for all of them
 * when a loudness target is set. findTarget then asks for measuring passes over every track until
 * it settles, and a last pass writes the files. Tracks of a pass run in parallel and share one
 * AlbumMeter, made anew for each pass; otherwise each job writes to its own entries in jobs and
 * a.tracks. Failures of the writing pass are counted from the tracks' results and decide the
 * summary and exit status.
 */
#include "render/Album.h"
#include "render/Interrupt.h"
#include "render/Jobs.h"
#include "render/Pass.h"
#include "render/Progress.h"
#include "render/Report.h"
#include "render/Tags.h"
#include "render/Target.h"

#include "common/CommandLine.h"

#include <atomic>

namespace brask
{
namespace
{
// The exit status when every track was written but the loudness target was not reached.
constexpr int unreachable = 2;

} // namespace

int album (const Options& o, juce::OutputStream& out, juce::OutputStream& err, bool showProgress)
{
    auto folder = folderJobs (o);
    auto& jobs = folder.jobs;
    const int n = (int) jobs.size();
    // Every place before the first pass; in a folder not made yet, every one is a new file.
    if (o.outDir.isDirectory())
        for (auto& job : jobs)
            job.out = placeFor (job.out.given, "the output");
    // The album's loudness is every track's: one that cannot be read whole fails the album.
    onEveryCore (n, [&] (int i, Cores&) { openInput (jobs[(size_t) i].in, true, jobs[(size_t) i].name); });

    ProgressBoard board (err, showProgress && ! o.quiet);
    const auto trackName = [&] (int i) { return juce::File (jobs[(size_t) i].given).getFileName(); };
    const auto optionsOf = [&] (int i)
    {
        // A copy for each track, because the format can differ between tracks while the shared
        // options stay unchanged.
        auto t = o;
        t.format = jobs[(size_t) i].format;
        return t;
    };
    int pass = 0;
    // The label is built from `pass` when stage is called, so `pass` may change only between
    // passes, not while jobs run.
    const auto stage = [&] (int i, const juce::String& what)
    { return [&board, i, name = trackName (i), label = "album pass " + juce::String (pass) + " " + what] (double f) { board.show (i, name, label, f); }; };

    AlbumRendered a;
    // Sized before the jobs start: they hold references to their own elements, which a later
    // resize could move.
    a.tracks.resize ((size_t) n);
    a.truePeakCeilingDbtp = o.truePeakDbtp;
    // Both stay empty when there is no loudness target.
    std::optional<float> drive, outputDb;
    if (o.targetLufs)
    {
        a.targetLufs = *o.targetLufs;
        // The search starts from the drive the user gave, or from 0 without one.
        const auto start = o.values.count ("drive") > 0 ? o.values.at ("drive") : 0.0f;
        const auto found = findTarget (*o.targetLufs, start, [&] (float d, std::optional<float> gain, const juce::String& what)
        {
            ++pass;
            AlbumMeter meter;
            std::atomic<float> given { 0.0f };
            onEveryCore (n, [&] (int i, Cores& cores)
            {
                const auto t = optionsOf (i);
                // With no destination the pass only feeds the meter and writes no file.
                const auto p = runPass (t, jobs[(size_t) i].in, nullptr, d, gain, stage (i, what), &cores, &meter);
                board.remove (i);
                // One track can speak for the album, as all are run with the same drive and gain.
                // The value is atomic because a job sets it and the caller reads it.
                if (i == 0)
                    given = outputGain (p);
            });
            return Measured { meter.input().integratedLufs, meter.output().integratedLufs, given.load() };
        });
        drive = found.driveDb;
        outputDb = found.outputDb;
        a.reached = found.reached;
        a.note = found.note;
    }

    // Created only after the search, so an album that fails while measuring leaves no new folder
    // behind.
    if (! o.outDir.isDirectory() && ! o.outDir.createDirectory())
        throw Failure { "cannot create --out-dir " + o.outDir.getFullPathName() };
    ++pass;
    // A fresh meter, so the reported loudness is that of the writing pass and not of the search.
    AlbumMeter meter;
    onEveryCore (n, [&] (int i, Cores& cores)
    {
        auto& job = jobs[(size_t) i];
        auto& r = a.tracks[(size_t) i];
        // Filled in before rendering, so a track that fails can still be named in the report and
        // table.
        r.in = job.in;
        r.input = job.given;
        r.out = job.out.given;
        renderOrRecord (r, i, trackName (i), board, [&]
        {
            const auto t = optionsOf (i);
            // Looked up again just before writing; the earlier lookup was skipped if the folder
            // did not exist yet.
            job.out = placeFor (job.out.given, "the output");
            const auto tags = readTags (job.in, *openInput (job.in, false, job.name));
            PendingFile pending (job.out, "the output", out);
            const Destination to { pending, tags };
            r.figures = runPass (t, job.in, &to, drive, outputDb, stage (i, "writing"), &cores, &meter);
            // Reached only if runPass did not throw, so a partly rendered track is not committed.
            pending.commit();
            board.remove (i);
            if (! o.quiet)
                board.print (oneLine (trackName (i), r));
        });
    });
    checkInterruption();

    a.passes = pass;
    a.input = meter.input();
    a.output = meter.output();
    int failed = 0;
    for (const auto& r : a.tracks)
    {
        failed += r.failure.isNotEmpty() ? 1 : 0;
        // Taken from the first track that succeeded; if none did, the settings stay empty.
        if (a.settings.empty() && r.failure.isEmpty())
            a.settings = r.figures.settings;
    }
    if (failed > 0)
        a.failure = juce::String (failed) + " of " + juce::String (n) + (n == 1 ? " track" : " tracks") + " could not be written";
    // The count includes the writing pass: three measuring passes are reported as 4.
    if (o.targetLufs)
        a.note << " (" << pass << " passes over the album in all)";
    if (folder.report)
        writeReport (*folder.report, albumJson (a), out);
    if (! o.quiet)
    {
        // A report of "-" goes to standard output, so the table moves to standard error and the
        // JSON stays parseable.
        auto& table = o.report == "-" ? err : out;
        table << tableHead();
        for (const auto& r : a.tracks)
            table << tableRow (r);
        table << albumRow (a) << albumSummary (a);
        table.flush();
    }
    else if (! a.reached)
        err << "brask-render: album: " << a.note << "\n";
    if (! o.quiet || failed > 0)
    {
        err << (n - failed) << " of " << n << " tracks rendered";
        if (failed > 0)
            err << ", " << failed << " failed";
        err << "\n";
    }
    err.flush();
    // A failed track outranks a missed target: with both, the status is 1.
    return failed > 0 ? 1 : (a.reached ? 0 : unreachable);
}
} // namespace brask
