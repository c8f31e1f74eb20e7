# Sources of the plugin's shared code, relative to the project root.
set(BRASK_PLUGIN_SOURCES
    source/PluginProcessor.cpp
    source/PluginEditor.cpp
    source/UserFiles.cpp
    source/Presets.cpp
    source/update/UpdateCheck.cpp
    source/screen/Canvas.cpp
    source/screen/CanvasText.cpp
    source/screen/CanvasReplay.cpp
    source/screen/Glyphs.cpp
    source/screen/Palettes.cpp
    source/screen/ScreenControls.cpp
    source/screen/ScreenFrameLoop.cpp
    source/screen/ScreenSettings.cpp)
