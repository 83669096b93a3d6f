# Runs `veltmoor texts` the way a user would and checks what it prints and returns.

include(${CMAKE_CURRENT_LIST_DIR}/RunVeltmoor.cmake)

# The defaults: one line per parameter, in the host's order.
run_veltmoor(result output error texts)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "texts failed (${result}): ${error}")
endif()
string(REGEX MATCHALL "[^\n]+\n" lines "${output}")
list(LENGTH lines count)
if(NOT count EQUAL 35)
    message(FATAL_ERROR "expected 35 lines, got ${count}:\n${output}")
endif()
list(GET lines 0 first)
list(GET lines 34 last)
if(NOT first STREQUAL "scene\t0\tRooms: Bedroom\n" OR NOT last STREQUAL "stagewidth\t60\t60 degrees, like a pair of speakers\n")
    message(FATAL_ERROR "unexpected first or last line:\n${first}${last}")
endif()

# A space in another category pulls category and position along.
run_veltmoor(result output error texts --set scene=102)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "texts --set scene=102 failed (${result}): ${error}")
endif()
foreach(line
        "scene\t102\tThrough a speaker: Telephone earpiece"
        "category\t6\tThrough a speaker, 48 spaces"
        "categoryposition\t14\t15 of 48, Telephone earpiece")
    string(FIND "${output}" "${line}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "missing line '${line}' in:\n${output}")
    endif()
endforeach()

# Category and position pick a space as they do in a host, in the order they are given.
# settings: comma-separated ID=VALUE; lines: texts that must appear.
function(expect_texts settings lines)
    string(REPLACE "," ";--set;" arguments "--set;${settings}")
    run_veltmoor(result output error texts ${arguments})
    foreach(line ${lines})
        string(FIND "${output}" "${line}" at)
        if(NOT result EQUAL 0 OR at EQUAL -1)
            message(FATAL_ERROR "texts ${arguments}: exit ${result}, no '${line}' in:\n${output}${error}")
        endif()
    endforeach()
endfunction()
expect_texts("category=3" "\tLarge indoor: ;category\t3\t;categoryposition\t0\t1 of 25, ")
expect_texts("scene=102,categoryposition=0" "\tThrough a speaker: ;categoryposition\t0\t1 of 48, ")
expect_texts("scene=102,categoryposition=47" "categoryposition\t47\t48 of 48, ")
expect_texts("category=3,scene=102" "scene\t102\t;categoryposition\t14\t")
expect_texts("scene=cathedral" "scene\t42\tVenues: Cathedral")
expect_texts("scene=Venues: Cathedral" "scene\t42\t")

# Bad input: exit status 2 and one line naming what was wrong.
foreach(case "bogus=1|bogus" "distance=far|far" "distance|distance" "scene=Atlantis|Atlantis")
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 setting)
    list(GET parts 1 named)
    run_veltmoor(result output error texts --set scene=3 --set ${setting})
    if(NOT result EQUAL 2)
        message(FATAL_ERROR "--set ${setting}: expected exit status 2, got ${result}")
    endif()
    string(FIND "${error}" "${named}" at)
    if(at EQUAL -1 OR NOT output STREQUAL "")
        message(FATAL_ERROR "--set ${setting}: message does not name '${named}': ${error}")
    endif()
endforeach()

# A random jump lands in the first block; the texts must already describe the new space, and
# the switch must have released itself.
run_veltmoor(result output error texts --set randomspace=1)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "texts --set randomspace=1 failed (${result}): ${error}")
endif()
if(NOT output MATCHES "^scene\t[0-9]+\t[^:\n]+: ([^\n]+)\n")
    message(FATAL_ERROR "no scene line in:\n${output}")
endif()
set(drawn "${CMAKE_MATCH_1}")
if(NOT output MATCHES "\nrandomspace\t0\t" OR output MATCHES "^scene\t0\t")
    message(FATAL_ERROR "randomspace did not jump and release itself:\n${output}")
endif()
if(NOT output MATCHES "\ncategoryposition\t[0-9]+\t[0-9]+ of [0-9]+, ([^\n]+)\n" OR NOT CMAKE_MATCH_1 STREQUAL drawn)
    message(FATAL_ERROR "the position text does not name the drawn space '${drawn}':\n${output}")
endif()
