// CPU cost of the stages the ladder and oscillator benchmarks leave out: the
// voice as a whole (control path, oscillators, noise, mixer, filter, contours
// and amplifier), noise and mixer, and the output stage.
#include "dsp/NoiseSource.h"
#include "dsp/VoiceMixer.h"
#include "dsp/OutputStage.h"
#include "tools/scenarios/RenderScenario.h"
#include "voice/Contour.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace
{
constexpr int blockSize = 256;

void fillSaw (juce::AudioBuffer<float>& buffer, double frequencyHz, double sampleRate, float level)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, level * static_cast<float> (2.0 * std::fmod (frequencyHz * i / sampleRate, 1.0) - 1.0));
}

// The voice without the output stage: the synthesiser's render of a held note.
// Arguments: patch (0 default, 1 heavy), sample rate.
void voiceRender (benchmark::State& state)
{
    const auto scenario = state.range (0) == 1 ? RenderScenario::heavyPatch() : RenderScenario::defaultPatch();
    const auto sampleRate = static_cast<double> (state.range (1));

    VornAudioProcessor processor;
    ScenarioPlayer player (processor, scenario, sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, 0.8f), 0);
    auto& synthesiser = processor.getSynthesiser();

    synthesiser.renderNextBlock (buffer, midi, 0, blockSize);
    midi.clear();

    for (auto _ : state)
    {
        buffer.clear();
        synthesiser.renderNextBlock (buffer, midi, 0, blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.SetLabel (scenario.name);
}
BENCHMARK (voiceRender)->ArgNames ({ "patch", "rate" })->ArgsProduct ({ { 0, 1 }, { 44100, 48000, 96000 } });

// Noise and the mixer's shelves and gains over three oscillators and the noise.
// Argument: sample rate.
void noiseAndMixer (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));

    NoiseSource noise;
    noise.setSeed (1);
    noise.prepare (sampleRate);
    VoiceMixer mixer;
    for (int i = 0; i < VoiceMixer::numOscillators; ++i)
        mixer.setOscillatorOn (i, true);
    mixer.setNoiseOn (true);
    mixer.prepare (sampleRate);

    std::array<juce::AudioBuffer<float>, 3> oscillators;
    for (auto& buffer : oscillators)
    {
        buffer.setSize (1, blockSize);
        fillSaw (buffer, 110.0, sampleRate, 0.5f);
    }

    juce::AudioBuffer<float> noiseBuffer (1, blockSize), output (1, blockSize);

    for (auto _ : state)
    {
        output.clear();
        noise.render (noiseBuffer, 1, 0, blockSize);
        mixer.process (output, oscillators[0], oscillators[1], oscillators[2], noiseBuffer, 1, 0, blockSize);
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (noiseAndMixer)->ArgNames ({ "rate" })->Arg (44100)->Arg (48000)->Arg (96000);

// Both contours and the amplifier over a note of 16th-note length, with
// release, stepped as the voice steps them: the filter contour a sample at a
// time, the loudness contour and the gain over the block. Argument: sample rate.
void contoursAndAmplifier (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    const Contour::Parameters settings { 0.01f, 0.05f, 0.5f, 0.05f };

    Contour filterContour, loudnessContour;
    for (auto* contour : { &filterContour, &loudnessContour })
    {
        contour->setSampleRate (sampleRate);
        contour->setParameters (settings);
    }

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain { 0.3f };
    gain.reset (static_cast<int> (sampleRate * 0.001));

    juce::AudioBuffer<float> buffer (1, blockSize);
    const auto blocksPerNote = static_cast<int> (sampleRate * 0.125) / blockSize + 1;
    long long blocks = 0;

    for (auto _ : state)
    {
        if (blocks % blocksPerNote == 0)
        {
            filterContour.noteOn();
            loudnessContour.noteOn();
            gain.setTargetValue (blocks % (2 * blocksPerNote) == 0 ? 0.3f : 0.2f);
        }
        else if (blocks % blocksPerNote == blocksPerNote / 2)
        {
            filterContour.noteOff();
            loudnessContour.noteOff();
        }

        auto* samples = buffer.getWritePointer (0);
        for (int i = 0; i < blockSize; ++i)
            samples[i] = 0.5f + filterContour.getNextSample();

        loudnessContour.applyTo (samples, blockSize);
        gain.applyGain (samples, blockSize);
        benchmark::DoNotOptimize (samples);
        ++blocks;
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (contoursAndAmplifier)->ArgNames ({ "rate" })->Arg (44100)->Arg (48000)->Arg (96000);

// The oversampled clipper on a loud saw. Arguments: sample rate, channels.
void outputStage (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto channels = static_cast<int> (state.range (1));

    OutputStage stage;
    stage.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (channels) });

    juce::AudioBuffer<float> source (channels, blockSize), buffer (channels, blockSize);
    fillSaw (source, 110.0, sampleRate, 1.2f);

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (buffer);
        stage.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (outputStage)->ArgNames ({ "rate", "channels" })->ArgsProduct ({ { 44100, 48000, 96000 }, { 1, 2 } });
} // namespace
