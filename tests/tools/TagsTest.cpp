#include "RenderFixture.h"
#include "render/Tags.h"

// Tags read byte for byte and kept as they were, and inputs read whole or refused.
namespace
{
void put32 (std::string& s, juce::uint32 v)
{
    for (int k = 0; k < 4; ++k)
        s += (char) (v >> (8 * k));
}

std::string chunk (const char* id, const std::string& body)
{
    std::string c (id, 4);
    put32 (c, (juce::uint32) body.size());
    c += body;
    if ((body.size() & 1) != 0)
        c += '\0'; // the pad byte, outside the size
    return c;
}

// A LIST/INFO body from fields given as their stored bytes (a zero terminator or not).
std::string info (const std::vector<std::pair<const char*, std::string>>& fields)
{
    std::string body ("INFO");
    for (const auto& [id, bytes] : fields)
        body += chunk (id, bytes);
    return body;
}

// A broadcast-wave chunk: the description, then the coding history after the fixed part.
std::string bext (const std::string& description, const std::string& history)
{
    std::string b (602, '\0');
    b.replace (0, description.size(), description);
    b[346] = 1; // version 1
    return b + history;
}

// A 16-bit mono WAV of a short tone with the given chunks before its samples.
std::string wavWith (const std::vector<std::string>& chunks)
{
    std::string fmt;
    put32 (fmt, 0x00010001); // PCM, one channel
    put32 (fmt, 48000);
    put32 (fmt, 96000);
    put32 (fmt, 0x00100002); // two bytes a frame, 16 bits
    std::string samples;
    for (int i = 0; i < 48000; ++i)
    {
        const auto v = (juce::int16) (8000.0 * std::sin (0.05 * i));
        samples += (char) v;
        samples += (char) (v >> 8);
    }
    std::string body ("WAVE");
    body += chunk ("fmt ", fmt);
    for (const auto& c : chunks)
        body += c;
    body += chunk ("data", samples);
    return chunk ("RIFF", body);
}

std::vector<brask::Chunk> chunksOf (const juce::File& wav)
{
    juce::FileInputStream s (wav);
    return brask::readWavChunks (s);
}

std::string bytesOf (const brask::Chunk& c)
{
    return std::string (static_cast<const char*> (c.data.getData()), c.data.getSize());
}

// A FLAC file's Vorbis comments, read back by the tool's own reader.
brask::Fields flacFields (const juce::File& flac)
{
    juce::MemoryBlock data;
    flac.loadFileAsData (data);
    const auto* p = static_cast<const juce::uint8*> (data.getData());
    brask::Fields fields;
    for (size_t at = 4; at + 4 <= data.getSize();)
    {
        const auto length = ((size_t) p[at + 1] << 16) | ((size_t) p[at + 2] << 8) | p[at + 3];
        if ((p[at] & 0x7f) == 4)
            fields = brask::readVorbisComments (p + at + 4, std::min (length, data.getSize() - at - 4));
        if ((p[at] & 0x80) != 0)
            break;
        at += 4 + length;
    }
    return fields;
}

juce::String valueOf (const brask::Fields& fields, const char* name)
{
    for (const auto& [n, v] : fields)
        if (n == name)
            return v;
    return "(none)";
}
} // namespace

// Lengths past the end, zero, and over 2^31 (negative as signed) in Vorbis comments, LIST/INFO
// and the chunks of a WAV: each reader keeps what came before the bad length and never reads
// past the block (the sanitizers' builds run this too).
TEST (TagReaders, CraftedLengthsNeverReadPastTheBlock)
{
    const auto vorbis = [] (juce::uint32 vendor, juce::uint32 count, const std::vector<std::pair<juce::uint32, std::string>>& fields)
    {
        std::string b;
        put32 (b, vendor);
        b += std::string (std::min<juce::uint32> (vendor, 8), 'v');
        put32 (b, count);
        for (const auto& [n, text] : fields)
        {
            put32 (b, n);
            b += text;
        }
        return b;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        size_t fieldsKept;
    };
    const Case comments[] = {
        { "whole", vorbis (8, 2, { { 7, "TITLE=a" }, { 8, "ARTIST=b" } }), 2 },
        { "vendor past the end", vorbis (0xFFFFFFF0u, 1, { { 7, "TITLE=a" } }), 0 },
        { "vendor over 2^31", vorbis (0x80000000u, 1, { { 7, "TITLE=a" } }), 0 },
        { "field past the end", vorbis (8, 2, { { 7, "TITLE=a" }, { 1000, "ARTIST=b" } }), 1 },
        { "field over 2^31", vorbis (8, 2, { { 7, "TITLE=a" }, { 0xFFFFFFFFu, "ARTIST=b" } }), 1 },
        { "zero-length field", vorbis (8, 2, { { 0, "" }, { 7, "TITLE=a" } }), 1 },
        { "count past the fields", vorbis (8, 0xFFFFFFFFu, { { 7, "TITLE=a" } }), 1 },
        { "cut in a length", vorbis (8, 1, {}) + std::string ("\x07\x00", 2), 0 },
        { "empty", "", 0 },
    };
    for (const auto& c : comments)
    {
        // A copy of exactly the block's size, so that a read past it is a read past the heap block.
        const std::vector<char> block (c.bytes.begin(), c.bytes.end());
        EXPECT_EQ (brask::readVorbisComments (block.data(), block.size()).size(), c.fieldsKept) << c.what;
    }

    const Case lists[] = {
        { "whole", info ({ { "INAM", std::string ("Song\0", 5) }, { "IART", std::string ("Band\0", 5) } }), 2 },
        { "field past the end", "INFO" + chunk ("INAM", "Song") + std::string ("IART\xff\x00\x00\x00" "ab", 10), 1 },
        { "field over 2^31", "INFO" + chunk ("INAM", "Song") + std::string ("IART\x00\x00\x00\x80" "ab", 10), 1 },
        { "zero-length field", "INFO" + chunk ("ICMT", "") + chunk ("INAM", "Song"), 2 },
        { "odd length without its pad at the end", "INFO" + std::string ("INAM\x03\x00\x00\x00" "abc", 11), 1 },
        { "not INFO", "adtl" + chunk ("INAM", "Song"), 0 },
        { "shorter than its type", "IN", 0 },
    };
    for (const auto& c : lists)
    {
        const std::vector<char> block (c.bytes.begin(), c.bytes.end());
        EXPECT_EQ (brask::readInfo (block.data(), block.size()).size(), c.fieldsKept) << c.what;
    }

    // A WAV whose chunk sizes point past the end: the reader stops there.
    for (const juce::uint32 size : { 0xFFFFFFF0u, 0x80000000u, 1000000u })
    {
        auto bytes = wavWith ({ chunk ("LIST", info ({ { "INAM", std::string ("Song\0", 5) } })) });
        auto bad = std::string ("bext");
        put32 (bad, size);
        bytes.insert (bytes.size() - 96008, bad + "abc");
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        const auto chunks = brask::readWavChunks (in);
        ASSERT_EQ (chunks.size(), 1u) << size;
        EXPECT_EQ (chunks[0].id, "LIST");
    }
}

// WAV to WAV keeps every chunk that describes the programme byte for byte, whatever the parity of
// its values, and adds none; WAV to FLAC carries the common fields whole.
TEST_F (RenderTool, TagsOfOddAndEvenLengthsArriveWhole)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, std::string>> fields;
        std::string history;
    };
    const Case cases[] = {
        { "odd values", { { "INAM", std::string ("Song\0", 5) }, { "IART", std::string ("The Band\0", 9) }, { "ICMT", std::string ("mastered\0", 9) } }, "A=PCM\r\n" },
        { "even values", { { "INAM", std::string ("Songs\0", 6) }, { "IART", std::string ("Band\0\0", 6) }, { "ICMT", std::string ("remaster\0\0", 10) } }, std::string ("A=PCM,F=48000\r\n\0", 16) },
        { "mixed, one unterminated", { { "IART", std::string ("Trio", 4) }, { "INAM", std::string ("Odd Title\0", 10) }, { "ICMT", std::string ("x\0", 2) }, { "ICOP", std::string ("(c) 2024\0", 9) } }, "" },
    };
    for (const auto& c : cases)
    {
        const auto in = dir.getChildFile ("tagged.wav");
        const auto list = info (c.fields);
        const auto history = bext ("final mix", c.history);
        const auto bytes = wavWith ({ chunk ("bext", history), chunk ("LIST", list) });
        in.replaceWithData (bytes.data(), bytes.size());

        const auto wav = dir.getChildFile ("out.wav"), flac = dir.getChildFile ("out.flac");
        juce::String msg;
        ASSERT_EQ (run ({ in.getFullPathName(), wav.getFullPathName() }, &msg), 0) << c.what << msg;
        ASSERT_EQ (run ({ in.getFullPathName(), flac.getFullPathName() }, &msg), 0) << c.what << msg;

        const auto chunks = chunksOf (wav);
        ASSERT_EQ (chunks.size(), 2u) << c.what; // nothing added: no smpl
        EXPECT_EQ (chunks[0].id, "bext");
        EXPECT_EQ (bytesOf (chunks[0]), history) << c.what;
        EXPECT_EQ (chunks[1].id, "LIST");
        EXPECT_EQ (bytesOf (chunks[1]), list) << c.what;
        EXPECT_EQ (read (wav).getNumSamples(), 48000) << c.what;

        const auto fields = flacFields (flac);
        for (const auto& [id, stored] : c.fields)
        {
            const auto value = juce::String (stored.c_str());
            const char* name = juce::String (id) == "INAM" ? "TITLE" : juce::String (id) == "IART" ? "ARTIST" : juce::String (id) == "ICMT" ? "COMMENT" : "COPYRIGHT";
            EXPECT_EQ (valueOf (fields, name), value) << c.what << " " << id;
        }
    }
}

// A FLAC or Ogg Vorbis input cut short or damaged is refused with the length read, like a
// truncated WAV, instead of being mastered with silence for the missing audio.
TEST_F (RenderTool, FlacAndOggCutShortOrDamagedAreRefused)
{
    const auto source = sine (2, 20.0, 440.0, -6.0);
    const auto encode = [&] (juce::AudioFormat&& format, const char* name, int quality)
    {
        const auto file = dir.getChildFile (name);
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (stream.get(), 48000.0, 2, 16, {}, quality));
        stream.release();
        w->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
        w.reset();
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    };
    const auto flac = encode (juce::FlacAudioFormat(), "whole.flac", 5);
    const auto ogg = encode (juce::OggVorbisAudioFormat(), "whole.ogg", 4);
    auto damaged = flac;
    for (size_t k = damaged.getSize() / 2; k < damaged.getSize() / 2 + 64; ++k)
        static_cast<char*> (damaged.getData())[k] ^= 0x5a;

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* says; // nullptr: rendered whole
    };
    const Case cases[] = {
        { "whole.flac", flac, nullptr },
        { "whole.ogg", ogg, nullptr },
        { "cut.flac", juce::MemoryBlock (flac.getData(), flac.getSize() / 3), "the file is cut short: its header announces 20.000 s of audio, it holds" },
        { "cut.ogg", juce::MemoryBlock (ogg.getData(), ogg.getSize() / 3), "the file is cut short: its stream ends without its last page after" },
        { "damaged.flac", damaged, "the file is damaged: its audio fails to decode after" },
    };
    const auto out = dir.getChildFile ("out.wav");
    for (const auto& c : cases)
    {
        const auto in = dir.getChildFile (c.name);
        in.replaceWithData (c.bytes.getData(), c.bytes.getSize());
        out.replaceWithText ("precious");
        juce::String msg;
        const int status = run ({ in.getFullPathName(), out.getFullPathName(), "--target-lufs", "-14" }, &msg);
        if (c.says == nullptr)
        {
            EXPECT_EQ (status, 0) << c.name << msg;
            EXPECT_EQ (read (out).getNumSamples(), source.getNumSamples()) << c.name;
            continue;
        }
        EXPECT_EQ (status, 1) << c.name;
        EXPECT_TRUE (msg.contains (c.says)) << c.name << ": " << msg;
        EXPECT_EQ (out.loadFileAsString(), "precious") << c.name;
    }
}

// A FLAC whose comment block announces a vendor string past its end renders, its tags dropped.
TEST_F (RenderTool, ACraftedFlacCommentBlockIsReadSafely)
{
    // A FLAC with a comment block: rendered from a WAV with a title.
    const auto tagged = dir.getChildFile ("tagged.wav");
    const auto bytes = wavWith ({ chunk ("LIST", info ({ { "INAM", std::string ("Song\0", 5) } })) });
    tagged.replaceWithData (bytes.data(), bytes.size());
    const auto clean = dir.getChildFile ("clean.flac");
    ASSERT_EQ (run ({ tagged.getFullPathName(), clean.getFullPathName() }), 0);
    ASSERT_EQ (valueOf (flacFields (clean), "TITLE"), "Song");
    juce::MemoryBlock data;
    clean.loadFileAsData (data);
    auto* p = static_cast<juce::uint8*> (data.getData());
    // The blocks after STREAMINFO: the encoder's comment block gets a vendor length of 0xFFFFFFF0.
    bool crafted = false;
    for (size_t at = 4; at + 8 <= data.getSize() && ! crafted;)
    {
        const auto length = ((size_t) p[at + 1] << 16) | ((size_t) p[at + 2] << 8) | p[at + 3];
        if ((p[at] & 0x7f) == 4)
        {
            p[at + 4] = 0xF0;
            p[at + 5] = p[at + 6] = p[at + 7] = 0xFF;
            crafted = true;
        }
        if ((p[at] & 0x80) != 0)
            break;
        at += 4 + length;
    }
    ASSERT_TRUE (crafted);
    const auto in = dir.getChildFile ("crafted.flac");
    in.replaceWithData (data.getData(), data.getSize());
    const auto out = dir.getChildFile ("out.flac");
    juce::String msg;
    ASSERT_EQ (run ({ in.getFullPathName(), out.getFullPathName() }, &msg), 0) << msg;
    EXPECT_TRUE (flacFields (out).empty());
}
