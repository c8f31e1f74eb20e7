/*
 * Chooses, opens and creates audio files on top of JUCE's format classes. A name becomes a Format,
 * and createWriter turns that into the matching encoder around a stream. openInput ends by
 * comparing the reader's length with the bytes on disk, which dataChunk locates by walking the
 * chunks. finishFloatWav uses the same walk and needs a file whose writer has already put the
 * final sizes in the header. Problems are thrown as Failure, except in finishFloatWav, which
 * leaves a file it does not recognise unchanged.
 */
#include "render/Formats.h"
#include "render/Places.h"

#include "common/CommandLine.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace brask
{
namespace
{
juce::uint32 little32 (const unsigned char* p)
{
    // The casts come first because a byte of 128 or more shifted by 24 does not fit a signed int.
    // Bytes 52, 0, 0, 0 give 52 here and 872415232 in big32.
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

juce::uint32 big32 (const unsigned char* p)
{
    return (juce::uint32) p[3] | ((juce::uint32) p[2] << 8) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[0] << 24);
}

// Where a WAV's or AIFF's sample data starts and how many bytes its header gives it, or nothing
// for the other types (and for RF64, whose sizes live in another chunk).
std::optional<std::pair<juce::int64, juce::int64>> dataChunk (juce::InputStream& s)
{
    unsigned char head[12];
    if (s.read (head, 12) != 12)
        return {};
    const bool wav = std::memcmp (head, "RIFF", 4) == 0 && std::memcmp (head + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp (head, "FORM", 4) == 0 && (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0);
    if (! wav && ! aiff)
        return {};
    juce::int64 pos = 12;
    for (;;)
    {
        unsigned char chunk[16];
        // Fewer than 8 bytes cannot hold a chunk's name and size, so the walk stops here at the
        // end of the file. The other 8 are for SSND.
        if (! s.setPosition (pos) || s.read (chunk, 16) < 8)
            return {};
        const juce::int64 size = wav ? little32 (chunk + 4) : big32 (chunk + 4);
        if (wav && std::memcmp (chunk, "data", 4) == 0)
            return std::make_pair (pos + 8, size);
        if (aiff && std::memcmp (chunk, "SSND", 4) == 0)
        {
            const juce::int64 offset = big32 (chunk + 8);
            // SSND opens with two 4-byte fields, offset and block size, which its size includes.
            // With size 1008 and offset 0 the samples start at pos + 16 and take 1000 bytes.
            return std::make_pair (pos + 16 + offset, size - 8 - offset);
        }
        // Chunks are padded to an even length that their size leaves out: a size of 5 moves pos on
        // by 14.
        pos += 8 + size + (size & 1);
    }
}

juce::String seconds (juce::int64 frames, double rate)
{
    return juce::String ((double) frames / rate, 3) + " s";
}
} // namespace

Format formatFor (const juce::String& name, bool unnamed)
{
    const auto ext = juce::File::createFileWithoutCheckingPath ("/" + name).getFileExtension().toLowerCase();
    // A pipe called out.flac still gets FLAC, since unnamed counts only when there is no
    // extension.
    if (name == "-" || (unnamed && ext.isEmpty()))
        return Format::wav;
    if (ext == ".wav" || ext == ".wave")
        return Format::wav;
    if (ext == ".flac")
        return Format::flac;
    if (ext == ".aiff" || ext == ".aif")
        return Format::aiff;
    throw Failure { "cannot write " + name + ": the name must end in .wav, .flac or .aiff (the type written follows it)" };
}

std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& in)
{
    const auto path = in.getFullPathName();
    if (in.isDirectory())
        throw Failure { "cannot read " + path + ": it is a directory" };
    {
        // The reason a file cannot be opened, which the framework's readers do not give.
        const int fd = open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw Failure { "cannot read " + path + ": " + reasonFor (errno) };
        close (fd);
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (in));
    if (reader == nullptr)
        throw Failure { "cannot read " + path + ": not a WAV, AIFF, FLAC or Ogg Vorbis file" };
    const int channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
        throw Failure { in.getFileName() + " has " + juce::String (channels) + " channels; only mono and stereo are supported" };
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 768000.0)
        throw Failure { in.getFileName() + " has an unsupported sample rate of " + juce::String (reader->sampleRate) + " Hz" };

    // A reader pads a file cut short with silence, which the target search would then drive.
    if (juce::FileInputStream s (in); s.openedOk())
        if (const auto data = dataChunk (s))
        {
            const juce::int64 frameBytes = channels * (juce::int64) reader->bitsPerSample / 8;
            const juce::int64 held = std::max<juce::int64> (0, s.getTotalLength() - data->first);
            // For 48000 frames of 16-bit stereo at 48 kHz, 192000 bytes are needed; with 96000
            // after the data start, the message says 1.000 s announced and 0.500 s held. FLAC and
            // Ogg never get here, as dataChunk returns nothing for them.
            if (frameBytes > 0 && held < reader->lengthInSamples * frameBytes)
                throw Failure { "cannot read " + path + ": the file is cut short: its header announces "
                                + seconds (reader->lengthInSamples, reader->sampleRate) + " of audio, it holds "
                                + seconds (held / frameBytes, reader->sampleRate) + " (an interrupted copy?)" };
        }
    return reader;
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (Format format, std::unique_ptr<juce::OutputStream> stream, double rate,
                                                       int channels, int bits, const juce::StringPairArray& metadata)
{
    const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    std::unique_ptr<juce::AudioFormat> type;
    switch (format)
    {
        case Format::wav: type = std::make_unique<juce::WavAudioFormat>(); break;
        case Format::flac: type = std::make_unique<juce::FlacAudioFormat>(); break;
        case Format::aiff: type = std::make_unique<juce::AiffAudioFormat>(); break;
    }
    if (! type->getPossibleBitDepths().contains (bits))
    {
        juce::StringArray depths;
        for (int b : type->getPossibleBitDepths())
            if (b >= 16)
                depths.add (juce::String (b));
        throw Failure { juce::String (format == Format::flac ? "FLAC" : "AIFF") + " files take " + depths.joinIntoString (" or ")
                        + " bits, not " + juce::String (bits) };
    }
    std::unique_ptr<juce::AudioFormatWriter> writer (
        type->createWriterFor (stream.get(), rate, layout, bits, metadata, format == Format::flac ? 5 : 0));
    if (writer == nullptr)
        throw Failure { "cannot write a " + juce::String (bits) + "-bit " + type->getFormatName() };
    // The writer deletes the stream from here on, so keeping it here too would free it twice.
    // Until this point the unique_ptr still frees it when a Failure is thrown.
    stream.release();
    return writer;
}

void finishFloatWav (const juce::File& file, int channels)
{
    // The framework's header: RIFF, a JUNK chunk of 52 bytes kept for an RF64 header, then a fmt
    // chunk of 16 bytes. The same 84 bytes become a fmt chunk of 18 (its extension size, 0), the fact
// chunk a float file needs, and a JUNK chunk of 38.
    juce::FileInputStream in (file);
    unsigned char head[96];
    if (! in.openedOk() || in.read (head, sizeof (head)) != (int) sizeof (head))
        return;
    // The offsets follow from the sizes: JUNK at 12 takes 8 + 52 bytes, so fmt starts at 72 and
    // its body at 80. A file already rewritten has fmt at 12, so a second call changes nothing.
    if (std::memcmp (head, "RIFF", 4) != 0 || std::memcmp (head + 12, "JUNK", 4) != 0 || little32 (head + 16) != 52
        || std::memcmp (head + 72, "fmt ", 4) != 0 || little32 (head + 76) != 16 || head[80] != 3)
        return;
    // dataChunk reads the RIFF header from the current position, so the stream has to be rewound
    // first.
    in.setPosition (0);
    const auto data = dataChunk (in);
    if (! data)
        return;
    const auto frames = (juce::uint32) (data->second / (4 * channels));

    juce::MemoryOutputStream h;
    // The three chunks take 26, 12 and 46 bytes, 84 together, so the next chunk stays at offset 96
    // and the RIFF size stays right. writeInt and writeShort are little-endian, as RIFF needs.
    h.write ("fmt ", 4);
    h.writeInt (18);
    h.write (head + 80, 16); // format 3 (float), channels, rate, bytes a second, block align, bits
    h.writeShort (0);        // no extension: the part readers look for
    h.write ("fact", 4);
    h.writeInt (4);
    h.writeInt ((int) frames);
    h.write ("JUNK", 4);
    h.writeInt (38);
    h.writeRepeatedByte (0, 38);
    jassert (h.getDataSize() == 84);

    // Opening an existing file this way does not truncate it, so the write replaces bytes 12 to 95
    // and leaves the audio alone.
    juce::FileOutputStream out (file);
    if (out.openedOk() && out.setPosition (12))
        out.write (h.getData(), h.getDataSize());
}
} // namespace brask
