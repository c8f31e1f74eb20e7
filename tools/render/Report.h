#pragma once

#include "render/Pass.h"

namespace brask
{
// The outcome of rendering one file.
struct Rendered
{
    juce::File in, out;
    PassResult figures;
    std::optional<double> targetLufs;
    int passes = 1;
    juce::String note; // how the target went, when there was one
    bool reached = true;
};

// The input and output figures side by side, for people.
juce::String summary (const Rendered& r);

// The same figures as a JSON object, for scripts.
juce::String json (const Rendered& r, int indent);
} // namespace brask
