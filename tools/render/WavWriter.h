#pragma once

#include "render/Tags.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace brask
{
// A WAV file written in one pass. Its length is known before the first sample, so the header is
// written first and final (RF64 from 4 GB on) and nothing is written twice: PCM of 16 or 24 bits,
// or 32-bit float with the fmt extension and the fact chunk readers such as sox expect, then the
// given chunks whole, in their order, then the samples.
class WavWriter
{
public:
    WavWriter (juce::OutputStream& out, double rate, int channels, int bits, juce::int64 frames, const std::vector<Chunk>& chunks);

    // n frames of every channel: below 32 bits the quantiser's words (the value in the top bits),
    // at 32 bits the samples.
    bool write (const int* const* words, int n);
    bool write (const float* const* samples, int n);

    // The pad byte of an odd length. False when the frames written are not the frames announced.
    bool finish();

private:
    juce::OutputStream& out;
    int channels, bits;
    juce::int64 frames, written = 0;
    bool ok;
    std::vector<char> bytes;
};
} // namespace brask
