#include "RenderFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

// What comes out: the type OUT's name asks for, the input's word length, and its tags.
namespace
{
std::unique_ptr<juce::AudioFormatReader> open (const juce::File& f)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (f));
}

// The head of a FLAC file, where its metadata blocks are, as bytes.
std::string vorbisComments (const juce::File& flac)
{
    juce::MemoryBlock data;
    flac.loadFileAsData (data);
    return std::string (static_cast<const char*> (data.getData()), std::min<size_t> (data.getSize(), 4096));
}
} // namespace

TEST_F (RenderTool, TheOutputTypeFollowsTheNameAndTheTagsCome)
{
    // A tagged 24-bit WAV: broadcast-wave description, LIST/INFO title, artist and ISRC.
    const auto src = dir.getChildFile ("tagged.wav");
    {
        juce::StringPairArray tags;
        tags.set (juce::WavAudioFormat::bwavDescription, "final mix");
        tags.set (juce::WavAudioFormat::bwavOriginator, "studio b");
        tags.set (juce::WavAudioFormat::riffInfoTitle, "Song");
        tags.set (juce::WavAudioFormat::riffInfoArtist, "Band");
        tags.set (juce::WavAudioFormat::internationalStandardRecordingCode, "USXXX2600001");
        auto stream = src.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 24, tags, 0));
        stream.release();
        const auto audio = sine (2, 0.5, 440.0, -6.0);
        w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    struct Case
    {
        const char* name;
        const char* type; // as the framework names it
        int bits;
        juce::StringArray extra;
    };
    const Case cases[] = {
        { "out.wav", "WAV file", 24, {} },          // the input's word length
        { "out.flac", "FLAC file", 24, {} },
        { "out16.FLAC", "FLAC file", 16, { "--bits", "16" } },
        { "out.aiff", "AIFF file", 24, {} },
        { "float.wav", "WAV file", 32, { "--bits", "32" } },
    };
    for (const auto& c : cases)
    {
        const auto out = dir.getChildFile (c.name);
        juce::StringArray args { src.getFullPathName(), out.getFullPathName() };
        args.addArray (c.extra);
        juce::String msg;
        ASSERT_EQ (run (args, &msg), 0) << c.name << msg;
        const auto r = open (out);
        ASSERT_NE (r, nullptr) << c.name;
        EXPECT_EQ (r->getFormatName(), c.type) << c.name;
        EXPECT_EQ ((int) r->bitsPerSample, c.bits) << c.name;
        EXPECT_EQ (r->lengthInSamples, 24000) << c.name;
    }

    // WAV to WAV keeps the chunks; to FLAC the common fields become Vorbis comments.
    const auto wav = open (dir.getChildFile ("out.wav"));
    for (const auto& [key, value] : { std::pair { juce::WavAudioFormat::bwavDescription, "final mix" },
                                      std::pair { juce::WavAudioFormat::bwavOriginator, "studio b" },
                                      std::pair { juce::WavAudioFormat::riffInfoTitle, "Song" },
                                      std::pair { juce::WavAudioFormat::riffInfoArtist, "Band" },
                                      std::pair { juce::WavAudioFormat::internationalStandardRecordingCode, "USXXX2600001" } })
        EXPECT_EQ (wav->metadataValues.getValue (key, {}), value) << key;
    const auto comments = vorbisComments (dir.getChildFile ("out.flac"));
    for (const char* field : { "TITLE=Song", "ARTIST=Band", "ISRC=USXXX2600001" })
        EXPECT_NE (comments.find (field), std::string::npos) << field;

    // FLAC to FLAC and back to WAV: the comments travel.
    const auto flacIn = dir.getChildFile ("out.flac");
    const auto again = dir.getChildFile ("again.flac");
    ASSERT_EQ (run ({ flacIn.getFullPathName(), again.getFullPathName() }), 0);
    EXPECT_NE (vorbisComments (again).find ("ISRC=USXXX2600001"), std::string::npos);
    ASSERT_EQ (run ({ again.getFullPathName(), dir.getChildFile ("back.wav").getFullPathName() }), 0);
    EXPECT_EQ (open (dir.getChildFile ("back.wav"))->metadataValues.getValue (juce::WavAudioFormat::riffInfoTitle, {}), "Song");

    // A float WAV carries the fmt extension and fact chunk readers look for.
    juce::MemoryBlock head;
    dir.getChildFile ("float.wav").loadFileAsData (head);
    const auto* bytes = static_cast<const char*> (head.getData());
    EXPECT_EQ (std::string (bytes + 12, 4), "fmt ");
    EXPECT_EQ (bytes[16], 18);
    EXPECT_EQ (std::string (bytes + 38, 4), "fact");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 46), 24000u);
}
