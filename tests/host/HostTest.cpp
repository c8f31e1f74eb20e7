#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "LoadPlugin.h"
#include "common/MessageLoop.h"
#include "gui/WindowManagerAtoms.h"

namespace
{
struct Expected
{
    const char* name;
    const char* defaultText;
    float defaultNormalised;
};

const Expected expectedParameters[] = {
    { "On", "ON", 1.0f }, { "Drive", "0.0 dB", 0.0f }, { "Shape", "0 %", 0.0f }, { "Clarity", "100 %", 1.0f },
    { "Ceiling", "-0.2 dB", 11.8f / 12.0f }, { "Hard Limit", "ON", 1.0f }, { "Input", "0.0 dB", 0.5f },
    { "Output", "0.0 dB", 0.5f }, { "Symmetry", "0 %", 0.5f }, { "Delta", "OFF", 0.0f }, { "Quality", "4x", 0.5f },
    { "True Peak", "OFF", 0.0f },
};

class Host : public ::testing::TestWithParam<const char*>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0) { return loadBuiltPlugin (GetParam(), sampleRate); }

    // Parameter changes reach an LV2 plugin's ports, and come back from them, as a host runs it.
    static void runBlocks (juce::AudioPluginInstance& p)
    {
        p.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        for (int i = 0; i < 4; ++i)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            EXPECT_TRUE (brask::runPostedCalls());
        }
    }

    // One block as a prepared host runs it (no longer than runBlocks prepares for), then what the
    // plugin posted to its message thread.
    static void pump (juce::AudioPluginInstance& p)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        buffer.clear();
        p.processBlock (buffer, midi);
        EXPECT_TRUE (brask::runPostedCalls());
    }

    // Where a half-scale impulse comes out, in samples, in blocks of 256 (as prepared).
    static int impulseComesOutAt (juce::AudioPluginInstance& p)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 4; ++block)
        {
            buffer.clear();
            if (block == 0)
                buffer.setSample (0, 0, 0.5f), buffer.setSample (1, 0, 0.5f);
            p.processBlock (buffer, midi);
            for (int i = 0; i < 256; ++i)
                if (std::abs (buffer.getSample (0, i)) > 0.25f)
                    return block * 256 + i;
        }
        return -1;
    }

    static juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& p, const juce::String& name) { return parameterNamed (p, name); }

    static juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& p)
    {
        juce::Array<juce::AudioProcessorParameter*> own;
        // A VST3 host adds the plugin's program change as a parameter of its own.
        for (auto* param : p.getParameters())
            if (param != p.getBypassParameter() && param->getName (100) != "Program")
                own.add (param);
        return own;
    }
};
} // namespace

TEST_P (Host, LoadsWithNameAndTwelveParameters)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "Brask Clipper");

    const auto params = ownParameters (*p);
    ASSERT_EQ (params.size(), (int) std::size (expectedParameters));
    const bool vst3 = juce::String (GetParam()) == "VST3";
    for (int i = 0; i < (int) std::size (expectedParameters); ++i)
    {
        const auto& e = expectedParameters[i];
        auto* param = byName (*p, e.name);
        ASSERT_NE (param, nullptr);
        EXPECT_NEAR (param->getValue(), e.defaultNormalised, 1e-4f) << e.name;
        EXPECT_NEAR (param->getDefaultValue(), e.defaultNormalised, 1e-4f) << e.name;
        // VST3 keeps the host order and asks the plugin for value texts; the LV2 host lists ports
        // by symbol and formats plain numbers itself.
        if (vst3)
        {
            EXPECT_EQ (params[i], param) << e.name;
            EXPECT_EQ (param->getCurrentValueAsText(), e.defaultText) << e.name;
        }
    }
}

TEST_P (Host, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    using Set = juce::AudioChannelSet;
    // An LV2 bundle declares fixed ports: the stereo pair only.
    const bool lv2 = juce::String (GetParam()) == "LV2";
    const std::tuple<Set, Set, bool> cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), ! lv2 },
        { Set::mono(), Set::stereo(), false },
    };
    for (const auto& [in, out, ok] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), ok) << in.getDescription() << " -> " << out.getDescription();
    }
}

TEST_P (Host, ReportsLatencyAndDelaysAnImpulseByIt)
{
    for (const auto& [rate, latency] : { std::pair { 48000.0, 126 }, std::pair { 44100.0, 122 } })
    {
        auto p = load (rate);
        ASSERT_NE (p, nullptr);
        p->setPlayConfigDetails (2, 2, rate, 256);
        p->prepareToPlay (rate, 256);

        EXPECT_EQ (impulseComesOutAt (*p), latency) << rate;
        // An LV2 reports latency through an output port, read after a run; a VST3 through its
        // own message thread, in its own time.
        EXPECT_TRUE (brask::runUntil ([&] { return p->getLatencySamples() == latency; })) << rate;
        EXPECT_EQ (p->getLatencySamples(), latency) << rate;
        p->releaseResources();
    }
}

TEST_P (Host, StateRoundTripThroughTheHostInterface)
{
    auto a = load();
    ASSERT_NE (a, nullptr);
    const std::pair<const char*, float> changes[] = { { "Drive", 0.5f }, { "Symmetry", 0.25f }, { "Quality", 1.0f }, { "Hard Limit", 0.0f } };
    for (const auto& [name, v] : changes)
        if (auto* param = byName (*a, name))
            param->setValueNotifyingHost (v);
    runBlocks (*a);

    juce::MemoryBlock state;
    a->getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);

    auto b = load();
    ASSERT_NE (b, nullptr);
    b->setStateInformation (state.getData(), (int) state.getSize());
    // The LV2 wrapper applies a state on its next run; give it the chance a host would.
    runBlocks (*b);

    for (const auto& [name, v] : changes)
        if (auto* param = byName (*b, name))
            EXPECT_NEAR (param->getValue(), v, 1e-4f) << name;
}

// LIMIT TP adds the true-peak stage's look-ahead (at most 5 ms) to the latency: the host hears of
// it when it is switched on and off, and a project saved with it comes back with it.
TEST_P (Host, TruePeakLatencyIsReportedAndSavedWithTheProject)
{
    constexpr double rate = 48000.0;
    constexpr int plain = 126;
    auto a = load (rate);
    ASSERT_NE (a, nullptr);
    a->setPlayConfigDetails (2, 2, rate, 256);
    a->prepareToPlay (rate, 256);
    auto* tp = byName (*a, "True Peak");
    ASSERT_NE (tp, nullptr);

    tp->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (brask::runUntil ([&] { pump (*a); return a->getLatencySamples() != plain; }));
    const int withTruePeak = a->getLatencySamples();
    EXPECT_GT (withTruePeak, plain);
    EXPECT_LE (withTruePeak, plain + (int) (0.005 * rate));

    // What it reports is where an impulse comes out, once the switch has settled.
    for (int block = 0; block < 20; ++block)
        pump (*a);
    EXPECT_EQ (impulseComesOutAt (*a), withTruePeak);

    juce::MemoryBlock state;
    a->getStateInformation (state);
    auto b = load (rate);
    ASSERT_NE (b, nullptr);
    b->setPlayConfigDetails (2, 2, rate, 256);
    b->prepareToPlay (rate, 256);
    b->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (brask::runUntil ([&] { pump (*b); return b->getLatencySamples() == withTruePeak; }));
    EXPECT_NEAR (byName (*b, "True Peak")->getValue(), 1.0f, 1e-6f);

    tp->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (brask::runUntil ([&] { pump (*a); return a->getLatencySamples() == plain; }));
}

// The factory presets are the host's program list, each loading as the editor's list loads it.
TEST_P (Host, FactoryPresetsAreTheProgramList)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    ASSERT_EQ (p->getNumPrograms(), 6);
    juce::StringArray names;
    for (int i = 0; i < p->getNumPrograms(); ++i)
        names.add (p->getProgramName (i));
    // A VST3 lists them in the editor's order; an LV2 host in its own.
    const auto inOrder = names.joinIntoString (", ");
    if (juce::String (GetParam()) == "LV2")
        names.sort (false);
    EXPECT_EQ (names.joinIntoString (", "), juce::String (GetParam()) == "LV2" ? "DEFAULT, DRUM BUS, GENTLE, LOUD MASTER, SMASH, WARM TUBE"
                                                                               : "DEFAULT, GENTLE, LOUD MASTER, DRUM BUS, SMASH, WARM TUBE")
        << inOrder;

    // Something the preset leaves alone, and something it sets back.
    byName (*p, "Quality")->setValueNotifyingHost (1.0f);
    byName (*p, "Output")->setValueNotifyingHost (0.25f);
    runBlocks (*p);
    int index = -1;
    for (int i = 0; i < p->getNumPrograms(); ++i)
        if (p->getProgramName (i) == "SMASH")
            index = i;
    ASSERT_GE (index, 0);
    p->setCurrentProgram (index);
    pump (*p);

    // What the plugin now holds, as a project saved now would bring it back. (A VST3 tells its
    // host of a program's values through its next blocks, which the framework's host hands to the
    // plugin's controller but not to its own parameters: a saved state shows them either way.)
    juce::MemoryBlock state;
    p->getStateInformation (state);
    auto q = load();
    ASSERT_NE (q, nullptr);
    q->setStateInformation (state.getData(), (int) state.getSize());
    const std::pair<const char*, float> smash[] = {
        { "Input", 30.0f / 48.0f }, { "Drive", 18.0f / 24.0f }, { "Shape", 1.0f },  { "Clarity", 0.5f },
        { "Ceiling", 11.8f / 12.0f }, { "Symmetry", 0.5f },       { "Output", 0.5f }, { "On", 1.0f },
        { "Delta", 0.0f },            { "Hard Limit", 1.0f },     { "Quality", 1.0f },
    };
    for (const auto& [name, v] : smash)
        EXPECT_TRUE (brask::runUntil ([&] { pump (*q); return std::abs (byName (*q, name)->getValue() - v) < 1e-4f; }, 5.0))
            << name << " " << byName (*q, name)->getValue();
}

TEST_P (Host, OpensItsEditorAt960By600)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (p->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // The plugin's own size corrections, if any, come on its own message thread.
    EXPECT_TRUE (brask::runUntil ([&] { return editor->getWidth() == 960 && editor->getHeight() == 600; }));
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 600);
    editor.reset();
}

INSTANTIATE_TEST_SUITE_P (Formats, Host, ::testing::Values ("VST3", "LV2"));

int main (int argc, char** argv)
{
    // An editor that is shown checks for updates: never on the internet from a test.
    setenv ("QX_UPDATE_URL", "file:///nonexistent/versions.json", 1);
    return runTestsWithDisplay (argc, argv);
}
