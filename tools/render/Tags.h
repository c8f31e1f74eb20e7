#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <utility>
#include <vector>

namespace brask
{
using Fields = std::vector<std::pair<juce::String, juce::String>>;

// A chunk of a WAV file: its four-letter id and its bytes (without the pad byte of an odd length).
struct Chunk
{
    juce::String id;
    juce::MemoryBlock data;
};

// The tags of an input that its output keeps where the output's type has a place for them.
struct Tags
{
    // A WAV's chunks that describe it (bext, LIST/INFO and markers, iXML, axml with the ISRC, cue ,
    // smpl, inst, acid), byte for byte and in their order; a bext's loudness fields are cleared.
    std::vector<Chunk> wav;
    Fields vorbis; // a FLAC's comments, names in capitals
};

// Reads a WAV's chunks or a FLAC's Vorbis comments. Loudness tags (ReplayGain, R128, a bext's
// loudness) are left out: the render changes the loudness.
Tags readTags (const juce::File& in, const juce::AudioFormatReader& reader);

// The chunks a WAV output carries: a WAV input's own, or the common fields of a FLAC's comments
// (title, artist, album, date, comment, copyright in LIST/INFO, the ISRC in axml).
std::vector<Chunk> wavChunks (const Tags& tags);

// The comments a FLAC output carries: a FLAC input's own, or a WAV input's common fields under
// their Vorbis names.
Fields flacComments (const Tags& tags);

// Copies a FLAC file as its encoder wrote it to `out`, with `comments` in place of the encoder's
// (empty) comment block. False when `encoded` is not a FLAC file whose blocks fit in it.
bool copyFlacWithComments (juce::InputStream& encoded, juce::OutputStream& out, const Fields& comments);

// The readers of the tag blocks, exposed for tests that feed them crafted bytes: every length
// is checked against what is left before it is used.
// A FLAC VORBIS_COMMENT block's body: the fields, names in capitals.
Fields readVorbisComments (const void* data, size_t size);
// A WAV LIST chunk's body of type INFO: its fields by id ("INAM"), each value up to its first zero.
Fields readInfo (const void* data, size_t size);
// The descriptive chunks of a RIFF or RF64 WAVE stream.
std::vector<Chunk> readWavChunks (juce::InputStream& in);
} // namespace brask
