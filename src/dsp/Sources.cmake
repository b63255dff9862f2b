# Signal stages of the voice, one source per line.
list(APPEND TAVRIX_DSP_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/ControlOscillator.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/BandLimitedOscillator.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/NoiseSource.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VoiceMixer.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/TransistorLadderFilter.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HalfBandOversampler.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/OutputStage.cpp")
