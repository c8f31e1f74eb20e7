/*
 * Pins down what a host sees of the processor: its parameters, their texts in both directions, its
 * program list and the channel layouts it accepts. The tests build a processor of their own and
 * compare it with tables, reaching parameters by id through a helper that fails the test for an
 * unknown one. Tables hold values in plain units, while JUCE's parameter calls work on the 0 to 1
 * scale, so values are converted on the way in or out.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
juce::RangedAudioParameter& param (BraskClipperProcessor& p, const char* id)
{
    auto* r = p.parameterTree().getParameter (id);
    EXPECT_NE (r, nullptr) << id;
    return *r;
}

juce::String textFor (BraskClipperProcessor& p, const char* id, float value)
{
    auto& r = param (p, id);
    return r.getText (r.convertTo0to1 (value), 0);
}
} // namespace

TEST (Parameters, TwelveInHostOrderWithNamesRangesDefaultsAndTexts)
{
    BraskClipperProcessor p;
    struct Row
    {
        const char* id;
        const char* name;
        float start, end, def;
        const char* defText;
    };
    const Row rows[] = {
        { "on", "On", 0, 1, 1, "ON" },
        { "drive", "Drive", 0, 24, 0, "0.0 dB" },
        { "shape", "Shape", 0, 100, 0, "0 %" },
        { "detail", "Clarity", 0, 100, 100, "100 %" },
        { "ceiling", "Ceiling", -12, 0, -0.2f, "-0.2 dB" },
        { "hardLimit", "Hard Limit", 0, 1, 1, "ON" },
        { "input", "Input", -24, 24, 0, "0.0 dB" },
        { "output", "Output", -24, 24, 0, "0.0 dB" },
        { "symmetry", "Symmetry", -100, 100, 0, "0 %" },
        { "delta", "Delta", 0, 1, 0, "OFF" },
        { "quality", "Quality", 0, 2, 1, "4x" },
        { "truePeak", "True Peak", 0, 1, 0, "OFF" },
    };

    // This is the list in the order the host sees it, so a row's position is checked along with
    // its content. Inserting or moving a parameter fails here even if lookups by id still work.
    const auto& all = p.getParameters();
    ASSERT_EQ (all.size(), (int) std::size (rows));
    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (r, nullptr);
        const auto& row = rows[i];
        SCOPED_TRACE (row.id);
        EXPECT_EQ (r->paramID, row.id);
        EXPECT_EQ (r->getName (100), row.name);
        EXPECT_EQ (r->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (r->getNormalisableRange().start, row.start);
        EXPECT_FLOAT_EQ (r->getNormalisableRange().end, row.end);
        EXPECT_NEAR (p.parameterTree().getRawParameterValue (row.id)->load(), row.def, 1e-5f);
        EXPECT_EQ (r->getCurrentValueAsText(), row.defText);
        // getDefaultValue is on the 0 to 1 scale, so it is converted back before the comparison.
        // The tolerance covers the rounding of values such as -0.2.
        EXPECT_NEAR (r->convertFrom0to1 (r->getDefaultValue()), row.def, 1e-5f);
    }

    for (auto* id : { "on", "hardLimit", "delta", "truePeak" })
    {
        auto& s = param (p, id);
        EXPECT_EQ (s.getNumSteps(), 2) << id;
        EXPECT_TRUE (s.isDiscrete()) << id;
        EXPECT_TRUE (s.isBoolean()) << id;
    }
    EXPECT_FLOAT_EQ (param (p, "drive").getNormalisableRange().interval, 0.1f);
    // The host's program list is the factory presets.
    EXPECT_EQ (p.getNumPrograms(), 6);
    EXPECT_EQ (p.getProgramName (0), "DEFAULT");
    EXPECT_EQ (p.getProgramName (5), "WARM TUBE");
    EXPECT_EQ (p.getName(), "Brask Clipper");
}

TEST (Parameters, ValueTexts)
{
    BraskClipperProcessor p;
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // The pair 45.5 and 44.5 tells rounding to even, 46 and 44, from rounding halves up, which
    // would give 46 and 45. Input shows a plus sign above zero but none at zero, and drive shows
    // none even at 24.
    const Case cases[] = {
        { "shape", 45.5f, "46 %" },      // ties go to the even integer
        { "shape", 44.5f, "44 %" },
        { "symmetry", -12.3f, "-12 %" },
        { "detail", 99.6f, "100 %" },
        { "input", 0.0f, "0.0 dB" },
        { "input", 3.5f, "+3.5 dB" },
        { "output", -6.0f, "-6.0 dB" },
        { "drive", 24.0f, "24.0 dB" },
        { "ceiling", -0.2f, "-0.2 dB" },
        { "ceiling", -12.0f, "-12.0 dB" },
        { "on", 0.0f, "OFF" },
        { "delta", 1.0f, "ON" },
        { "quality", 0.0f, "2x" },
        { "quality", 2.0f, "8x" },
        { "truePeak", 1.0f, "TP" },
        { "truePeak", 0.0f, "OFF" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textFor (p, c.id, c.value), c.text) << c.id << " " << c.value;
}

TEST (Parameters, SwitchTextToValue)
{
    BraskClipperProcessor p;
    auto& s = param (p, "hardLimit");
    // Case and surrounding spaces are ignored, but the whole word must match, so "onn" is off.
    // Text that is not recognised, including an empty string, reads as off and not as an error.
    const std::pair<const char*, float> cases[] = {
        { "true", 1.0f }, { "On", 1.0f }, { "  on ", 1.0f }, { "1", 1.0f }, { "TRUE", 1.0f },
        { "yes", 0.0f }, { "off", 0.0f }, { "0", 0.0f }, { "", 0.0f }, { "onn", 0.0f },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ (s.getValueForText (text), value) << "'" << text << "'";
    // The true-peak switch also reads its own text; the others do not.
    EXPECT_EQ (param (p, "truePeak").getValueForText (" tp "), 1.0f);
    EXPECT_EQ (param (p, "truePeak").getValueForText ("on"), 1.0f);
    EXPECT_EQ (s.getValueForText ("TP"), 0.0f);

    // Float parameters take the text's leading number.
    auto& drive = param (p, "drive");
    // The text gives a 0 to 1 value, which is converted back to dB; the trailing unit is ignored.
    EXPECT_NEAR (drive.convertFrom0to1 (drive.getValueForText ("6.5 dB")), 6.5f, 1e-4f);
}

TEST (Buses, OnlyMonoToMonoAndStereoToStereo)
{
    BraskClipperProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool ok;
    };
    // Equal input and output is not enough: 5.1 to 5.1 is refused, as are a disabled input and a
    // change between mono and stereo.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    // Without any layout being applied, a new processor starts out as stereo in and stereo out.
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}
