/*
 * Plans a render into a folder and shares numbered work out among threads. folderJobs settles for
 * each input what to read, the type to write and the output's path, then passes all of them to
 * refuseCollisions, so that a Failure ends the plan before a job is handed out. onEveryCore knows
 * nothing of jobs: its threads draw indices from one atomic counter, and the work also gets the
 * Cores count, from which it can take a free core.
 */
#include "render/Jobs.h"
#include "render/Interrupt.h"

#include "common/CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace brask
{
void refuseCollisions (const std::vector<Named>& inputs, const std::vector<Named>& outputs)
{
    for (size_t k = 0; k < outputs.size(); ++k)
    {
        const auto& out = outputs[k];
        // Files are compared by identity, not by name; one without an identity has nothing to
        // compare and is passed over.
        if (! out.identity)
            continue;
        for (const auto& in : inputs)
            if (in.identity && *in.identity == *out.identity)
                throw Failure { "will not write over " + in.what + " " + in.name + ": " + out.what + " " + out.name + " is the same file" };
        // Looking back at earlier outputs alone meets each pair once and keeps an output from
        // being compared with itself.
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
    for (int i = 0; i < o.inputs.size(); ++i)
        inputs.push_back (o.standardInput && i == 0 ? Named { "the input", "standard input", identityOfStandardInput() }
                                                     : named ("the input", o.inputs[i]));
    if (o.presetFile != juce::File())
        inputs.push_back (named ("the preset", o.presetFile));
    return inputs;
}

void checkFolder (const juce::File& dir)
{
    const auto path = dir.getFullPathName();
    struct stat st {};
    if (stat (path.toRawUTF8(), &st) == 0)
    {
        if (! S_ISDIR (st.st_mode))
            throw Failure { "cannot write to --out-dir " + path + ": it is not a folder" };
        // Making a file in a folder takes both write and search permission.
        if (access (path.toRawUTF8(), W_OK | X_OK) != 0)
            throw Failure { "cannot write to --out-dir " + path + ": " + safeFile::reason (errno) };
        return;
    }
    // Other errors, such as a parent that may not be searched, do not show that the folder is
    // missing, so they are reported as they are.
    if (errno != ENOENT)
        throw Failure { "cannot write to --out-dir " + path + ": " + safeFile::reason (errno) };
    const auto parent = dir.getParentDirectory().getFullPathName();
    // Just the last level may be missing: for a/b/c, the folder a/b has to exist.
    if (stat (parent.toRawUTF8(), &st) != 0)
        throw Failure { "cannot create --out-dir " + path + ": no such folder " + parent };
    if (access (parent.toRawUTF8(), W_OK | X_OK) != 0)
        throw Failure { "cannot create --out-dir " + path + ": " + safeFile::reason (errno) };
}

void writeReport (const Place& place, const juce::String& text, juce::OutputStream& out)
{
    PendingFile pending (place, "the report", out);
    const auto bytes = text + "\n";
    // The length is in UTF-8 bytes, not characters, so that text with accents is written to its
    // end.
    if (! pending.stream().write (bytes.toRawUTF8(), bytes.getNumBytesAsUTF8()))
        pending.check();
    pending.commit();
}

FolderJobs folderJobs (const Options& o)
{
    checkFolder (o.outDir);
    FolderJobs f;
    std::vector<Named> outputs;
    for (const auto& in : o.inputs)
    {
        // The name and the path given stay those of the input even when `in` changes to a copy
        // below. The WAV here holds until the type is settled.
        Job job { in, in.getFullPathName(), in.getFullPathName(), {}, Format::wav };
        // A pipe's type is in what comes through it: copied first, the copy read.
        if (Spool::needed (in))
        {
            // f.spools owns the copy, so the FolderJobs has to be kept for as long as its jobs are
            // read.
            f.spools.push_back (std::make_unique<Spool> (in));
            job.in = f.spools.back()->file();
        }
        job.format = o.formatGiven ? *o.formatGiven : ownFormatOf (job.in);
        if (o.bits)
            try
            {
                checkWordLength (job.format, *o.bits);
            }
            catch (const Failure& why)
            {
                // Says where the type came from: --bits 32 with a FLAC input and no --format fails
                // for the input's type, and the message then offers --format wav.
                throw Failure { "cannot write the output of " + in.getFileName() + " as " + nameOf (job.format)
                                + (o.formatGiven ? juce::String() : juce::String (" (its input's type)")) + ": " + why.message
                                + (o.formatGiven ? juce::String() : juce::String (" (--format wav writes WAV)")) };
            }
        // Its place is checked when its render begins, in a folder that is there by then.
        const auto name = o.outDir.getChildFile (in.getFileNameWithoutExtension() + extensionOf (job.format)).getFullPathName();
        job.out.path = juce::File (name);
        job.out.given = name;
        // Inputs from different folders can meet here: a/song.wav and b/song.wav both lead to
        // song.wav in the output folder.
        outputs.push_back ({ "the output of " + in.getFileName(), name, identityOf (job.out.path) });
        f.jobs.push_back (job);
    }
    if (o.report.isNotEmpty())
    {
        f.report = placeFor (o.report, "the report");
        outputs.push_back ({ "the report", o.report, identityOf (*f.report) });
    }
    refuseCollisions (inputsOf (o), outputs);
    return f;
}

// After an interruption this can return normally with items left undone, so a caller has to check
// for that itself.
void onEveryCore (int n, const std::function<void (int, Cores&)>& work)
{
    const int cpus = usableCores();
    // With 8 cores, 3 items get 3 threads and leave 5 cores spare, while 20 items get 8 threads
    // and leave none. With n = 0 the calling thread finds no item and returns.
    const int threads = juce::jlimit (1, std::max (1, n), cpus);
    Cores cores (cpus - threads);
    std::atomic<int> next { 0 };
    std::mutex lock;
    std::exception_ptr first;
    const auto run = [&]
    {
        struct Finished
        {
            Cores& cores;
            // A destructor, so that the core is given back however the thread's work ends.
            ~Finished() { cores.give(); }
        } finished { cores };
        try
        {
            // The interruption is tested before an index is drawn; the atomic increment gives each
            // index to one thread.
            for (int i; interruption() == 0 && (i = next++) < n;)
                work (i, cores);
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> g (lock);
            if (first == nullptr)
                first = std::current_exception();
            next = n; // no more items start
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread is a worker too. Its exceptions are caught inside
    // `run`, so the joins below are reached.
    for (int t = 1; t < threads; ++t)
        pool.emplace_back (run);
    run();
    for (auto& t : pool)
        t.join();
    // Once all threads are joined, `first` can be read without the lock.
    if (first != nullptr)
        std::rethrow_exception (first);
}
} // namespace brask
