# Installs into a scratch folder, system-wide and per user, and checks where everything lands.
set(root "${WORK_DIR}/install")
file(REMOVE_RECURSE "${root}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root}/system ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE result OUTPUT_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${root}/home ${CMAKE_COMMAND} --install ${BUILD_DIR}
                        --prefix ${root}/home/.local RESULT_VARIABLE user_result OUTPUT_QUIET)
if(NOT result EQUAL 0 OR NOT user_result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}, ${user_result}")
endif()
foreach(path
        "system/usr/bin/veltmoor"
        "system/usr/lib/vst3/Veltmoor.vst3/Contents/x86_64-linux/Veltmoor.so"
        "system/usr/lib/lv2/Veltmoor.lv2/manifest.ttl"
        "home/.local/bin/veltmoor"
        "home/.vst3/Veltmoor.vst3/Contents/x86_64-linux/Veltmoor.so"
        "home/.lv2/Veltmoor.lv2/manifest.ttl")
    if(NOT EXISTS "${root}/${path}")
        message(FATAL_ERROR "the install lacks ${path}")
    endif()
endforeach()
file(REMOVE_RECURSE "${root}")
