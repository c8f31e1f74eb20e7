/*
 * Loads a rendered WAV file into memory and measures its loudness and peaks without using the
 * renderer's own meter. Construction reads the samples and the sample rate, and each measurement
 * then works from those two, with a fresh meter per call, so the calls can come in any order.
 */
#pragma once

#include "RenderFixture.h"
#include "dsp/FineTruePeak.h"

#include <ebur128.h>

// Measurements of a written file, made here independently of the renderer: libebur128 as a
// loudness meter reads it, and the fine 16x reference.
struct FileMeasure
{
    double rate = 0.0;
    juce::AudioBuffer<float> audio;

    explicit FileMeasure (const juce::File& f) : audio (RenderTool::read (f))
    {
        // A second open just for the sample rate. The reader takes over the released stream, and
        // `true` has it deleted if the file is not a WAV; `rate` then stays 0.
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (f.createInputStream().release(), true));
        if (reader != nullptr)
            rate = reader->sampleRate;
    }

    // integrated loudness (LUFS) and true peak (dBTP) with libebur128
    double integratedLufs() const { return libebur128 (EBUR128_MODE_I, true); }
    double truePeakDbtp() const { return libebur128 (EBUR128_MODE_TRUE_PEAK, false); }

    double fineTruePeakDbtp() const
    {
        FineTruePeak fine;
        double peak = 0.0;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const float* p = audio.getReadPointer (ch);
            peak = std::max (peak, fine.peak (std::vector<float> (p, p + audio.getNumSamples())));
        }
        // A peak of 0.5 gives -6.02 dBTP; digital silence gives minus infinity.
        return 20.0 * std::log10 (peak);
    }

private:
    double libebur128 (int mode, bool loudness) const
    {
        const int channels = audio.getNumChannels(), n = audio.getNumSamples();
        // libebur128 takes interleaved frames: for stereo, L0 R0 L1 R1.
        std::vector<float> frames ((size_t) (n * channels));
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
                frames[(size_t) (i * channels + ch)] = audio.getSample (ch, i);
        auto* st = ebur128_init ((unsigned) channels, (unsigned long) rate, mode);
        ebur128_add_frames_float (st, frames.data(), (size_t) n);
        double v = 0.0;
        if (loudness)
            ebur128_loudness_global (st, &v);
        else
            for (int ch = 0; ch < channels; ++ch)
            {
                // Peaks come back linear and per channel, so the loudest channel is picked first
                // and converted to decibels at the end.
                double p = 0.0;
                ebur128_true_peak (st, (unsigned) ch, &p);
                v = std::max (v, p);
            }
        ebur128_destroy (&st);
        return loudness ? v : 20.0 * std::log10 (v);
    }
};
