#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace brask
{
// The options that set the processor's parameters in brask-render, and the parameters' IDs.
struct ParameterOption
{
    const char* flag;
    const char* paramId;
};
extern const std::vector<ParameterOption> parameterOptions;

// The processor's parameter with this ID, or nullptr.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id);

// The parameter a user names by its ID ("detail") or its option's name without the dashes
// ("clarity"), or nullptr.
juce::RangedAudioParameter* findNamedParameter (juce::AudioProcessor& processor, const juce::String& name);

// Sets a parameter to a plain (unnormalised) value as a host or the editor would, notifying
// listeners. The ID must exist.
void setPlain (juce::AudioProcessor& processor, const juce::String& id, float plain);
void setPlain (juce::RangedAudioParameter& param, float plain);

// The plain value a user's text names: one of a stepped parameter's own value texts (ON, OFF,
// 4x; any case) or a plain number that the parameter can hold. Throws a Failure that starts with
// `what` otherwise ("--drive must be between 0 and 24, not 30").
float plainFromText (const juce::RangedAudioParameter& param, const juce::String& text, const juce::String& what);

// The plain value a parameter holds now.
float plainValue (const juce::RangedAudioParameter& param);
} // namespace brask
