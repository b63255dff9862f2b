# MIDI files: the reader, the tempo map and its play head, the block feed.
tavrix_add_test(tavrix-midifile-tests
    midifile/MidiFileReaderTest.cpp
    midifile/MidiBlockFeedTest.cpp
    midifile/TempoMapTest.cpp)
target_compile_definitions(tavrix-midifile-tests PRIVATE
    TAVRIX_MIDI_FILE_SEEDS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fuzz/midi-file-seeds"
    TAVRIX_MIDI_FILE_CORPUS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fuzz/midi-file-corpus")
