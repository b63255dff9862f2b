/*
 * Compares a half-band oversampler with the JUCE one by sending the same signal up, through a tanh
 * curve and down again in both. The two keep their filter state from block to block, so the signal
 * has to continue without a break and each block must go up before it comes down. A second test
 * checks that a round trip allocates nothing once the oversampler is prepared.
 */
#include "dsp/HalfBandOversampler.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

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
// size, a nonlinearity in between.
TEST (HalfBandOversampler, MatchesTheFrameworksOversampler)
{
    struct Case { int stages; int maximumBlock; int block; };
    // Blocks of 37 and 5 are shorter than the prepared maximum and odd in length, so they leave
    // remainders after whole vectors. With 0 stages the factor is 1.
    const Case cases[] { { 1, 256, 256 }, { 2, 256, 256 }, { 2, 256, 37 }, { 3, 64, 64 }, { 4, 32, 5 }, { 0, 128, 128 } };

    // With and without the AVX convolutions (where the processor has them).
    for (const auto wide : { false, true })
    for (const auto& c : cases)
    {
        // One channel; the two flags ask for the highest filter quality and for a latency of whole
        // samples.
        juce::dsp::Oversampling<float> framework (1, (size_t) c.stages, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        framework.initProcessing ((size_t) c.maximumBlock);
        framework.reset();

        HalfBandOversampler ours;
        ours.prepare (c.stages, c.maximumBlock);
        ours.allowWideVectors (wide);

        ASSERT_EQ (ours.getOversamplingFactor(), (int) framework.getOversamplingFactor());
        ASSERT_EQ (ours.getLatencyInSamples(), framework.getLatencyInSamples()) << c.stages << " stages";

        juce::AudioBuffer<float> expected (1, c.block);
        std::vector<float> actual ((size_t) c.block);
        float worst = 0.0f;

        for (int start = 0; start < 3000; start += c.block)
        {
            for (int i = 0; i < c.block; ++i)
                expected.setSample (0, i, testSignal (start + i));
            // Copied before the framework runs, because processSamplesDown() overwrites the block
            // it was given.
            std::copy (expected.getReadPointer (0), expected.getReadPointer (0) + c.block, actual.begin());

            juce::dsp::AudioBlock<float> block (expected);
            auto up = framework.processSamplesUp (block);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                up.setSample (0, (int) i, bend (up.getSample (0, (int) i)));
            framework.processSamplesDown (block);

            auto* oversampled = ours.processSamplesUp (actual.data(), c.block);
            // The curve works in place on the buffer processSamplesUp() returned:
            // processSamplesDown() takes no pointer to the oversampled data, so it has to find the
            // result there. With 2 stages a block of 37 holds 148 samples here.
            for (int i = 0; i < c.block * ours.getOversamplingFactor(); ++i)
                oversampled[i] = bend (oversampled[i]);
            ours.processSamplesDown (actual.data(), c.block);

            for (int i = 0; i < c.block; ++i)
                worst = std::max (worst, std::abs (actual[(size_t) i] - expected.getSample (0, i)));
        }

        EXPECT_LE (worst, frameworkTolerance) << c.stages << " stages, block " << c.block << (wide ? ", AVX" : "");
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
