#pragma once

#include "render/Loudness.h"
#include "render/Options.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace brask
{
struct PassResult
{
    Loudness input, output;
    float maxGainReductionDb = 0.0f;
    int latencySamples = 0; // the processor's, plus the true-peak limiter's when it runs
    // With a true-peak ceiling: the ceiling in dBTP and the limiter's largest gain reduction in dB.
    std::optional<double> truePeakCeilingDbtp, truePeakReductionDb;
    std::vector<std::pair<juce::String, float>> settings; // every parameter's plain value
};

// One pass of an input file through a fresh processor, streamed in blocks. With `out` it is the
// real render: everything is measured and the file is written (complete, or not at all). Without
// it, only the output's integrated loudness is measured. `drive`, when given, replaces the drive.
// With a true-peak ceiling the limiter runs after the processor (and before the dither) in every
// pass, so the loudness measured is the loudness written.
PassResult runPass (const Options& options, const juce::File& in, const juce::File* out,
                    std::optional<float> drive, const std::function<void (double)>& progress);
} // namespace brask
