#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <utility>
#include <vector>

namespace brask
{
// The tags of an input that its output keeps where the output's type has a place for them.
struct Tags
{
    juce::StringPairArray wav; // a WAV's chunks as the framework reads them (bext, LIST/INFO, ISRC, markers)
    std::vector<std::pair<juce::String, juce::String>> vorbis; // a FLAC's comments, names in capitals
};

// Reads a WAV's chunks or a FLAC's Vorbis comments. Loudness tags (ReplayGain, R128) are left
// out: the render changes the loudness.
Tags readTags (const juce::File& in, const juce::AudioFormatReader& reader);

// What a WAV output's writer keeps: a WAV input's chunks whole, or the common fields of a FLAC's
// comments (title, artist, album, date, comment, copyright, ISRC) in LIST/INFO.
juce::StringPairArray wavMetadata (const Tags& tags);

// Puts the comments in a finished FLAC file, in place of its encoder's empty block: a FLAC
// input's own, or a WAV input's LIST/INFO fields under their Vorbis names. False when the file
// could not be rewritten.
bool writeFlacComments (const juce::File& flac, const Tags& tags);
} // namespace brask
