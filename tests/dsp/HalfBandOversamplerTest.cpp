#include "dsp/HalfBandOversampler.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr float frameworkTolerance = 1.0e-6f;

// A loud, bright signal: a saw that the clipper in between bends hard.
float testSignal (int i)
{
    // Depends on the index alone, so any block size cuts up the same signal. The saw spans ±1.3
    // and repeats about every 81 samples; with the sine on top the peaks stay within ±1.5.
    return 1.3f * (2.0f * std::fmod (static_cast<float> (i) * 0.0123f, 1.0f) - 1.0f) + 0.2f * std::sin (0.37f * static_cast<float> (i));
}

float bend (float x)
{
    return std::tanh (x);
}
} // namespace

// The same stages, coefficients and fractional delay as the framework's
// equiripple FIR oversampler: the two agree sample for sample, blocks of any
// size (also changing from block to block, up to the largest prepared for,
// so that the histories move back along their buffers at any point), a
// nonlinearity in between.
TEST (HalfBandOversampler, MatchesTheFrameworksOversampler)
{
    struct Case { int stages; int maximumBlock; std::vector<int> blocks; };
    const Case cases[] { { 1, 256, { 256 } }, { 2, 256, { 256 } }, { 2, 256, { 37 } }, { 3, 64, { 64 } }, { 4, 32, { 5 } },
                         { 0, 128, { 128 } }, { 2, 256, { 1, 37, 256, 5, 200, 256 } }, { 4, 32, { 32, 3, 17, 32, 32 } } };

    // With and without the AVX convolutions (where the processor has them).
    for (const auto wide : { false, true })
    for (const auto& c : cases)
    {
        juce::dsp::Oversampling<float> framework (1, (size_t) c.stages, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        framework.initProcessing ((size_t) c.maximumBlock);
        framework.reset();

        HalfBandOversampler ours;
        ours.prepare (c.stages, c.maximumBlock);
        ours.allowWideVectors (wide);

        ASSERT_EQ (ours.getOversamplingFactor(), (int) framework.getOversamplingFactor());
        ASSERT_EQ (ours.getLatencyInSamples(), framework.getLatencyInSamples()) << c.stages << " stages";

        float worst = 0.0f;
        size_t blockNumber = 0;

        for (int start = 0; start < 3000; ++blockNumber)
        {
            const auto blockSize = c.blocks[blockNumber % c.blocks.size()];
            juce::AudioBuffer<float> expected (1, blockSize);
            std::vector<float> actual ((size_t) blockSize);

            for (int i = 0; i < blockSize; ++i)
                expected.setSample (0, i, testSignal (start + i));
            std::copy (expected.getReadPointer (0), expected.getReadPointer (0) + blockSize, actual.begin());

            juce::dsp::AudioBlock<float> block (expected);
            auto up = framework.processSamplesUp (block);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                up.setSample (0, (int) i, bend (up.getSample (0, (int) i)));
            framework.processSamplesDown (block);

            auto* oversampled = ours.processSamplesUp (actual.data(), blockSize);
            for (int i = 0; i < blockSize * ours.getOversamplingFactor(); ++i)
                oversampled[i] = bend (oversampled[i]);
            ours.processSamplesDown (actual.data(), blockSize);

            for (int i = 0; i < blockSize; ++i)
                worst = std::max (worst, std::abs (actual[(size_t) i] - expected.getSample (0, i)));

            start += blockSize;
        }

        EXPECT_LE (worst, frameworkTolerance) << c.stages << " stages, blocks of " << c.blocks.front() << " first" << (wide ? ", AVX" : "");
    }
}

TEST (HalfBandOversampler, ProcessesWithoutAllocating)
{
    HalfBandOversampler oversampler;
    oversampler.prepare (2, 256);
    std::vector<float> samples (256, 0.5f);

    // Created after prepare() and the vector, whose allocations are allowed and must not be
    // counted.
    AllocationCounter allocations;
    oversampler.processSamplesUp (samples.data(), 256);
    oversampler.processSamplesDown (samples.data(), 256);
    EXPECT_EQ (allocations.count(), 0);
}
