// CPU cost of the synthesiser as a host sees it: processBlock over a playing
// situation (patch, phrase), per sample rate and block size.
#include "tools/scenarios/RenderScenario.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
// The three patches the costs are reported for, by index: default, heavy, idle.
RenderScenario scenarioAt (int index)
{
    switch (index)
    {
        case 1: return RenderScenario::heavyPatch();
        case 2: return RenderScenario::idle();
        default: return RenderScenario::defaultPatch();
    }
}

// Arguments: patch index, sample rate in Hz, block size.
void processBlock (benchmark::State& state)
{
    const auto scenario = scenarioAt (static_cast<int> (state.range (0)));
    const auto sampleRate = static_cast<double> (state.range (1));
    const auto blockSize = static_cast<int> (state.range (2));

    VornAudioProcessor processor;
    ScenarioPlayer player (processor, scenario, sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);

    // A second of playing first: the idle case then starts with its output stage drained.
    for (int i = 0; i < static_cast<int> (sampleRate) / blockSize; ++i)
        player.renderNextBlock (buffer);

    for (auto _ : state)
    {
        player.renderNextBlock (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const auto samples = static_cast<double> (state.iterations()) * blockSize;
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.SetLabel (scenario.name);
    state.counters["xRT"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK (processBlock)
    ->ArgNames ({ "patch", "rate", "block" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 44100, 48000, 96000 }, { 32, 256, 1024 } })
    ->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
