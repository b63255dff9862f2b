# Tunings: the Scala reader, the tuning it makes, MIDI tuning messages and the key table the voice plays.
list(APPEND TAVRIX_TUNING_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/MidiTuningMessage.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ScalaReader.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Tuning.cpp")
