# Runs `veltmoor demo` and `veltmoor plot` as a user would and checks what they leave behind.

include(${CMAKE_CURRENT_LIST_DIR}/RunVeltmoor.cmake)

function(expect_png file)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "no picture ${file}")
    endif()
    file(READ "${file}" signature LIMIT 8 HEX)
    if(NOT signature STREQUAL "89504e470d0a1a0a")
        message(FATAL_ERROR "${file} is not a PNG")
    endif()
endfunction()

set(folder "${WORK_DIR}/demo")
file(REMOVE_RECURSE "${folder}")
run_veltmoor(result output error demo -o "${folder}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "demo failed (${result}): ${error}")
endif()
foreach(space vocal_booth tiled_bathroom concert_hall cathedral telephone_earpiece open_field)
    expect_png("${folder}/${space}.png")
    file(SIZE "${folder}/${space}.wav" size)
    if(size LESS 480000) # at least 2.5 s of stereo float
        message(FATAL_ERROR "${space}.wav holds only ${size} bytes")
    endif()
endforeach()
string(REGEX MATCHALL "\n(Vocal booth|Tiled bathroom|Concert hall|Cathedral|Telephone earpiece|Open field) +[0-9.]+ s"
       rows "${output}")
list(LENGTH rows count)
if(NOT count EQUAL 6)
    message(FATAL_ERROR "expected six rows in the table:\n${output}")
endif()
# The table names what it shows: the model's time, and the measure read off each response.
if(NOT output MATCHES "model T mid +measured mid +measure"
   OR NOT output MATCHES "\nCathedral +7.82 s, late 21.9 s +[0-9.]+ s then [0-9.]+ s +two slopes"
   OR NOT output MATCHES "\nOpen field +[0-9.]+ s +no reverberant decay +none")
    message(FATAL_ERROR "the table does not name its measures as expected:\n${output}")
endif()

set(picture "${WORK_DIR}/bathroom.png")
file(REMOVE "${picture}")
run_veltmoor(result output error plot --set scene=3 --set mode=1 -o "${picture}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "plot failed (${result}): ${error}")
endif()
expect_png("${picture}")
file(REMOVE "${picture}")
run_veltmoor(result output error plot --set scene=500 -o "${picture}")
if(NOT result EQUAL 2 OR EXISTS "${picture}" OR NOT error MATCHES "scene")
    message(FATAL_ERROR "plot --set scene=500: expected exit 2 naming scene and no file, got ${result}: ${error}")
endif()
