# Runs inside `cmake --install`, where CMAKE_INSTALL_PREFIX is the prefix of
# this install (--prefix included) and HOME the installing user's home.

# Whether the prefix lies inside the home folder: then the install is one
# user's own, and plug-ins belong where hosts look for a user's plug-ins.
function(tavrix_prefix_is_in_home out prefix)
    set(home "$ENV{HOME}")
    set(inside FALSE)

    # A home of "/" (system accounts) would make every prefix a user's.
    if(home AND NOT home STREQUAL "/")
        get_filename_component(prefix "${prefix}" ABSOLUTE)
        get_filename_component(home "${home}" ABSOLUTE)
        cmake_path(IS_PREFIX home "${prefix}" NORMALIZE inside)
    endif()

    set(${out} ${inside} PARENT_SCOPE)
endfunction()

# The folder a plug-in bundle goes into: the build's own setting when it has
# one (absolute, or relative to the prefix), else user_folder in the home
# folder for a prefix inside it, else system_folder under the prefix.
function(tavrix_plugin_folder out setting system_folder user_folder)
    tavrix_prefix_is_in_home(in_home "${CMAKE_INSTALL_PREFIX}")

    if(setting AND IS_ABSOLUTE "${setting}")
        set(folder "${setting}")
    elseif(setting)
        set(folder "${CMAKE_INSTALL_PREFIX}/${setting}")
    elseif(in_home)
        set(folder "$ENV{HOME}/${user_folder}")
    else()
        set(folder "${CMAKE_INSTALL_PREFIX}/${system_folder}")
    endif()

    set(${out} "${folder}" PARENT_SCOPE)
endfunction()
