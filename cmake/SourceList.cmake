# Sources of the plugin's shared code, relative to the project root.
set(BRASK_PLUGIN_SOURCES
    source/PluginProcessor.cpp
    source/PluginEditor.cpp
    source/screen/Blobby3D.cpp
    source/screen/Blobby3DShaders.cpp
    source/screen/Canvas.cpp
    source/screen/CanvasText.cpp
    source/screen/CanvasReplay.cpp
    source/screen/Glyphs.cpp
    source/screen/OpenGLProbe.cpp
    source/screen/Palettes.cpp
    source/screen/ScreenControls.cpp
    source/screen/ScreenFrameLoop.cpp
    source/screen/ScreenHead.cpp
    source/screen/ScreenSettings.cpp)
