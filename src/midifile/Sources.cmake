# MIDI files as tavrix-render plays them: the reader, its tempo map and play head, and the feed that cuts the events into blocks.
list(APPEND TAVRIX_MIDIFILE_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/MidiBlockFeed.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/MidiFileReader.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/TempoMap.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/TempoMapPlayHead.cpp")
