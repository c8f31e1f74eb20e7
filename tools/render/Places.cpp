/*
 * Settles where an output goes and delivers it there. A destination is resolved and checked into a
 * Place first; a PendingFile then collects the bytes in a SafeFile, and its commit either puts
 * that file in place or copies it through to a stream or standard output. The identity functions
 * reduce files, places and standard input to comparable values, so that two names for one file can
 * be recognised. Failures become a Failure with a readable message, but a pending interruption is
 * raised ahead of a write error.
 */
#include "render/Places.h"
#include "render/Interrupt.h"

#include "common/CommandLine.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace brask
{
namespace
{
juce::String shown (const Place& p)
{
    return p.kind == Place::Kind::standardOutput ? juce::String ("standard output") : p.given;
}

[[noreturn]] void refuse (const juce::String& what, const juce::String& given, const juce::String& why)
{
    throw Failure { "cannot write " + what + " " + given + ": " + why };
}

std::optional<Identity> identityOf (const struct stat& st)
{
    // A named pipe is not excepted here: it keeps its device and inode, so two names for one pipe
    // compare equal.
    if (S_ISCHR (st.st_mode) || S_ISBLK (st.st_mode))
        return std::nullopt; // a device takes any number of writers (the null device)
    return Identity { st.st_dev, st.st_ino, {} };
}

// Copies a finished file to a stream, block by block; a signal stops it.
bool copy (const juce::File& from, juce::OutputStream& to)
{
    juce::FileInputStream in (from);
    if (! in.openedOk())
        return false;
    juce::HeapBlock<char> buffer (1 << 16);
    for (;;)
    {
        const int got = in.read (buffer, 1 << 16);
        // Both the end of the file and a read error land here; only at the end is the stream
        // exhausted, so an error returns false.
        if (got <= 0)
            return in.isExhausted();
        if (! to.write (buffer, (size_t) got))
            return false;
        checkInterruption();
    }
}
} // namespace

juce::File temporaryFolder()
{
    // An unset, empty or relative TMPDIR falls back to /tmp; only an absolute path is taken.
    const char* dir = std::getenv ("TMPDIR");
    return juce::File (dir != nullptr && *dir == '/' ? juce::String::fromUTF8 (dir) : juce::String ("/tmp"));
}

// Kind starts as file and stays so for a new or a regular file; the checks run from the general to
// the particular, and what passes them all is a pipe or a device.
Place placeFor (const juce::String& given, const juce::String& what)
{
    Place p;
    p.given = given;
    if (given == "-")
    {
        p.kind = Place::Kind::standardOutput;
        return p;
    }
    if (given.isEmpty())
        throw Failure { what + " has an empty name" };

    int error = 0;
    // A relative name counts from the working directory. The checks below then see the target of a
    // link, not the link.
    p.path = safeFile::followLinks (juce::File::getCurrentWorkingDirectory().getChildFile (given), error);
    if (p.path == juce::File())
        refuse (what, given, safeFile::reason (error));
    const auto pathName = p.path.getFullPathName().toRawUTF8();
    struct stat st {};
    if (stat (pathName, &st) != 0)
    {
        // Only ENOENT means a file still to be made; another error, such as a folder that may not
        // be searched, says nothing about the file and is refused.
        if (errno != ENOENT)
            refuse (what, given, safeFile::reason (errno));
        // A new file: its folder must be there and writable.
        const auto folder = p.path.getParentDirectory();
        struct stat fs {};
        if (stat (folder.getFullPathName().toRawUTF8(), &fs) != 0)
            refuse (what, given, errno == ENOENT ? "no such folder " + folder.getFullPathName() : safeFile::reason (errno));
        if (! S_ISDIR (fs.st_mode))
            refuse (what, given, folder.getFullPathName() + " is not a folder");
        if (access (folder.getFullPathName().toRawUTF8(), W_OK) != 0)
            refuse (what, given, safeFile::reason (errno));
        return p;
    }

    if (S_ISDIR (st.st_mode))
        refuse (what, given, "it is a directory");
    if (S_ISSOCK (st.st_mode))
        refuse (what, given, "it is a socket");
    if (access (pathName, W_OK) != 0)
        refuse (what, given, safeFile::reason (errno));
    if (S_ISREG (st.st_mode))
    {
        // Replaced by a rename: the folder must be writable too.
        if (access (p.path.getParentDirectory().getFullPathName().toRawUTF8(), W_OK) != 0)
            refuse (what, given, safeFile::reason (errno));
        return p;
    }
    p.kind = Place::Kind::stream;
    return p;
}

std::optional<Identity> identityOf (const juce::File& file)
{
    int error = 0;
    const auto path = safeFile::followLinks (file, error);
    if (path == juce::File())
        return std::nullopt;
    struct stat st {};
    if (stat (path.getFullPathName().toRawUTF8(), &st) == 0)
        return identityOf (st);
    // Not there yet: the same name in the same folder; in a folder not made yet, the same path.
    if (stat (path.getParentDirectory().getFullPathName().toRawUTF8(), &st) != 0)
        return Identity { 0, 0, path.getFullPathName() };
    // By now st holds the folder's data. New files a.wav and ./a.wav both give that folder's
    // device and inode with the name a.wav, so they are equal; the name also keeps a new file
    // apart from the folder itself, whose name is empty.
    return Identity { st.st_dev, st.st_ino, path.getFileName() };
}

std::optional<Identity> identityOf (const Place& place)
{
    if (place.kind != Place::Kind::standardOutput)
        return identityOf (place.path);
    // Standard output redirected into a file (`> mix.wav`) is that file.
    struct stat st {};
    if (fstat (STDOUT_FILENO, &st) != 0 || ! S_ISREG (st.st_mode))
        return std::nullopt;
    return identityOf (st);
}

std::optional<Identity> identityOfStandardInput()
{
    struct stat st {};
    if (fstat (STDIN_FILENO, &st) != 0 || ! S_ISREG (st.st_mode))
        return std::nullopt;
    return identityOf (st);
}

PendingFile::PendingFile (const Place& where, const juce::String& whatItIs, juce::OutputStream& stdOut)
    : place (where), what (whatItIs), standardOutput (stdOut)
{
    // The scratch name is already resolved for a checked place, so links are not followed again.
    file = std::make_unique<SafeFile> (scratchName(), SafeFile::Links::keep);
    if (! file->ok())
        refuse ((place.kind == Place::Kind::file ? juce::String() : "the temporary folder " + temporaryFolder().getFullPathName() + ": ")
                + file->error());
}

juce::File PendingFile::scratchName() const
{
    return place.kind == Place::Kind::file ? place.path : temporaryFolder().getChildFile ("brask-render");
}

void PendingFile::refuse (const juce::String& why) const
{
    // Qualified because this member hides the free function of the same name.
    brask::refuse (what, shown (place), why);
}

void PendingFile::check()
{
    if (! file->ok())
    {
        // A signal can be what made the write fail, so it is reported as an interruption before
        // the error is considered.
        checkInterruption();
        refuse (file->error());
    }
}

void PendingFile::commit()
{
    // The last look for a signal and for failed writes before the destination is touched: up to
    // here an existing file keeps its old contents.
    checkInterruption();
    check();
    if (place.kind == Place::Kind::file)
    {
        if (! file->commit())
            refuse (file->error());
        return;
    }

    // The spool, finished, copied through to where it goes: standard output through the tool's
    // own stream; a pipe or a device opened now (a named pipe's open waits for its reader, and a
    // signal ends the wait).
    if (! file->close())
        refuse (file->error());
    if (place.kind == Place::Kind::standardOutput)
    {
        // The result is held, not acted on at once, because the stream may know a better reason,
        // or may have failed to deliver although each write succeeded.
        const bool copied = copy (file->file(), standardOutput);
        if (const auto why = undelivered (standardOutput); ! copied || why.isNotEmpty())
        {
            checkInterruption();
            refuse (why.isNotEmpty() ? why : juce::String ("the temporary file could not be read back"));
        }
        return;
    }
    // The order matters: each step runs only if the one before succeeded, so nothing is copied
    // into a destination that did not open.
    SafeFile through (place.path);
    if (! through.ok() || ! copy (file->file(), through.stream()) || ! through.commit())
    {
        checkInterruption();
        refuse (through.error());
    }
}
} // namespace brask
