/*
 * Finds a processor's parameter by ID and sets it from a plain value, the ID overload passing what
 * it finds to the other.
 */
#include "common/ProcessorParameters.h"

namespace brask
{
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
            return ranged;
    return nullptr;
}

void setPlain (juce::RangedAudioParameter& param, float plain)
{
    // JUCE hosts exchange values from 0 to 1, so the plain value is normalised first.
    param.setValueNotifyingHost (param.convertTo0to1 (plain));
}

void setPlain (juce::AudioProcessor& processor, const juce::String& id, float plain)
{
    auto* param = findParameter (processor, id);
    jassert (param != nullptr);
    setPlain (*param, plain);
}
} // namespace brask
