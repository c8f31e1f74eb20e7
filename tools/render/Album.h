#pragma once

#include "render/Options.h"

#include <juce_core/juce_core.h>

namespace brask
{
// An album's tracks into --out-dir with one setting for all of them. With --target-lufs, the
// search measures the album as one programme (every track's gated blocks together, as the
// loudness standard defines a programme) and brings it to the target, so that the tracks keep
// their differences; each of its passes goes over every track without writing, the tracks in
// parallel, and only the last one writes. Every track is read whole first: a bad one fails the
// album before anything is written. Returns the exit status.
int album (const Options& o, juce::OutputStream& out, juce::OutputStream& err, bool showProgress);
} // namespace brask
