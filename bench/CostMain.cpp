// tavrix-cost: renders a playing situation for the instruction counter.
//
//     tavrix-cost SCENARIO RATE BLOCK SECONDS
//
// Only tavrix_measured_render is meant to be counted (callgrind's
// --toggle-collect), so start-up and the first second of playing, which
// drains the output stage for the idle case, stay out of the figure.
#include "tools/scenarios/RenderScenario.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

extern "C" __attribute__ ((noinline)) void tavrix_measured_render (ScenarioPlayer& player,
                                                                    juce::AudioBuffer<float>& buffer, long blocks)
{
    for (long i = 0; i < blocks; ++i)
        player.renderNextBlock (buffer);
}

int main (int argc, char** argv)
{
    // default, heavy, idle, default-clean, default-lfo and default-lfo-sync play the legato line; the golden renders' own
    // situations (a short phrase each) follow under their names.
    const auto reported = std::vector<RenderScenario> { RenderScenario::defaultPatch(), RenderScenario::heavyPatch(),
                                                        RenderScenario::idle(), RenderScenario::cleanDefaultPatch(),
                                                        RenderScenario::lfoDefaultPatch(),
                                                        RenderScenario::syncedLfoDefaultPatch() };
    const auto golden = RenderScenario::goldenSet();
    const auto* scenario = argc == 5 ? RenderScenario::find (reported, argv[1]) : nullptr;
    if (scenario == nullptr && argc == 5)
        scenario = RenderScenario::find (golden, argv[1]);

    const auto rate = argc == 5 ? std::atof (argv[2]) : 0.0;
    const auto block = argc == 5 ? std::atoi (argv[3]) : 0;
    const auto seconds = argc == 5 ? std::atof (argv[4]) : 0.0;

    if (scenario == nullptr || rate < 8000.0 || block < 1 || seconds <= 0.0)
    {
        std::fprintf (stderr, "usage: tavrix-cost SCENARIO RATE BLOCK SECONDS (scenarios: default, heavy, idle, default-clean, default-lfo, default-lfo-sync, or a golden one)\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    VornAudioProcessor processor;
    ScenarioPlayer player (processor, *scenario, rate, block);
    juce::AudioBuffer<float> buffer (2, block);

    const auto blocksPerSecond = static_cast<long> (rate / block);
    for (long i = 0; i < blocksPerSecond; ++i)
        player.renderNextBlock (buffer);

    const auto blocks = static_cast<long> (seconds * rate / block);
    tavrix_measured_render (player, buffer, blocks);
    std::printf ("samples=%ld\n", blocks * block);
    return 0;
}
