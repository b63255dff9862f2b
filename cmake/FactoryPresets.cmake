# Factory presets: each presets/*.preset source becomes a state block,
# "<name>.xml" in <build>/presets, made by tavrix-render --save-preset
# (see MakePreset.cmake for the source format). Sets TAVRIX_FACTORY_PRESETS to
# the list of state-block files, TAVRIX_FACTORY_PRESETS_DIR to their folder and
# TAVRIX_FACTORY_PRESET_COUNT to their number, and adds the target
# tavrix-factory-presets. tavrix_copy_factory_presets_after_build() puts a copy
# of them beside a program or inside a bundle.
#
# A source's comment line "# Kind: K" (K one of bass, lead, keys, pad, effects,
# drums) files the preset under that kind in the panel's preset menu. The kinds
# go into a file of their own beside the presets, "kinds.txt", one line
# "NAME = KIND" each (TAVRIX_FACTORY_PRESET_KINDS names it), so the state
# blocks stay exactly what the processor writes and reads; a preset without a
# kind is listed under Other.

function(tavrix_add_factory_presets)
    # This project's own folders, also when it is a subdirectory of another.
    file(GLOB sources CONFIGURE_DEPENDS "${Tavrix_SOURCE_DIR}/presets/*.preset")
    set(output_dir "${Tavrix_BINARY_DIR}/presets")
    set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/MakePreset.cmake")
    set(outputs)
    set(names)
    set(kinds_text)
    set(known_kinds bass lead keys pad effects drums)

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

        file(STRINGS "${source}" kind_line REGEX "^#[ \t]*[Kk]ind[ \t]*:" LIMIT_COUNT 1 ENCODING UTF-8)
        if(kind_line)
            string(REGEX REPLACE "^#[ \t]*[Kk]ind[ \t]*:[ \t]*([^ \t#]*).*$" "\\1" kind "${kind_line}")
            string(TOLOWER "${kind}" kind)
            if(NOT kind IN_LIST known_kinds)
                string(REPLACE ";" ", " known "${known_kinds}")
                message(FATAL_ERROR "${source}: the kind \"${kind}\" is none of ${known}")
            endif()
            string(APPEND kinds_text "${name} = ${kind}\n")
        endif()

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

    # Written only when it changes, so an unchanged configure rebuilds nothing.
    set(kinds_file "${output_dir}/kinds.txt")
    file(CONFIGURE OUTPUT "${kinds_file}"
         CONTENT "# The kind of each factory preset, for the panel's preset menu. Made by the build.\n${kinds_text}"
         @ONLY)

    add_custom_target(tavrix-factory-presets ALL DEPENDS ${outputs})
    set(TAVRIX_FACTORY_PRESET_KINDS "${kinds_file}" PARENT_SCOPE)
    set(TAVRIX_FACTORY_PRESETS "${outputs}" PARENT_SCOPE)
    set(TAVRIX_FACTORY_PRESETS_DIR "${output_dir}" PARENT_SCOPE)
    list(LENGTH outputs count)
    set(TAVRIX_FACTORY_PRESET_COUNT ${count} PARENT_SCOPE)
endfunction()

# Copies the factory presets and their kinds into `folder` (a generator
# expression may name it) each time `target` is built; a changed preset
# re-links the target, so the copy is made anew. Call after
# tavrix_add_factory_presets().
function(tavrix_copy_factory_presets_after_build target folder)
    add_dependencies(${target} tavrix-factory-presets)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TAVRIX_FACTORY_PRESETS} ${TAVRIX_FACTORY_PRESET_KINDS})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E rm -rf "${folder}"
        COMMAND "${CMAKE_COMMAND}" -E copy_directory "${TAVRIX_FACTORY_PRESETS_DIR}" "${folder}"
        VERBATIM)
endfunction()
