/*
 * Decides where an output goes, holds its content in a temporary file meanwhile, and puts it in
 * place at the end. placeFor() runs first and sorts a destination into regular file, stream or
 * standard output, refusing unusable ones. PendingFile then creates its temporary in the
 * constructor, the caller fills it through file(), and commit() renames it over a regular file or
 * copies it to the others. System errors become a thrown Failure with a readable reason, and the
 * destructor clears away what was not renamed.
 */
#include "render/Places.h"
#include "render/Interrupt.h"

#include "common/CommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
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

// Follows symbolic links to the file they name, which may not exist yet.
juce::File followLinks (const juce::String& what, const juce::String& given)
{
    auto path = juce::File::getCurrentWorkingDirectory().getChildFile (given);
    // The cap ends a circle of links, such as a to b to a, with ELOOP. A name lstat cannot find is
    // returned as it is, which is how a dangling link yields the file to create.
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat st {};
        if (lstat (path.getFullPathName().toRawUTF8(), &st) != 0 || ! S_ISLNK (st.st_mode))
            return path;
        char target[PATH_MAX];
        const auto n = readlink (path.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
        if (n < 0)
            refuse (what, given, reasonFor (errno));
        target[n] = 0;
        // A relative target counts from the link's own folder: /a/b pointing at ../c gives /c. An
        // absolute one is taken as it stands.
        path = path.getParentDirectory().getChildFile (juce::String::fromUTF8 (target));
    }
    refuse (what, given, reasonFor (ELOOP));
}

// A new name in `folder`, created empty and exclusively; errno is left set on failure.
juce::File createUnique (const juce::File& folder, const juce::String& prefix, const juce::String& suffix)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + suffix;
        const auto file = folder.getChildFile (name);
        // O_EXCL makes open fail on an existing name, which leads to another random one. Only the
        // name is reserved here; the descriptor is closed at once because the content is written
        // through the path.
        const int fd = open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            close (fd);
            return file;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

juce::File spoolFolder()
{
    const char* dir = std::getenv ("TMPDIR");
    // A TMPDIR that is unset, empty or relative falls back to /tmp.
    return juce::File (dir != nullptr && *dir == '/' ? juce::String::fromUTF8 (dir) : juce::String ("/tmp"));
}

// Copies a finished file to a descriptor; a signal stops it.
void copyTo (int to, const juce::File& from, const juce::String& what, const juce::String& name)
{
    const int in = open (from.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        refuse (what, name, reasonFor (errno));
    std::vector<char> buffer (1 << 16);
    for (;;)
    {
        const auto got = read (in, buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            const int e = errno;
            close (in);
            refuse (what, name, reasonFor (e));
        }
        // A write may take only part: if 4096 of 65536 bytes go, the next call offers the
        // remaining 61440.
        for (ssize_t done = 0; done < got;)
        {
            const auto n = write (to, buffer.data() + done, (size_t) (got - done));
            if (n < 0)
            {
                // errno is saved first because close() can change it. EINTR without a recorded
                // interruption is retried; with one, checkInterruption() throws instead of a write
                // error being reported.
                const int e = errno;
                if (e == EINTR && interruption() == 0)
                    continue;
                close (in);
                checkInterruption();
                refuse (what, name, reasonFor (e));
            }
            done += n;
        }
        checkInterruption();
    }
    close (in);
}
} // namespace

juce::String reasonFor (int error)
{
    switch (error)
    {
        case ENOENT: return "no such file or folder";
        case EACCES:
        case EPERM: return "permission denied";
        case EROFS: return "read-only file system";
        case ENOTDIR: return "a part of the path is not a folder";
        case EISDIR: return "it is a directory";
        case ENOSPC: return "no space left on the device";
        case EDQUOT: return "disk quota exceeded";
        case ELOOP: return "too many levels of symbolic links";
        case ENAMETOOLONG: return "the name is too long";
        default: return juce::String (std::strerror (error)).toLowerCase();
    }
}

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

    p.path = followLinks (what, given);
    // The pointer is into p.path's own string, so p.path must not change while it is used.
    const auto pathName = p.path.getFullPathName().toRawUTF8();
    struct stat st {};
    if (stat (pathName, &st) != 0)
    {
        if (errno != ENOENT)
            refuse (what, given, reasonFor (errno));
        // A new file: its folder must be there and writable.
        const auto folder = p.path.getParentDirectory();
        struct stat fs {};
        if (stat (folder.getFullPathName().toRawUTF8(), &fs) != 0)
            refuse (what, given, errno == ENOENT ? "no such folder " + folder.getFullPathName() : reasonFor (errno));
        if (! S_ISDIR (fs.st_mode))
            refuse (what, given, folder.getFullPathName() + " is not a folder");
        if (access (folder.getFullPathName().toRawUTF8(), W_OK) != 0)
            refuse (what, given, reasonFor (errno));
        return p;
    }

    if (S_ISDIR (st.st_mode))
        refuse (what, given, "it is a directory");
    // A socket cannot be opened for writing like a file, so it is turned down before the work and
    // not in commit().
    if (S_ISSOCK (st.st_mode))
        refuse (what, given, "it is a socket");
    if (access (pathName, W_OK) != 0)
        refuse (what, given, reasonFor (errno));
    if (S_ISREG (st.st_mode))
    {
        // Replaced by a rename: the folder must be writable too.
        if (access (p.path.getParentDirectory().getFullPathName().toRawUTF8(), W_OK) != 0)
            refuse (what, given, reasonFor (errno));
        return p;
    }
    p.kind = Place::Kind::stream;
    return p;
}

PendingFile::PendingFile (const Place& where, const juce::String& whatItIs) : place (where), what (whatItIs)
{
    // The temporary sits in the target's folder because rename() cannot cross file systems. For
    // out.wav it is named .out.wav. plus random hex digits plus .part.
    if (place.kind == Place::Kind::file)
        temp = createUnique (place.path.getParentDirectory(), "." + place.path.getFileName() + ".", ".part");
    else
        temp = createUnique (spoolFolder(), "brask-render-", ".part");
    if (temp == juce::File())
        refuse (what, shown (place), (place.kind == Place::Kind::file ? juce::String() : "the temporary folder " + spoolFolder().getFullPathName() + ": ")
                                         + reasonFor (errno));
}

PendingFile::~PendingFile()
{
    // After a rename the temporary's name is gone, but after a copy to a stream or standard output
    // it still exists and is deleted even when committed.
    if (! committed || place.kind != Place::Kind::file)
        temp.deleteFile();
}

void PendingFile::commit()
{
    // Last point at which an interruption leaves an existing regular file untouched.
    checkInterruption();
    if (place.kind == Place::Kind::file)
    {
        const auto target = place.path.getFullPathName().toRawUTF8();
        struct stat st {};
        if (stat (target, &st) == 0)
            chmod (temp.getFullPathName().toRawUTF8(), st.st_mode & 07777); // keep the file's permissions
        if (rename (temp.getFullPathName().toRawUTF8(), target) != 0)
            refuse (what, place.given, reasonFor (errno));
        committed = true;
        return;
    }

    if (place.kind == Place::Kind::standardOutput)
    {
        copyTo (STDOUT_FILENO, temp, what, shown (place));
        committed = true;
        return;
    }

    // A named pipe's open waits for a reader; a signal ends the wait.
    int fd;
    while ((fd = open (place.path.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC)) < 0)
    {
        const int e = errno;
        checkInterruption();
        if (e != EINTR)
            refuse (what, place.given, reasonFor (e));
    }
    try
    {
        copyTo (fd, temp, what, place.given);
    }
    catch (...)
    {
        close (fd);
        throw;
    }
    // close() can be the first to report a failed write, so committed is set only after it
    // succeeds.
    if (close (fd) != 0)
        refuse (what, place.given, reasonFor (errno));
    committed = true;
}
} // namespace brask
