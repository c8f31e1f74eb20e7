# Runs lv2info on the built bundle and checks what a host reads from its manifest.
set(ENV{LV2_PATH} "${LV2_PATH}")
execute_process(COMMAND "${LV2INFO}" "${URI}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lv2info failed (${rc}): ${err}")
endif()
foreach(expected
        "${URI}"
        "Name:[ \t]+Brask Clipper"
        "http://lv2plug.in/ns/lv2core#AudioPort"
        "http://lv2plug.in/ns/lv2core#InputPort"
        "http://lv2plug.in/ns/lv2core#OutputPort"
        "Symbol:[ \t]+latency"
        "Has latency:[ \t]+yes, reported by port"
        "Class:[ \t]+Limiter Plugin\n")
    if(NOT out MATCHES "${expected}")
        message(FATAL_ERROR "lv2info output lacks '${expected}':\n${out}")
    endif()
endforeach()
# An empty maintainer mailbox would read as the address of the bundle's own file.
if(out MATCHES "Author Email:[^\n]*file:")
    message(FATAL_ERROR "lv2info shows a file as the author's e-mail:\n${out}")
endif()
string(REGEX MATCHALL "lv2core#AudioPort" audio "${out}")
list(LENGTH audio n)
if(NOT n EQUAL 4)
    message(FATAL_ERROR "expected 4 audio ports, lv2info shows ${n}:\n${out}")
endif()
message(STATUS "lv2info: ${URI}, a limiter with 4 audio ports and a latency port")
