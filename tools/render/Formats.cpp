#include "render/Formats.h"

#include "common/CommandLine.h"

#include "SafeFile.h"

#include <FLAC/stream_decoder.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace brask
{
namespace
{
juce::uint32 little32 (const unsigned char* p)
{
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
        if (! s.setPosition (pos) || s.read (chunk, 16) < 8)
            return {};
        const juce::int64 size = wav ? little32 (chunk + 4) : big32 (chunk + 4);
        if (wav && std::memcmp (chunk, "data", 4) == 0)
            return std::make_pair (pos + 8, size);
        if (aiff && std::memcmp (chunk, "SSND", 4) == 0)
        {
            const juce::int64 offset = big32 (chunk + 8);
            return std::make_pair (pos + 16 + offset, size - 8 - offset);
        }
        pos += 8 + size + (size & 1);
    }
}

juce::String seconds (juce::int64 frames, double rate)
{
    return juce::String ((double) frames / rate, 3) + " s";
}

[[noreturn]] void cutShort (const juce::File& in, juce::int64 announced, juce::int64 held, double rate)
{
    throw Failure { "cannot read " + in.getFullPathName() + ": the file is cut short: its header announces " + seconds (announced, rate)
                    + " of audio, it holds " + seconds (held, rate) + " (an interrupted copy?)" };
}

[[noreturn]] void damaged (const juce::File& in, juce::int64 read, double rate)
{
    throw Failure { "cannot read " + in.getFullPathName() + ": the file is damaged: its audio fails to decode after " + seconds (read, rate) };
}

// Decodes a FLAC file through, counting its samples; libFLAC checks every frame's checksum and
// the whole audio's MD5 signature as it goes.
void checkFlac (const juce::File& in, juce::int64 announced, double rate)
{
    struct Count
    {
        juce::int64 frames = 0;
        bool failed = false;
        int framesAfterError = 0; // none: the stream broke off where it ends
    } count;
    const auto onFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* c)
    {
        auto& n = *static_cast<Count*> (c);
        n.frames += frame->header.blocksize;
        n.framesAfterError += n.failed ? 1 : 0;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* c)
    {
        auto& n = *static_cast<Count*> (c);
        n.failed = true;
        n.framesAfterError = 0;
    };

    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        throw Failure { "cannot read " + in.getFullPathName() + ": out of memory" };
    FLAC__stream_decoder_set_md5_checking (decoder, true);
    bool whole = false;
    if (FLAC__stream_decoder_init_file (decoder, in.getFullPathName().toRawUTF8(), onFrame, nullptr, onError, &count)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        const bool decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder);
        // The MD5 signature is checked here.
        whole = FLAC__stream_decoder_finish (decoder) && decoded;
    }
    FLAC__stream_decoder_delete (decoder);
    if (count.frames < announced && count.framesAfterError == 0)
        cutShort (in, announced, count.frames, rate);
    if (count.failed || ! whole || count.frames < announced)
        damaged (in, count.frames, rate);
}

// Walks an Ogg file's pages: each complete and intact (its checksum), numbered without a gap,
// and the last one marking the end of its stream. Vorbis readers skip a damaged page and stop at
// a missing end without a word.
void checkOgg (const juce::File& in, double rate)
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> t {};
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            juce::uint32 r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    juce::FileInputStream s (in);
    if (! s.openedOk())
        throw Failure { "cannot read " + in.getFullPathName() + ": " + s.getStatus().getErrorMessage() };
    const auto total = s.getTotalLength();
    juce::int64 pos = 0, granule = 0;
    std::map<juce::uint32, juce::uint32> next; // each stream's next page number
    bool ended = false;
    std::vector<unsigned char> page;
    while (pos < total)
    {
        unsigned char h[27];
        if (s.read (h, 27) != 27 || std::memcmp (h, "OggS", 4) != 0)
            damaged (in, granule, rate);
        unsigned char lacing[255];
        const int segments = h[26];
        if (s.read (lacing, segments) != segments)
            damaged (in, granule, rate);
        int body = 0;
        for (int k = 0; k < segments; ++k)
            body += lacing[k];
        const auto size = 27 + segments + body;
        if (pos + size > total)
            break; // cut in the middle of a page
        page.resize ((size_t) size);
        std::memcpy (page.data(), h, 27);
        std::memcpy (page.data() + 27, lacing, (size_t) segments);
        if (s.read (page.data() + 27 + segments, body) != body)
            damaged (in, granule, rate);
        const auto sum = little32 (page.data() + 22);
        std::memset (page.data() + 22, 0, 4);
        juce::uint32 crc = 0;
        for (auto b : page)
            crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xff];
        const auto serial = little32 (h + 14), number = little32 (h + 18);
        if (crc != sum || (next.count (serial) != 0 && next[serial] != number))
            damaged (in, granule, rate);
        next[serial] = number + 1;
        const auto position = (juce::int64) ((juce::uint64) little32 (h + 6) | ((juce::uint64) little32 (h + 10) << 32));
        if (position > 0)
            granule = position;
        ended = (h[5] & 4) != 0;
        pos += size;
    }
    if (! ended)
        throw Failure { "cannot read " + in.getFullPathName() + ": the file is cut short: its stream ends without its last page after "
                        + seconds (granule, rate) + " of audio (an interrupted copy?)" };
}

// A stream the framework's writer closes (it deletes what it is given) without closing the file
// underneath, which its owner checks and puts in place.
class Borrowed : public juce::OutputStream
{
public:
    explicit Borrowed (juce::OutputStream& s) : stream (s) {}
    void flush() override { stream.flush(); }
    bool setPosition (juce::int64 p) override { return stream.setPosition (p); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool write (const void* data, size_t size) override { return stream.write (data, size); }

private:
    juce::OutputStream& stream;
};
} // namespace

Format formatFor (const juce::String& name, bool unnamed)
{
    const auto ext = juce::File::createFileWithoutCheckingPath ("/" + name).getFileExtension().toLowerCase();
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

juce::String nameOf (Format format)
{
    return format == Format::wav ? "WAV" : (format == Format::flac ? "FLAC" : "AIFF");
}

void checkWordLength (Format format, int bits)
{
    if (bits == 16 || bits == 24 || (bits == 32 && format == Format::wav))
        return;
    throw Failure { nameOf (format) + " files take " + (format == Format::wav ? "16, 24 or 32" : "16 or 24") + " bits, not " + juce::String (bits) };
}

std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& in, bool whole)
{
    const auto path = in.getFullPathName();
    if (in.isDirectory())
        throw Failure { "cannot read " + path + ": it is a directory" };
    {
        // The reason a file cannot be opened, which the framework's readers do not give.
        const int fd = open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw Failure { "cannot read " + path + ": " + safeFile::reason (errno) };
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
    if (reader->lengthInSamples <= 0)
        throw Failure { "cannot read " + path + ": it holds no audio" };

    // A reader pads a file cut short with silence, which the target search would then drive.
    if (juce::FileInputStream s (in); s.openedOk())
        if (const auto data = dataChunk (s))
        {
            const juce::int64 frameBytes = channels * (juce::int64) reader->bitsPerSample / 8;
            const juce::int64 held = std::max<juce::int64> (0, s.getTotalLength() - data->first);
            if (frameBytes > 0 && held < reader->lengthInSamples * frameBytes)
                cutShort (in, reader->lengthInSamples, held / frameBytes, reader->sampleRate);
        }
    if (whole && reader->getFormatName() == "FLAC file")
        checkFlac (in, reader->lengthInSamples, reader->sampleRate);
    if (whole && reader->getFormatName() == "Ogg-Vorbis file")
        checkOgg (in, reader->sampleRate);
    return reader;
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (Format format, juce::OutputStream& stream, double rate, int channels, int bits)
{
    checkWordLength (format, bits);
    const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    std::unique_ptr<juce::AudioFormat> type;
    if (format == Format::flac)
        type = std::make_unique<juce::FlacAudioFormat>();
    else
        type = std::make_unique<juce::AiffAudioFormat>();
    auto borrowed = std::make_unique<Borrowed> (stream);
    std::unique_ptr<juce::AudioFormatWriter> writer (type->createWriterFor (borrowed.get(), rate, layout, bits, {}, format == Format::flac ? 5 : 0));
    if (writer == nullptr)
        throw Failure { "cannot write a " + juce::String (bits) + "-bit " + type->getFormatName() };
    borrowed.release();
    return writer;
}
} // namespace brask
