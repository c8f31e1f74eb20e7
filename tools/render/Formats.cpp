/*
 * Finds out what audio a file holds by its content, refuses an input whose audio is incomplete,
 * and sets up the writing of FLAC and AIFF. openInput goes from cheap checks to costly ones: the
 * file opens, a reader recognises it, its channels, rate and length are in range, its bytes cover
 * the length announced, and on request a FLAC or Ogg Vorbis stream is read to its end. Each
 * refusal is a thrown Failure with a message for the user. settleStreamedLength belongs before
 * openInput on a copy of a piped stream, as it rewrites a placeholder length in place; it answers
 * with a bool instead of throwing.
 */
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
    // Each byte is widened to unsigned before its shift; promoted to int, a top byte of 0x80 or
    // more would reach the sign bit. The bytes 10 27 00 00 give 0x2710, or 10000, whatever the
    // host's byte order.
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

// The same for AIFF's byte order, most significant byte first: 00 00 27 10 gives 10000.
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
        // Asks for 16 bytes so that an SSND chunk's offset field comes along, but 8, a chunk's
        // name and size, are enough to go on. Fewer means that the chunks have run out without any
        // audio.
        if (! s.setPosition (pos) || s.read (chunk, 16) < 8)
            return {};
        const juce::int64 size = wav ? little32 (chunk + 4) : big32 (chunk + 4);
        if (wav && std::memcmp (chunk, "data", 4) == 0)
            return std::make_pair (pos + 8, size);
        if (aiff && std::memcmp (chunk, "SSND", 4) == 0)
        {
            const juce::int64 offset = big32 (chunk + 8);
            // The samples follow the 8-byte chunk header, the offset and block size fields (8
            // bytes) and the offset itself. A size of 4008 with an offset of 0 leaves 4000 bytes
            // of audio from pos + 16.
            return std::make_pair (pos + 16 + offset, size - 8 - offset);
        }
        // Chunks start on even positions, so an odd size has a pad byte that it does not count:
        // size 5 moves on by 14. The sum is 64-bit, so a size near 4 GB does not wrap.
        pos += 8 + size + (size & 1);
    }
}

// 66150 frames at 44100 Hz give "1.500 s".
juce::String seconds (juce::int64 frames, double rate)
{
    return juce::String ((double) frames / rate, 3) + " s";
}

[[noreturn]] void cutShort (const juce::String& in, juce::int64 announced, juce::int64 held, double rate)
{
    throw Failure { "cannot read " + in + ": the file is cut short: its header announces " + seconds (announced, rate)
                    + " of audio, it holds " + seconds (held, rate) + " (an interrupted copy?)" };
}

[[noreturn]] void damaged (const juce::String& in, juce::int64 read, double rate)
{
    throw Failure { "cannot read " + in + ": the file is damaged: its audio fails to decode after " + seconds (read, rate) };
}

// Null when the file cannot be opened or no registered format recognises its content; the two look
// alike to the caller, which is why openInput tests the opening on its own first.
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& in)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto stream = std::make_unique<juce::FileInputStream> (in);
    if (! stream->openedOk())
        return nullptr;
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (std::move (stream)));
}

// What decoding a FLAC file through found: libFLAC checks every frame's checksum and the whole
// audio's MD5 signature as it goes.
struct FlacDecoded
{
    juce::int64 frames = 0;
    // Set by the first error and not cleared by the good frames that follow.
    bool failed = false;
    int framesAfterError = 0; // none: the stream broke off where it ends
    bool whole = false;       // decoded to its end, the signature matching
};

std::optional<FlacDecoded> decodeFlac (const juce::File& in)
{
    FlacDecoded count;
    // The callbacks capture nothing, so that they convert to the plain function pointers libFLAC
    // takes; the tally reaches them through the client pointer instead. The samples themselves are
    // dropped.
    const auto onFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* c)
    {
        auto& n = *static_cast<FlacDecoded*> (c);
        n.frames += frame->header.blocksize;
        n.framesAfterError += n.failed ? 1 : 0;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* c)
    {
        auto& n = *static_cast<FlacDecoded*> (c);
        n.failed = true;
        // libFLAC looks for the next good frame after an error and goes on. Starting again from 0
        // at each error leaves, at the end, the number of frames decoded since the last one: more
        // than 0 when the damage lies inside the stream.
        n.framesAfterError = 0;
    };

    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return std::nullopt;
    // Has to be set before the decoder is initialised; libFLAC refuses it afterwards.
    FLAC__stream_decoder_set_md5_checking (decoder, true);
    if (FLAC__stream_decoder_init_file (decoder, in.getFullPathName().toRawUTF8(), onFrame, nullptr, onError, &count)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        // The result is kept for the next statement, where finish stands to the left of the && so
        // that it runs even when decoding has failed.
        const bool decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder);
        // The MD5 signature is checked here.
        count.whole = FLAC__stream_decoder_finish (decoder) && decoded;
    }
    FLAC__stream_decoder_delete (decoder);
    return count;
}

void checkFlac (const juce::File& in, const juce::String& shown, juce::int64 announced, double rate)
{
    const auto count = decodeFlac (in);
    if (! count)
        throw Failure { "cannot read " + shown + ": out of memory" };
    // Frames are missing and none came after the last error, so the stream simply stops. With
    // 441000 frames announced at 44100 Hz and 264600 decoded, the message says 10.000 s announced
    // and 6.000 s held.
    if (count->frames < announced && count->framesAfterError == 0)
        cutShort (shown, announced, count->frames, rate);
    // What remains is an error with good frames after it, or a stream that decodes but does not
    // match its signature.
    if (count->failed || ! count->whole || count->frames < announced)
        damaged (shown, count->frames, rate);
}

// Walks an Ogg file's pages: each complete and intact (its checksum), numbered without a gap,
// and the last one marking the end of its stream. Vorbis readers skip a damaged page and stop at
// a missing end without a word.
void checkOgg (const juce::File& in, const juce::String& shown, double rate)
{
    // The table for Ogg's CRC-32, which takes the highest bit first. It is built once, on the
    // first call; the initialisation of a local static is thread-safe.
    static const auto table = []
    {
        std::array<juce::uint32, 256> t {};
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            // Entry i is what remains of the byte i after eight shifts through the polynomial. For
            // i = 1 the bit reaches the top after seven shifts, and the eighth leaves 0x04c11db7.
            juce::uint32 r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    juce::FileInputStream s (in);
    if (! s.openedOk())
        throw Failure { "cannot read " + shown + ": " + s.getStatus().getErrorMessage() };
    const auto total = s.getTotalLength();
    // granule keeps the last position the pages gave, for the messages to tell how far the audio
    // was intact.
    juce::int64 pos = 0, granule = 0;
    std::map<juce::uint32, juce::uint32> next; // each stream's next page number
    bool ended = false;
    std::vector<unsigned char> page;
    while (pos < total)
    {
        unsigned char h[27];
        if (s.read (h, 27) != 27 || std::memcmp (h, "OggS", 4) != 0)
            damaged (shown, granule, rate);
        unsigned char lacing[255];
        const int segments = h[26];
        if (s.read (lacing, segments) != segments)
            damaged (shown, granule, rate);
        // The body's length is the sum of the lacing values: 255, 255 and 40 make 550 bytes, and a
        // page of 27 + 3 + 550 = 580. With at most 255 segments a page stays under 64 KB, far
        // within an int.
        int body = 0;
        for (int k = 0; k < segments; ++k)
            body += lacing[k];
        const auto size = 27 + segments + body;
        // Tested before the body is read, so that a page cut off is not reported as damage; the
        // check after the loop then goes by the last complete page.
        if (pos + size > total)
            break; // cut in the middle of a page
        // The checksum covers the header, the lacing values and the body, so the page is put back
        // together in one buffer.
        page.resize ((size_t) size);
        std::memcpy (page.data(), h, 27);
        std::memcpy (page.data() + 27, lacing, (size_t) segments);
        if (s.read (page.data() + 27 + segments, body) != body)
            damaged (shown, granule, rate);
        const auto sum = little32 (page.data() + 22);
        // The checksum is computed with its own field at zero, so the stored value has to be taken
        // out first.
        std::memset (page.data() + 22, 0, 4);
        juce::uint32 crc = 0;
        for (auto b : page)
            crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xff];
        const auto serial = little32 (h + 14), number = little32 (h + 18);
        // A stream's first page may have any number; after it, each must be one more than the
        // last. Pages 0, 1 and 3 of one serial fail at 3, while pages of another stream in between
        // do no harm.
        if (crc != sum || (next.count (serial) != 0 && next[serial] != number))
            damaged (shown, granule, rate);
        next[serial] = number + 1;
        const auto position = (juce::int64) ((juce::uint64) little32 (h + 6) | ((juce::uint64) little32 (h + 10) << 32));
        // Header pages have position 0, and a page on which no packet ends has -1. Both leave the
        // last real position standing.
        if (position > 0)
            granule = position;
        // Bit 4 of the flags marks a stream's last page. Each page overwrites the answer, so an
        // end mark followed by further pages does not count as the file's end.
        ended = (h[5] & 4) != 0;
        pos += size;
    }
    if (! ended)
        throw Failure { "cannot read " + shown + ": the file is cut short: its stream ends without its last page after "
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
    // Not owned: it has to outlive this object, and so the writer that holds it.
    juce::OutputStream& stream;
};
} // namespace

Format formatFor (const juce::String& name, bool unnamed, std::optional<Format> given)
{
    // The leading slash makes an absolute path of the name, as the framework's File expects, just
    // to take the extension from it; "Mix.WAV" gives ".wav".
    const auto ext = juce::File::createFileWithoutCheckingPath ("/" + name).getFileExtension().toLowerCase();
    if (name == "-" || (unnamed && ext.isEmpty()))
        return given.value_or (Format::wav);
    std::optional<Format> named;
    if (ext == ".wav" || ext == ".wave")
        named = Format::wav;
    else if (ext == ".flac")
        named = Format::flac;
    else if (ext == ".aiff" || ext == ".aif")
        named = Format::aiff;
    else
        throw Failure { "cannot write " + name + ": the name must end in .wav, .flac or .aiff (the type written follows it)" };
    // Neither wins over the other: song.flac with --format wav is refused. Every branch above has
    // set `named` or thrown, so it can be read here.
    if (given && *given != *named)
        throw Failure { "cannot write " + name + ": its name asks for " + nameOf (*named) + " and --format for " + nameOf (*given) };
    return *named;
}

juce::String nameOf (Format format)
{
    return format == Format::wav ? "WAV" : (format == Format::flac ? "FLAC" : "AIFF");
}

Format formatNamed (const juce::String& name)
{
    const auto n = name.trim().toLowerCase();
    if (n == "wav")
        return Format::wav;
    if (n == "flac")
        return Format::flac;
    if (n == "aiff")
        return Format::aiff;
    throw Failure { "--format takes wav, flac or aiff, not '" + name + "'" };
}

juce::String extensionOf (Format format)
{
    return format == Format::wav ? ".wav" : (format == Format::flac ? ".flac" : ".aiff");
}

Format ownFormatOf (const juce::File& in)
{
    const auto reader = in.isDirectory() ? nullptr : readerFor (in);
    // These are the framework's own names for its formats. A null reader leaves the string empty,
    // which falls through to WAV below.
    const auto type = reader != nullptr ? reader->getFormatName() : juce::String();
    return type == "FLAC file" ? Format::flac : (type == "AIFF file" ? Format::aiff : Format::wav);
}

void checkWordLength (Format format, int bits)
{
    if (bits == 16 || bits == 24 || (bits == 32 && format == Format::wav))
        return;
    throw Failure { nameOf (format) + " files take " + (format == Format::wav ? "16, 24 or 32" : "16 or 24") + " bits, not " + juce::String (bits) };
}

std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& in, bool whole, const juce::String& shownAs)
{
    const auto path = shownAs.isNotEmpty() ? shownAs : in.getFullPathName();
    const auto name = shownAs.isNotEmpty() ? shownAs : in.getFileName();
    if (in.isDirectory())
        throw Failure { "cannot read " + path + ": it is a directory" };
    {
        // The reason a file cannot be opened, which the framework's readers do not give.
        const int fd = open (in.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        // errno is read before any other call can change it. The descriptor serves just for this
        // test; the readers open the file themselves.
        if (fd < 0)
            throw Failure { "cannot read " + path + ": " + safeFile::reason (errno) };
        close (fd);
    }
    // By content: a FLAC named .wav, a file without an extension and a spooled pipe are read alike.
    auto reader = readerFor (in);
    if (reader == nullptr)
        throw Failure { "cannot read " + path + ": not a WAV, AIFF, FLAC or Ogg Vorbis file" };
    const int channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
        throw Failure { name + " has " + juce::String (channels) + " channels; only mono and stereo are supported" };
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 768000.0)
        throw Failure { name + " has an unsupported sample rate of " + juce::String (reader->sampleRate) + " Hz" };
    if (reader->lengthInSamples <= 0)
        throw Failure { "cannot read " + path + ": it holds no audio" };

    // A reader pads a file cut short with silence, which the target search would then drive.
    if (juce::FileInputStream s (in); s.openedOk())
        if (const auto data = dataChunk (s))
        {
            // Multiplied before dividing: stereo at 24 bits gives 2 * 24 / 8 = 6 bytes.
            const juce::int64 frameBytes = channels * (juce::int64) reader->bitsPerSample / 8;
            // Clamped, as the header may place the audio beyond the end of the file.
            const juce::int64 held = std::max<juce::int64> (0, s.getTotalLength() - data->first);
            // 441000 frames of 6 bytes need 2646000 bytes; a file holding 1587600 has 264600
            // frames and is refused. The test on frameBytes also guards the division.
            if (frameBytes > 0 && held < reader->lengthInSamples * frameBytes)
                cutShort (path, reader->lengthInSamples, held / frameBytes, reader->sampleRate);
        }
    // Reading a stream through costs a full pass, so the caller asks for it. Both checks open the
    // file anew and leave the position of the reader returned here alone.
    if (whole && reader->getFormatName() == "FLAC file")
        checkFlac (in, path, reader->lengthInSamples, reader->sampleRate);
    if (whole && reader->getFormatName() == "Ogg-Vorbis file")
        checkOgg (in, path, reader->sampleRate);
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
    // The writer deletes its stream, but takes it over just when it is created. Releasing after
    // the null check lets the unique_ptr free the wrapper when creation fails, and avoids a double
    // delete when it succeeds.
    borrowed.release();
    return writer;
}
// False stands both for a header left as it was and for a file that could not be read or patched.
bool settleStreamedLength (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    const auto total = in.getTotalLength();
    // A size a writer leaves where it cannot go back: nothing, or 2 GB and more.
    const auto placeholder = [] (juce::uint32 size) { return size == 0 || size >= 0x7f000000u; };
    // Writes in place through a descriptor of its own, at the given offset; fewer bytes written
    // than asked counts as a failure.
    const auto patch = [&file] (juce::int64 at, const void* bytes, size_t n)
    {
        const int fd = open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
        const bool done = fd >= 0 && pwrite (fd, bytes, n, (off_t) at) == (ssize_t) n;
        if (fd >= 0)
            close (fd);
        return done;
    };
    const auto little = [] (juce::uint32 v) { return std::array<unsigned char, 4> { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16), (unsigned char) (v >> 24) }; };
    const auto big = [] (juce::uint32 v) { return std::array<unsigned char, 4> { (unsigned char) (v >> 24), (unsigned char) (v >> 16), (unsigned char) (v >> 8), (unsigned char) v }; };

    unsigned char h[12];
    if (in.read (h, 12) != 12)
        return false;
    const bool wav = std::memcmp (h, "RIFF", 4) == 0 && std::memcmp (h + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp (h, "FORM", 4) == 0 && (std::memcmp (h + 8, "AIFF", 4) == 0 || std::memcmp (h + 8, "AIFC", 4) == 0);
    if (std::memcmp (h, "fLaC", 4) == 0)
    {
        // STREAMINFO's 36-bit sample count, 0 when the encoder could not know it.
        unsigned char info[26];
        // The marker takes 4 bytes and the metadata block header 4 more. The low seven bits of
        // byte 4 are the block's type, where 0 is STREAMINFO; the top bit tells whether it is the
        // last block.
        if (! in.setPosition (0) || in.read (info, 26) != 26 || (info[4] & 0x7f) != 0)
            return false;
        // The count is the low half of byte 21 and the four bytes after it. Anything but 0 is a
        // real length and stays.
        if ((info[21] & 0x0f) != 0 || info[22] != 0 || info[23] != 0 || info[24] != 0 || info[25] != 0)
            return false;
        const auto decoded = decodeFlac (file);
        // A stream that fails to decode keeps its header, and so does one whose count would not
        // fit in 36 bits.
        if (! decoded || decoded->failed || decoded->frames == 0 || decoded->frames >= (juce::int64 (1) << 36))
            return false;
        const auto n = (juce::uint64) decoded->frames;
        // The high half of byte 21 belongs to the word length and is kept. 441000 frames (0x6BAA8)
        // set the low half to 0 and the next bytes to 00 06 BA A8.
        const unsigned char count[5] = { (unsigned char) ((info[21] & 0xf0) | (unsigned char) (n >> 32)), (unsigned char) (n >> 24),
                                         (unsigned char) (n >> 16), (unsigned char) (n >> 8), (unsigned char) n };
        return patch (21, count, 5);
    }
    if (! wav && ! aiff)
        return false;

    // The chunks in turn; only the last, the audio, may run past the end.
    juce::int64 pos = 12, frameBytes = 0, commAt = -1;
    for (;;)
    {
        unsigned char chunk[24];
        if (! in.setPosition (pos) || in.read (chunk, 8) != 8)
            return false;
        const juce::uint32 size = wav ? little32 (chunk + 4) : big32 (chunk + 4);
        const bool audio = std::memcmp (chunk, wav ? "data" : "SSND", 4) == 0;
        if (! audio)
        {
            // A chunk other than the audio that runs past the end leaves nothing reliable to find
            // the audio by.
            if (pos + 8 + size > total)
                return false;
            if (wav && std::memcmp (chunk, "fmt ", 4) == 0 && in.read (chunk + 8, 14) == 14)
                frameBytes = chunk[8 + 12] | (chunk[8 + 13] << 8); // the block alignment
            if (aiff && std::memcmp (chunk, "COMM", 4) == 0 && in.read (chunk + 8, 8) == 8)
            {
                commAt = pos;
                // Channels times the bytes of a sample, with the bits rounded up to whole bytes: 2
                // channels of 24 bits give 6, and 12-bit samples take 2 bytes each.
                frameBytes = ((chunk[8] << 8) | chunk[9]) * ((((chunk[14] << 8) | chunk[15]) + 7) / 8);
            }
            pos += 8 + size + (size & 1);
            continue;
        }
        // The frame size must be known by now, so the format chunk has to come before the audio. A
        // size below the placeholders that runs past the end is a file cut short, which openInput
        // refuses.
        if (pos + 8 + size <= total || ! placeholder (size) || frameBytes <= 0)
            return false;
        juce::int64 held = total - pos - 8;
        if (wav)
        {
            // Drops a frame that did not arrive whole: 1000003 bytes in frames of 4 become
            // 1000000.
            held -= held % frameBytes;
            // The RIFF size leaves out its own 8 bytes, so it is pos + held: with the audio chunk
            // at 36 and 1000000 bytes held, 1000036.
            return patch (pos + 4, little ((juce::uint32) held).data(), 4) && patch (4, little ((juce::uint32) (pos + held)).data(), 4);
        }
        unsigned char ssnd[4];
        // The last read stopped after the chunk's header, so these four bytes are the SSND offset.
        if (commAt < 0 || in.read (ssnd, 4) != 4)
            return false;
        // The offset and block size fields are part of the chunk but not audio: 24008 bytes held,
        // offset 0 and frames of 4 give 6000 frames.
        const auto frames = (held - 8 - big32 (ssnd)) / frameBytes;
        // AIFF states its length three times: the frames in COMM (after its header and the channel
        // count), the SSND size and the FORM size. With no whole frame, nothing is written.
        return frames > 0 && patch (commAt + 10, big ((juce::uint32) frames).data(), 4) && patch (pos + 4, big ((juce::uint32) held).data(), 4)
               && patch (4, big ((juce::uint32) (pos + held)).data(), 4);
    }
}
} // namespace brask
