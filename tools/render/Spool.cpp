/*
 * Copies a stream that can be read only once into a temporary file, so that later passes can open
 * it as often as they like. Both constructors end in the same copying loop, which throws on empty
 * input, on a read or write error and on an interruption. A spool that was constructed therefore
 * holds a complete, closed copy.
 */
#include "render/Spool.h"
#include "render/Formats.h"
#include "render/Interrupt.h"
#include "render/Places.h"

#include "common/CommandLine.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brask
{
bool Spool::needed (const juce::File& in)
{
    // stat follows links, so a link to a pipe counts as a pipe. A name that cannot be examined
    // gives false.
    struct stat st {};
    return stat (in.getFullPathName().toRawUTF8(), &st) == 0 && ! S_ISREG (st.st_mode) && ! S_ISDIR (st.st_mode);
}

Spool::Spool() : copy (temporaryFolder().getChildFile ("brask-render-input"), SafeFile::Links::keep)
{
    // Without this the read would sit waiting for typed input.
    if (isatty (STDIN_FILENO))
        throw Failure { "cannot read standard input: it is the terminal; pipe the audio in (... | brask-render - OUT)" };
    fill (STDIN_FILENO, "standard input");
}

Spool::Spool (const juce::File& in) : copy (temporaryFolder().getChildFile ("brask-render-input"), SafeFile::Links::keep)
{
    const auto path = in.getFullPathName();
    int fd;
    // A named pipe's open waits for its writer; a signal ends the wait.
    while ((fd = open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR)
        checkInterruption();
    if (fd < 0)
        throw Failure { "cannot read " + path + ": " + safeFile::reason (errno) };
    // Closes the descriptor however fill() ends, by return or by exception.
    struct Closed
    {
        int fd;
        ~Closed() { close (fd); }
    } closed { fd };
    fill (fd, path);
}

void Spool::fill (int fd, const juce::String& shown)
{
    if (! copy.ok())
        throw Failure { "cannot copy " + shown + " into the temporary folder " + temporaryFolder().getFullPathName() + ": " + copy.error() };
    std::vector<char> buffer (1 << 16);
    juce::int64 total = 0;
    for (;;)
    {
        const auto n = read (fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
        {
            checkInterruption();
            continue;
        }
        if (n < 0)
            throw Failure { "cannot read " + shown + ": " + safeFile::reason (errno) };
        // Zero is the end of the stream; a pipe gives it once its last writer has closed.
        if (n == 0)
            break;
        if (! copy.write (buffer.data(), (size_t) n))
            throw Failure { "cannot copy " + shown + " into the temporary folder " + temporaryFolder().getFullPathName() + ": " + copy.error() };
        total += n;
        // A signal need not cut a read short, so it is also looked for after each block.
        checkInterruption();
    }
    if (total == 0)
        throw Failure { "cannot read " + shown + ": it is empty (no audio came through)" };
    // Closed before the header is settled, since that step works on the file by its path.
    if (! copy.close())
        throw Failure { "cannot copy " + shown + " into the temporary folder " + temporaryFolder().getFullPathName() + ": " + copy.error() };
    settleStreamedLength (file());
}
} // namespace brask
