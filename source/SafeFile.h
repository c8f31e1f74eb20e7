#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>

// One way to write a file, for the plugin and the tools alike. A regular file (or a new one) is
// written under a hidden temporary name beside it, every write and the close checked, synced to
// the disk, and only then renamed into place, so that a reader sees the old file or the whole new
// one and a failure leaves the old one as it was. A symbolic link is followed and its target
// written that way. A named pipe or a device is written straight through: it cannot be replaced.
// On any failure the temporary file is removed and the cause is kept, as a person reads it ("disk
// full", "file too large", "I/O error").
namespace safeFile
{
// The reason of a failed system call on a file ("permission denied", "disk full").
juce::String reason (int error);

// The file `path` names once its symbolic links are followed (a dangling link gives the file it
// would create); the empty file with `error` set when the links cannot be read or go round.
juce::File followLinks (const juce::File& path, int& error);

// A new file in `folder` named prefix + a random part + suffix, created empty and exclusively (so
// never one that exists); safe from any thread. The empty file with `error` set on failure.
juce::File createUnique (const juce::File& folder, const juce::String& prefix, const juce::String& suffix, int& error);
} // namespace safeFile

// An output stream on a file descriptor that checks every write: buffered, seekable where the
// file is, and failed for good from the first error, whatever its callers do with the results
// (the framework's audio writers ignore some of them). close() reports whether every byte got
// there.
class CheckedStream : public juce::OutputStream
{
public:
    // Takes the descriptor, which close() or the destructor closes; a stream on no descriptor
    // (-1) is failed with `openError`.
    explicit CheckedStream (int fd, int openError = EBADF);
    ~CheckedStream() override;
    CheckedStream (const CheckedStream&) = delete;
    CheckedStream& operator= (const CheckedStream&) = delete;

    bool write (const void* data, size_t size) override;
    void flush() override;
    bool setPosition (juce::int64 position) override;
    juce::int64 getPosition() override { return position; }

    // Flushes, syncs a regular file to the disk (unless told not to) and closes: false when
    // anything failed since the stream was opened.
    bool close (bool sync = true);

    bool failed() const noexcept { return error != 0; }
    int errorCode() const noexcept { return error; } // the first error (errno), 0 when none
    // Marks the stream failed with `error` unless it already failed.
    void fail (int e) noexcept;

private:
    bool drain();

    static constexpr juce::int64 writeBehind = 4 << 20;

    int fd;
    int error = 0;
    bool regular = false;
    juce::int64 position = 0, behind = 0; // the disk was asked to write what lies before `behind`
    std::vector<char> buffer;
    size_t buffered = 0;
};

class SafeFile
{
public:
    enum class Links
    {
        follow, // a symbolic link's target is written (see above)
        keep    // the name itself: the temporary file goes beside it whatever it is
    };

    // Begins writing `target` (see above). Check ok(): a folder that cannot be written or a pipe
    // that cannot be opened fails here, before any work. Opening a named pipe waits for its reader.
    explicit SafeFile (const juce::File& target, Links links = Links::follow);
    // Removes the temporary file unless it was put in place.
    ~SafeFile();
    SafeFile (const SafeFile&) = delete;
    SafeFile& operator= (const SafeFile&) = delete;

    bool ok() const noexcept { return failure.isEmpty() && ! out->failed(); }
    // The cause of the first failure, empty while there is none.
    juce::String error() const;

    // Where the bytes go: the temporary file, or the pipe or device itself. Seekable for a
    // regular file only.
    juce::OutputStream& stream() noexcept { return *out; }
    bool write (const void* data, size_t size) { return out->write (data, size) || fail(); }
    bool write (const juce::String& text) { return write (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

    // Ends the writing without putting the file anywhere (a scratch file, read back before it is
    // removed): the file closed, every step checked, but not synced. False on any failure.
    bool close() { return finish (false); }

    // Ends the writing: the bytes synced and the file closed, every step checked, then the
    // temporary file renamed over the target, with the target's permissions when it existed.
    // For a pipe or a device, the close. False, with the cause in error(), when anything failed;
    // the target is then as it was.
    bool commit();

    // Instead of commit(): puts the finished file in place under `name` (in the same folder) only
    // if that name is free, never replacing anything. May be called again with another name
    // after `taken`.
    enum class Placed
    {
        done,
        taken,
        failed
    };
    Placed placeNew (const juce::File& name);

    // The file being written (the temporary one; the pipe or device when written through).
    const juce::File& file() const noexcept { return written; }
    bool writesThrough() const noexcept { return through; }

private:
    bool fail();
    bool fail (int error);
    bool finish (bool sync);

    juce::File target, written;
    bool through = false, placed = false, finished = false;
    std::unique_ptr<CheckedStream> out;
    juce::String failure;
};
