// CPU cost of one band-limited oscillator rendering a block.
#include "dsp/BandLimitedOscillator.h"

#include <benchmark/benchmark.h>

namespace
{
void renderOscillator (benchmark::State& state, int waveform)
{
    const auto sampleRate = static_cast<double> (state.range (1));
    constexpr int blockSize = 512;

    BandLimitedOscillator oscillator (0);
    oscillator.prepare (sampleRate);
    oscillator.setWaveform (waveform);
    oscillator.setModulationDroopEnabled (true);

    juce::AudioBuffer<float> output (1, blockSize);
    juce::AudioBuffer<double> frequency (1, blockSize), rate (1, blockSize);

    for (int i = 0; i < blockSize; ++i)
    {
        frequency.setSample (0, i, static_cast<double> (state.range (0)));
        rate.setSample (0, i, 5.0);
    }

    for (auto _ : state)
    {
        oscillator.render (output, frequency, rate, 0.5, 0.0, 1, 0, blockSize);
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void renderSaw (benchmark::State& state) { renderOscillator (state, SawUp); }
void renderSquare (benchmark::State& state) { renderOscillator (state, Square); }

// Frequency in Hz (a low note writes few edges per block, a high one many) and sample rate.
BENCHMARK (renderSaw)->ArgNames ({ "hz", "rate" })->ArgsProduct ({ { 110, 2093 }, { 44100, 48000, 96000 } });
BENCHMARK (renderSquare)->ArgNames ({ "hz", "rate" })->ArgsProduct ({ { 110, 2093 }, { 48000 } });
} // namespace
