# Full warnings on our own code; the test command makes them errors. The framework's code is not
# ours to mend, so its warnings stay silent (brask_quiet_framework below): a clean build prints
# no warning at all, and a new one is always ours.
option(BRASK_WARNINGS_AS_ERRORS "Treat warnings in our own code as errors" OFF)

add_library(brask_warnings INTERFACE)
target_compile_options(brask_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
    -Wno-unknown-pragmas
    # A target that also compiles the framework's sources takes -Werror on its own sources only
    # (brask_quiet_framework), so switching errors on never recompiles the framework.
    $<$<AND:$<BOOL:${BRASK_WARNINGS_AS_ERRORS}>,$<NOT:$<BOOL:$<TARGET_PROPERTY:BRASK_COMPILES_FRAMEWORK>>>>:-Werror>)

# The framework's headers become system headers for every target that uses its modules, and its
# sources compile with warnings off in the targets that compile them. Call it once every such
# target exists; `targets` are those that compile framework sources, `own_sources` are the
# sources of ours among them.
function(brask_quiet_framework)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "TARGETS;OWN_SOURCES")

    # Every module shares one include folder; the plugin SDKs inside it add their own.
    set_property(TARGET juce_core APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${JUCE_MODULES_DIR}")
    foreach(sdk juce_vst3_headers juce_lilv_headers)
        if(TARGET ${sdk})
            get_target_property(dirs ${sdk} INTERFACE_INCLUDE_DIRECTORIES)
            set_property(TARGET ${sdk} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${dirs})
        endif()
    endforeach()

    file(GLOB framework_sources "${JUCE_MODULES_DIR}/*/*.cpp")
    foreach(target IN LISTS arg_TARGETS)
        if(TARGET ${target})
            set_property(SOURCE ${framework_sources} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -w)
            set_property(TARGET ${target} PROPERTY BRASK_COMPILES_FRAMEWORK ON)
        endif()
    endforeach()
    if(BRASK_WARNINGS_AS_ERRORS)
        set_property(SOURCE ${arg_OWN_SOURCES} DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY COMPILE_OPTIONS -Werror)
    endif()
endfunction()
