#pragma once

#include "EditorFace.h"
#include "Telemetry.h"
#include "dsp/BypassFade.h"
#include "dsp/Clipper.h"
#include "dsp/DelayLine.h"
#include "dsp/LevelHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class BraskClipperProcessor : public juce::AudioProcessor,
                              public juce::ValueTree::Listener
{
public:
    BraskClipperProcessor();
    ~BraskClipperProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Single precision only: the double-precision overloads keep the framework's behaviour.
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& name) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    //==============================================================================
    // What the editor and its screen are handed: the parameters, the telemetry and the UI tree.
    EditorFace face() noexcept { return { *this, parameters, meters, uiState }; }

    // The same parts one by one, for the tools and the tests.
    juce::AudioProcessorValueTreeState& parameterTree() noexcept { return parameters; }
    // The project's UI tree: message thread only.
    juce::ValueTree uiTree() const { return uiState; }
    // A copy of the UI tree as a save on any thread would store it.
    juce::ValueTree uiSnapshotCopy() const;
    Telemetry& telemetry() noexcept { return meters; }

    int getLatency() const noexcept { return latency; }
    const kx::SpectralClipper& getEngine() const noexcept { return engine; }

private:
    // Applies the XML text of a saved state with the checks every loaded state gets (size, UTF-8,
    // root tag, finite in-range values). A refused text changes nothing. Preset files have their
    // own reader (Presets).
    juce::Result restoreState (const char* utf8, size_t length);
    static constexpr size_t maxStateBytes = 1 << 20;

    // The block function behind processBlock (bypass false) and processBlockBypassed (true).
    void run (juce::AudioBuffer<float>& buffer, bool bypass);

    // The steps of run.
    kx::ClipParams updateEngine (bool bypass) noexcept;
    float bypassTarget (bool bypass) const noexcept;
    void runStretch (float* left, float* right, int count, float driveDisplay, float fadeTarget, float& blockPeak) noexcept;
    void runSteadyOff (float* left, float* right, int count, float driveDisplay, float& blockPeak) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    juce::ValueTree uiState;
    juce::CriticalSection uiLock;
    juce::ValueTree uiSnapshot;
    std::shared_ptr<std::atomic<bool>> aliveFlag;
    Telemetry meters;

    kx::ClipParams record (int factor) const noexcept;
    int factorFromQuality() const noexcept;
    // The delay of the engine's output that brings every quality to the common latency.
    int alignmentFor (int factor) const noexcept;

    kx::SpectralClipper engine;

    using Gain = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;
    static constexpr double gainRampSeconds = 0.02;
    // Input is limited to this magnitude before and after the input gain.
    static constexpr float inputLimit = 1000.0f;
    // The longest alignment any quality needs.
    static constexpr int maxAlignment = 15;

    // A gain in dB and its linear value, worked out again only when the dB value moves.
    struct CachedGain
    {
        float db = 0.0f, linear = 1.0f;
        float operator() (float newDb) noexcept;
    };
    CachedGain inputLinear, outputLinear;

    bool prepared = false;
    int currentFactor = 4;
    Gain inputGain { 1.0f };
    Gain outputGain { 1.0f };
    int latency = 0;
    kx::StereoDelay dryDelay;     // the raw input, for host bypass
    kx::StereoDelay alignDelay;   // the engine's output, to the common latency
    kx::DelayLine levelDelay;     // the input level, in step with the output for the history
    kx::BypassFade bypassFade;
    kx::LevelHistory history;
    bool firstBlock = true;
    static constexpr double stampSeconds = 0.01;
    int stampPeriod = 441, samplesSinceStamp = 441;
    std::uint32_t blockMs = 0;
    bool lastBypass = false;

    // Per-sample values of one stretch of a block, around the engine's block call (the delayed
    // ones are read from their lines).
    static constexpr int stretch = 512;
    struct Stretch
    {
        float gained[2][stretch];
        float gain[stretch], mix[stretch];
        float dryLevel[stretch], wetLevel[stretch];
        float historyIn[stretch], historyOut[stretch];
    };
    Stretch scratch {};

    std::atomic<float>* onParam = nullptr;
    std::atomic<float>* driveParam = nullptr;
    std::atomic<float>* shapeParam = nullptr;
    std::atomic<float>* detailParam = nullptr;
    std::atomic<float>* ceilingParam = nullptr;
    std::atomic<float>* hardLimitParam = nullptr;
    std::atomic<float>* inputParam = nullptr;
    std::atomic<float>* outputParam = nullptr;
    std::atomic<float>* symmetryParam = nullptr;
    std::atomic<float>* deltaParam = nullptr;
    std::atomic<float>* qualityParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BraskClipperProcessor)
};
