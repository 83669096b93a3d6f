# Installs the plug-in bundles and the tool where Linux hosts and shells look, and packages the
# same as a Debian package (cpack -G DEB).
#
#   cmake --install build                          system-wide: <prefix>/lib/vst3, lib/lv2, bin
#   cmake --install build --prefix ~/.local        per user: ~/.vst3, ~/.lv2 and ~/.local/bin

set(VELTMOOR_ARTEFACTS "${CMAKE_BINARY_DIR}/Veltmoor_artefacts/$<CONFIG>")

# A prefix inside the user's home installs the bundles where hosts look for a user's plug-ins.
install(CODE [[
    if(CMAKE_INSTALL_PREFIX MATCHES "^$ENV{HOME}/")
        set(VELTMOOR_VST3_DIR "$ENV{HOME}/.vst3")
        set(VELTMOOR_LV2_DIR "$ENV{HOME}/.lv2")
    else()
        set(VELTMOOR_VST3_DIR "${CMAKE_INSTALL_PREFIX}/lib/vst3")
        set(VELTMOOR_LV2_DIR "${CMAKE_INSTALL_PREFIX}/lib/lv2")
    endif()
]])
install(CODE "set(VELTMOOR_ARTEFACTS \"${VELTMOOR_ARTEFACTS}\")")
install(CODE [[
    foreach(bundle "VST3/Veltmoor.vst3|${VELTMOOR_VST3_DIR}" "LV2/Veltmoor.lv2|${VELTMOOR_LV2_DIR}")
        string(REPLACE "|" ";" parts "${bundle}")
        list(GET parts 0 from)
        list(GET parts 1 to)
        file(INSTALL "${VELTMOOR_ARTEFACTS}/${from}" DESTINATION "${to}" USE_SOURCE_PERMISSIONS)
    endforeach()
]])
install(TARGETS veltmoor RUNTIME DESTINATION bin)

set(CPACK_PACKAGE_NAME "veltmoor")
set(CPACK_PACKAGE_VENDOR "Veltmoor")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Room reverb plug-in (VST3, LV2) and tool that synthesise 190 acoustic spaces")
set(CPACK_PACKAGE_CONTACT "Veltmoor <support@veltmoor.audio>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
