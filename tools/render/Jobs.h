#pragma once

#include "render/Cores.h"
#include "render/Formats.h"
#include "render/Options.h"
#include "render/Places.h"
#include "render/Spool.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brask
{
// A file to render and where it goes, checked before any work.
struct Job
{
    juce::File in;        // what is read: the input, or its spooled copy
    juce::String name;    // the input as messages name it ("standard input" for "-")
    juce::String given;   // the input as the report names it: its path, or "-"
    Place out;            // in a render into --out-dir, only its name until the render begins
    Format format;
};

// A file the tool reads or writes, for the check that no two are one.
struct Named
{
    juce::String what, name;
    std::optional<Identity> identity;
};

// Refuses, before anything is written, any output that is an input or another output, however
// the names lead there (links, relative paths, standard input or output redirected from or into
// a file).
void refuseCollisions (const std::vector<Named>& inputs, const std::vector<Named>& outputs);
std::vector<Named> inputsOf (const Options& o);

// The folder a render writes to, checked without creating it: it exists and can be written, or
// its parent does.
void checkFolder (const juce::File& dir);

// The report, written where its place says.
void writeReport (const Place& place, const juce::String& text, juce::OutputStream& out);

// The jobs of a render into --out-dir and their report's place, all checked before the first
// pass: each input to the folder under its own name with its type's extension (--format, or the
// input's own, which a pipe's copy tells), the word length for each type, and every output and
// the report against the inputs and each other. The inputs that can be read only once are copied
// first (into `spools`, which the jobs then read). Makes no folder.
struct FolderJobs
{
    std::vector<Job> jobs;
    std::optional<Place> report;
    std::vector<std::unique_ptr<Spool>> spools;
};
FolderJobs folderJobs (const Options& o);

// Runs work(i, cores) for every i in [0, n) on a thread per core (at most n), the cores no thread
// holds in `cores` for the passes' second threads; a thread gives its core back when no item is
// left for it. After an interruption no item starts. The first exception thrown is thrown again
// once every thread has ended.
void onEveryCore (int n, const std::function<void (int, Cores&)>& work);
} // namespace brask
