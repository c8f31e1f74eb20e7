#pragma once

#include "render/Pass.h"
#include "render/Progress.h"

#include <functional>

namespace brask
{
// The outcome of rendering one file.
struct Rendered
{
    juce::File in;
    juce::String input; // the input as given (its path, or "-" for standard input)
    juce::String out;   // the output as given ("-" for standard output)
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

// One file of a batch or an album on one line, from its input's loudness to what was written.
juce::String oneLine (const juce::String& name, const Rendered& r);

// Runs `work` for file `index` of a batch or an album, any failure kept in `r` and said on
// `board`.
void renderOrRecord (Rendered& r, int index, const juce::String& name, ProgressBoard& board, const std::function<void()>& work);

// One line a file in a batch's closing table, and the table's head.
juce::String tableHead();
juce::String tableRow (const Rendered& r);

// An album's outcome: every track's, and the album's as one programme (the tracks' gated blocks
// together).
struct AlbumRendered
{
    std::vector<Rendered> tracks; // each with its own figures, no target of its own
    Loudness input {}, output {};
    std::optional<double> targetLufs;
    bool reached = true;
    int passes = 1;                // over every track, the final render included
    juce::String note;             // how the target went, when there was one
    juce::String failure;          // why some tracks were not written; empty when all were
    std::vector<std::pair<juce::String, float>> settings; // the same for every track
    std::optional<double> truePeakCeilingDbtp;
};

// The album as JSON: an "album" object (its status, "ok", "target-missed" or "failed", the
// reason, the target, the album's input and output figures, the settings) and the "tracks".
juce::String albumJson (const AlbumRendered& a);

// The album's line in the closing table, and what the summary says of it.
juce::String albumRow (const AlbumRendered& a);
juce::String albumSummary (const AlbumRendered& a);
} // namespace brask
