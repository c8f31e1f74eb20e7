#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace brask
{
// The file types brask-render writes.
enum class Format
{
    wav,
    flac,
    aiff
};

// The type a name's extension asks for (any case). Standard output ("-"), and a pipe or a device
// named without an extension (`unnamed`), get a WAV. Throws a Failure naming the types written
// for any other extension.
Format formatFor (const juce::String& name, bool unnamed = false);

// Opens an input after checking it can be read whole: not a folder, readable, an audio file of
// one or two channels, and holding all the audio its header announces (a WAV or AIFF cut short
// by an interrupted copy is refused rather than padded with silence).
std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& in);

// A writer of `format` on `stream` (which it then owns), or a Failure saying why not.
std::unique_ptr<juce::AudioFormatWriter> createWriter (Format format, std::unique_ptr<juce::OutputStream> stream, double rate,
                                                       int channels, int bits, const juce::StringPairArray& metadata);

// Gives a finished 32-bit float WAV file the header that readers such as sox take without a
// warning: a fmt chunk with its (empty) extension and a fact chunk. The file keeps its size.
void finishFloatWav (const juce::File& file, int channels);
} // namespace brask
