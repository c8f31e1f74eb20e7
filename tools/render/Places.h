#pragma once

#include <juce_core/juce_core.h>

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

// The reason of a failed system call on a file, as a person reads it ("permission denied").
juce::String reasonFor (int error);

// The file being written for a place, created at once (so an unwritable place is found before the
// work) and put in place by commit(). A regular file's is a hidden file beside it, renamed over
// it; a pipe's, a device's or standard output's is kept in the temporary folder ($TMPDIR, or
// /tmp) and copied to it whole, since the formats' headers are finished last. Removed when
// destroyed without a commit.
class PendingFile
{
public:
    PendingFile (const Place& place, const juce::String& what);
    ~PendingFile();
    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    const juce::File& file() const { return temp; }
    void commit();

private:
    Place place;
    juce::String what;
    juce::File temp;
    bool committed = false;
};
} // namespace brask
