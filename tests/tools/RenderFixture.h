/*
 * Gives render tests a scratch folder, WAV round trips and a way to call brask::render inside the
 * test process. A test can make samples with sine(), store them in dir with write(), pass the
 * paths to run() and check what comes back with read() or, for a report's settings, setting().
 * SetUp() creates dir before the test body runs, and TearDown() deletes it with whatever the test
 * left there.
 */
#pragma once

#include "render/Options.h"
#include "render/Render.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

// A scratch folder, WAV files in and out of it, and brask-render run in this process.
struct RenderTool : ::testing::Test
{
    // Declared before dir, which is initialised from it: members are built in declaration order.
    juce::TemporaryFile folderFile;
    juce::File dir = folderFile.getFile();

    void SetUp() override { dir.createDirectory(); }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = 44100.0, int bits = 32)
    {
        auto file = dir.getChildFile (name);
        auto stream = file.createOutputStream();
        // A successfully created writer owns the stream, hence the release() that follows. Its
        // destructor finishes the file before the caller gets the name.
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
        stream.release();
        w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    static juce::AudioBuffer<float> read (const juce::File& f, int* bits = nullptr)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> r (wav.createReaderFor (f.createInputStream().release(), true));
        if (r == nullptr)
            return {};
        if (bits != nullptr)
            *bits = (int) r->bitsPerSample;
        juce::AudioBuffer<float> b ((int) r->numChannels, (int) r->lengthInSamples);
        r->read (&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }

    static int run (juce::StringArray args, juce::String* message = nullptr)
    {
        juce::MemoryOutputStream out, err;
        const int rc = brask::render (args, out, err, false);
        if (message != nullptr)
            *message = err.toString() + out.toString();
        return rc;
    }

    // A parameter's plain value in a report's settings, which name it and write it as the options do.
    static double setting (const juce::var& settings, const juce::String& paramId)
    {
        const auto v = settings[brask::optionFor (paramId).toRawUTF8()];
        if (! v.isString())
            return (double) v;
        const auto t = v.toString();
        // A quality comes back as its index, so "8x" is 2. Any other word gives -1000, which makes
        // a comparison with a real value fail.
        return t == "on" ? 1.0 : t == "off" ? 0.0 : t == "2x" ? 0.0 : t == "4x" ? 1.0 : t == "8x" ? 2.0 : -1000.0;
    }

    // A sine of `dbfs` peak level in every channel.
    static juce::AudioBuffer<float> sine (int channels, double seconds, double hz, double dbfs, double rate = 48000.0)
    {
        // The rate only shapes the samples: write() takes its own, 44100 by default, so half a
        // second made at 48000 is 24000 frames and lasts 0.544 s in the file.
        juce::AudioBuffer<float> b (channels, (int) (seconds * rate));
        const double a = std::pow (10.0, dbfs / 20.0);
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int ch = 0; ch < channels; ++ch)
                b.setSample (ch, i, (float) (a * std::sin (2.0 * M_PI * hz * i / rate)));
        return b;
    }
};
