#pragma once

#include <juce_core/juce_core.h>

namespace brask
{
// Runs `brask-snapshot` with the given arguments (without the program name); messages go to
// `err`; the result is the exit status.
int snapshot (const juce::StringArray& args, juce::OutputStream& err);
extern const char* const snapshotUsage;
// The same, with what --print-params and --print-ui print going to `out` instead of standard output.
int snapshot (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err);
} // namespace brask
