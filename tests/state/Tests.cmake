# Sessions and presets as state blocks, and where preset files are found.
tavrix_add_test(tavrix-state-tests
    state/StatePersistenceTest.cpp
    state/DocumentsFolderTest.cpp
    state/PresetFileTest.cpp)
target_compile_definitions(tavrix-state-tests PRIVATE
    TAVRIX_FUZZ_CORPUS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus")
