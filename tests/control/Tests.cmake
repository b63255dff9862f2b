# MIDI controllers on their way to the parameters, and the MPE zones.
tavrix_add_test(tavrix-control-tests
    control/MidiControllerTest.cpp
    control/MpeZonesTest.cpp)
