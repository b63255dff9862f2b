// CPU cost of the ladder filter's per-sample Newton solve on a sawtooth, with
// the Newton steps it took per sample.
#include "dsp/TransistorLadderFilter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr int blockSize = 512;
constexpr float sawHz = 110.0f;

// Arguments: cutoff in Hz, resonance in tenths, saw amplitude in tenths, sample rate in Hz.
void ladderFilterProcessSample (benchmark::State& state)
{
    const auto cutoff = static_cast<double> (state.range (0));
    const auto resonance = static_cast<float> (state.range (1)) / 10.0f;
    const auto amplitude = static_cast<float> (state.range (2)) / 10.0f;
    const auto sampleRate = static_cast<double> (state.range (3));

    std::array<float, blockSize> saw {};
    for (size_t i = 0; i < saw.size(); ++i)
        saw[i] = amplitude * (2.0f * std::fmod (sawHz * static_cast<float> (i) / static_cast<float> (sampleRate), 1.0f) - 1.0f);

    TransistorLadderFilter filter;
    filter.prepare (sampleRate);
    filter.setCutoff (cutoff);
    filter.setResonance (resonance);

    long long steps = 0, samples = 0;
    int worstSteps = 0;

    for (auto _ : state)
    {
        for (auto x : saw)
        {
            filter.setCutoff (cutoff); // the voice updates the cutoff before every sample
            benchmark::DoNotOptimize (filter.processSample (x));
            steps += filter.getLastIterationCount();
            worstSteps = std::max (worstSteps, filter.getLastIterationCount());
        }

        samples += blockSize;
    }

    state.SetItemsProcessed (samples);
    state.counters["meanSteps"] = static_cast<double> (steps) / static_cast<double> (std::max (samples, 1LL));
    state.counters["maxSteps"] = worstSteps;
}
BENCHMARK (ladderFilterProcessSample)
    ->ArgNames ({ "cutoffHz", "k10", "drive10", "rate" })
    ->Args ({ 200, 0, 10, 48000 })
    ->Args ({ 1000, 2, 10, 48000 })
    ->Args ({ 10000, 2, 10, 44100 })  // the default patch
    ->Args ({ 10000, 2, 10, 48000 })
    ->Args ({ 10000, 2, 10, 96000 })
    ->Args ({ 1000, 40, 10, 48000 })
    ->Args ({ 5000, 40, 50, 48000 })
    ->Args ({ 23000, 80, 50, 48000 }); // the heavy patch's contour peak
} // namespace
