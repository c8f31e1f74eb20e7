#pragma once

#include "SafeFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

#include <sys/types.h>

namespace brask
{
// Where a file the tool writes goes, as given on the command line: "-" for standard output, a
// path otherwise. A regular file (or a new one) is replaced whole, atomically; a symbolic link is
// followed to its target (created when the link dangles), which is replaced instead of the link;
// a named pipe or a device is written through, never replaced.
struct Place
{
    enum class Kind
    {
        file,
        stream,
        standardOutput
    };
    Kind kind = Kind::file;
    juce::File path;    // the file to replace or create, or the pipe or device to write to
    juce::String given; // as the user wrote it, for messages and the file's type
};

// Resolves and checks a place before any work is done: the folder exists and can be written, the
// name is not a folder. Throws a Failure that names `what`, the place and the reason.
Place placeFor (const juce::String& given, const juce::String& what);

// Where the tool keeps what it writes before it goes to a pipe, a device or standard output, and
// the copies of inputs that can be read once: $TMPDIR, or /tmp.
juce::File temporaryFolder();

// What a file is, whatever name leads to it: its device and inode once links are followed, or
// for a file not made yet, its folder's and its name. Two names are the same file when their
// identities are equal.
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    juce::String name; // a file not made yet: its name in that folder
    bool operator== (const Identity& o) const { return device == o.device && inode == o.inode && name == o.name; }
};
// The identity of an input or of a place (standard output's when it is a file); nothing where
// there is none to compare (a device, or standard output on a terminal or a pipe).
std::optional<Identity> identityOf (const juce::File& file);
std::optional<Identity> identityOf (const Place& place);
// Standard input's when it is a file (`< mix.wav`).
std::optional<Identity> identityOfStandardInput();

// The file being written for a place, begun at once (so an unwritable place is found before the
// work) and put in place by commit(). A regular file's is written beside it and renamed over it
// (SafeFile); a pipe's, a device's or standard output's is kept in the temporary folder ($TMPDIR,
// or /tmp) and copied to it whole, since the formats' headers are finished last. Standard output
// is `standardOutput`, the tool's one writer there. Removed when destroyed without a commit.
class PendingFile
{
public:
    PendingFile (const Place& place, const juce::String& what, juce::OutputStream& standardOutput);

    // Where the bytes go; seekable.
    juce::OutputStream& stream() { return file->stream(); }
    // Throws the Failure of the first write that failed, naming the cause.
    void check();
    // Throws a Failure naming this file and `why`.
    [[noreturn]] void refuse (const juce::String& why) const;
    // A name for SafeFile (with Links::keep) whose temporary file lands beside this one: scratch
    // space on the same disk.
    juce::File scratchName() const;
    void commit();

private:
    Place place;
    juce::String what;
    juce::OutputStream& standardOutput;
    std::unique_ptr<SafeFile> file;
};
} // namespace brask
