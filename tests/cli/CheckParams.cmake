# Runs `veltmoor params` the way a user would and checks the listing of every parameter.
include(${CMAKE_CURRENT_LIST_DIR}/RunVeltmoor.cmake)

run_veltmoor(result output error params --tsv)
string(REGEX MATCHALL "[^\n]+\n" lines "${output}")
list(LENGTH lines count)
if(NOT result EQUAL 0 OR NOT count EQUAL 36 OR NOT error STREQUAL "")
    message(FATAL_ERROR "params --tsv: exit ${result}, ${count} lines, expected a header and 35:\n${output}${error}")
endif()
foreach(line
        "id\tname\tminimum\tmaximum\twhole\tunit\tdefault\tchoices\n"
        "\npredelay\tPre-delay\t0\t250\t0\tms\t0\t\n"
        "\nmix\tMix\t0\t1\t0\twet share (0 dry only, 1 wet only)\t1\t\n"
        "\nmode\tListening mode\t0\t1\t1\t\t0\t0=Speakers|1=Binaural headphones\n"
        "\ncategory\tCategory\t0\t7\t1\t\t0\t0=Rooms, ")
    string(FIND "${output}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "params --tsv lacks '${line}':\n${output}")
    endif()
endforeach()

# The table for people: range with its unit, default, and each choice's items with their numbers.
run_veltmoor(result output error params)
foreach(pattern "\npredelay +Pre-delay +0 to 250 ms +0\n" "\nmode +Listening mode +choice 0 to 1 +0 \\(Speakers\\)\n +0  Speakers\n +1  Binaural headphones\n")
    if(NOT result EQUAL 0 OR NOT output MATCHES "${pattern}")
        message(FATAL_ERROR "params lacks ${pattern}:\n${output}")
    endif()
endforeach()
