# What `cmake --install` puts where (relative paths are under the prefix):
#   bin/tavrix                                  the stand-alone app
#   bin/tavrix-render                           the command-line renderer
#   ${TAVRIX_LV2_INSTALL_DIR}/Tavrix.lv2        the LV2 bundle, factory presets included
#   share/tavrix/presets/*.xml                  factory presets for the app's Load dialog
#   share/tavrix/presets/kinds.txt              their kinds, for the panel's preset menu
#   share/applications/tavrix.desktop           desktop entry
#   share/icons/hicolor/scalable/apps/tavrix.svg  its icon
# LV2 hosts look in /usr/lib/lv2, /usr/local/lib/lv2 and ~/.lv2, not under
# ~/.local: a per-user install sets TAVRIX_LV2_INSTALL_DIR to $HOME/.lv2.

include(GNUInstallDirs)

set(TAVRIX_LV2_INSTALL_DIR "lib/lv2" CACHE STRING
    "Folder the LV2 bundle is installed into: relative to the prefix, or absolute (e.g. $HOME/.lv2)")

function(tavrix_add_install_rules)
    install(PROGRAMS "$<TARGET_FILE:Tavrix_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME tavrix)
    install(TARGETS tavrix-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

    if(TARGET Tavrix_LV2)
        install(DIRECTORY "$<TARGET_FILE_DIR:Tavrix_LV2>/"
                DESTINATION "${TAVRIX_LV2_INSTALL_DIR}/Tavrix.lv2"
                USE_SOURCE_PERMISSIONS)
    endif()

    install(FILES ${TAVRIX_FACTORY_PRESETS} ${TAVRIX_FACTORY_PRESET_KINDS}
            DESTINATION "${CMAKE_INSTALL_DATADIR}/tavrix/presets")
    install(FILES "${CMAKE_SOURCE_DIR}/desktop/tavrix.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    install(FILES "${CMAKE_SOURCE_DIR}/desktop/tavrix.svg"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
endfunction()
