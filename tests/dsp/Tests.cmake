# Signal stages of the voice.
tavrix_add_test(tavrix-oscillator-tests
    dsp/ControlOscillatorTest.cpp
    dsp/BandLimitedOscillatorTest.cpp)

tavrix_add_test(tavrix-noise-filter-tests
    dsp/NoiseSourceTest.cpp
    dsp/VoiceMixerTest.cpp
    dsp/TransistorLadderFilterTest.cpp)
