tavrix_add_test(tavrix-voice-tests
    voice/ContourTest.cpp
    voice/ControlPathTest.cpp
    voice/VornVoiceTest.cpp
    voice/NoteValuesTest.cpp
    voice/VoiceConcurrencyTest.cpp
    voice/VoiceSilenceTest.cpp)
