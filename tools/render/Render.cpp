#include "render/Render.h"
#include "render/Options.h"
#include "render/Pass.h"
#include "render/Progress.h"
#include "render/Report.h"
#include "render/Target.h"

#include "common/CommandLine.h"

#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace brask
{
namespace
{
constexpr int unreachable = 2;

// Also true through links and relative paths: the same device and inode.
bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    if (stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Rendered renderFile (const Options& o, const juce::File& in, const juce::File& out, int index, ProgressBoard& board)
{
    if (sameFile (in, out))
        throw Failure { "will not write over the input " + in.getFullPathName() + ": choose another output" };

    Rendered r;
    r.in = in;
    r.out = out;
    const auto name = in.getFileName();
    int pass = 0;
    const auto stage = [&] (const juce::String& what)
    {
        ++pass;
        return [&board, index, name, label = "pass " + juce::String (pass) + " " + what] (double f)
        { board.show (index, name, label, f); };
    };

    std::optional<float> drive;
    if (o.targetLufs)
    {
        r.targetLufs = o.targetLufs;
        auto start = o.values.count ("drive") > 0 ? o.values.at ("drive") : 0.0f;
        const auto found = searchDrive (*o.targetLufs, start, [&] (double d)
        {
            return runPass (o, in, nullptr, (float) d, stage ("drive " + juce::String (d, 1) + " dB")).output.integratedLufs;
        });
        drive = (float) found.driveDb;
        r.reached = found.reached;
        const auto gap = juce::String (std::abs (found.lufs - *o.targetLufs), 1);
        if (found.reached)
            r.note = "drive " + juce::String (found.driveDb, 1) + " dB reaches the target of " + juce::String (*o.targetLufs, 1)
                     + " LUFS; found in " + juce::String (found.passes) + " passes";
        else if (! std::isfinite (found.lufs))
            r.note = "target " + juce::String (*o.targetLufs, 1) + " LUFS cannot be reached: the output stays below the loudness gate";
        else
            r.note = "target " + juce::String (*o.targetLufs, 1) + " LUFS cannot be reached: at drive " + juce::String (found.driveDb, 1)
                     + " dB the output is " + juce::String (found.lufs, 1) + " LUFS, " + gap + " LU "
                     + (found.lufs < *o.targetLufs ? "short" : "over");
    }

    r.figures = runPass (o, in, &out, drive, stage ("writing"));
    r.passes = pass;
    if (o.targetLufs)
        r.note << " (" << pass << " passes in all)";
    return r;
}

void writeReport (const juce::File& file, const juce::String& text)
{
    if (! file.replaceWithText (text + "\n"))
        throw Failure { "cannot write the report " + file.getFullPathName() };
}

int single (const Options& o, juce::OutputStream& err, bool showProgress)
{
    ProgressBoard board (err, showProgress);
    const auto r = renderFile (o, o.inputs[0], o.out, 0, board);
    board.remove (0);
    if (o.report != juce::File())
        writeReport (o.report, json (r, 0));
    err << summary (r);
    err.flush();
    return r.reached ? 0 : unreachable;
}

// Each input to the folder under its own name, on as many threads as the machine has cores.
int batch (const Options& o, juce::OutputStream& err, bool showProgress)
{
    if (! o.outDir.isDirectory() && ! o.outDir.createDirectory())
        throw Failure { "cannot create the folder " + o.outDir.getFullPathName() };
    juce::Array<juce::File> outs;
    for (const auto& in : o.inputs)
    {
        const auto out = o.outDir.getChildFile (in.getFileNameWithoutExtension() + ".wav");
        for (const auto& earlier : outs)
            if (earlier == out)
                throw Failure { "two inputs would both be written to " + out.getFullPathName() };
        outs.add (out);
    }

    ProgressBoard board (err, showProgress);
    std::vector<std::optional<Rendered>> results ((size_t) o.inputs.size());
    std::atomic<int> nextFile { 0 };
    const auto work = [&]
    {
        for (int i; (i = nextFile++) < o.inputs.size();)
        {
            const auto name = o.inputs[i].getFileName();
            try
            {
                auto r = renderFile (o, o.inputs[i], outs[i], i, board);
                board.remove (i);
                board.print (name + " -> " + outs[i].getFullPathName() + ": "
                             + juce::String (r.figures.input.integratedLufs, 1) + " -> " + juce::String (r.figures.output.integratedLufs, 1)
                             + " LUFS, true peak " + juce::String (r.figures.output.truePeakDbtp, 1) + " dBTP"
                             + (r.note.isNotEmpty() ? "; " + r.note : juce::String()));
                results[(size_t) i] = std::move (r);
            }
            catch (const Failure& f)
            {
                board.remove (i);
                board.print (name + " failed: " + f.message.trimEnd());
            }
            catch (const std::exception& e)
            {
                board.remove (i);
                board.print (name + " failed: " + e.what());
            }
        }
    };
    const int threads = juce::jlimit (1, o.inputs.size(), (int) std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back (work);
    work();
    for (auto& t : pool)
        t.join();

    int failed = 0, short_ = 0;
    juce::StringArray objects;
    for (const auto& r : results)
    {
        if (! r)
            ++failed;
        else
        {
            short_ += r->reached ? 0 : 1;
            objects.add (json (*r, 2).replaceFirstOccurrenceOf ("{\n", "{\n    \"file\": " + juce::JSON::toString (r->in.getFullPathName()) + ",\n"));
        }
    }
    if (o.report != juce::File())
        writeReport (o.report, "[\n" + objects.joinIntoString (",\n") + "\n]");
    err << (o.inputs.size() - failed) << " of " << o.inputs.size() << " files rendered";
    if (failed > 0)
        err << ", " << failed << " failed";
    err << "\n";
    err.flush();
    return failed > 0 ? 1 : (short_ > 0 ? unreachable : 0);
}

int run (const juce::StringArray& args, juce::OutputStream& err, bool showProgress)
{
    const auto o = parse (args);
    for (const auto& w : o.warnings)
        err << "brask-render: " << w << "\n";
    return o.outDir == juce::File() ? single (o, err, showProgress) : batch (o, err, showProgress);
}
} // namespace

int render (const juce::StringArray& args, juce::OutputStream& err, bool showProgress)
{
    return guarded ("brask-render", err, [&] { return run (args, err, showProgress); });
}
} // namespace brask
