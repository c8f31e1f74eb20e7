#pragma once

#include "render/Pass.h"

namespace brask
{
// The outcome of rendering one file.
struct Rendered
{
    juce::File in;
    juce::String out; // the output as given ("-" for standard output)
    PassResult figures;
    std::optional<double> targetLufs;
    int passes = 1;
    juce::String note; // how the target went, when there was one
    bool reached = true;
    juce::String failure; // why the file was not rendered; empty when it was
};

// The input and output figures side by side, for people.
juce::String summary (const Rendered& r);

// The same figures as a JSON object, for scripts: the file, its status ("ok", "target-missed"
// or "failed") and the reason of the last two, the output and, when rendered, the figures of the
// file as written.
juce::String json (const Rendered& r, int indent);

// What the warning says when the word length clipped samples.
juce::String clippingWarning (const Rendered& r);

// One line a file in a batch's closing table, and the table's head.
juce::String tableHead();
juce::String tableRow (const Rendered& r);
} // namespace brask
