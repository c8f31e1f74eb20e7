#include "PluginProcessor.h"
#include "Presets.h"

#include <benchmark/benchmark.h>

namespace
{
// One step through the list with this many user preset files in the folder: one listing, one
// small file read.
void stepWithManyFiles (benchmark::State& state)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brask-presets-bench");
    folder.deleteRecursively();
    folder.createDirectory();
    for (int i = 1; i <= state.range (0); ++i)
        folder.getChildFile ("USER " + juce::String (i) + ".xml")
            .replaceWithText ("<BraskClipper><PARAM id=\"drive\" value=\"" + juce::String (i % 20) + "\"/></BraskClipper>");

    BraskClipperProcessor processor;
    Presets presets (processor.parameterTree(), processor.uiTree(), {}, folder);
    for (auto _ : state)
        presets.step (1);
    folder.deleteRecursively();
}
BENCHMARK (stepWithManyFiles)->Arg (100)->Arg (3000)->Unit (benchmark::kMillisecond);
} // namespace
