# Noise source, mixer and ladder filter.
tavrix_add_test(tavrix-noise-filter-tests
    dsp/NoiseSourceTest.cpp
    dsp/VoiceMixerTest.cpp
    dsp/TransistorLadderFilterTest.cpp
)
