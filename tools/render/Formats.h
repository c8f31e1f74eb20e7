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

// The format's name in messages ("FLAC").
juce::String nameOf (Format format);

// Fails, naming the word lengths the type takes, when `bits` is not one of them: WAV takes 16, 24
// and 32 (float), FLAC and AIFF 16 and 24.
void checkWordLength (Format format, int bits);

// Opens an input after checking it: not a folder, readable, an audio file of one or two
// channels, holding audio, and all the audio its header announces (a WAV or AIFF cut short by an
// interrupted copy is refused rather than padded with silence). With `whole`, a FLAC or Ogg
// Vorbis stream is also read through once and refused when it ends early or fails to decode,
// which the framework's readers would pad with silence too.
std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& in, bool whole = false);

// A writer of `format` (FLAC or AIFF) on `stream`, which it does not own, or a Failure saying
// why not.
std::unique_ptr<juce::AudioFormatWriter> createWriter (Format format, juce::OutputStream& stream, double rate, int channels, int bits);
} // namespace brask
