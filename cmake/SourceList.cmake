# Sources of the two libraries the plugins are assembled from, relative to the project root.

# The audio core: the processor, its parameters and state, presets and the files they are kept in.
set(BRASK_CORE_SOURCES
    source/PluginProcessor.cpp
    source/Params.cpp
    source/SavedParams.cpp
    source/PresetList.cpp
    source/Presets.cpp
    source/PlainNumber.cpp
    source/UserFiles.cpp
    source/SafeFile.cpp)

# The editor on top of it: the window, the pixel screen, the 3D head and the update check.
set(BRASK_EDITOR_SOURCES
    source/PluginEditor.cpp
    source/update/UpdateCheck.cpp
    source/screen/head/Blobby3D.cpp
    source/screen/head/Blobby3DShaders.cpp
    source/screen/head/OpenGLProbe.cpp
    source/screen/canvas/Canvas.cpp
    source/screen/canvas/CanvasText.cpp
    source/screen/canvas/CanvasReplay.cpp
    source/screen/canvas/Glyphs.cpp
    source/screen/Controls.cpp
    source/screen/Frame.cpp
    source/screen/Palettes.cpp
    source/screen/Panel.cpp
    source/screen/QueuedXEvents.cpp
    source/screen/scene/SceneValues.cpp
    source/screen/ScreenControls.cpp
    source/screen/crt/Crt.cpp
    source/screen/ScreenScene.cpp
    source/screen/scene/Scene.cpp
    source/screen/scene/Sprite.cpp
    source/screen/ScreenFrameLoop.cpp
    source/screen/ScreenHelp.cpp
    source/screen/ScreenPresets.cpp
    source/screen/ScreenPointer.cpp
    source/screen/ScreenSettings.cpp
    source/screen/ScreenSettingsPage.cpp)
