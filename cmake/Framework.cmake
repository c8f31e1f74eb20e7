# The framework's modules, each compiled once in the whole build: the audio ones into the audio
# core, the display's, OpenGL's and the audio devices' into the editor. Everything that includes
# the framework sees the same settings through brask_framework.

# The framework's settings and where its headers are, for every part that includes it.
add_library(brask_framework INTERFACE)
target_include_directories(brask_framework SYSTEM INTERFACE
    "${JUCE_MODULES_DIR}"
    "$<TARGET_PROPERTY:juce_vst3_headers,INTERFACE_INCLUDE_DIRECTORIES>"
    "$<TARGET_PROPERTY:juce_lilv_headers,INTERFACE_INCLUDE_DIRECTORIES>")
set(BRASK_FRAMEWORK_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats juce_audio_processors juce_audio_devices juce_audio_utils juce_opengl)
foreach(module IN LISTS BRASK_FRAMEWORK_MODULES)
    target_compile_definitions(brask_framework INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_compile_definitions(brask_framework INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:DEBUG>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>
    LINUX=1
    # Debian's JUCE falls back to the product name as the LV2 URI unless this is defined.
    JucePlugin_LV2URI="${BRASK_LV2_URI}"
    BRASK_SITE="${BRASK_SITE}"
    BRASK_DOWNLOAD="${BRASK_DOWNLOAD}"
    JUCE_WEB_BROWSER=0
    # The update check's HTTPS goes through libcurl, opened when the first check runs: what links
    # the audio core alone (brask-render) never needs it.
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_MODAL_LOOPS_PERMITTED=1)
target_link_libraries(brask_framework INTERFACE juce::juce_recommended_config_flags)
target_compile_features(brask_framework INTERFACE cxx_std_17)

# Compiles `modules` into `target` without linking their module targets, whose sources every
# consumer would compile again: their sources become the target's own, their system libraries
# its link dependencies.
function(brask_compile_modules target)
    get_property(all_modules GLOBAL PROPERTY _juce_module_names)
    foreach(module IN LISTS ARGN)
        get_target_property(sources ${module} INTERFACE_SOURCES)
        target_sources(${target} PRIVATE ${sources})
        get_target_property(libs ${module} INTERFACE_LINK_LIBRARIES)
        foreach(lib IN LISTS libs)
            string(REGEX REPLACE "^juce::" "" name "${lib}")
            if(lib AND NOT name IN_LIST all_modules)
                target_link_libraries(${target} PRIVATE ${lib})
            endif()
        endforeach()
    endforeach()
endfunction()
