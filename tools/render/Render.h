#pragma once

#include <juce_core/juce_core.h>

namespace brask
{
// Runs `brask-render` with the given arguments (without the program name). Messages go to `err`;
// the result is the process exit status.
int render (const juce::StringArray& args, juce::OutputStream& err, bool showProgress);
} // namespace brask
