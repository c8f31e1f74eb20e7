#include "PluginEditor.h"

BraskClipperEditor::BraskClipperEditor (BraskClipperProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (960, 600);
}

BraskClipperEditor::~BraskClipperEditor() = default;

void BraskClipperEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff00002a));
}

void BraskClipperEditor::resized() {}
