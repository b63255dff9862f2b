# The LV2 plug-in is built with a copy of the framework's LV2 wrapper that
# carries a few local changes, kept in juce-lv2-wrapper.patch:
#   - parameters are described with plain values: switches as atom:Bool,
#     choices as atom:Int with their labels as scale points at their indices
#     (the framework writes normalised scale-point values, so a host that picks
#     "8" from the octave menu sends 0.6), and without lv2:portProperty, which
#     hosts do not read on parameters;
#   - the plug-in answers patch:Get (one parameter or all of them) with
#     patch:Set messages, typed as described, and announces every value after
#     its state is restored, so generic host panels show the real settings;
#   - no foaf:mbox when there is no e-mail address, and no LV2 preset for a
#     nameless program;
#   - what lv2_validate refuses: the plug-in is also a doap:Project (the
#     subject of doap:maintainer and doap:release), and the UI no longer lists
#     ui:noUserResize as extension data nor opts:interface as a feature.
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
    set(work_dir "${CMAKE_BINARY_DIR}/lv2-wrapper")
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
