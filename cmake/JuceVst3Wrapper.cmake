# The framework's VST3 wrapper (JUCE 7.0.5) copies each input bus's channel
# map, a std::vector, on every process call: one heap allocation per block on
# the audio thread. The plug-in is built with a copy of the header holding
# that code, changed to take the map by reference, put ahead of the
# framework's on the VST3 target's include path. The copy is made at configure
# time from the installed framework; if the line is not there (another JUCE),
# the configure stops rather than build a plug-in that allocates unseen.

function(tavrix_use_patched_vst3_common)
    if(NOT TARGET Tavrix_VST3)
        return()
    endif()

    get_target_property(module_path juce::juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
    set(relative "juce_audio_processors/format_types/juce_VST3Common.h")
    set(original "${module_path}/${relative}")
    set(include_dir "${Tavrix_BINARY_DIR}/vst3-wrapper")

    file(READ "${original}" text)
    set(copying "const auto mapping = map[busIndex];")
    string(FIND "${text}" "${copying}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${original} no longer copies the channel map as expected; check the VST3 wrapper's process call for allocations")
    endif()
    string(REPLACE "${copying}" "const auto& mapping = map[busIndex];" text "${text}")

    file(MAKE_DIRECTORY "${include_dir}/juce_audio_processors/format_types")
    # Unchanged output keeps its time stamp, so a re-configure rebuilds nothing.
    file(WRITE "${include_dir}/tmp/juce_VST3Common.h" "${text}")
    file(COPY_FILE "${include_dir}/tmp/juce_VST3Common.h" "${include_dir}/${relative}" ONLY_IF_DIFFERENT)
    file(REMOVE_RECURSE "${include_dir}/tmp")

    target_include_directories(Tavrix_VST3 BEFORE PRIVATE "${include_dir}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
endfunction()
