#pragma once

#include "render/Cores.h"
#include "render/Loudness.h"
#include "render/Options.h"
#include "render/Places.h"
#include "render/Tags.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace brask
{
// Where a real render writes: the place's pending file, filled in the type of the options.
struct Destination
{
    PendingFile& file;
    Tags tags; // the input's
};

struct PassResult
{
    Loudness input, output; // a quick pass measures only the integrated loudness of both
    int bits = 32;          // the word length written (or that would be)
    long long clippedSamples = 0; // samples the word length clipped (a full pass counts them)
    float maxGainReductionDb = 0.0f;
    int latencySamples = 0; // the processor's, plus the true-peak limiter's when it runs
    // With a true-peak ceiling: the ceiling in dBTP and the limiter's largest gain reduction in dB.
    std::optional<double> truePeakCeilingDbtp, truePeakReductionDb;
    std::vector<std::pair<juce::String, float>> settings; // every parameter's plain value
};

// The output gain the settings of a pass held, in dB.
inline float outputGain (const PassResult& p)
{
    for (const auto& [id, v] : p.settings)
        if (id == "output")
            return v;
    return 0.0f;
}

// One pass of an input file through a fresh processor, streamed in blocks. With `out` it is the
// real render: everything is measured and the file is written. Without it, only the integrated
// loudness is measured. Either way the output is measured as it is written, after the dither and
// the word length. `drive` and `outputDb`, when given, replace those parameters. A caught
// interruption stops the pass (Interrupted).
// With a true-peak ceiling the limiter runs after the processor (and before the dither) in every
// pass, so the loudness measured is the loudness written.
// With `cores` and one of them free, the pass takes it for a second thread (the plugin on one,
// reading, metering and writing on the other), with the same result to the bit. With `album`, what
// the pass measured is pooled there with the album's other tracks.
PassResult runPass (const Options& options, const juce::File& in, const Destination* out, std::optional<float> drive,
                    std::optional<float> outputDb, const std::function<void (double)>& progress, Cores* cores = nullptr,
                    AlbumMeter* album = nullptr);
} // namespace brask
