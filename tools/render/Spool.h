#pragma once

#include "SafeFile.h"

#include <juce_core/juce_core.h>

namespace brask
{
// An input that can be read only once (standard input, a named pipe, a device) copied whole into
// the temporary folder ($TMPDIR, or /tmp) before any pass, since a target search reads its input
// again for every pass. A WAV, AIFF or FLAC that came through a pipe gets the length that
// arrived in its header (its writer could not go back to put it there). The copy is removed
// when the spool is destroyed, whatever ends the program: a failure, an interruption (which
// stops the copying too) or the end of the render.
class Spool
{
public:
    // True for a name that leads to something other than a regular file or a folder.
    static bool needed (const juce::File& in);

    // Copies standard input ("-" on the command line).
    Spool();
    // Copies the named pipe or device.
    explicit Spool (const juce::File& in);

    const juce::File& file() const noexcept { return copy.file(); }

private:
    void fill (int fd, const juce::String& shown);

    SafeFile copy;
};
} // namespace brask
