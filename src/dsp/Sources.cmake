# Noise source, mixer and ladder filter.
list(APPEND TAVRIX_DSP_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NoiseSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceMixer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransistorLadderFilter.cpp
)
