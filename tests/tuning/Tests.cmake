# Scala files, the tuning made of them, and MIDI tuning messages.
tavrix_add_test(tavrix-tuning-tests
    tuning/ScalaReaderTest.cpp
    tuning/TuningTest.cpp
    tuning/MidiTuningMessageTest.cpp)
target_compile_definitions(tavrix-tuning-tests PRIVATE
    TAVRIX_SCALA_CORPUS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fuzz/scala-corpus")
