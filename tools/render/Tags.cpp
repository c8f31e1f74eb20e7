/*
 * Carries descriptive metadata from a WAV or FLAC input to a WAV or FLAC output, and leaves behind
 * loudness figures that the render makes untrue. Reading fills one half of Tags, either WAV chunks
 * or Vorbis comments. The two writers' functions hand that half over unchanged when the output is
 * of the same kind, and translate it through the table of common fields otherwise. The parsers
 * check every stored length against the bytes that remain before using it.
 */
#include "render/Tags.h"

#include <algorithm>
#include <cstring>

namespace brask
{
namespace
{
// Vorbis comment names and the LIST/INFO ids of the same fields (the ISRC goes in axml).
const std::pair<const char*, const char*> common[] = {
    { "TITLE", "INAM" }, { "ARTIST", "IART" }, { "ALBUM", "IPRD" }, { "DATE", "ICRD" }, { "COMMENT", "ICMT" }, { "COPYRIGHT", "ICOP" },
};

// The chunks a WAV output may carry whole: what describes the programme, never its format or
// its samples.
const char* const descriptive[] = { "bext", "LIST", "iXML", "axml", "cue ", "smpl", "inst", "acid" };

// A chunk larger than this is not a tag.
constexpr juce::uint64 largestChunk = 16 << 20;

// These describe the loudness of the input, which the render changes. The comparison is
// case-sensitive, so the name has to be in upper case already, as readVorbisComments() makes it.
bool isLoudnessTag (const juce::String& name)
{
    return name.startsWith ("REPLAYGAIN_") || name.startsWith ("R128_");
}

juce::uint32 little32 (const juce::uint8* p)
{
    // Built byte by byte, so neither alignment nor the machine's byte order matters. The casts
    // come before the shifts because a byte would otherwise be promoted to a signed int, which a
    // shift by 24 can overflow.
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

juce::uint64 little64 (const juce::uint8* p)
{
    return (juce::uint64) little32 (p) | ((juce::uint64) little32 (p + 4) << 32);
}

// UTF-8 where the bytes are, Latin-1 otherwise (older tools write it), up to a first zero.
juce::String text (const juce::uint8* p, size_t n)
{
    const auto* c = reinterpret_cast<const char*> (p);
    // Fields may be padded with zeros or lack a final one; strnlen handles both without reading
    // past n.
    n = strnlen (c, n);
    if (juce::CharPointer_UTF8::isValidString (c, (int) n))
        return juce::String::fromUTF8 (c, (int) n);
    juce::String s;
    // A Latin-1 byte is its own Unicode code point, and those from 0x80 up take two bytes in
    // UTF-8, hence twice the length.
    s.preallocateBytes (2 * n);
    for (size_t i = 0; i < n; ++i)
        s += (juce::juce_wchar) p[i];
    return s;
}

// A plain text search, not an XML parse: whatever follows the first "ISRC:", in upper or lower
// case, up to the next opening angle bracket. Empty when there is none.
juce::String axmlIsrc (const juce::MemoryBlock& axml)
{
    const auto s = text (static_cast<const juce::uint8*> (axml.getData()), axml.getSize());
    return s.fromFirstOccurrenceOf ("ISRC:", false, true).upToFirstOccurrenceOf ("<", false, false).trim();
}

juce::MemoryBlock axmlWith (const juce::String& isrc)
{
    // The EBU Core identifier readers look for the ISRC in.
    juce::XmlElement root ("ebucore:ebuCoreMain");
    root.setAttribute ("xmlns:dc", "http://purl.org/dc/elements/1.1/");
    root.setAttribute ("xmlns:ebucore", "urn:ebu:metadata-schema:ebuCore_2012");
    auto* id = root.createNewChildElement ("ebucore:coreMetadata")->createNewChildElement ("ebucore:identifier");
    id->setAttribute ("formatLabel", "ISRC");
    id->setAttribute ("formatDefinition", "International Standard Recording Code");
    // The "ISRC:" prefix is also what axmlIsrc() searches for, so a chunk written here can be read
    // back.
    id->createNewChildElement ("dc:identifier")->addTextElement ("ISRC:" + isrc);
    const auto xml = root.toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
    return juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
}

// Builds the contents of a LIST chunk only; the chunk's own id and size are not included.
juce::MemoryBlock infoWith (const Fields& fields)
{
    juce::MemoryOutputStream m;
    m.write ("INFO", 4);
    for (const auto& [id, value] : fields)
    {
        // Zero-terminated and, where that leaves an odd length, a second zero inside the size:
        // readers that skip the pad byte of an odd length wrongly still read every field.
        const auto bytes = value.getNumBytesAsUTF8();
        // Rounds up to an even size with at least one zero: 5 bytes of text give 6 with one zero,
        // 4 bytes give 6 with two.
        const auto size = (bytes + 2) & ~(size_t) 1;
        m.write (id.toRawUTF8(), 4);
        m.writeInt ((int) size);
        m.write (value.toRawUTF8(), bytes);
        m.writeRepeatedByte (0, size - bytes);
    }
    return m.getMemoryBlock();
}

// A bext of version 2 carries the file's loudness: no longer true after the render, so cleared
// and the chunk marked version 1, whose bytes there are reserved (zero).
void clearLoudness (juce::MemoryBlock& bext)
{
    constexpr size_t versionAt = 346, loudnessAt = 412, loudnessBytes = 10;
    auto* p = static_cast<juce::uint8*> (bext.getData());
    // The version is a little-endian 16-bit number. A chunk shorter than 422 bytes or of a version
    // below 2 is left as it is.
    if (bext.getSize() < loudnessAt + loudnessBytes || (p[versionAt] | (p[versionAt + 1] << 8)) < 2)
        return;
    p[versionAt] = 1;
    p[versionAt + 1] = 0;
    std::memset (p + loudnessAt, 0, loudnessBytes);
}

// `id` is four bytes with no terminating zero, so it is compared with memcmp and the space in "cue
// " counts. The contents matter only for a LIST.
bool isDescriptive (const char* id, const juce::MemoryBlock& data)
{
    for (const char* d : descriptive)
        if (std::memcmp (id, d, 4) == 0)
        {
            // A LIST of samples (wavl) is audio; only the INFO and marker lists are tags.
            if (std::memcmp (id, "LIST", 4) == 0)
                return data.getSize() >= 4 && (std::memcmp (data.getData(), "INFO", 4) == 0 || std::memcmp (data.getData(), "adtl", 4) == 0);
            return true;
        }
    return false;
}

// A FLAC's metadata blocks: where each starts, its type and length; the frames follow the last.
struct Block
{
    // The position of the block's four-byte header; its contents begin at start + 4.
    juce::int64 start;
    int type;
    juce::uint32 length;
};

// All or nothing: a wrong signature, a cut-off header or a length beyond the end of the file gives
// an empty list, never the blocks found so far. A non-empty list therefore ends with the block
// marked last.
std::vector<Block> blocksOf (juce::InputStream& s)
{
    std::vector<Block> blocks;
    char magic[4];
    if (! s.setPosition (0) || s.read (magic, 4) != 4 || std::memcmp (magic, "fLaC", 4) != 0)
        return {};
    const auto total = s.getTotalLength();
    for (bool last = false; ! last;)
    {
        juce::uint8 h[4];
        const auto start = s.getPosition();
        if (s.read (h, 4) != 4)
            return {};
        // The top bit of the first byte marks the last block and the other seven are the type. The
        // length is the next three bytes, highest first, unlike the little-endian numbers inside a
        // Vorbis comment.
        last = (h[0] & 0x80) != 0;
        const auto length = ((juce::uint32) h[1] << 16) | ((juce::uint32) h[2] << 8) | h[3];
        if (length > total - start - 4)
            return {};
        blocks.push_back ({ start, h[0] & 0x7f, length });
        if (! s.setPosition (start + 4 + length))
            return {};
    }
    return blocks;
}

Fields flacFileComments (const juce::File& in)
{
    Fields result;
    juce::FileInputStream s (in);
    if (! s.openedOk())
        return result;
    for (const auto& b : blocksOf (s))
    {
        // Type 4 is the Vorbis comment block. Should there be several, their fields are joined in
        // file order.
        if (b.type != 4)
            continue;
        juce::MemoryBlock data;
        s.setPosition (b.start + 4);
        if (s.readIntoMemoryBlock (data, b.length) != b.length)
            return result;
        for (auto& field : readVorbisComments (data.getData(), data.getSize()))
            result.push_back (std::move (field));
    }
    return result;
}
} // namespace

// Names come back in upper case and loudness tags are dropped. Damaged data ends the reading, and
// the fields before the damage are kept.
Fields readVorbisComments (const void* data, size_t size)
{
    Fields result;
    const auto* p = static_cast<const juce::uint8*> (data);
    const auto* const end = p + size;
    // Each length is read, then checked against what is left, then stepped over.
    const auto take = [&] (juce::uint32& n)
    {
        if (end - p < 4)
            return false;
        n = little32 (p);
        p += 4;
        // Compared with the distance to the end rather than by adding to the pointer, which a huge
        // length could carry out of range.
        return n <= (size_t) (end - p);
    };
    juce::uint32 vendor = 0, count = 0;
    if (! take (vendor))
        return result;
    p += vendor;
    if (end - p < 4)
        return result;
    // The stored count is only an upper limit: the loop stops at the first length that does not
    // fit, and no memory is reserved from the count.
    count = little32 (p);
    p += 4;
    for (juce::uint32 n = 0; count > 0; --count)
    {
        if (! take (n))
            break;
        const auto field = juce::String::fromUTF8 (reinterpret_cast<const char*> (p), (int) n);
        p += n;
        // Vorbis names ignore case, while the table of common fields is matched exactly. Only the
        // first "=" splits the field, so "comment=a=b" gives COMMENT with the value "a=b".
        const auto name = field.upToFirstOccurrenceOf ("=", false, false).toUpperCase();
        if (field.containsChar ('=') && ! isLoudnessTag (name))
            result.emplace_back (name, field.fromFirstOccurrenceOf ("=", false, false));
    }
    return result;
}

// Takes the contents of a LIST chunk. One that does not begin with INFO, such as a marker list,
// gives no fields.
Fields readInfo (const void* data, size_t size)
{
    Fields result;
    const auto* p = static_cast<const juce::uint8*> (data);
    const auto* const end = p + size;
    if (size < 4 || std::memcmp (p, "INFO", 4) != 0)
        return result;
    p += 4;
    // Eight bytes are the id and the size of a field; fewer cannot start another.
    while (end - p >= 8)
    {
        const juce::String id (reinterpret_cast<const char*> (p), 4);
        const auto n = little32 (p + 4);
        p += 8;
        if (n > (size_t) (end - p))
            break;
        result.emplace_back (id, text (p, n));
        // An odd length is followed by a pad byte (a file may end without it).
        p += n;
        if ((n & 1) != 0 && p < end)
            ++p;
    }
    return result;
}

// Walks the chunks from the top and keeps the descriptive ones in file order. At the first chunk
// that does not fit or cannot be read it stops and returns those already found.
std::vector<Chunk> readWavChunks (juce::InputStream& in)
{
    std::vector<Chunk> chunks;
    juce::uint8 head[12];
    if (in.read (head, 12) != 12 || (std::memcmp (head, "RIFF", 4) != 0 && std::memcmp (head, "RF64", 4) != 0)
        || std::memcmp (head + 8, "WAVE", 4) != 0)
        return chunks;
    const auto total = (juce::uint64) in.getTotalLength();
    juce::uint64 pos = 12, dataSize = 0;
    while (pos + 8 <= total)
    {
        juce::uint8 h[8];
        if (! in.setPosition ((juce::int64) pos) || in.read (h, 8) != 8)
            break;
        char id[4];
        std::memcpy (id, h, 4);
        juce::uint64 size = little32 (h + 4);
        // An RF64's sizes are in its ds64 chunk.
        if (std::memcmp (id, "ds64", 4) == 0 && size >= 16)
        {
            // The second eight bytes hold the 64-bit size of the data chunk. It is used only when
            // that chunk's own 32-bit size is all ones; otherwise the 32-bit size stands.
            juce::uint8 d[16];
            if (in.read (d, 16) == 16)
                dataSize = little64 (d + 8);
        }
        if (std::memcmp (id, "data", 4) == 0 && size == 0xffffffff && dataSize > 0)
            size = dataSize;
        // The loop's condition guarantees pos + 8 <= total, so this unsigned subtraction cannot
        // wrap.
        if (size > total - pos - 8)
            break;
        // A larger chunk, as long audio data is, is stepped over without being loaded.
        if (size <= largestChunk)
        {
            Chunk c { juce::String (id, 4), {} };
            if (in.readIntoMemoryBlock (c.data, (juce::int64) size) != size)
                break;
            if (isDescriptive (id, c.data))
            {
                if (c.id == "bext")
                    clearLoudness (c.data);
                chunks.push_back (std::move (c));
            }
        }
        // Chunks start on even offsets: a size of 5 moves on by 8 + 5 + 1 = 14. The next position
        // is worked out from pos, so it does not matter how much of this chunk was read.
        pos += 8 + size + (size & 1);
    }
    return chunks;
}

// The reader serves only to tell the format; the file is opened afresh for its tags. A format
// other than WAV or FLAC, or a file that cannot be opened here, gives empty tags rather than an
// error.
Tags readTags (const juce::File& in, const juce::AudioFormatReader& reader)
{
    Tags tags;
    if (reader.getFormatName() == "WAV file")
    {
        juce::FileInputStream s (in);
        if (s.openedOk())
            tags.wav = readWavChunks (s);
    }
    else if (reader.getFormatName() == "FLAC file")
        tags.vorbis = flacFileComments (in);
    return tags;
}

std::vector<Chunk> wavChunks (const Tags& tags)
{
    // Chunks from a WAV input pass through whole, including those with no Vorbis counterpart.
    if (! tags.wav.empty() || tags.vorbis.empty())
        return tags.wav;
    Fields info;
    juce::String isrc;
    for (const auto& [name, value] : tags.vorbis)
    {
        if (name == "ISRC" && isrc.isEmpty())
            isrc = value;
        for (const auto& [vorbis, id] : common)
            if (name == vorbis && std::none_of (info.begin(), info.end(), [id = id] (const auto& f) { return f.first == id; }))
                info.emplace_back (id, value);
    }
    std::vector<Chunk> chunks;
    if (! info.empty())
        chunks.push_back ({ "LIST", infoWith (info) });
    if (isrc.isNotEmpty())
        chunks.push_back ({ "axml", axmlWith (isrc) });
    return chunks;
}

// The reverse translation: INFO fields outside the table of common ones are lost, and so are
// chunks other than LIST and axml.
Fields flacComments (const Tags& tags)
{
    if (! tags.vorbis.empty())
        return tags.vorbis;
    Fields fields;
    for (const auto& c : tags.wav)
    {
        if (c.id == "LIST")
            for (const auto& [id, value] : readInfo (c.data.getData(), c.data.getSize()))
                for (const auto& [vorbis, info] : common)
                    if (id == info && value.isNotEmpty())
                        fields.emplace_back (vorbis, value);
        if (c.id == "axml")
            if (const auto isrc = axmlIsrc (c.data); isrc.isNotEmpty())
                fields.emplace_back ("ISRC", isrc);
    }
    return fields;
}

// Copies a FLAC with its comment blocks replaced by `comments`; the audio frames are copied byte
// for byte. False means that the input is not a FLAC beginning with STREAMINFO (type 0), or that
// reading or writing failed, in which case `out` may already hold part of the stream.
bool copyFlacWithComments (juce::InputStream& in, juce::OutputStream& out, const Fields& comments)
{
    const auto blocks = blocksOf (in);
    if (blocks.empty() || blocks.front().type != 0)
        return false;

    // Built in memory first, because the block's header needs its length.
    juce::MemoryOutputStream body;
    const juce::String vendor ("brask-render");
    body.writeInt ((int) vendor.getNumBytesAsUTF8()); // little-endian, as Vorbis comments are
    body << vendor;
    body.writeInt ((int) comments.size());
    for (const auto& [name, value] : comments)
    {
        const auto field = name + "=" + value;
        body.writeInt ((int) field.getNumBytesAsUTF8());
        body << field;
    }

    // Old comment blocks are left out even when there are no new ones to take their place.
    std::vector<Block> kept;
    for (const auto& b : blocks)
        if (b.type != 4)
            kept.push_back (b);
    // A block's length has 24 bits. Comments of 16 MiB or more do not fit and are left out, while
    // the rest is still copied.
    const bool withComments = ! comments.empty() && body.getDataSize() < (1u << 24);
    const auto header = [&out] (int type, bool last, juce::uint32 length)
    {
        const char h[4] = { (char) ((last ? 0x80 : 0) | type), (char) (length >> 16), (char) (length >> 8), (char) length };
        return out.write (h, 4);
    };
    bool ok = out.write ("fLaC", 4);
    // STREAMINFO stays first and the comments follow it, then the other blocks.
    for (size_t i = 0; i < kept.size() && ok; ++i)
    {
        // Exactly one block may carry the last flag. If STREAMINFO is the only block kept and
        // comments follow, it is written without the flag and the comment block gets it instead.
        ok = header (kept[i].type, i + 1 == kept.size() && ! (i == 0 && withComments), kept[i].length) && in.setPosition (kept[i].start + 4)
             && out.writeFromInputStream (in, kept[i].length) == kept[i].length;
        if (ok && i == 0 && withComments)
            ok = header (4, kept.size() == 1, (juce::uint32) body.getDataSize()) && out.write (body.getData(), body.getDataSize());
    }
    // Taken from `blocks`, not `kept`: the last block of the input may be a comment block that was
    // dropped, and the frames start after it all the same.
    const auto frames = blocks.back().start + 4 + blocks.back().length;
    // -1 copies to the end of the input; comparing the count with what was left catches a copy cut
    // short.
    return ok && in.setPosition (frames) && out.writeFromInputStream (in, -1) == in.getTotalLength() - frames;
}
} // namespace brask
