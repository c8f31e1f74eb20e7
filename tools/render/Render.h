#pragma once

#include <juce_core/juce_core.h>

namespace brask
{
// Runs `brask-render` with the given arguments (without the program name). The closing table
// goes to `out` (unless the audio or the report goes to standard output), messages to `err`; the
// result is the process exit status. An interruption caught by catchInterruptions() is thrown
// on (Interrupted) once the files begun are removed.
int render (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err, bool showProgress);
} // namespace brask
