# What is kept: the state block and its reader, the preset the sound came
# from, where preset files are found and how they are written.
list(APPEND TAVRIX_STATE_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/CurrentPreset.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/DocumentsFolder.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/FileWriting.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PresetFile.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/StateBlockReader.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/StateCodec.cpp")
