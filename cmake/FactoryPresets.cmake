# Factory presets: each presets/*.preset source becomes a state block,
# "<name>.xml" in <build>/presets, made by tavrix-render --save-preset
# (see MakePreset.cmake for the source format). Sets TAVRIX_FACTORY_PRESETS to
# the list of state-block files, TAVRIX_FACTORY_PRESETS_DIR to their folder and
# TAVRIX_FACTORY_PRESET_COUNT to their number, and adds the target
# tavrix-factory-presets.

function(tavrix_add_factory_presets)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/presets/*.preset")
    set(output_dir "${CMAKE_BINARY_DIR}/presets")
    set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/MakePreset.cmake")
    set(outputs)
    set(names)

    foreach(source IN LISTS sources)
        # The name becomes a file name, so it is read now; editing it re-configures.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
        file(STRINGS "${source}" name_line REGEX "^name[ \t]*=" LIMIT_COUNT 1 ENCODING UTF-8)
        string(REGEX REPLACE "^name[ \t]*=[ \t]*([^#]*).*$" "\\1" name "${name_line}")
        string(STRIP "${name}" name)

        if(NOT name MATCHES "^[A-Za-z0-9][A-Za-z0-9 ._-]*$")
            message(FATAL_ERROR "${source}: needs a line \"name = ...\" of letters, digits, spaces, dots or dashes")
        endif()

        if(name IN_LIST names)
            message(FATAL_ERROR "${source}: another preset is already called \"${name}\"")
        endif()

        list(APPEND names "${name}")
        set(output "${output_dir}/${name}.xml")
        add_custom_command(
            OUTPUT "${output}"
            COMMAND "${CMAKE_COMMAND}" -DRENDER=$<TARGET_FILE:tavrix-render> -DSOURCE=${source}
                    -DOUTPUT=${output} -P "${script}"
            DEPENDS "${source}" "${script}" tavrix-render
            COMMENT "Factory preset ${name}"
            VERBATIM)
        list(APPEND outputs "${output}")
    endforeach()

    add_custom_target(tavrix-factory-presets ALL DEPENDS ${outputs})
    set(TAVRIX_FACTORY_PRESETS "${outputs}" PARENT_SCOPE)
    set(TAVRIX_FACTORY_PRESETS_DIR "${output_dir}" PARENT_SCOPE)
    list(LENGTH outputs count)
    set(TAVRIX_FACTORY_PRESET_COUNT ${count} PARENT_SCOPE)
endfunction()
