/*
 * Works out a WAV or RF64 header in advance and appends interleaved little-endian samples behind
 * it. The constructor sends the header in a single write, so the announced frame count settles its
 * sizes for good; the write overloads then append and count frames, and finish pads the data and
 * compares the counts. They share ok, which stays false after a failed write and stops further
 * output.
 */
#include "render/WavWriter.h"

#include <cstring>

namespace brask
{
namespace
{
void put16 (char* p, int v)
{
    p[0] = (char) v;
    p[1] = (char) (v >> 8);
}

void put24 (char* p, int v)
{
    p[0] = (char) v;
    p[1] = (char) (v >> 8);
    p[2] = (char) (v >> 16);
}
} // namespace

WavWriter::WavWriter (juce::OutputStream& stream, double rate, int numChannels, int wordBits, juce::int64 numFrames, const std::vector<Chunk>& chunks)
    : out (stream), channels (numChannels), bits (wordBits), frames (numFrames)
{
    const bool isFloat = bits == 32;
    const auto frameBytes = (juce::uint64) (channels * bits / 8);
    const auto dataBytes = frameBytes * (juce::uint64) frames;
    juce::uint64 tags = 0;
    for (const auto& c : chunks)
        tags += 8 + c.data.getSize() + (c.data.getSize() & 1);
    // Chunk headers take 8 bytes each: fmt has a 16-byte body, or 18 for float, followed by a
    // 12-byte fact chunk. One second of 16-bit stereo at 48 kHz without tags gives 4 + 24 + 8 +
    // 192000 = 192036.
    const juce::uint64 fmtBytes = 8 + (isFloat ? 18 + 12 : 16);
    juce::uint64 riffBytes = 4 + fmtBytes + tags + 8 + dataBytes + (dataBytes & 1);
    // The ds64 chunk itself takes 36 bytes (8 + 28), so they count towards the limit before the
    // form is chosen.
    const bool rf64 = riffBytes + 36 > 0xffffffffu;
    if (rf64)
        riffBytes += 36;
    // In RF64 the 32-bit fields hold all ones and the real sizes stand in ds64.
    const auto size32 = [rf64] (juce::uint64 v) { return (int) (rf64 ? 0xffffffffu : (juce::uint32) v); };

    juce::MemoryOutputStream h;
    h.write (rf64 ? "RF64" : "RIFF", 4);
    h.writeInt (size32 (riffBytes));
    h.write ("WAVE", 4);
    if (rf64)
    {
        h.write ("ds64", 4);
        h.writeInt (28);
        h.writeInt64 ((juce::int64) riffBytes);
        h.writeInt64 ((juce::int64) dataBytes);
        h.writeInt64 (frames);
        h.writeInt (0); // no table
    }
    h.write ("fmt ", 4);
    h.writeInt (isFloat ? 18 : 16);
    h.writeShort (isFloat ? 3 : 1); // IEEE float or integer PCM
    h.writeShort ((short) channels);
    h.writeInt ((int) rate);
    h.writeInt ((int) (frameBytes * (juce::uint64) rate));
    h.writeShort ((short) frameBytes);
    h.writeShort ((short) bits);
    if (isFloat)
    {
        h.writeShort (0); // no extension: the part readers look for
        h.write ("fact", 4);
        h.writeInt (4);
        h.writeInt (size32 ((juce::uint64) frames));
    }
    for (const auto& c : chunks)
    {
        h.write (c.id.toRawUTF8(), 4);
        h.writeInt ((int) c.data.getSize());
        h.write (c.data.getData(), c.data.getSize());
        if ((c.data.getSize() & 1) != 0)
            h.writeByte (0);
    }
    h.write ("data", 4);
    h.writeInt (size32 (dataBytes));
    ok = out.write (h.getData(), h.getDataSize());
}

bool WavWriter::write (const int* const* words, int n)
{
    const int bytesPerSample = bits / 8;
    bytes.resize ((size_t) (n * channels * bytesPerSample));
    for (int ch = 0; ch < channels; ++ch)
    {
        const int* w = words[ch];
        char* p = bytes.data() + ch * bytesPerSample;
        // Each channel is written in its own pass, starting at its offset within the frame and
        // stepping over the other channels.
        const int step = channels * bytesPerSample;
        // The value sits in the top bits, so the shift drops the unused low ones: 0x12345678
        // becomes 0x1234 at 16 bits and 0x123456 at 24.
        if (bits == 16)
            for (int i = 0; i < n; ++i)
                put16 (p + i * step, w[i] >> 16);
        else
            for (int i = 0; i < n; ++i)
                put24 (p + i * step, w[i] >> 8);
    }
    written += n;
    return ok = ok && out.write (bytes.data(), bytes.size());
}

bool WavWriter::write (const float* const* samples, int n)
{
    bytes.resize ((size_t) (n * channels * 4));
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* s = samples[ch];
        char* p = bytes.data() + ch * 4;
        for (int i = 0; i < n; ++i)
            std::memcpy (p + i * channels * 4, s + i, 4); // little-endian, as this machine
    }
    written += n;
    return ok = ok && out.write (bytes.data(), bytes.size());
}

bool WavWriter::finish()
{
    // Three mono frames of 24 bits make 9 bytes, so one zero follows, which the data chunk's size
    // leaves out.
    if (((juce::uint64) (channels * bits / 8) * (juce::uint64) written & 1) != 0)
        ok = ok && out.writeByte (0);
    return ok && written == frames;
}
} // namespace brask
