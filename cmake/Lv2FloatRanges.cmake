# Rewrites integer literals of lv2:default, lv2:minimum and lv2:maximum in the generated dsp.ttl
# as decimals (24 -> 24.0): hosts and validators expect float values for control ports.
# Usage: cmake -DTTL=path/to/dsp.ttl -P Lv2FloatRanges.cmake
file(READ "${TTL}" text)
# An integer is followed by ; or , or the end of the line or statement, never by a decimal point.
string(REGEX REPLACE "(lv2:(default|minimum|maximum)[ \t]+[-+]?[0-9]+)([ \t]*[;,]|[ \t]*\n|[ \t]*[.][ \t]*\n)" "\\1.0\\3" fixed "${text}")
if(NOT fixed STREQUAL text)
    file(WRITE "${TTL}" "${fixed}")
endif()
