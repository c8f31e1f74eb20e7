#pragma once

#include "EditorFace.h"
#include "Params.h"
#include "Telemetry.h"
#include "dsp/SignalPath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BraskClipperProcessor : public juce::AudioProcessor,
                              public juce::ValueTree::Listener,
                              private juce::Timer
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

    // Where the plugin is assembled, the editor it opens; without one the processor has none.
    using EditorFactory = std::function<juce::AudioProcessorEditor* (BraskClipperProcessor&)>;
    void setEditorFactory (EditorFactory factory) { editorFactory = std::move (factory); }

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

    int getLatency() const noexcept { return path.latency(); }
    const kx::SpectralClipper& getEngine() const noexcept { return path.engine(); }

private:
    // Applies the XML text of a saved state with the checks every loaded state gets (size, UTF-8,
    // root tag, finite in-range values). A refused text changes nothing. Preset files have their
    // own reader (Presets).
    juce::Result restoreState (const char* utf8, size_t length);
    static constexpr size_t maxStateBytes = 1 << 20;

    // The block function behind processBlock (bypass false) and processBlockBypassed (true).
    void run (juce::AudioBuffer<float>& buffer, bool bypass);

    // The audio thread follows "truePeak" at once; the host hears of the latency it brings from
    // here, on the message thread, where telling it takes locks the audio thread must not.
    void timerCallback() override;
    void reportLatency();
    std::atomic<int> baseLatency { 0 }, truePeakLatency { 0 };
    std::atomic<int> program { 0 }; // the host's program: a factory preset
    static constexpr int latencyCheckMs = 20;

    EditorFactory editorFactory;
    juce::AudioProcessorValueTreeState parameters;
    juce::ValueTree uiState;
    juce::CriticalSection uiLock;
    juce::ValueTree uiSnapshot;
    std::shared_ptr<std::atomic<bool>> aliveFlag;
    Telemetry meters;

    // The parameters' plain values now, in the table's order.
    params::Values values() const noexcept;
    kx::PathSettings settingsFor (bool bypass) noexcept;

    // A gain in dB and its linear value, worked out again only when the dB value moves.
    struct CachedGain
    {
        float db = 0.0f, linear = 1.0f;
        float operator() (float newDb) noexcept;
    };
    CachedGain inputLinear, outputLinear;

    kx::SignalPath path;
    // Writes the path's level history into the telemetry.
    struct HistoryToMeters final : kx::LevelSink
    {
        explicit HistoryToMeters (Telemetry& t) : meters (t) {}
        void push (float levelIn, float levelOut) noexcept override { meters.pushHistory (levelIn, levelOut); }
        Telemetry& meters;
    };
    HistoryToMeters historySink { meters };

    static constexpr double stampSeconds = 0.01;
    int stampPeriod = 441, samplesSinceStamp = 441;
    std::uint32_t blockMs = 0;

    // The raw values of the parameters, in the table's order.
    std::array<std::atomic<float>*, params::count> raw {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BraskClipperProcessor)
};
