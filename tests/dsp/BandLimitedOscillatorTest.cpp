#include "dsp/BandLimitedOscillator.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double tableTolerance = 1.0e-12;
constexpr double edgeTimeTolerance = 1.0e-8; // samples, after thousands of periods of carried fractions
constexpr double coefficientTolerance = 1.0e-15;

// Gives the factor by which a one-pole leak shrinks its state each sample. At 48 kHz, 8 Hz gives
// about 0.99895 and 200 Hz about 0.97416, so a higher frequency means a faster leak.
double pole (double frequencyHz, double sampleRate)
{
    return std::exp (-2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate);
}

// The caller owns the result. prepare must run before the first tick, because an unprepared
// oscillator stays silent and does not count. The waveform set here serves render and nextSample;
// tick takes its shape as an argument, so a test may tick another shape than the one given here.
std::unique_ptr<BandLimitedOscillator> preparedOscillator (int reverseSaw, double sampleRate, int waveform = SawUp)
{
    auto oscillator = std::make_unique<BandLimitedOscillator> (reverseSaw);
    oscillator->prepare (sampleRate);
    oscillator->setWaveform (waveform);
    return oscillator;
}

//==============================================================================
TEST (BandLimitedOscillator, StepTableRowsAreUnitImpulsesCentredOnTheirDelay)
{
    const auto& table = BandLimitedOscillator::getSharedStepTable();

    for (const auto& row : table.rows)
    {
        auto sum = 0.0;

        for (auto entry : row)
            sum += entry;

        // An integrator turns the row's sum into the height of the step, so a sum other than 1
        // would make the height depend on where between two samples the edge falls.
        ASSERT_NEAR (sum, 1.0, tableTolerance);
    }

    const auto& first = table.rows[0];
    // The peak's index is the delay of an edge that falls exactly on a sample, which ties row 0 to
    // the 16 samples of latency in classic quality.
    EXPECT_EQ (std::max_element (first.begin(), first.end()) - first.begin(), 16);

    // Half a sample of delay puts the centre between taps 16 and 17.
    const auto& half = table.rows[500];

    // The pairs run outwards from taps 16 and 17 to taps 2 and 31. Taps 0 and 1 are left out of
    // the comparison.
    for (size_t k = 0; k < 15; ++k)
        EXPECT_NEAR (half[16 - k], half[17 + k], tableTolerance) << "tap " << 16 - k;
}

//==============================================================================
// Each edge's true time is the tick it was written on plus its stored fraction.
// Those times must lie exactly one period apart, and pulse edges fall the duty
// fraction of a period after their rising edge.
TEST (BandLimitedOscillator, EdgesFollowThePeriodWithSubSampleAccuracy)
{
    // The periods range from 2.94 samples (15 kHz at 44.1 kHz) to about 2341 (20.5 Hz at 48 kHz),
    // and most are not whole numbers, so the carried fraction matters.
    const struct
    {
        double sampleRate;
        double frequency;
        int waveform;
        int reverseSaw;
        double duty; // 0: no falling edges of its own
    } cases[] = {
        { 44100.0, 2093.0, SawUp, 0, 0.0 },
        { 44100.0, 441.3, SawTri, 1, 0.0 },
        { 48000.0, 20.5, SawUp, 0, 0.0 },
        { 48000.0, 1000.0, Square, 0, 0.5 },
        { 44100.0, 333.3, Square, 0, 0.5 },
        { 44100.0, 7040.7, WideSquare, 0, 0.65 },
        { 96000.0, 123.45, NarrowSquare, 0, 0.8 },
        { 44100.0, 15000.0, Triangular, 0, 0.5 },
    };

    constexpr int numTicks = 200000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frequency << " Hz at " << c.sampleRate << ", waveform " << c.waveform);
        auto oscillator = preparedOscillator (c.reverseSaw, c.sampleRate, c.waveform);
        const auto period = c.sampleRate / c.frequency;

        std::vector<double> edgeTimes;
        double lastEdgeTime = 0.0;
        int fallingEdges = 0;

        for (int n = 0; n < numTicks; ++n)
        {
            // Must be read before the tick, which can change the flag; comparing both values is
            // what reveals a falling edge written by this tick.
            const auto wasFallingDone = oscillator->isFallingStepDone();
            oscillator->tick (c.frequency, c.waveform, c.reverseSaw);
            // The tick that writes the period's edge restarts the counter and counts itself, so it
            // leaves 1 behind.
            const auto edgeWritten = oscillator->getSampleCounter() == 1;

            if (edgeWritten)
            {
                // The rising saw's period ends in a drop, so its edge time is kept in the falling
                // fraction. The other cases, including the reversed SawTri, keep it in the rising
                // one.
                const auto fraction = c.waveform == SawUp ? oscillator->getFallingEdgeFraction()
                                                          : oscillator->getRisingEdgeFraction();
                lastEdgeTime = n + fraction;
                edgeTimes.push_back (lastEdgeTime);
            }

            // A flag that was already set counts as a new falling edge only if the tick also
            // started a period, because both edges could then share the tick. Falling edges before
            // the first recorded rising edge are skipped, as there is no edge to measure them
            // from.
            if (c.duty > 0.0 && oscillator->isFallingStepDone() && (edgeWritten || ! wasFallingDone) && ! edgeTimes.empty())
            {
                const auto fallingTime = n + oscillator->getFallingEdgeFraction();
                // At 1000 Hz and 48 kHz the period is 48 samples, so the square must fall 24
                // samples after it rises.
                ASSERT_NEAR (fallingTime - lastEdgeTime, c.duty * period, edgeTimeTolerance) << "tick " << n;
                ++fallingEdges;
            }
        }

        // Without at least two edges the loop below would compare nothing and pass.
        ASSERT_GT (edgeTimes.size(), 1u);

        // Each edge is measured from the first one, not from its neighbour, so that small errors
        // add up and show. The 15 kHz case has about 68,000 edges, which leaves room for an
        // average drift of only about 1.5e-13 samples per period.
        for (size_t k = 1; k < edgeTimes.size(); ++k)
            ASSERT_NEAR (edgeTimes[k] - edgeTimes[0], static_cast<double> (k) * period, edgeTimeTolerance) << "edge " << k;

        // The start and end of the run can cut a period, hence the tolerance of one. At 20.5 Hz
        // there are 85.4 periods, so 85 or 86 edges pass.
        const auto periods = numTicks / period;
        EXPECT_NEAR (static_cast<double> (edgeTimes.size()), periods, 1.0);

        if (c.duty > 0.0)
        {
            EXPECT_NEAR (static_cast<double> (fallingEdges), periods, 1.0);
        }
    }
}

TEST (BandLimitedOscillator, ResetClearsTheIntegratorsAndRestartsThePeriodFromTheStoredFraction)
{
    constexpr double sampleRate = 44100.0, frequency = 441.3;
    auto oscillator = preparedOscillator (0, sampleRate, Square);

    // About 12.3 periods, so the reset happens in the middle of a period.
    for (int n = 0; n < 1234; ++n)
        oscillator->tick (frequency, Square, 0);

    // Taken before the reset, which must leave the fraction alone while it clears the counter and
    // the integrators.
    const auto fraction = oscillator->getRisingEdgeFraction();
    oscillator->reset();

    EXPECT_EQ (oscillator->getSawIntegrator(), 0.0);
    EXPECT_EQ (oscillator->getSquareIntegrator(), 0.0);
    EXPECT_EQ (oscillator->getTriangleIntegrator(), 0.0);
    EXPECT_EQ (oscillator->getSampleCounter(), 0);
    EXPECT_EQ (oscillator->getRisingEdgeFraction(), fraction);

    // The period is about 99.93 samples, and truncating its sum with the fraction gives the tick
    // of the edge. A fraction of 0.5 puts it on tick 100, one below about 0.068 on tick 99.
    const auto firstEdgeTick = static_cast<int> (sampleRate / frequency + fraction);

    for (int n = 0; n <= firstEdgeTick; ++n)
    {
        oscillator->tick (frequency, Square, 0);
        EXPECT_EQ (oscillator->getSampleCounter(), n == firstEdgeTick ? 1 : n + 1) << "tick " << n;
    }
}

//==============================================================================
// Power in the spectrum near the harmonics of f0 and between them, from a
// Blackman-Harris-windowed FFT.
struct SpectrumSplit
{
    double harmonic = 0.0;
    double between = 0.0;

    // Both values are powers, hence the factor 10: a millionth of the harmonic power between the
    // harmonics reads as -60 dB.
    double betweenToHarmonicDecibels() const { return 10.0 * std::log10 (between / harmonic); }
};

// The signal must hold at least 32768 samples, since the loop reads that many without checking the
// length. Only the ratio of the two sums is meaningful: the window and the transform scale both
// alike.
SpectrumSplit splitSpectrum (const std::vector<float>& signal, double fundamental, double sampleRate)
{
    constexpr int fftOrder = 15;
    constexpr int fftSize = 1 << fftOrder;
    constexpr double guardBins = 8.0; // the window's main lobe is 4 bins wide each side

    std::vector<float> window (fftSize);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), fftSize,
                                                              juce::dsp::WindowingFunction<float>::blackmanHarris, false);
    // The in-place JUCE transform needs twice the FFT size as working space; the upper half starts
    // at zero.
    std::vector<float> data (2 * fftSize, 0.0f);

    for (size_t i = 0; i < fftSize; ++i)
        data[i] = signal[i] * window[i];

    juce::dsp::FFT fft (fftOrder);
    // The second argument restricts the result to the non-negative frequencies, which is why the
    // loop below ends at half the FFT size.
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    SpectrumSplit split;
    const auto binWidth = sampleRate / fftSize;

    for (size_t bin = 0; bin <= fftSize / 2; ++bin)
    {
        const auto frequency = static_cast<double> (bin) * binWidth;
        // The nearest multiple may be zero, so a constant offset counts as harmonic and not as
        // aliasing. For a 2093 Hz fundamental, 3000 Hz rounds to the first harmonic, 907 Hz away.
        const auto nearestHarmonic = std::round (frequency / fundamental) * fundamental;
        const auto power = static_cast<double> (data[bin]) * data[bin];

        // At 44.1 kHz a bin is about 1.35 Hz wide, so the guard reaches about 10.8 Hz to each
        // side. An alias that lands inside it is counted with the harmonic.
        if (std::abs (frequency - nearestHarmonic) <= guardBins * binWidth)
            split.harmonic += power;
        else
            split.between += power;
    }

    return split;
}

TEST (BandLimitedOscillator, SawAtAHighFundamentalHasFarLessAliasingThanANaiveSaw)
{
    constexpr double sampleRate = 44100.0, fundamental = 2093.0; // C7
    constexpr int settleSamples = 22050;                          // the 8 Hz leak settles
    // Equal to the FFT size in splitSpectrum, which reads this many samples.
    constexpr int analysedSamples = 1 << 15;

    auto oscillator = preparedOscillator (0, sampleRate, SawUp);
    std::vector<float> bandLimited (analysedSamples), naive (analysedSamples);

    for (int n = 0; n < settleSamples; ++n)
        oscillator->tick (fundamental, SawUp, 0);

    auto phase = 0.0;

    for (size_t n = 0; n < analysedSamples; ++n)
    {
        bandLimited[n] = oscillator->tick (fundamental, SawUp, 0);
        // A plain ramp from -1 to 1 that jumps between two samples. Its level need not match the
        // oscillator's, because each signal is measured against its own harmonics.
        naive[n] = static_cast<float> (2.0 * phase - 1.0);
        phase += fundamental / sampleRate;
        phase -= std::floor (phase);
    }

    const auto bandLimitedDb = splitSpectrum (bandLimited, fundamental, sampleRate).betweenToHarmonicDecibels();
    const auto naiveDb = splitSpectrum (naive, fundamental, sampleRate).betweenToHarmonicDecibels();

    RecordProperty ("bandLimitedAliasDb", std::to_string (bandLimitedDb));
    RecordProperty ("naiveAliasDb", std::to_string (naiveDb));
    std::cout << "alias power relative to harmonics: band-limited " << bandLimitedDb
              << " dB, naive " << naiveDb << " dB\n";

    // Measured: about -60 dB against about -12 dB; what is left comes from the
    // impulses' transition band just below the Nyquist frequency.
    EXPECT_LT (bandLimitedDb, -50.0);
    // The relative bound also ties the result to the measurement itself: both signals pass through
    // the same window, guard and FFT.
    EXPECT_LT (bandLimitedDb, naiveDb - 40.0);
}

//==============================================================================
// The shapes checked against each other: a shape built from parts must equal
// the parts run on their own oscillators from the same start.
TEST (BandLimitedOscillator, ShapesAgreeWithTheirParts)
{
    constexpr double sampleRate = 44100.0, frequency = 440.0;
    constexpr int numTicks = 3000;

    // All six start from the same state and are ticked exactly once per loop pass. A missed or
    // extra tick would shift one against the others and break the exact comparisons.
    auto fallingSaw = preparedOscillator (1, sampleRate);
    auto risingSaw = preparedOscillator (0, sampleRate);
    auto blend = preparedOscillator (0, sampleRate);
    auto triangle = preparedOscillator (0, sampleRate);
    auto wide = preparedOscillator (0, sampleRate);
    auto narrow = preparedOscillator (0, sampleRate);

    for (int n = 0; n < numTicks; ++n)
    {
        const auto falling = fallingSaw->tick (frequency, SawTri, 1);
        // The reversed SawTri is a pure falling saw and must be the exact negative of the rising
        // one, not just close to it.
        ASSERT_EQ (falling, -risingSaw->tick (frequency, SawUp, 0)) << "tick " << n;

        const auto tri = triangle->tick (frequency, Triangular, 0);
        // The float constants matter: the same mix worked out in double could round differently
        // and fail the exact comparison.
        ASSERT_EQ (blend->tick (frequency, SawTri, 0), 0.3f * falling - 0.7f * tri) << "tick " << n;

        const auto widePulse = wide->tick (frequency, WideSquare, 0);
        // The integrator is read after the tick that produced the output. The offset is taken off
        // on the way out and is not stored in the integrator.
        ASSERT_EQ (widePulse, static_cast<float> (wide->getSquareIntegrator() - BandLimitedOscillator::wideSquareOffset));
        const auto narrowPulse = narrow->tick (frequency, NarrowSquare, 0);
        ASSERT_EQ (narrowPulse, static_cast<float> (narrow->getSquareIntegrator() - BandLimitedOscillator::narrowSquareOffset));
    }

    // The pure falling saw leaves the square and triangle alone; the blend drives them.
    EXPECT_EQ (fallingSaw->getSquareIntegrator(), 0.0);
    EXPECT_EQ (fallingSaw->getTriangleIntegrator(), 0.0);
    EXPECT_NE (blend->getSquareIntegrator(), 0.0);
    EXPECT_NE (blend->getTriangleIntegrator(), 0.0);
}

TEST (BandLimitedOscillator, UnknownWaveformsAndBadFrequenciesAreSilentWhileTheRingsRunOn)
{
    const struct
    {
        double frequency;
        int waveform;
    } cases[] = { { 440.0, 6 },
                  { 440.0, -1 },
                  { std::numeric_limits<double>::quiet_NaN(), SawUp },
                  { 0.0, Square },
                  { std::numeric_limits<double>::infinity(), Triangular } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frequency << " Hz, waveform " << c.waveform);
        auto oscillator = preparedOscillator (0, 44100.0);

        // About three periods of a real saw, so that the integrator and the ring hold something
        // before the bad input arrives.
        for (int n = 0; n < 300; ++n)
            oscillator->tick (440.0, SawUp, 0);

        const auto counter = oscillator->getSampleCounter();

        // One full turn of the ring passes every slot, so steps written before the bad input
        // cannot survive it, although the output is zero throughout.
        for (int n = 0; n < BandLimitedOscillator::ringSize; ++n)
            ASSERT_EQ (oscillator->tick (c.frequency, c.waveform, 0), 0.0f);

        EXPECT_EQ (oscillator->getSampleCounter(), counter + BandLimitedOscillator::ringSize);

        // Every pending step has been consumed and its slot cleared: with the
        // counter restarted and no edge due, the saw only leaks and ramps.
        oscillator->reset();
        auto expected = 0.0;

        // The period at 440 Hz is about 100.2 samples, so 99 ticks after the reset no edge is due
        // yet.
        for (int n = 0; n < 99; ++n)
        {
            // The 0.0 stands where the ring's step is added; a leftover step would show up here.
            // Each tick ramps by about 0.00998, and the reciprocal is multiplied, not divided by,
            // to keep the rounding the same.
            expected = oscillator->getLeakBase() * expected + 0.0 + 440.0 * (1.0 / 44100.0);
            ASSERT_EQ (oscillator->tick (440.0, SawUp, 0), static_cast<float> (expected)) << "tick " << n;
        }
    }

    // Before prepare not even the counter moves, unlike a bad frequency on a prepared oscillator,
    // where time runs on.
    BandLimitedOscillator unprepared (0);
    EXPECT_EQ (unprepared.tick (440.0, SawUp, 0), 0.0f);
    EXPECT_EQ (unprepared.getSampleCounter(), 0);
}

//==============================================================================
TEST (BandLimitedOscillator, DroopFollowsModulationRateAndMix)
{
    constexpr double sampleRate = 48000.0;
    const auto e = [] (double hz) { return pole (hz, sampleRate); };

    const struct
    {
        bool modulationDroop, mixDroop;
        double rate, amount, mix;
        double sawSquare, triangle;
    } cases[] = {
        { false, true, 300.0, 1.0, 0.5, 0.0, 0.0 }, // modulation switched off: no droop at all
        { true, false, 250.0, 1.0, 0.7, e (8) - e (200), e (8) - e (120) },
        { true, false, 1000.0, 1.0, 0.0, e (8) - e (200), e (8) - e (120) }, // rate term saturates
        { true, false, 100.0, 0.5, 0.0, 0.16 * (e (8) - e (200)) * 0.5, 0.16 * (e (8) - e (120)) * 0.5 },
        { true, true, 0.0, 1.0, 0.25, 0.125 * (e (8) - e (350)), 0.125 * (e (8) - e (120)) },
        { true, true, 250.0, 0.5, 1.0, (2.0 * e (8) - e (200) - e (350)) * 0.5, (2.0 * e (8) - 2.0 * e (120)) * 0.5 },
    };

    auto oscillator = preparedOscillator (0, sampleRate);
    EXPECT_NEAR (oscillator->getLeakBase(), e (8), coefficientTolerance);

    for (const auto& c : cases)
    {
        oscillator->setModulationDroopEnabled (c.modulationDroop);
        oscillator->setMixDroopEnabled (c.mixDroop);
        oscillator->updateDroop (c.rate, c.amount, c.mix);
        EXPECT_NEAR (oscillator->getSawSquareDroop(), c.sawSquare, coefficientTolerance) << "rate " << c.rate << ", mix " << c.mix;
        EXPECT_NEAR (oscillator->getTriangleDroop(), c.triangle, coefficientTolerance) << "rate " << c.rate << ", mix " << c.mix;

        // The control path's per-sample form, the amount, mix and switches held for the block.
        const auto sawSquare = oscillator->getSawSquareDroop(), triangle = oscillator->getTriangleDroop();
        oscillator->updateDroop (c.rate + 50.0, 0.3, 0.9);
        oscillator->holdDroop (c.amount, c.mix);
        oscillator->updateHeldDroop (c.rate);
        EXPECT_EQ (oscillator->getSawSquareDroop(), sawSquare) << "held, rate " << c.rate << ", mix " << c.mix;
        EXPECT_EQ (oscillator->getTriangleDroop(), triangle) << "held, rate " << c.rate << ", mix " << c.mix;
    }

    // At full rate droop the saw and square integrators leak like a 200 Hz pole.
    oscillator->updateDroop (250.0, 1.0, 0.0);
    EXPECT_NEAR (oscillator->getLeakBase() - oscillator->getSawSquareDroop(), e (200), coefficientTolerance);
}

//==============================================================================
struct RenderFixture
{
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 256;

    RenderFixture()
    {
        for (auto* oscillator : { &rendered, &reference })
        {
            oscillator->prepare (sampleRate);
            oscillator->setWaveform (Square);
            oscillator->setModulationDroopEnabled (true);
            oscillator->setMixDroopEnabled (true);
        }

        // A new JUCE buffer does not start out zeroed. The frequency buffer is not cleared here,
        // so each test must fill it before rendering.
        rate.clear();
        output.clear();
    }

    void fillFrequency (double hz)
    {
        for (int i = 0; i < blockSize; ++i)
            frequency.setSample (0, i, hz);
    }

    BandLimitedOscillator rendered { 0 }, reference { 0 };
    juce::AudioBuffer<double> frequency { 1, blockSize }, rate { 1, blockSize };
    juce::AudioBuffer<float> output { 2, blockSize };
};

TEST (BandLimitedOscillator, RenderHandsOverToTheControlOscillatorAtTwentyHertz)
{
    const struct
    {
        double frequency;
        bool controlOscillator;
    } cases[] = { { 20.0, true }, { 20.000001, false }, { 5.0, true }, { 1000.0, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        RenderFixture f;
        f.fillFrequency (c.frequency);
        // An amount of 0 means no droop, so the reference below can be ticked without updating its
        // droop.
        f.rendered.render (f.output, f.frequency, f.rate, 0.0, 0.0, 1, 0, RenderFixture::blockSize);

        for (int i = 0; i < RenderFixture::blockSize; ++i)
        {
            auto& control = f.reference.getControlOscillator();
            control.setFrequency (static_cast<float> (c.frequency));
            // Only the chosen branch runs, so the reference too advances just one of its two
            // paths. Exactly 20 Hz still belongs to the control oscillator.
            const auto expected = c.controlOscillator ? static_cast<float> (control.nextSample())
                                                      : f.reference.tick (c.frequency, Square, 0);
            ASSERT_EQ (f.output.getSample (0, i), expected) << "sample " << i;
        }

        // The path not in use stands still.
        if (c.controlOscillator)
            EXPECT_EQ (f.rendered.getSampleCounter(), 0);
        else
            EXPECT_EQ (f.rendered.getControlOscillator().getPhase(), 0.0);
    }
}

// A range the caller says holds one frequency works out its period once; it
// must play every waveform as the sample-by-sample path does, from a
// standing start, after a skip (the rings made up first) and across blocks,
// and hand low frequencies to the control oscillator as before.
TEST (BandLimitedOscillator, HeldFrequencyRenderGivesTheSampleLoopsBits)
{
    struct Case { int waveform; double frequency; bool skipFirst; };
    const Case cases[] { { SawUp, 146.83, false }, { SawTri, 146.83, true }, { Square, 1234.5, false }, { WideSquare, 61.7, true },
                         { NarrowSquare, 3000.1, false }, { Triangular, 440.0 * std::exp2 (0.37), true }, { Square, 12.5, false },
                         { SawUp, 30000.0, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "waveform " << c.waveform << " at " << c.frequency << " Hz");
        RenderFixture f;
        juce::AudioBuffer<float> expected (2, RenderFixture::blockSize);
        f.fillFrequency (c.frequency);

        for (auto* oscillator : { &f.rendered, &f.reference })
        {
            oscillator->setWaveform (c.waveform);
            if (c.skipFirst)
                oscillator->skip (1000, c.frequency);
        }

        for (int block = 0; block < 3; ++block)
        {
            f.rendered.render (f.output, f.frequency, f.rate, 0.4, 0.2, 2, 0, RenderFixture::blockSize, true);
            f.reference.render (expected, f.frequency, f.rate, 0.4, 0.2, 2, 0, RenderFixture::blockSize);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < RenderFixture::blockSize; ++i)
                    ASSERT_EQ (f.output.getSample (channel, i), expected.getSample (channel, i)) << "block " << block << ", sample " << i;
        }

        EXPECT_EQ (f.rendered.getSampleCounter(), f.reference.getSampleCounter());
        EXPECT_EQ (f.rendered.getLastOutput(), f.reference.getLastOutput());
    }
}

TEST (BandLimitedOscillator, RenderMatchesDroopAndNextSampleSampleBySample)
{
    RenderFixture f;
    constexpr double amount = 0.8, mix = 0.3;
    constexpr int start = 32, count = 200;

    // A sweep across the 20 Hz hand-over, a NaN, and a moving modulation rate.
    for (int i = 0; i < RenderFixture::blockSize; ++i)
    {
        // Starting from 5 Hz, the sweep is just under 20 Hz at sample 70 and about 20.4 Hz at 71,
        // inside the rendered range. The rate reaches 250 at sample 125, so the droop is seen both
        // growing and saturated.
        f.frequency.setSample (0, i, 5.0 * std::pow (1.02, i));
        f.rate.setSample (0, i, 2.0 * i);
    }

    f.frequency.setSample (0, 150, std::numeric_limits<double>::quiet_NaN());
    // Markers just outside the rendered range, at samples 31 and 232, reveal a write before the
    // start or past the end.
    f.output.getWritePointer (0)[start - 1] = 7.0f;
    f.output.getWritePointer (1)[start + count] = 7.0f;

    f.rendered.render (f.output, f.frequency, f.rate, amount, mix, 2, start, count);

    for (int i = start; i < start + count; ++i)
    {
        // The droop is updated before the sample it applies to; the other order would lag the
        // modulation by one sample.
        f.reference.updateDroop (f.rate.getSample (0, i), amount, mix);
        const auto expected = f.reference.nextSample (f.frequency.getSample (0, i));
        ASSERT_EQ (f.output.getSample (0, i), expected) << "sample " << i;
        ASSERT_EQ (f.output.getSample (1, i), expected) << "sample " << i;
    }

    EXPECT_EQ (f.output.getSample (0, 150), 0.0f); // NaN went to the band-limited path, which stays silent
    EXPECT_EQ (f.rendered.getLastOutput(), f.reference.getLastOutput());
    EXPECT_EQ (f.rendered.getSawSquareDroop(), f.reference.getSawSquareDroop());
    EXPECT_EQ (f.output.getSample (0, start - 1), 7.0f);
    EXPECT_EQ (f.output.getSample (1, start + count), 7.0f);
    EXPECT_FALSE (f.output.hasBeenCleared());

    // An empty block must not advance the oscillator or replace its last output.
    f.rendered.render (f.output, f.frequency, f.rate, amount, mix, 1, 0, 0);
    EXPECT_EQ (f.rendered.getLastOutput(), f.reference.getLastOutput());
}

//==============================================================================
// While it is not heard an oscillator is skipped in a few steps whatever the
// count, and comes back settled and in phase: as one that played on all along,
// for every shape and both qualities, with and without droop, whether skipped
// in one piece or in the uneven pieces render calls make. Its first render
// afterwards does at most one ring's length of extra ticks.
TEST (BandLimitedOscillator, ASkippedOscillatorComesBackAsOneThatPlayedOn)
{
    // Of the peak. A classic triangle on a high note integrates the square's
    // mean, which depends on every step's exact place in the table, so it
    // comes back a little off and settles in tens of milliseconds.
    constexpr double settledTolerance = 3.0e-4;
    constexpr double highTriangleTolerance = 1.0e-2;
    constexpr int comparedSamples = 4000;

    const struct
    {
        double rate, frequency;
        int shape, reverse, quality;
        double droopRate, tolerance;
    } cases[] {
        { 44100.0, 110.0, SawUp, 0, BandLimitedOscillator::classic, 0.0, settledTolerance },
        { 48000.0, 261.63, Triangular, 0, BandLimitedOscillator::classic, 0.0, settledTolerance },
        { 48000.0, 2093.0, Triangular, 0, BandLimitedOscillator::classic, 0.0, settledTolerance },
        { 44100.0, 9000.0, Triangular, 0, BandLimitedOscillator::classic, 0.0, highTriangleTolerance },
        { 48000.0, 440.3, SawTri, 0, BandLimitedOscillator::classic, 150.0, settledTolerance },
        { 48000.0, 440.3, SawTri, 1, BandLimitedOscillator::classic, 0.0, settledTolerance },
        { 96000.0, 1234.5, Square, 0, BandLimitedOscillator::classic, 60.0, settledTolerance },
        { 44100.0, 7040.0, WideSquare, 0, BandLimitedOscillator::classic, 0.0, settledTolerance },
        { 192000.0, 55.0, NarrowSquare, 0, BandLimitedOscillator::classic, 0.0, settledTolerance },
        { 44100.0, 9000.0, Triangular, 0, BandLimitedOscillator::clean, 0.0, settledTolerance },
        { 48000.0, 2093.0, SawUp, 0, BandLimitedOscillator::clean, 200.0, settledTolerance },
        { 96000.0, 523.25, SawTri, 0, BandLimitedOscillator::clean, 0.0, settledTolerance },
        { 48000.0, 330.0, Square, 0, BandLimitedOscillator::clean, 0.0, settledTolerance },
    };

    for (const auto& c : cases)
        for (const auto inPieces : { false, true })
        {
            SCOPED_TRACE (testing::Message() << c.frequency << " Hz at " << c.rate << ", shape " << c.shape << ", reverse "
                                             << c.reverse << ", quality " << c.quality << ", droop " << c.droopRate
                                             << (inPieces ? ", in pieces" : ", at once"));
            BandLimitedOscillator playing (c.reverse), skipped (c.reverse);

            for (auto* oscillator : { &playing, &skipped })
            {
                oscillator->prepare (c.rate);
                oscillator->setWaveform (c.shape);
                oscillator->setQuality (c.quality);
                oscillator->setModulationDroopEnabled (true);
                oscillator->updateDroop (c.droopRate, 0.8, 0.0);

                for (int n = 0; n < static_cast<int> (0.3 * c.rate); ++n)
                    oscillator->nextSample (c.frequency);
            }

            const auto skippedSamples = static_cast<int> (0.7 * c.rate) + 17;
            for (int n = 0; n < skippedSamples; ++n)
                playing.nextSample (c.frequency);

            const auto ticksBefore = skipped.getTickCount();
            for (int done = 0, piece = 1; done < skippedSamples; done += piece, piece = (piece * 7 + 3) % 613 + 1)
            {
                piece = inPieces ? std::min (piece, skippedSamples - done) : skippedSamples;
                skipped.skip (piece, c.frequency);
            }

            EXPECT_EQ (skipped.getTickCount(), ticksBefore) << "skipping ticks nothing";
            EXPECT_TRUE (skipped.isBehind());

            double worst = 0.0, peak = 0.0;
            for (int n = 0; n < comparedSamples; ++n)
            {
                const auto expected = playing.nextSample (c.frequency);
                worst = std::max (worst, (double) std::abs (skipped.nextSample (c.frequency) - expected));
                peak = std::max (peak, (double) std::abs (expected));

                if (n == 0)
                {
                    EXPECT_LE (skipped.getTickCount() - ticksBefore, 1u + BandLimitedOscillator::cleanStepTableTaps);
                }
            }

            EXPECT_LE (worst, c.tolerance * peak) << "peak " << peak;
        }
}

// At 20 Hz and below the control oscillator is what plays: a skip moves it on
// as its samples would, and the band-limited path keeps its place.
TEST (BandLimitedOscillator, ASkipAtTwentyHertzOrBelowMovesTheControlOscillator)
{
    constexpr double sampleRate = 48000.0, frequency = 7.5;
    constexpr double phaseTolerance = 1.0e-9; // of a cycle
    BandLimitedOscillator playing (0), skipped (0);

    for (auto* oscillator : { &playing, &skipped })
    {
        oscillator->prepare (sampleRate);
        oscillator->setWaveform (Triangular);

        for (int n = 0; n < 1000; ++n)
            oscillator->nextSample (n < 500 ? 300.0 : frequency);
    }

    const auto counter = skipped.getSampleCounter();

    for (int n = 0; n < 30000; ++n)
        playing.nextSample (frequency);

    skipped.skip (10000, frequency);
    skipped.skip (20000, frequency);

    EXPECT_NEAR (skipped.getControlOscillator().getPhase(), playing.getControlOscillator().getPhase(), phaseTolerance);
    EXPECT_EQ (skipped.getSampleCounter(), counter);
    EXPECT_FALSE (skipped.isBehind());
    EXPECT_EQ (skipped.nextSample (frequency), playing.nextSample (frequency));
}

TEST (BandLimitedOscillator, AudioThreadOperationsAllocateNothing)
{
    RenderFixture f;
    f.fillFrequency (440.0);
    // One sample below 20 Hz in a 440 Hz block makes every render call use both paths.
    f.frequency.setSample (0, 0, 10.0);

    // Counting begins after the fixture has allocated its buffers and prepared its oscillators.
    // Changes of quality and shape and the reset fall inside the count, so they may not allocate
    // either.
    AllocationCounter allocations;

    for (const auto quality : { BandLimitedOscillator::classic, BandLimitedOscillator::clean })
        for (int shape = 0; shape < 6; ++shape)
        {
            f.rendered.setQuality (quality);
            f.reference.setQuality (quality);
            f.rendered.setWaveform (shape);
            f.rendered.render (f.output, f.frequency, f.rate, 1.0, 0.5, 2, 0, RenderFixture::blockSize);

            for (int n = 0; n < 500; ++n)
            {
                f.reference.updateDroop (100.0, 1.0, 0.5);
                f.reference.tick (2000.0, shape, 0);
                // Alternating 15 and 300 Hz crosses the hand-over on every call.
                f.reference.nextSample (n % 2 == 0 ? 15.0 : 300.0);
                f.reference.getControlOscillator().nextSample();
            }

            f.reference.reset();
        }

    EXPECT_EQ (allocations.count(), 0);
}
} // namespace

//==============================================================================
// High pitches once left a shape's integrator off centre: at and above the
// sample rate a tick could not write every edge, and a pulse whose period ended
// in the tick of its falling edge lost that edge (a narrow pulse from a fifth of
// the sample rate up). Every shape now keeps its mean near zero, however the
// pitch got there: at once, or gliding up as a note does.
TEST (BandLimitedOscillator, HighPitchesStayCentred)
{
    constexpr double meanTolerance = 0.02; // the pulse offsets alone are 0.0096 and 0.01522
    constexpr double lowestSweepHz = 8.0;
    constexpr int measuredSamples = 24000;

    // The ratio 0.2 makes the period 5 samples, so a narrow pulse falls one sample before the
    // period ends; above that ratio both can land in one tick. From 1.0 up, a tick spans a whole
    // period or more.
    for (const auto sampleRate : { 44100.0, 48000.0 })
        for (const auto ratio : { 0.15, 0.2, 0.3, 0.4, 0.499, 0.5, 0.6, 0.999, 1.0, 1.045, 2.0, 100.0 })
            for (const auto sweepSamples : { 0, 48, 4800 })
                for (int reverse = 0; reverse < 2; ++reverse)
                    for (int shape = Triangular; shape <= NarrowSquare; ++shape)
                    {
                        SCOPED_TRACE (testing::Message() << sampleRate << " Hz rate, frequency ×" << ratio << ", sweep "
                                                         << sweepSamples << ", shape " << shape << ", reverse " << reverse);
                        auto oscillator = preparedOscillator (reverse, sampleRate, shape);
                        const auto frequency = ratio * sampleRate;

                        // The glide rises by a constant ratio per sample: from 8 Hz to 48 kHz it
                        // is near 620 Hz halfway. With 0 sweep samples the loop is skipped, and
                        // with it the division.
                        for (int n = 0; n < sweepSamples; ++n)
                            oscillator->tick (lowestSweepHz * std::pow (frequency / lowestSweepHz, n / (double) sweepSamples), shape, reverse);

                        // Half a second or more lets the start-up offset die away: an 8 Hz leak
                        // shrinks it by a factor of about e^25 before the mean is taken.
                        for (int n = 0; n < measuredSamples; ++n)
                            oscillator->tick (frequency, shape, reverse);

                        double sum = 0.0;
                        for (int n = 0; n < measuredSamples; ++n)
                        {
                            const auto y = oscillator->tick (frequency, shape, reverse);
                            ASSERT_TRUE (std::isfinite (y));
                            sum += y;
                        }

                        EXPECT_NEAR (sum / measuredSamples, 0.0, meanTolerance);
                    }
}
