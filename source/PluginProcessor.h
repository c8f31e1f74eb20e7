#pragma once

#include "Telemetry.h"
#include "dsp/Clipper.h"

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

    // Applies the XML text of a saved state or a preset file with the checks every loaded state
    // gets (size, UTF-8, root tag, finite in-range values); setStateInformation comes through
    // here. A refused text changes nothing. `notes`, when given, collects each repaired value.
    juce::Result restoreState (const char* utf8, size_t length, juce::StringArray* notes = nullptr);
    static constexpr size_t maxStateBytes = 1 << 20;

    //==============================================================================
    // What the editor sees.
    juce::AudioProcessorValueTreeState& parameterTree() noexcept { return parameters; }
    // The project's UI tree: message thread only.
    juce::ValueTree uiTree() const { return uiState; }
    // A copy of the UI tree as a save on any thread would store it.
    juce::ValueTree uiSnapshotCopy() const;
    Telemetry& telemetry() noexcept { return meters; }

    int getLatency() const noexcept { return latency; }
    const kx::SpectralClipper& getEngine() const noexcept { return engine; }

private:
    // The block function behind processBlock (bypass false) and processBlockBypassed (true).
    void run (juce::AudioBuffer<float>& buffer, bool bypass);

    juce::AudioProcessorValueTreeState parameters;
    juce::ValueTree uiState;
    juce::CriticalSection uiLock;
    juce::ValueTree uiSnapshot;
    std::shared_ptr<std::atomic<bool>> aliveFlag;
    Telemetry meters;

    kx::ClipParams record (int factor) const noexcept;
    int factorFromQuality() const noexcept;
    void clearEngine (const kx::ClipParams& p);

    kx::SpectralClipper engine;

    int currentFactor = 4;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> inputGain { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> outputGain { 1.0f };
    int latency = 0;
    std::vector<float> dryDelayL, dryDelayR;
    int dryPos = 0;
    float bypassMix = 0.0f;
    float bypassStep = 1.0f / 240.0f;
    bool firstBlock = true;
    bool lastBypass = false;
    float outAlignL[16] {}, outAlignR[16] {};
    int outAlignPos = 0;
    std::vector<float> levelDelay;
    int levelPos = 0;
    int historyPeriod = 640;
    int historyCounter = 0;
    float historyAcc[2] {};

    // Per-sample values of one stretch of a block, around the engine's block call.
    static constexpr int stretch = 512;
    float stretchRaw[2][stretch] {}, stretchIn[2][stretch] {}, stretchWet[2][stretch] {}, stretchDry[2][stretch] {};
    float stretchGain[stretch] {}, stretchMix[stretch] {}, stretchLevel[2][stretch] {}, stretchHistory[2][stretch] {};
    float stretchMax[2][stretch] {};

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
