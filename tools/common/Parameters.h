#pragma once

#include "Params.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace brask
{
// The options that set the parameters in the tools ("--clarity" for "detail"): every parameter of
// the table but the true-peak switch, which is a state of "--hard-limit".
struct ParameterOption
{
    juce::String flag;
    const char* paramId;
};
extern const std::vector<ParameterOption> parameterOptions;

// The plain value a user's text names for parameter `index` of the table: one of a switch's or a
// choice's own value texts (ON, OFF, 4x; any case) or its number, or a plain number in a number's
// range. Throws a Failure that starts with `what` otherwise ("--drive must be between 0 and 24,
// not 30").
float plainFromText (int index, const juce::String& text, const juce::String& what);
} // namespace brask
