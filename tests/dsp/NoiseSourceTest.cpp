/*
 * Measures a noise generator by its statistics: the constant gain of the pink filter, the range
 * and moments of white noise, and the spectral slope of both colours. Where a result depends on
 * the random draws, a fixed seed makes it repeatable; only the test that compares two unseeded
 * sources leaves it out. The generator has one sequence, which single draws and block rendering
 * both consume, so the order of those calls decides which values each receives.
 */
#include "dsp/NoiseSource.h"
#include "dsp/SpectrumProbe.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr juce::int64 seed = 0x5eed;

// Inverse of the pink draw's final mapping v = (y - 0.1) * 6 / 0.9 - 3, back to the filter output y.
double pinkFilterOutput (float value)
{
    // By this mapping an output of -3 stands for 0.1 and an output of 3 for 1.0.
    return (static_cast<double> (value) + 3.0) * 0.9 / 6.0 + 0.1;
}

std::vector<float> draws (NoiseSource& noise, int count)
{
    std::vector<float> values (static_cast<size_t> (count));
    for (auto& v : values)
        v = noise.nextValue();
    return values;
}

// Sources passed through here with the same colour yield the same sequence. Returning the
// reference lets the call stand directly inside draws().
NoiseSource& prepared (NoiseSource& noise, bool white)
{
    noise.setSeed (seed);
    noise.setWhite (white);
    noise.prepare (sampleRate);
    return noise;
}
} // namespace

TEST (NoiseSource, PinkFilterSettlesToItsDcGainForAConstantInput)
{
    constexpr double dcGain = 1.099092743;
    constexpr double tolerance = 1.0e-6; // the single-precision output mapping

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto input : { 0.25, 0.5, 0.75 })
        {
            NoiseSource noise;
            // No seed is needed, as processPink() is handed its input instead of drawing it.
            noise.prepare (rate);

            float value = 0.0f;
            for (int i = 0; i < static_cast<int> (rate); ++i) // one second: far beyond the slowest pole
                value = noise.processPink (input);

            // An input of 0.5 must settle near 0.5495, and at the same value for all three rates.
            EXPECT_NEAR (pinkFilterOutput (value), dcGain * input, tolerance) << rate << " Hz, input " << input;
        }
    }
}

TEST (NoiseSource, WhiteNoiseIsUniformInMinusOneToOne)
{
    NoiseSource noise;
    const auto values = draws (prepared (noise, true), 1 << 20);

    const auto [lowest, highest] = std::minmax_element (values.begin(), values.end());
    EXPECT_GE (*lowest, -1.0f);
    EXPECT_LT (*highest, 1.0f);
    // Each margin is 0.0005 of the range, so about 524 of the 1048576 draws should fall into it;
    // an empty margin would point to a narrowed range.
    EXPECT_LT (*lowest, -0.999f);
    EXPECT_GT (*highest, 0.999f);

    const auto mean = std::accumulate (values.begin(), values.end(), 0.0) / static_cast<double> (values.size());
    const auto meanSquare = std::inner_product (values.begin(), values.end(), values.begin(), 0.0)
                            / static_cast<double> (values.size());
    // A uniform spread over -1 to 1 has mean 0 and mean square 1/3. The mean of this many draws
    // strays by about 0.0006, so 0.005 is a wide allowance.
    EXPECT_NEAR (mean, 0.0, 0.005);
    EXPECT_NEAR (meanSquare, 1.0 / 3.0, 0.005);
}

TEST (NoiseSource, SpectrumIsFlatWhenWhiteAndFallsThreeDbPerOctaveWhenPink)
{
    const std::vector<double> octaves { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };

    struct Case
    {
        bool white;
        double expectedSlope;      // dB per octave
        double slopeTolerance;
        double straightnessDb;     // largest distance of a level from the fitted line
    };

    for (const auto& c : { Case { true, 0.0, 0.2, 0.5 }, Case { false, -3.0, 0.3, 0.75 } })
    {
        NoiseSource noise;
        const auto values = draws (prepared (noise, c.white), 1 << 20);
        // The draws fill 256 segments of 4096 samples, and 7 bins are summed around each
        // frequency, which evens out the scatter of a single noise spectrum.
        const auto levels = spectrum::powerDensityDb (values, octaves, sampleRate);
        const auto slope = spectrum::slopePerOctave (octaves, levels);

        EXPECT_NEAR (slope, c.expectedSlope, c.slopeTolerance) << (c.white ? "white" : "pink");

        for (size_t i = 0; i < octaves.size(); ++i)
        {
            // The line takes the fitted slope but starts at the 125 Hz level, so an error in that
            // level shifts it for all the others. For pink noise it lies about 18 dB lower at 8
            // kHz, six octaves up.
            const auto line = levels.front() + slope * std::log2 (octaves[i] / octaves.front());
            EXPECT_NEAR (levels[i], line, c.straightnessDb) << (c.white ? "white " : "pink ") << octaves[i] << " Hz";
        }

        RecordProperty (c.white ? "whiteSlopeDbPerOctave" : "pinkSlopeDbPerOctave", juce::String (slope, 3).toStdString());
    }
}

TEST (NoiseSource, AudioAndModulationNoiseAreConsecutiveDrawsOfOneSequence)
{
    for (const auto white : { true, false })
    {
        NoiseSource reference, noise;
        // 96 values: 32 for the single draws and 64 for the rendered block below.
        const auto expected = draws (prepared (reference, white), 96);
        prepared (noise, white);

        // The control path draws first, then the block is rendered; every channel gets the same sample.
        std::vector<float> produced;
        for (int i = 0; i < 32; ++i)
            produced.push_back (noise.nextValue());

        juce::AudioBuffer<float> buffer (2, 80);
        buffer.clear();
        // Two channels, start 16, length 64: samples 16 to 79 are written, and sample 15 is
        // checked below as the neighbour that must stay zero.
        noise.render (buffer, 2, 16, 64);

        // clear() marks a JUCE buffer as silent, and later buffer operations may skip their work
        // on that mark, so rendering has to remove it.
        EXPECT_FALSE (buffer.hasBeenCleared());
        for (int i = 16; i < 80; ++i)
        {
            produced.push_back (buffer.getSample (0, i));
            EXPECT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
        }

        EXPECT_EQ (produced, expected) << (white ? "white" : "pink");
        EXPECT_EQ (buffer.getSample (0, 15), 0.0f);
    }
}

TEST (NoiseSource, UnseededInstancesDiffer)
{
    NoiseSource a, b;
    a.prepare (sampleRate);
    b.prepare (sampleRate);
    // Whole vectors are compared, so one differing draw among the eight is enough.
    EXPECT_NE (draws (a, 8), draws (b, 8));
}

TEST (NoiseSource, DrawingAndRenderingAllocateNothing)
{
    NoiseSource noise;
    prepared (noise, false);
    juce::AudioBuffer<float> buffer (1, 512);

    AllocationCounter allocations;
    for (const auto white : { false, true })
    {
        // The counter runs across the change of colour too, so switching must not allocate either.
        noise.setWhite (white);
        for (int i = 0; i < 512; ++i)
            noise.nextValue();
        noise.render (buffer, 1, 0, 512);
    }
    EXPECT_EQ (allocations.count(), 0);
}
