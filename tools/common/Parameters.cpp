#include "common/Parameters.h"

#include "common/CommandLine.h"

namespace brask
{
namespace
{
// The normalised values of a stepped parameter's states, or nothing for a continuous one.
std::vector<float> states (const juce::RangedAudioParameter& param)
{
    std::vector<float> result;
    const int steps = param.getNumSteps();
    if (! param.isDiscrete() || steps < 2 || steps > 64)
        return result;
    for (int i = 0; i < steps; ++i)
        result.push_back ((float) i / (float) (steps - 1));
    return result;
}

juce::String listed (const juce::StringArray& texts)
{
    if (texts.size() < 2)
        return texts.joinIntoString ("");
    juce::StringArray head (texts);
    head.remove (head.size() - 1);
    return head.joinIntoString (", ") + " or " + texts[texts.size() - 1];
}
} // namespace

const std::vector<ParameterOption> parameterOptions = {
    { "--drive", "drive" },       { "--shape", "shape" },       { "--clarity", "detail" },
    { "--ceiling", "ceiling" },   { "--hard-limit", "hardLimit" }, { "--input", "input" },
    { "--output", "output" },     { "--symmetry", "symmetry" }, { "--delta", "delta" },
    { "--quality", "quality" },   { "--on", "on" },
};

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
            return ranged;
    return nullptr;
}

juce::RangedAudioParameter* findNamedParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    if (auto* byId = findParameter (processor, name))
        return byId;
    for (const auto& f : parameterOptions)
        if (name == juce::String (f.flag).substring (2))
            return findParameter (processor, f.paramId);
    return nullptr;
}

void setPlain (juce::RangedAudioParameter& param, float plain)
{
    param.setValueNotifyingHost (param.convertTo0to1 (plain));
}

void setPlain (juce::AudioProcessor& processor, const juce::String& id, float plain)
{
    auto* param = findParameter (processor, id);
    jassert (param != nullptr);
    setPlain (*param, plain);
}

float plainValue (const juce::RangedAudioParameter& param)
{
    return param.convertFrom0to1 (param.getValue());
}

float plainFromText (const juce::RangedAudioParameter& param, const juce::String& text, const juce::String& what)
{
    const auto t = text.trim();
    const auto steps = states (param);
    if (! steps.empty())
    {
        juce::StringArray names;
        for (float v : steps)
        {
            const auto name = param.getText (v, 0);
            if (t.equalsIgnoreCase (name))
                return param.convertFrom0to1 (v);
            names.add (name);
        }
        // A state's own number (0 or 1 for a switch, the index of a choice) is accepted too.
        if (const auto n = parseNumber (t))
            for (float v : steps)
                if ((float) *n == param.convertFrom0to1 (v))
                    return (float) *n;
        throw Failure { what + " takes " + listed (names) + ", not '" + text + "'" };
    }

    const auto& range = param.getNormalisableRange();
    return (float) numberIn (what, t, range.start, range.end);
}
} // namespace brask
