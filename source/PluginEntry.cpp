// Where the plugins and the standalone app are assembled: the audio core's processor with the
// editor it opens.
#include "PluginEditor.h"
#include "PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new BraskClipperProcessor();
    processor->setEditorFactory ([] (BraskClipperProcessor& p) { return new BraskClipperEditor (p.face()); });
    return processor;
}
