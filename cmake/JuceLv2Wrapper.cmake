# The LV2 plug-in is built with a copy of the framework's LV2 wrapper that
# carries a few local changes, kept in juce-lv2-wrapper.patch:
#   - every parameter is a control input port (after the framework's own ports,
#     whose indices stay), with plain values: switches lv2:toggled, choices
#     lv2:integer and lv2:enumeration with their labels as scale points at their
#     indices, and ranges skewed towards a positive minimum pprop:logarithmic.
#     Numbers carry the LV2 unit their parameter's label names (Hz, s,
#     semitones; a percent label on a 0..1 range is a fraction, so its port
#     is units:coef), and each port is in the pg:group of its panel section
#     (src/host/ParameterSections.h; not the framework's parameter groups,
#     which would renumber the parameters);
#     Hosts read, automate and save ports everywhere; some show LV2 properties
#     but never update them from the plug-in, so the parameters are no longer
#     listed as patch:writable properties (hosts would show them twice);
#   - a port is applied when the host moves it, so a MIDI controller's or the
#     panel's change stands until then; after a state restore the ports' values
#     are taken as they come, so the restored state wins (sessions saved
#     before the ports existed load as saved);
#   - the parameter callbacks that applying a host's value causes are told
#     apart by the thread applying it (an atomic, where the framework had a
#     plain flag shared by every thread), so a change the panel makes at the
#     same moment on its own thread still reaches the host;
#   - the UI writes the plug-in's own changes (panel, MIDI controllers, a
#     restored state) to the ports, the one way LV2 gives for them to reach
#     the host's controls, and the plug-in does not apply those values again
#     when the host passes them back (it may have moved on);
#   - the per-block work is kept short: the ports are compared with their
#     last values four at a time (an unconnected port reads a NaN stand-in),
#     and the flags of values to send out are visited only once one is raised;
#   - patch:Set and patch:Get still work on the parameters' URIs, typed as
#     before (switches atom:Bool, choices atom:Int, numbers atom:Float); the
#     plug-in sends patch:Set only in answer to patch:Get, since hosts warn
#     about messages for properties they were not told of;
#   - the play head gives the song's position in quarter notes from the bar
#     and the beat within it, which Ardour and jalv send (the framework reads
#     only time:beat, which neither sends), the time signature taken as the
#     song's throughout;
#   - no foaf:mbox when there is no e-mail address, and no LV2 preset for a
#     nameless program; doap:homepage (the company website) and, when the
#     build defines TAVRIX_LICENSE_URI, doap:license;
#   - what lv2_validate refuses: the plug-in is also a doap:Project (the
#     subject of doap:maintainer and doap:release), and the UI no longer lists
#     ui:noUserResize as extension data nor opts:interface as a feature;
#   - the UI asks the host for a new size whenever the editor's size or zoom
#     changes (a zoom changes only its transform, which the framework's UI
#     did not report), and fits the editor to any size the host gives: the
#     largest size the editor allows that fits wholly inside, centred, the
#     rest in the editor's background colour. Hosts that embed through suil
#     (jalv, Ardour) take a requested size as the window's smallest unless
#     the plug-in's window says otherwise, so once the host has made room the
#     UI sets its X11 minimum size hint to the editor's smallest and tells the
#     host, and the window can be made smaller again.
# To change the patch, edit the patched copy (build/lv2-wrapper/tree/LV2/
# juce_LV2_Client.cpp, made anew at each configure) and, before the next
# configure, write the patch anew from it against the framework's file with
# LF line ends, in the a/LV2/... b/LV2/... layout:
#     diff -u --label a/LV2/juce_LV2_Client.cpp --label b/LV2/juce_LV2_Client.cpp \
#         <(tr -d '\r' < /usr/share/juce/modules/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp) \
#         build/lv2-wrapper/tree/LV2/juce_LV2_Client.cpp > cmake/juce-lv2-wrapper.patch
# The copy is made and patched at configure time from the installed framework;
# if that wrapper is not the one the patch was made for (JUCE 7.0.5), the
# configure stops here rather than build a plug-in with wrong metadata.

function(tavrix_use_patched_lv2_wrapper)
    if(NOT TARGET juce_audio_plugin_client_LV2)
        return()
    endif()

    get_target_property(module_path juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(original "${module_path}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
    set(patch_file "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/juce-lv2-wrapper.patch")
    set(work_dir "${Tavrix_BINARY_DIR}/lv2-wrapper")
    set(patched "${work_dir}/juce_LV2_Client.cpp")

    find_program(TAVRIX_PATCH_PROGRAM patch REQUIRED)

    # The framework's file has CRLF line ends; the patch is kept with LF.
    file(READ "${original}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(REMOVE_RECURSE "${work_dir}/tree")
    file(WRITE "${work_dir}/tree/LV2/juce_LV2_Client.cpp" "${text}")

    execute_process(
        COMMAND "${TAVRIX_PATCH_PROGRAM}" -p1 --fuzz=0 --no-backup-if-mismatch --forward -i "${patch_file}"
        WORKING_DIRECTORY "${work_dir}/tree"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)

    if(NOT result EQUAL 0)
        message(FATAL_ERROR "The LV2 wrapper patch does not apply to ${original}:\n${output}")
    endif()

    # Unchanged output keeps its time stamp, so a re-configure rebuilds nothing.
    file(COPY_FILE "${work_dir}/tree/LV2/juce_LV2_Client.cpp" "${patched}" ONLY_IF_DIFFERENT)
    set_property(TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES "${patched}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_file}" "${original}")
endfunction()
