// The oscillator's two qualities: Clean must alias far less than Classic, and
// sound the same below the aliasing.
#include "dsp/BandLimitedOscillator.h"
#include "dsp/SpectrumProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
using Osc = BandLimitedOscillator;

constexpr double tableTolerance = 1.0e-12;

double frequencyOfNote (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

std::unique_ptr<Osc> oscillator (int quality, int waveform, double sampleRate, int reverseSaw = 0)
{
    auto osc = std::make_unique<Osc> (reverseSaw);
    osc->prepare (sampleRate);
    osc->setWaveform (waveform);
    osc->setQuality (quality);
    return osc;
}

// Plays the oscillator at a steady frequency, skipping the integrators' start.
std::vector<float> play (Osc& osc, double frequencyHz, int skipSamples, int numSamples)
{
    for (int n = 0; n < skipSamples; ++n)
        osc.nextSample (frequencyHz);

    std::vector<float> out (static_cast<size_t> (numSamples));
    for (auto& y : out)
        y = osc.nextSample (frequencyHz);

    return out;
}

//==============================================================================
TEST (OscillatorQuality, CleanRowsAreUnitImpulsesThatJoinUpAcrossTheWholeSample)
{
    const auto& table = Osc::getSharedCleanStepTable();

    for (const auto& row : table.rows)
    {
        auto sum = 0.0, next = 0.0;

        for (size_t j = 0; j < row.impulse.size(); ++j)
        {
            sum += row.impulse[j];
            next += row.impulse[j] + row.change[j];
        }

        // Any point between two rows has unit area too, so no edge leaves the
        // integrators off centre.
        ASSERT_NEAR (sum, 1.0, tableTolerance);
        ASSERT_NEAR (next, 1.0, tableTolerance);
    }

    const auto& first = table.rows.front().impulse;
    EXPECT_EQ (std::max_element (first.begin(), first.end()) - first.begin(), 31);

    // The last row leads to the first one a whole sample later, so that an edge
    // reads the same impulse from either side of a sample boundary.
    const auto& last = table.rows.back();
    for (size_t j = 1; j < first.size(); ++j)
        EXPECT_NEAR (last.impulse[j] + last.change[j], first[j - 1], tableTolerance) << "tap " << j;
}

//==============================================================================
// Alias power against the power of the harmonics, below 20 kHz at 44.1 kHz, for
// every shape (the blend, and oscillator 3's falling saw in its place) at a
// middle, a high and a very high note. Classic leaves -37 to -73 dB there: its
// window's short transition lets images through, and on the triangle those that
// fold down near 0 Hz are raised by both integrators. Clean must stay below the
// bound and far below Classic.
TEST (OscillatorQuality, CleanAliasesFarLessOnEveryShape)
{
    constexpr double sampleRate = 44100.0, bandTopHz = 20000.0;
    constexpr int settleSamples = 13230;  // 0.3 s: the 8 Hz leak has settled
    constexpr int analysedSamples = 1 << 15;
    constexpr double cleanBoundDb = -100.0;
    constexpr double leastImprovementDb = 20.0;

    const struct
    {
        int waveform, reverseSaw;
    } shapes[] = { { Triangular, 0 }, { SawTri, 0 }, { SawTri, 1 }, { SawUp, 0 },
                   { Square, 0 },     { WideSquare, 0 }, { NarrowSquare, 0 } };

    for (const auto& shape : shapes)
        for (const auto note : { 60, 96, 108 })
        {
            SCOPED_TRACE (testing::Message() << "waveform " << shape.waveform << ", reverse " << shape.reverseSaw << ", note " << note);
            const auto f0 = frequencyOfNote (note);
            double db[2] {};

            for (const auto quality : { Osc::classic, Osc::clean })
            {
                auto osc = oscillator (quality, shape.waveform, sampleRate, shape.reverseSaw);
                db[quality] = spectrum::aliasToHarmonicDb (play (*osc, f0, settleSamples, analysedSamples), f0, sampleRate, bandTopHz);
            }

            std::cout << "waveform " << shape.waveform << "/" << shape.reverseSaw << " note " << note
                      << ": classic " << db[Osc::classic] << " dB, clean " << db[Osc::clean] << " dB\n";
            EXPECT_LT (db[Osc::clean], cleanBoundDb);
            EXPECT_LT (db[Osc::clean], db[Osc::classic] - leastImprovementDb);
        }
}

//==============================================================================
// Below the aliasing Clean is Classic: the same pitch, partials and level, with
// and without the integrators' droop (the leak that shapes the saw's and the
// square's slopes and the triangle's corners), for the pulse widths too.
TEST (OscillatorQuality, CleanKeepsClassicPartialsAndLevel)
{
    constexpr double sampleRate = 48000.0;
    constexpr int settleSamples = 24000;   // both leaks settle, whatever the droop
    constexpr int analysedSamples = 48000; // a whole number of periods of every test frequency
    constexpr double highestPartialRatio = 0.35; // of the rate: both tables are flat to 0.4
    constexpr int partials = 24;
    constexpr double partialTolerance = 0.006; // relative, about 0.05 dB
    constexpr double partialFloor = 1.0e-4;    // of the fundamental: partials that are nearly absent
    constexpr double levelToleranceDb = 0.2;

    const struct
    {
        double frequency, droopRate; // droopRate 0: no droop
    } cases[] = { { 55.0, 0.0 }, { 440.0, 0.0 }, { 1500.0, 0.0 }, { 220.0, 250.0 }, { 3000.0, 120.0 } };

    for (int shape = Triangular; shape <= NarrowSquare; ++shape)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "waveform " << shape << ", " << c.frequency << " Hz, droop rate " << c.droopRate);
            std::vector<float> out[2];

            for (const auto quality : { Osc::classic, Osc::clean })
            {
                auto osc = oscillator (quality, shape, sampleRate);
                osc->setModulationDroopEnabled (c.droopRate > 0.0);
                osc->updateDroop (c.droopRate, 1.0, 0.0);
                out[quality] = play (*osc, c.frequency, settleSamples, analysedSamples);
            }

            const auto fundamental = spectrum::sineAmplitude (out[Osc::classic], c.frequency, sampleRate);
            ASSERT_GT (fundamental, 0.01);

            for (int k = 1; k <= partials && k * c.frequency < highestPartialRatio * sampleRate; ++k)
            {
                const auto classic = spectrum::sineAmplitude (out[Osc::classic], k * c.frequency, sampleRate);
                const auto clean = spectrum::sineAmplitude (out[Osc::clean], k * c.frequency, sampleRate);
                EXPECT_NEAR (clean, classic, partialTolerance * classic + partialFloor * fundamental) << "partial " << k;
            }

            const auto rms = [] (const std::vector<float>& x)
            {
                double sum = 0.0;
                for (auto y : x)
                    sum += static_cast<double> (y) * y;
                return std::sqrt (sum / static_cast<double> (x.size()));
            };

            EXPECT_NEAR (20.0 * std::log10 (rms (out[Osc::clean]) / rms (out[Osc::classic])), 0.0, levelToleranceDb);
        }
}

// Clean runs 31 samples behind its edges, Classic 16; an oscillator switched to
// Clean writes its edges that much earlier, so that two started together play
// in time: the same saw, but for the ringing next to its edges.
TEST (OscillatorQuality, CleanPlaysInTimeWithClassic)
{
    constexpr double sampleRate = 48000.0, frequency = 441.0;
    constexpr int settleSamples = 24000, analysedSamples = 4800;
    constexpr double waveformTolerance = 0.01; // the two tables differ only above 0.4 of the rate
    constexpr int ringingSamples = 12;         // each side of an edge, where that difference shows

    auto classic = oscillator (Osc::classic, SawUp, sampleRate);
    auto clean = oscillator (Osc::clean, SawUp, sampleRate);
    const auto a = play (*classic, frequency, settleSamples, analysedSamples);
    const auto b = play (*clean, frequency, settleSamples, analysedSamples);

    EXPECT_EQ (classic->getLatencyInSamples(), 16);
    EXPECT_EQ (clean->getLatencyInSamples(), 31);

    auto misses = 0;
    for (size_t n = 0; n < a.size(); ++n)
        if (std::abs (b[n] - a[n]) > waveformTolerance)
            ++misses;

    const auto periods = analysedSamples * frequency / sampleRate;
    EXPECT_LT (misses, static_cast<int> (periods * 2 * ringingSamples));
}

//==============================================================================
// Switching the quality while a note plays keeps the period in progress: no
// stretched ramp overshoots, no shrunk one dips, and nothing becomes NaN. Only a
// period shorter than the change in latency (15 samples) can lose its place,
// once: the saw or triangle then ramps on for at most those samples.
TEST (OscillatorQuality, SwitchingWhilePlayingStaysInRange)
{
    constexpr double sampleRate = 44100.0;
    constexpr int settleSamples = 13230, blockSize = 97, blocks = 200;
    constexpr int toCleanBlock = 20, toClassicBlock = 110;
    constexpr double inTimeLimit = 1.02; // of the steady peak
    constexpr double lateEdgeSamples = 15.0;
    constexpr double steepestSlope = 4.0; // the triangle's, in increments per sample

    for (int shape = Triangular; shape <= NarrowSquare; ++shape)
        for (const auto note : { 36, 48, 60, 72, 96, 108 })
            for (int offset = 0; offset < 8; ++offset)
            {
                SCOPED_TRACE (testing::Message() << "waveform " << shape << ", note " << note << ", offset " << offset);
                const auto f0 = frequencyOfNote (note);

                auto steady = oscillator (Osc::classic, shape, sampleRate);
                auto peak = 0.0f;
                for (auto y : play (*steady, f0, settleSamples, blockSize * blocks))
                    peak = std::max (peak, std::abs (y));

                // The switches land at eight different places in the period.
                auto osc = oscillator (Osc::classic, shape, sampleRate);
                play (*osc, f0, settleSamples + offset * 5, 0);
                auto worst = 0.0f;

                for (int b = 0; b < blocks; ++b)
                {
                    if (b == toCleanBlock)
                        osc->setQuality (Osc::clean);
                    if (b == toClassicBlock)
                        osc->setQuality (Osc::classic);

                    for (auto y : play (*osc, f0, 0, blockSize))
                    {
                        ASSERT_TRUE (std::isfinite (y));
                        worst = std::max (worst, std::abs (y));
                    }
                }

                const auto increment = f0 / sampleRate;
                const auto inTime = sampleRate / f0 > lateEdgeSamples + 1.0;
                EXPECT_LE (worst, inTime ? inTimeLimit * peak : peak + lateEdgeSamples * steepestSlope * increment);
            }
}
} // namespace
