cmake_minimum_required(VERSION 3.22)
# JUCE 7.0.5 describes the steps of a stepped parameter in the LV2 bundle at their normalised
# values (0 to 1), while it declares the parameter's plain range and the running plug-in reads and
# writes plain values. A host then labels every value above 1 as the last step, and a step chosen
# from its menu reaches the plug-in as one at the start of the list. This rewrites each step at its
# plain value, the k-th of n steps at minimum + k (maximum - minimum) / (n - 1).
#   cmake -DTTL=<bundle>/dsp.ttl -P Lv2ScalePoints.cmake
file(READ "${TTL}" text)

# One whole number, or stop: CMake's arithmetic has only integers.
function(whole_number name value)
    if(NOT value MATCHES "^-?[0-9]+$")
        message(FATAL_ERROR "${TTL}: ${name} ${value} of a stepped parameter is not a whole number")
    endif()
endfunction()

set(result "")
while(NOT text STREQUAL "")
    # The description is a run of blocks, one per subject, each ending in a blank line.
    string(FIND "${text}" "\n\n" end)
    if(end EQUAL -1)
        set(block "${text}")
        set(text "")
    else()
        math(EXPR end "${end} + 2")
        string(SUBSTRING "${text}" 0 ${end} block)
        string(SUBSTRING "${text}" ${end} -1 text)
    endif()

    if(block MATCHES "lv2:scalePoint")
        string(REGEX MATCH "lv2:minimum ([^ \t\n;]+)" found "${block}")
        set(minimum "${CMAKE_MATCH_1}")
        string(REGEX MATCH "lv2:maximum ([^ \t\n;]+)" found "${block}")
        set(maximum "${CMAKE_MATCH_1}")
        string(REGEX MATCHALL "rdf:value [^ \t\n;]+" points "${block}")
        list(LENGTH points count)
        whole_number(minimum "${minimum}")
        whole_number(maximum "${maximum}")
        math(EXPR span "${maximum} - ${minimum}")
        math(EXPR last "${count} - 1")
        math(EXPR leftover "${span} % ${last}")
        if(NOT leftover EQUAL 0)
            message(FATAL_ERROR "${TTL}: ${count} steps do not divide ${minimum} to ${maximum} evenly")
        endif()
        math(EXPR step "${span} / ${last}")

        set(rewritten "")
        set(k 0)
        while(TRUE)
            string(FIND "${block}" "rdf:value " at)
            if(at EQUAL -1)
                break()
            endif()
            math(EXPR valueStart "${at} + 10")
            string(SUBSTRING "${block}" 0 ${valueStart} before)
            string(SUBSTRING "${block}" ${valueStart} -1 block)
            string(REGEX REPLACE "^[^ \t\n;]+" "" block "${block}")
            math(EXPR value "${minimum} + ${k} * ${step}")
            string(APPEND rewritten "${before}${value}")
            math(EXPR k "${k} + 1")
        endwhile()
        set(block "${rewritten}${block}")
    endif()
    string(APPEND result "${block}")
endwhile()

file(WRITE "${TTL}" "${result}")
