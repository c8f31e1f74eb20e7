#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace brask
{
// The processor's parameter with this ID, or nullptr.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id);

// Sets a parameter to a plain (unnormalised) value as a host or the editor would, notifying
// listeners. The ID must exist.
void setPlain (juce::AudioProcessor& processor, const juce::String& id, float plain);
void setPlain (juce::RangedAudioParameter& param, float plain);
} // namespace brask
