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

# The format tag and speaker mask of an extended WAV format chunk, as hex bytes.
function(wav_speakers file out_var)
    file(READ "${file}" header LIMIT 256 HEX)
    string(FIND "${header}" "666d7420" at) # "fmt "
    math(EXPR tag_at "${at} + 16")
    math(EXPR mask_at "${at} + 56")
    string(SUBSTRING "${header}" ${tag_at} 4 tag)
    string(SUBSTRING "${header}" ${mask_at} 8 mask)
    set(${out_var} "${tag} ${mask}" PARENT_SCOPE)
endfunction()

# The raw bedroom: one summary line on standard error with its length, direct delay and speed;
# nothing on standard output, which is kept for results.
run_veltmoor(result output error ir --set scene=0 --raw -o "${out}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ir --raw failed (${result}): ${error}")
endif()
foreach(pattern ": 3[34][0-9][0-9][0-9] samples, " "direct sound at 0\\.00[0-9]+ s\n$" "x real time")
    if(NOT error MATCHES "${pattern}")
        message(FATAL_ERROR "raw summary lacks ${pattern}:\n${error}")
    endif()
endforeach()
if(NOT output STREQUAL "")
    message(FATAL_ERROR "ir printed on standard output: ${output}")
endif()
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
    # Six channels are two ears of three sources, not the speakers of a surround set.
    wav_speakers("${out}" speakers)
    if(expected EQUAL 6 AND NOT speakers STREQUAL "feff 00000000")
        message(FATAL_ERROR "ir --set scene=${parts}: format tag and speaker mask ${speakers}, expected none")
    endif()
endforeach()

# The sample rate in a WAV file's format chunk.
function(wav_rate file out_var)
    file(READ "${file}" header LIMIT 256 HEX)
    string(FIND "${header}" "666d7420" at) # "fmt "
    set(rate 0)
    foreach(byte 3 2 1 0)
        math(EXPR offset "${at} + 24 + 2 * ${byte}")
        string(SUBSTRING "${header}" ${offset} 2 digits)
        math(EXPR rate "${rate} * 256 + 0x${digits}")
    endforeach()
    set(${out_var} ${rate} PARENT_SCOPE)
endfunction()

# Values a parameter cannot hold are refused with exit 2 and a line naming the parameter, the
# value and the range; nothing is written, not even a partial file.
set(fresh "${WORK_DIR}/veltmoor_refused.wav")
file(REMOVE "${fresh}")
foreach(case "scene=190|0 to 189" "scene=-1|0 to 189" "scene=1000|0 to 189" "scene=1.5|whole number"
        "distance=1.01|0 to 1" "decay=0.1|0.15 to 2" "mode=2|0 to 1" "freeze=0.5|whole number"
        "categoryposition=48|0 to 47" "output=1e40|-24 to 12")
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 setting)
    list(GET parts 1 range)
    run_veltmoor(result output error ir --set ${setting} -o "${fresh}")
    foreach(named "${setting}" "${range}")
        string(FIND "${error}" "${named}" at)
        if(NOT result EQUAL 2 OR at EQUAL -1)
            message(FATAL_ERROR "ir --set ${setting}: expected exit 2 naming '${named}', got ${result}: ${error}")
        endif()
    endforeach()
endforeach()
run_veltmoor(result output error ir --rate 47999.5 -o "${fresh}")
if(NOT result EQUAL 2)
    message(FATAL_ERROR "--rate 47999.5: expected exit 2, got ${result}")
endif()
file(GLOB leftovers "${WORK_DIR}/veltmoor_refused*" "${WORK_DIR}/.veltmoor_refused*")
if(leftovers)
    message(FATAL_ERROR "refused runs left files behind: ${leftovers}")
endif()

# The raw response follows the model version as the finished one does: the ballroom the earlier
# engine knew is a smaller room than today's.
set(hashes "")
foreach(model 0 1)
    run_veltmoor(result output error ir --raw --set scene=37 --set modelversion=${model} -o "${fresh}")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "ir --raw --set modelversion=${model} failed (${result}): ${error}")
    endif()
    file(MD5 "${fresh}" hash)
    list(APPEND hashes ${hash})
endforeach()
list(REMOVE_DUPLICATES hashes)
list(LENGTH hashes distinct)
if(NOT distinct EQUAL 2)
    message(FATAL_ERROR "the raw legacy response equals the current one")
endif()
file(REMOVE "${fresh}")

# Output paths are taken byte for byte, also when they are not UTF-8; the rate is kept exactly.
string(ASCII 233 e_acute_latin1)
set(latin1 "${WORK_DIR}/caf${e_acute_latin1}.wav")
file(REMOVE "${latin1}")
run_veltmoor(result output error ir --set scene=102 --rate 44100 -o "${latin1}")
if(NOT result EQUAL 0 OR NOT EXISTS "${latin1}")
    message(FATAL_ERROR "a Latin-1 output name was not written as given (${result}): ${error}")
endif()
wav_rate("${latin1}" rate)
if(NOT rate EQUAL 44100)
    message(FATAL_ERROR "the header says ${rate} Hz, expected 44100")
endif()
file(REMOVE "${latin1}")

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
