# Sources of the plugin's shared code, relative to the project root.
set(BRASK_PLUGIN_SOURCES
    source/PluginProcessor.cpp
    source/PluginEditor.cpp)
