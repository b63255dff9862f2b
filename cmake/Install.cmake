# What `cmake --install` puts where (relative paths are under the prefix):
#   bin/tavrix                                  the stand-alone app
#   bin/tavrix-render                           the command-line renderer
#   <LV2 folder>/Tavrix.lv2                     the LV2 bundle, factory presets included
#   <VST3 folder>/Tavrix.vst3                   the VST3 bundle
#   share/tavrix/presets/*.xml                  factory presets for the app's Load dialog
#   share/tavrix/presets/kinds.txt              their kinds, for the panel's preset menu
#   share/applications/tavrix.desktop           desktop entry
#   share/icons/hicolor/scalable/apps/tavrix.svg  its icon
#   share/doc/tavrix/LICENSE                    the licence
#   share/man/man1/tavrix.1, tavrix-render.1    the man pages
#   share/metainfo/audio.tavrix.tavrix*.xml     AppStream metainfo: the app, the plug-ins as its add-ons
#
# Plug-in hosts look for a user's plug-ins in ~/.lv2 and ~/.vst3, never under
# ~/.local. So when the prefix lies inside the home folder the bundles go
# there, and otherwise to lib/lv2 and lib/vst3 under the prefix. The prefix
# is only final at install time (`cmake --install build --prefix ~/.local`),
# so that is when the folders are chosen (cmake/PluginFolders.cmake).

include(GNUInstallDirs)

set(TAVRIX_LV2_INSTALL_DIR "" CACHE STRING
    "Folder for the LV2 bundle, relative to the prefix or absolute; empty: ~/.lv2 for a prefix in the home folder, else lib/lv2")
set(TAVRIX_VST3_INSTALL_DIR "" CACHE STRING
    "Folder for the VST3 bundle, relative to the prefix or absolute; empty: ~/.vst3 for a prefix in the home folder, else lib/vst3")

# Build folders configured before the choice moved to install time hold the
# old default, lib/lv2, which would keep a per-user install out of ~/.lv2.
get_property(tavrix_lv2_help CACHE TAVRIX_LV2_INSTALL_DIR PROPERTY HELPSTRING)
if(TAVRIX_LV2_INSTALL_DIR STREQUAL "lib/lv2" AND tavrix_lv2_help MATCHES "^Folder the LV2 bundle is installed into")
    set_property(CACHE TAVRIX_LV2_INSTALL_DIR PROPERTY VALUE "")
    set_property(CACHE TAVRIX_LV2_INSTALL_DIR PROPERTY HELPSTRING
        "Folder for the LV2 bundle, relative to the prefix or absolute; empty: ~/.lv2 for a prefix in the home folder, else lib/lv2")
endif()

# Installs a plug-in bundle (a folder) into the folder chosen at install time.
function(tavrix_install_plugin_bundle bundle setting system_folder user_folder)
    install(CODE "
        include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PluginFolders.cmake\")
        tavrix_plugin_folder(tavrix_folder \"${setting}\" \"${system_folder}\" \"${user_folder}\")
        file(INSTALL DESTINATION \"\${tavrix_folder}\" TYPE DIRECTORY FILES \"${bundle}\" USE_SOURCE_PERMISSIONS)
    ")
endfunction()

function(tavrix_add_install_rules)
    install(PROGRAMS "$<TARGET_FILE:Tavrix_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME tavrix)
    install(TARGETS tavrix-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

    if(TARGET Tavrix_LV2)
        tavrix_install_plugin_bundle("$<TARGET_FILE_DIR:Tavrix_LV2>" "${TAVRIX_LV2_INSTALL_DIR}" lib/lv2 .lv2)
    endif()

    if(TARGET Tavrix_VST3)
        tavrix_install_plugin_bundle("$<GENEX_EVAL:$<TARGET_PROPERTY:Tavrix_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
                                     "${TAVRIX_VST3_INSTALL_DIR}" lib/vst3 .vst3)
    endif()

    install(FILES ${TAVRIX_FACTORY_PRESETS} ${TAVRIX_FACTORY_PRESET_KINDS}
            DESTINATION "${CMAKE_INSTALL_DATADIR}/tavrix/presets")
    install(FILES "${Tavrix_SOURCE_DIR}/desktop/tavrix.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    install(FILES "${Tavrix_SOURCE_DIR}/desktop/tavrix.svg"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
    install(FILES "${Tavrix_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tavrix")

    # The man pages and the AppStream metainfo carry the version and the release date.
    foreach(page tavrix.1 tavrix-render.1)
        configure_file("${Tavrix_SOURCE_DIR}/man/${page}.in" "${Tavrix_BINARY_DIR}/man/${page}" @ONLY)
        install(FILES "${Tavrix_BINARY_DIR}/man/${page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    endforeach()

    set(metainfo audio.tavrix.tavrix.metainfo.xml)
    if(TARGET Tavrix_LV2)
        list(APPEND metainfo audio.tavrix.tavrix.lv2.metainfo.xml)
    endif()
    if(TARGET Tavrix_VST3)
        list(APPEND metainfo audio.tavrix.tavrix.vst3.metainfo.xml)
    endif()
    foreach(file IN LISTS metainfo)
        configure_file("${Tavrix_SOURCE_DIR}/desktop/${file}" "${Tavrix_BINARY_DIR}/metainfo/${file}" @ONLY)
        install(FILES "${Tavrix_BINARY_DIR}/metainfo/${file}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
    endforeach()
endfunction()
