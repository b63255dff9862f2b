tavrix_add_test(tavrix-voice-tests
    voice/VornVoiceTest.cpp
    voice/VoiceConcurrencyTest.cpp)
