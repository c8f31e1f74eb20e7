# Mends what the framework's LV2 wrapper writes into the bundle's dsp.ttl, which hosts read:
# - lv2:default, lv2:minimum and lv2:maximum as decimals (24 -> 24.0): hosts and validators expect
#   float values for control ports;
# - each menu entry (lv2:scalePoint) with its parameter's plain value: the wrapper writes them
#   normalised (Quality's 2x, 4x, 8x as 0, 0.5, 1), while hosts send plain values (0, 1, 2);
# - the plugin's class: a limiter, where hosts sort it, instead of plain lv2:Plugin;
# - the maintainer's mailbox as a mailto: address (the wrapper writes an empty one, which reads as
#   dsp.ttl's own address), and the licence, which validators ask for.
# Fails the build when the text is not what these mends expect, rather than ship a wrong bundle.
# Usage: cmake -DTTL=path/to/dsp.ttl -DMAIL=name@host -DLICENSE=uri -P Lv2Description.cmake
cmake_minimum_required(VERSION 3.22)
file(READ "${TTL}" original)
# Turtle's semicolons would split CMake lists: stand-ins while the statements are handled.
string(REPLACE ";" "<semicolon>" text "${original}")

# The whole number in "N" or "N.0", or fail.
function(whole_number value what result)
    if(NOT value MATCHES "^([-+]?[0-9]+)(\\.0*)?$")
        message(FATAL_ERROR "${TTL}: ${what} is ${value}, not a whole number: cannot write plain menu values")
    endif()
    set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Statements are separated by blank lines.
string(REPLACE "\n\n" ";" statements "${text}")
set(mended "")
foreach(statement IN LISTS statements)
    if(statement MATCHES "lv2:scalePoint")
        string(REGEX MATCH "^plug:[^\n]*" name "${statement}")
        string(REGEX MATCHALL "rdf:value[ \t]+[^ \t\n]+" entries "${statement}")
        list(LENGTH entries count)
        if(NOT statement MATCHES "lv2:minimum[ \t]+([^ \t\n]+)")
            message(FATAL_ERROR "${TTL}: ${name} has menu entries but no lv2:minimum")
        endif()
        whole_number("${CMAKE_MATCH_1}" "${name}'s minimum" low)
        if(NOT statement MATCHES "lv2:maximum[ \t]+([^ \t\n]+)")
            message(FATAL_ERROR "${TTL}: ${name} has menu entries but no lv2:maximum")
        endif()
        whole_number("${CMAKE_MATCH_1}" "${name}'s maximum" high)
        math(EXPR span "${high} - ${low}")
        math(EXPR gaps "${count} - 1")
        if(gaps LESS 1)
            message(FATAL_ERROR "${TTL}: ${name} has ${count} menu entries")
        endif()
        math(EXPR step "${span} / ${gaps}")
        math(EXPR check "${step} * ${gaps}")
        if(NOT check EQUAL span)
            message(FATAL_ERROR "${TTL}: ${name}'s ${count} menu entries do not fall on whole numbers from ${low} to ${high}")
        endif()
        # The wrapper writes entry k as k / (count - 1): entry k is low + k * step.
        set(rest "${statement}")
        set(statement "")
        set(k 0)
        while(TRUE)
            string(FIND "${rest}" "rdf:value" at)
            if(at EQUAL -1)
                break()
            endif()
            string(SUBSTRING "${rest}" 0 ${at} before)
            string(SUBSTRING "${rest}" ${at} -1 rest)
            string(REGEX MATCH "^rdf:value[ \t]+[^ \t\n]+" token "${rest}")
            string(LENGTH "${token}" length)
            string(SUBSTRING "${rest}" ${length} -1 rest)
            math(EXPR value "${low} + ${k} * ${step}")
            string(APPEND statement "${before}rdf:value ${value}.0")
            math(EXPR k "${k} + 1")
        endwhile()
        string(APPEND statement "${rest}")
    endif()
    list(APPEND mended "${statement}")
endforeach()
string(REPLACE ";" "\n\n" text "${mended}")

# An integer is followed by ; or , or the end of the line or statement, never by a decimal point.
string(REGEX REPLACE "(lv2:(default|minimum|maximum)[ \t]+[-+]?[0-9]+)([ \t]*(<semicolon>|,)|[ \t]*\n|[ \t]*[.][ \t]*\n)" "\\1.0\\3" text "${text}")

if(text MATCHES "\ta lv2:Plugin <semicolon>")
    string(REPLACE "\ta lv2:Plugin <semicolon>" "\ta lv2:LimiterPlugin <semicolon>" text "${text}")
elseif(NOT text MATCHES "\ta lv2:LimiterPlugin <semicolon>")
    message(FATAL_ERROR "${TTL}: no plugin class to mend")
endif()
if(text MATCHES "\n([ \t]*)foaf:mbox <> <semicolon>")
    string(REGEX REPLACE "\n([ \t]*)foaf:mbox <> <semicolon>" "\n\\1foaf:mbox <mailto:${MAIL}> <semicolon>" text "${text}")
elseif(NOT text MATCHES "foaf:mbox <mailto:")
    message(FATAL_ERROR "${TTL}: no maintainer mailbox to mend")
endif()
if(NOT text MATCHES "doap:license")
    if(NOT text MATCHES "\n\tdoap:maintainer \\[")
        message(FATAL_ERROR "${TTL}: no maintainer to put the licence beside")
    endif()
    string(REPLACE "\n\tdoap:maintainer [" "\n\tdoap:license <${LICENSE}> <semicolon>\n\tdoap:maintainer [" text "${text}")
endif()

string(REPLACE "<semicolon>" ";" text "${text}")
if(NOT text STREQUAL original)
    file(WRITE "${TTL}" "${text}")
endif()
