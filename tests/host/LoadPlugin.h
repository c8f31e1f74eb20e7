#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// The freshly built plugin ("VST3" or "LV2") loaded by the framework's own hosting classes, as a
// host loads it; nullptr (with a test failure) when that fails.
inline std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (const juce::String& kind, double sampleRate = 48000.0)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();

    juce::AudioPluginFormat* format = nullptr;
    for (int i = 0; i < manager.getNumFormats(); ++i)
        if (manager.getFormat (i)->getName() == kind)
            format = manager.getFormat (i);
    EXPECT_NE (format, nullptr) << kind;
    if (format == nullptr)
        return {};

    juce::OwnedArray<juce::PluginDescription> found;
    if (kind == "LV2")
    {
        // Only the freshly built bundle, not whatever else this machine has installed.
        const auto lv2Folder = juce::File (BRASK_LV2_BINARY).getParentDirectory().getParentDirectory();
        format->searchPathsForPlugins (juce::FileSearchPath (lv2Folder.getFullPathName()), false, false);
    }
    // The VST3 bundle is three folders above its binary (Contents/<arch>/file.so).
    const auto vst3Bundle = juce::File (BRASK_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    format->findAllTypesForFile (found, kind == "VST3" ? vst3Bundle.getFullPathName() : juce::String (BRASK_LV2_URI));
    EXPECT_EQ (found.size(), 1) << kind;
    if (found.isEmpty())
        return {};

    juce::String error;
    auto instance = manager.createPluginInstance (*found[0], sampleRate, 512, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// The plugin's parameter with this name, or nullptr (with a test failure).
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    ADD_FAILURE() << "no parameter " << name;
    return nullptr;
}
