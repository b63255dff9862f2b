# How the player's controls reach the parameters: controller bindings and their
# routing, the hand-over to the parameters, learning, the computer keyboard's
# queue, the panel's undo steps and the MPE zones.
list(APPEND TAVRIX_CONTROL_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/ControllerBindings.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ControllerRouting.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/KeyboardNoteQueue.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/MpeZones.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ParameterUndo.cpp")
