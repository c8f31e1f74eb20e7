#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class BraskClipperEditor : public juce::AudioProcessorEditor
{
public:
    explicit BraskClipperEditor (BraskClipperProcessor&);
    ~BraskClipperEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    BraskClipperProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BraskClipperEditor)
};
