/*
 * Carries an input's tags over to a WAV or FLAC output. readTags fills one of the two lists in
 * Tags, depending on the reader's format; wavMetadata and writeFlacComments use the list of their
 * own kind if it has entries and otherwise translate the other through the table `common`. FLAC
 * comments are read and written here at byte level, both times from the block list that blocksOf
 * makes.
 */
#include "render/Tags.h"

#include <cstring>

namespace brask
{
namespace
{
// Vorbis comment names and the framework's keys of the same fields in a WAV (LIST/INFO; the ISRC
// in the axml chunk).
const std::pair<const char*, const char*> common[] = {
    { "TITLE", "INAM" }, { "ARTIST", "IART" }, { "ALBUM", "IPRD" },     { "DATE", "ICRD" },
    { "COMMENT", "ICMT" }, { "COPYRIGHT", "ICOP" }, { "ISRC", juce::WavAudioFormat::internationalStandardRecordingCode },
};

// The comparison is case-sensitive, so the name must already be in capitals.
bool isLoudnessTag (const juce::String& name)
{
    return name.startsWith ("REPLAYGAIN_") || name.startsWith ("R128_");
}

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not fit.
juce::uint32 little32 (const juce::uint8* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

// A FLAC's metadata blocks: where each starts and its type; the audio frames start after the last.
struct Block
{
    // Offset of the four-byte header. `length` leaves that header out, so whatever follows the
    // block begins at start + 4 + length.
    juce::int64 start;
    int type;
    juce::uint32 length;
};

// Returns an empty list when the stream does not begin as a FLAC or ends before a block marked as
// the last.
std::vector<Block> blocksOf (juce::InputStream& s)
{
    std::vector<Block> blocks;
    char magic[4];
    if (s.read (magic, 4) != 4 || std::memcmp (magic, "fLaC", 4) != 0)
        return {};
    for (bool last = false; ! last;)
    {
        juce::uint8 h[4];
        const auto start = s.getPosition();
        if (s.read (h, 4) != 4)
            return {};
        // The top bit marks the last block and the other seven hold the type: 0x84 is a final
        // block of type 4. The length is big-endian, so 00 01 02 means 258.
        last = (h[0] & 0x80) != 0;
        const auto length = ((juce::uint32) h[1] << 16) | ((juce::uint32) h[2] << 8) | h[3];
        blocks.push_back ({ start, h[0] & 0x7f, length });
        if (! s.setPosition (start + 4 + length))
            return {};
    }
    return blocks;
}

// Keeps what was read before the data turned out to be cut short, instead of failing. Within the
// block, unlike in its header, lengths are little-endian.
std::vector<std::pair<juce::String, juce::String>> flacComments (const juce::File& in)
{
    std::vector<std::pair<juce::String, juce::String>> result;
    juce::FileInputStream s (in);
    if (! s.openedOk())
        return result;
    for (const auto& b : blocksOf (s))
    {
        if (b.type != 4 || b.length > (1u << 24))
            continue;
        juce::MemoryBlock data;
        s.setPosition (b.start + 4);
        if (s.readIntoMemoryBlock (data, b.length) != b.length)
            return result;
        const auto* p = static_cast<const juce::uint8*> (data.getData());
        const auto* end = p + b.length;
        if (end - p < 4)
            return result;
        p += 4 + little32 (p); // the vendor
        if (end - p < 4)
            return result;
        juce::uint32 count = little32 (p);
        p += 4;
        for (; count > 0 && end - p >= 4; --count)
        {
            const auto n = little32 (p);
            p += 4;
            if ((juce::uint32) (end - p) < n)
                break;
            const auto field = juce::String::fromUTF8 (reinterpret_cast<const char*> (p), (int) n);
            p += n;
            // Capitals let the name match `common` and the loudness prefixes. The split is at the
            // first "=", so "COMMENT=a=b" keeps the value "a=b"; a field without one is dropped.
            const auto name = field.upToFirstOccurrenceOf ("=", false, false).toUpperCase();
            if (field.containsChar ('=') && ! isLoudnessTag (name))
                result.emplace_back (name, field.fromFirstOccurrenceOf ("=", false, false));
        }
    }
    return result;
}

void put32 (juce::MemoryOutputStream& m, juce::uint32 v)
{
    m.writeInt ((int) v); // little-endian, as Vorbis comments are
}
} // namespace

Tags readTags (const juce::File& in, const juce::AudioFormatReader& reader)
{
    Tags tags;
    if (reader.getFormatName() == "WAV file")
        tags.wav = reader.metadataValues;
    else if (reader.getFormatName() == "FLAC file")
        tags.vorbis = flacComments (in);
    return tags;
}

juce::StringPairArray wavMetadata (const Tags& tags)
{
    if (tags.wav.size() > 0)
        return tags.wav;
    juce::StringPairArray m;
    // The first of several comments with the same name wins, because the next one finds the value
    // already set.
    for (const auto& [name, value] : tags.vorbis)
        for (const auto& [vorbis, info] : common)
            if (name == vorbis && m.getValue (info, {}).isEmpty())
                m.set (info, value);
    return m;
}

bool writeFlacComments (const juce::File& flac, const Tags& tags)
{
    auto fields = tags.vorbis;
    if (fields.empty())
        for (const auto& [vorbis, info] : common)
            if (const auto v = tags.wav.getValue (info, {}); v.isNotEmpty())
                fields.emplace_back (vorbis, v);
    // Having nothing to write counts as success and leaves the file as it is.
    if (fields.empty())
        return true;

    juce::MemoryOutputStream body;
    const juce::String vendor ("brask-render");
    // Lengths count UTF-8 bytes, not characters: an "é" counts as two.
    put32 (body, (juce::uint32) vendor.getNumBytesAsUTF8());
    body << vendor;
    put32 (body, (juce::uint32) fields.size());
    for (const auto& [name, value] : fields)
    {
        const auto field = name + "=" + value;
        put32 (body, (juce::uint32) field.getNumBytesAsUTF8());
        body << field;
    }

    // The file again with this block in place of the encoder's comments, then renamed over it.
    juce::FileInputStream in (flac);
    const auto blocks = in.openedOk() ? blocksOf (in) : std::vector<Block>();
    if (blocks.empty() || blocks.front().type != 0)
        return false;
    const auto temp = flac.getSiblingFile (flac.getFileName() + ".tags");
    {
        // The inner scope closes this stream before the finished copy is moved over the original.
        juce::FileOutputStream out (temp);
        if (! out.openedOk())
            return false;
        out.write ("fLaC", 4);
        std::vector<Block> kept;
        for (const auto& b : blocks)
            if (b.type != 4)
                kept.push_back (b);
        const auto header = [&out] (int type, bool last, juce::uint32 length)
        {
            out.writeByte ((char) ((last ? 0x80 : 0) | type));
            out.writeByte ((char) (length >> 16));
            out.writeByte ((char) (length >> 8));
            out.writeByte ((char) length);
        };
        // STREAMINFO stays first and the comments follow it, then the other blocks.
        for (size_t i = 0; i < kept.size(); ++i)
        {
            // The last-block flag is worked out afresh, since the block that carried it may be the
            // comments left out. It never goes on STREAMINFO, because the new comments follow; if
            // nothing else is kept, they carry it.
            header (kept[i].type, i > 0 && i + 1 == kept.size(), kept[i].length);
            in.setPosition (kept[i].start + 4);
            out.writeFromInputStream (in, kept[i].length);
            if (i == 0)
            {
                header (4, kept.size() == 1, (juce::uint32) body.getDataSize());
                out.write (body.getData(), body.getDataSize());
            }
        }
        // The audio frames begin after the last of the original blocks, and -1 copies through to
        // the end of the file.
        in.setPosition (blocks.back().start + 4 + blocks.back().length);
        out.writeFromInputStream (in, -1);
        out.flush();
        if (out.getStatus().failed())
        {
            temp.deleteFile();
            return false;
        }
    }
    return temp.moveFileTo (flac);
}
} // namespace brask
