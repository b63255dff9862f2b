# Signal stages of the voice.
tavrix_add_test(tavrix-oscillator-tests
    dsp/ControlOscillatorTest.cpp
    dsp/BandLimitedOscillatorTest.cpp
    dsp/BandLimitedOscillatorQualityTest.cpp)

tavrix_add_test(tavrix-noise-filter-tests
    dsp/NoiseSourceTest.cpp
    dsp/VoiceMixerTest.cpp
    dsp/TransistorLadderFilterTest.cpp)

# The output stage: oversampled soft clipping.
tavrix_add_test(tavrix-output-stage-tests
    dsp/OutputStageTest.cpp
    dsp/HalfBandOversamplerTest.cpp)
