# Runs `veltmoor ir` the way a user would and checks what it prints, writes and returns.

include(${CMAKE_CURRENT_LIST_DIR}/RunVeltmoor.cmake)

# The channel count stored in a WAV file's format chunk, two bytes after the format tag.
function(wav_channels file out_var)
    file(READ "${file}" header LIMIT 256 HEX)
    string(FIND "${header}" "666d7420" at) # "fmt "
    math(EXPR at "${at} + 20")
    string(SUBSTRING "${header}" ${at} 2 low)
    math(EXPR count "0x${low}")
    set(${out_var} ${count} PARENT_SCOPE)
endfunction()

set(out "${WORK_DIR}/veltmoor_ir_test.wav")
file(REMOVE "${out}")

# The raw bedroom: its length, direct delay and timing lines.
run_veltmoor(result output error ir --set scene=0 --raw -o "${out}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ir --raw failed (${result}): ${error}")
endif()
foreach(pattern "length_samples=3[34][0-9][0-9][0-9]\n" "direct_delay_s=0\\.00[0-9]+\n" "render_ms=[0-9.]+\n")
    if(NOT output MATCHES "${pattern}")
        message(FATAL_ERROR "raw output lacks ${pattern}:\n${output}")
    endif()
endforeach()
wav_channels("${out}" channels)
if(NOT channels EQUAL 2)
    message(FATAL_ERROR "raw bedroom has ${channels} channels")
endif()

# Finished responses: six channels for the two-source stage, two for one source.
foreach(case "42|6" "42;--set;stereoinput=0|2" "0;--mono-input|2")
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts -1 expected)
    list(REMOVE_AT parts -1)
    run_veltmoor(result output error ir --set scene=${parts} -o "${out}")
    wav_channels("${out}" channels)
    if(NOT result EQUAL 0 OR NOT channels EQUAL expected)
        message(FATAL_ERROR "ir --set scene=${parts}: exit ${result}, ${channels} channels, expected ${expected}: ${error}")
    endif()
endforeach()

# Bad input: exit status 2, one line naming the problem, the earlier file left as it was.
file(SIZE "${out}" before)
foreach(case "--rate;1;-o;${out}|--rate" "--set;bogus=1;-o;${out}|bogus" "--set;size=big;-o;${out}|big" "--raw|-o"
        "--set;scene=0;-o|-o")
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts -1 named)
    list(REMOVE_AT parts -1)
    run_veltmoor(result output error ir ${parts})
    string(FIND "${error}" "${named}" at)
    if(NOT result EQUAL 2 OR at EQUAL -1)
        message(FATAL_ERROR "ir ${parts}: expected exit 2 naming '${named}', got ${result}: ${error}")
    endif()
endforeach()
run_veltmoor(result output error ir --set scene=0 -o "${WORK_DIR}/no/such/folder/x.wav")
if(NOT result EQUAL 1)
    message(FATAL_ERROR "writing into a missing folder: expected exit 1, got ${result}")
endif()
file(SIZE "${out}" after)
if(NOT before EQUAL after)
    message(FATAL_ERROR "a failed run changed the earlier output")
endif()
file(REMOVE "${out}")
