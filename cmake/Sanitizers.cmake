if(BRASK_SANITIZE AND BRASK_SANITIZE_THREAD)
    message(FATAL_ERROR "BRASK_SANITIZE and BRASK_SANITIZE_THREAD need separate build folders")
endif()
if(BRASK_SANITIZE)
    set(_brask_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_compile_options(${_brask_san})
    add_link_options(${_brask_san})
    # The framework's own code keeps AddressSanitizer (a misuse of its objects shows there) but
    # not UndefinedBehaviorSanitizer, whose checks double the time its modules take to compile.
    file(GLOB _brask_juce_sources "${JUCE_MODULES_DIR}/*/*.cpp")
    set_source_files_properties(${_brask_juce_sources} DIRECTORY "${CMAKE_SOURCE_DIR}"
                                PROPERTIES COMPILE_OPTIONS "-fno-sanitize=undefined")
endif()
if(BRASK_SANITIZE_THREAD)
    set(_brask_san -fsanitize=thread -fno-omit-frame-pointer)
    add_compile_options(${_brask_san})
    add_link_options(${_brask_san})
endif()
