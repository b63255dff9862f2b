# Turns one factory preset source into a state block:
#   cmake -DRENDER=tavrix-render -DSOURCE=x.preset -DOUTPUT=x.xml -P MakePreset.cmake
# A source holds one "ID = VALUE" setting per line (plain values, as
# tavrix-render's --set takes them), "#" starts a comment, and the line
# "name = ..." gives the preset's name. Parameters not listed keep their
# defaults.

file(STRINGS "${SOURCE}" lines ENCODING UTF-8)
set(arguments)
set(line_number 0)

foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)

    if(line STREQUAL "")
        continue()
    endif()

    if(NOT line MATCHES "^([A-Za-z0-9_]+)[ \t]*=[ \t]*(.+)$")
        message(FATAL_ERROR "${SOURCE}:${line_number}: expected ID = VALUE, not \"${line}\"")
    endif()

    if(NOT CMAKE_MATCH_1 STREQUAL "name")
        list(APPEND arguments --set "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
    endif()
endforeach()

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")

execute_process(
    COMMAND "${RENDER}" --save-preset "${OUTPUT}" ${arguments}
    RESULT_VARIABLE result
    ERROR_VARIABLE error)

string(STRIP "${error}" error)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${SOURCE}: ${error}")
elseif(error)
    # Such as a setting of the player's setup, which presets leave out.
    message(WARNING "${SOURCE}: ${error}")
endif()
