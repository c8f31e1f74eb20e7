#pragma once

#include "Telemetry.h"

#include <juce_audio_processors/juce_audio_processors.h>

// What the editor and its screen reach of the processor: the parameters, the telemetry and the
// project's UI state. Nothing else of the processor crosses to them.
struct EditorFace
{
    juce::AudioProcessor& processor; // the editor's framework base needs it
    juce::AudioProcessorValueTreeState& parameters;
    Telemetry& telemetry;
    juce::ValueTree uiState; // message thread only
};
