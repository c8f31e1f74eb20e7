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
// named without an extension (`unnamed`), get `given` (--format), or a WAV. Throws a Failure
// naming the types written for any other extension, and when `given` asks for another type than
// the extension.
Format formatFor (const juce::String& name, bool unnamed = false, std::optional<Format> given = {});

// The format's name in messages ("FLAC").
juce::String nameOf (Format format);

// The type --format names (wav, flac or aiff, any case); a Failure naming those otherwise.
Format formatNamed (const juce::String& name);

// The extension a file of the type is given (".wav").
juce::String extensionOf (Format format);

// The type an input is written in when nothing else says: its own, read from its content, where
// the renderer writes that type (WAV, AIFF, FLAC), else WAV (an Ogg Vorbis input, or one that
// cannot be read, which fails on its own later).
Format ownFormatOf (const juce::File& in);

// Fails, naming the word lengths the type takes, when `bits` is not one of them: WAV takes 16, 24
// and 32 (float), FLAC and AIFF 16 and 24.
void checkWordLength (Format format, int bits);

// Opens an input after checking it: not a folder, readable, an audio file of one or two
// channels, holding audio, and all the audio its header announces (a WAV or AIFF cut short by an
// interrupted copy is refused rather than padded with silence). Its type is read from its
// content, whatever its name. With `whole`, a FLAC or Ogg Vorbis stream is also read through once
// and refused when it ends early or fails to decode, which the framework's readers would pad with
// silence too. Messages name the input `shownAs` (its path when empty).
std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& in, bool whole = false, const juce::String& shownAs = {});

// A WAV, AIFF or FLAC that came through a pipe carries a length its writer could not know (a
// placeholder of 2 GB or none at all, the audio running to the end of the stream): sets the
// header of `file`, a copy of such a stream, to the length that arrived. A header that gives a
// real length is left as it is (a file cut short is refused by openInput). True when it changed.
bool settleStreamedLength (const juce::File& file);

// A writer of `format` (FLAC or AIFF) on `stream`, which it does not own, or a Failure saying
// why not.
std::unique_ptr<juce::AudioFormatWriter> createWriter (Format format, juce::OutputStream& stream, double rate, int channels, int bits);
} // namespace brask
