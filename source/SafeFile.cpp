/*
 * Writes a file so that its name shows either the old content or the complete new one. Bytes pass
 * through the buffer of a CheckedStream into a temporary file beside the target; commit() then
 * renames it over the target, while placeNew() gives it a name nobody holds yet. Both first close
 * and sync the stream, so all writing has to come before them. The first error sticks and makes
 * each later step fail, and the destructor removes a temporary file that was not moved into place.
 */
#include "SafeFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safeFile
{
juce::String reason (int error)
{
    switch (error)
    {
        case ENOENT: return "no such file or folder";
        case EACCES:
        case EPERM: return "permission denied";
        case EROFS: return "read-only file system";
        case ENOTDIR: return "a part of the path is not a folder";
        case EISDIR: return "it is a directory";
        case ENOSPC: return "disk full (no space left on the device)";
        case EDQUOT: return "disk quota exceeded";
        case EFBIG: return "file too large";
        case EIO: return "I/O error";
        case EINTR: return "interrupted";
        case ELOOP: return "too many levels of symbolic links";
        case ENAMETOOLONG: return "the name is too long";
        default: return juce::String (std::strerror (error)).toLowerCase();
    }
}

// Goes one link at a time, so it also works when the last link points to a file that does not
// exist yet. The real path is needed because a rename onto a link would replace the link and not
// the file behind it. A circle of links ends after 40 hops with ELOOP.
juce::File followLinks (const juce::File& start, int& error)
{
    auto path = start;
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat st {};
        if (lstat (path.getFullPathName().toRawUTF8(), &st) != 0 || ! S_ISLNK (st.st_mode))
            return path;
        char to[PATH_MAX];
        const auto n = readlink (path.getFullPathName().toRawUTF8(), to, sizeof (to) - 1);
        if (n < 0)
        {
            error = errno;
            return {};
        }
        to[n] = 0;
        // A relative link counts from the folder that holds it: /a/x pointing to ../b/y gives
        // /b/y. An absolute one replaces the whole path.
        path = path.getParentDirectory().getChildFile (juce::String::fromUTF8 (to));
    }
    error = ELOOP;
    return {};
}

juce::File createUnique (const juce::File& folder, const juce::String& prefix, const juce::String& suffix, int& error)
{
    // Each thread draws from its own generator: the framework's shared one is not thread-safe.
    thread_local std::mt19937_64 random { std::random_device {}() ^ (std::uint64_t) (std::uintptr_t) &error };
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto file = folder.getChildFile (prefix + juce::String::toHexString ((juce::int64) random()) + suffix);
        // O_EXCL makes the test and the creation a single step, so an existing file is not opened.
        // Only EEXIST is worth another random name; other errors end the loop.
        const int fd = open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            ::close (fd);
            return file;
        }
        if (errno != EEXIST)
            break;
    }
    error = errno;
    return {};
}
} // namespace safeFile

//==============================================================================
CheckedStream::CheckedStream (int descriptor, int openError) : fd (descriptor), buffer (1 << 16)
{
    if (fd < 0)
        fail (openError);
    struct stat st {};
    regular = fd >= 0 && fstat (fd, &st) == 0 && S_ISREG (st.st_mode);
}

CheckedStream::~CheckedStream()
{
    if (fd >= 0)
        ::close (fd);
}

void CheckedStream::fail (int e) noexcept
{
    // The first error is kept, as later ones may just follow from it. An errno of 0 becomes EIO,
    // because 0 in this field means that nothing has failed.
    if (error == 0)
        error = e != 0 ? e : EIO;
}

bool CheckedStream::drain()
{
    for (size_t done = 0; done < buffered && error == 0;)
    {
        // The system may take less than it is offered: if it accepts 40000 of 65536 bytes, the
        // next round offers the other 25536. A result of 0 counts as an error, or the loop might
        // not end.
        const auto n = ::write (fd, buffer.data() + done, buffered - done);
        if (n < 0)
            fail (errno);
        else if (n == 0)
            fail (EIO);
        else
            done += (size_t) n;
    }
    buffered = 0;
    // The disk starts on what is written while the rest is made, so that the sync at the end
    // waits for the last stretch only.
    const auto end = position;
    // end lies below behind after setPosition() has gone back; the mark then moves there without
    // starting a range.
    if (regular && error == 0 && (end < behind || end - behind >= writeBehind))
    {
        if (end > behind)
            sync_file_range (fd, (off_t) behind, (off_t) (end - behind), SYNC_FILE_RANGE_WRITE);
        behind = end;
    }
    return error == 0;
}

bool CheckedStream::write (const void* data, size_t size)
{
    if (error != 0)
        return false;
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        if (buffered == buffer.size() && ! drain())
            return false;
        const auto n = std::min (size, buffer.size() - buffered);
        std::memcpy (buffer.data() + buffered, bytes, n);
        buffered += n;
        bytes += n;
        size -= n;
        position += (juce::int64) n;
    }
    return true;
}

void CheckedStream::flush()
{
    drain();
}

bool CheckedStream::setPosition (juce::int64 to)
{
    if (to == position)
        return error == 0;
    // The buffered bytes belong at the old offset, so they must be written before the seek.
    if (! drain())
        return false;
    if (lseek (fd, (off_t) to, SEEK_SET) < 0)
        return false; // a pipe: not an error of the bytes written, only no way back
    position = to;
    return true;
}

bool CheckedStream::close (bool sync)
{
    drain();
    if (fd >= 0)
    {
        struct stat st {};
        // A pipe cannot be synced, so fsync() is kept to regular files. The descriptor is closed
        // even after an error, and the -1 stops a second close() or the destructor from closing it
        // again.
        if (sync && error == 0 && fstat (fd, &st) == 0 && S_ISREG (st.st_mode) && fsync (fd) != 0)
            fail (errno);
        if (::close (fd) != 0)
            fail (errno);
        fd = -1;
    }
    return error == 0;
}

//==============================================================================
SafeFile::SafeFile (const juce::File& given, Links links)
{
    int error = 0;
    target = links == Links::follow ? safeFile::followLinks (given, error) : given;
    if (target == juce::File())
    {
        out = std::make_unique<CheckedStream> (-1, error);
        fail();
        return;
    }

    struct stat st {};
    // A pipe or a device such as /dev/null must not be replaced by a rename, so it is written
    // directly. A directory takes the temporary-file route, where commit() fails at the rename.
    through = links == Links::follow && stat (target.getFullPathName().toRawUTF8(), &st) == 0 && ! S_ISREG (st.st_mode)
              && ! S_ISDIR (st.st_mode);
    int fd = -1;
    if (through)
    {
        written = target;
        fd = open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    }
    else
    {
        // Renames and hard links work only within one file system, so the temporary file has to
        // lie in the target's own folder.
        written = safeFile::createUnique (target.getParentDirectory(), "." + target.getFileName() + ".", ".part", error);
        if (written != juce::File())
            fd = open (written.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
        else
            errno = error;
    }
    out = std::make_unique<CheckedStream> (fd, errno);
    if (fd < 0)
        fail();
}

SafeFile::~SafeFile()
{
    out->close (false);
    // After placeNew() has made a hard link, placed is still false: this removes the temporary
    // name, and the file lives on under its new one.
    if (! through && ! placed && written != juce::File())
        unlink (written.getFullPathName().toRawUTF8());
}

bool SafeFile::fail()
{
    return fail (out->errorCode());
}

bool SafeFile::fail (int error)
{
    out->fail (error);
    if (failure.isEmpty())
        failure = safeFile::reason (out->errorCode());
    return false;
}

juce::String SafeFile::error() const
{
    return failure.isNotEmpty() || ! out->failed() ? failure : safeFile::reason (out->errorCode());
}

bool SafeFile::finish (bool sync)
{
    if (! finished)
    {
        finished = true;
        if (! out->close (sync))
            return fail();
    }
    return ok();
}

bool SafeFile::commit()
{
    // The data is synced before the rename, so that after a crash the name does not point at
    // content that never reached the disk.
    if (! finish (true))
        return false;
    if (through || placed)
        return true;
    const auto to = target.getFullPathName().toRawUTF8();
    // A new file keeps the permissions it was created with (the umask's); a replaced one, its own.
    struct stat st {};
    if (stat (to, &st) == 0)
        chmod (written.getFullPathName().toRawUTF8(), st.st_mode & 07777);
    if (rename (written.getFullPathName().toRawUTF8(), to) != 0)
        return fail (errno);
    placed = true;
    // The rename itself reaches the disk with the folder.
    const int folder = open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        fsync (folder);
        ::close (folder);
    }
    return true;
}

SafeFile::Placed SafeFile::placeNew (const juce::File& name)
{
    if (through || placed || ! finish (true))
        return Placed::failed;
    const auto from = written.getFullPathName().toRawUTF8();
    const auto to = name.getFullPathName().toRawUTF8();
    // Unlike a rename, link() refuses an existing name, so two writers cannot both get the same
    // one. On taken the finished file is unchanged and can be offered under another name.
    if (link (from, to) == 0)
        return Placed::done; // the temporary name is removed by the destructor
    if (errno == EEXIST)
        return Placed::taken;

    // No hard links here: claim the name exclusively, then move the finished file onto it.
    const int fd = open (to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        if (errno == EEXIST)
            return Placed::taken;
        fail (errno);
        return Placed::failed;
    }
    ::close (fd);
    if (rename (from, to) == 0)
    {
        placed = true;
        return Placed::done;
    }
    fail (errno);
    // Removes the empty file that claimed the name, so that a failed move does not leave it in the
    // folder.
    unlink (to);
    return Placed::failed;
}
