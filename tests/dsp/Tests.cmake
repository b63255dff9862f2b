# Signal stages of the voice, one source per line.
tavrix_add_test(tavrix-oscillator-tests
    dsp/ControlOscillatorTest.cpp
    dsp/BandLimitedOscillatorTest.cpp)
