# The processor as hosts see it, the synthesiser around the voice, and their
# wiring: the parameters to the voice, the host's play head, the hosts' sections.
list(APPEND TAVRIX_HOST_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/HostTransport.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/MonoSynthesiser.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ParameterSections.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VoiceParameters.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VornAudioProcessor.cpp")
