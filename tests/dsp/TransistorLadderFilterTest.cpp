#include "dsp/TransistorLadderFilter.h"
#include "dsp/SpectrumProbe.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double pi = 3.141592653589793;

// Small enough that every tanh lookup stays on the table's central, straight
// segment (|x| < 5/127): the filter is then linear.
constexpr float lowLevel = 0.01f;

// Slope of the tanh table's central segment, the small-signal gain of every lookup.
const double centralSlope = std::tanh (5.0 / 127.0) / (5.0 / 127.0);

TransistorLadderFilter& set (TransistorLadderFilter& filter, double cutoffHz, float resonance)
{
    filter.prepare (sampleRate);
    filter.setCutoff (cutoffHz);
    filter.setResonance (resonance);
    return filter;
}

// Steady-state gain for a sine, measured once the filter has settled.
double gainAt (TransistorLadderFilter& filter, double frequencyHz, float amplitude = lowLevel)
{
    const auto settle = static_cast<int> (sampleRate / 4);
    const auto measure = static_cast<int> (sampleRate); // whole periods of any integer frequency
    const auto w = 2.0 * pi * frequencyHz / sampleRate;

    std::vector<float> output (static_cast<size_t> (measure));
    for (int n = 0; n < settle + measure; ++n)
    {
        const auto y = filter.processSample (amplitude * static_cast<float> (std::sin (w * n)));
        if (n >= settle)
            output[static_cast<size_t> (n - settle)] = y;
    }

    return spectrum::sineAmplitude (output, frequencyHz, sampleRate) / amplitude;
}

double decibels (double gain)
{
    return 20.0 * std::log10 (gain);
}
} // namespace

TEST (TransistorLadderFilter, CutoffIsClampedAndSetsTheStageGain)
{
    struct Case
    {
        double rate, requestHz, expectedHz;
    };

    constexpr double tableTolerance = 1.0e-3; // linear interpolation of a 128-point tanh

    for (const auto& c : { Case { 44100.0, 1.0, 5.0 },
                           Case { 48000.0, -200.0, 5.0 },
                           Case { 48000.0, 5.0, 5.0 },
                           Case { 48000.0, 1000.0, 1000.0 },
                           Case { 44100.0, 30000.0, 0.499 * 44100.0 },
                           Case { 96000.0, 1.0e9, 0.499 * 96000.0 } })
    {
        TransistorLadderFilter filter;
        filter.prepare (c.rate);
        filter.setCutoff (c.requestHz);
        EXPECT_EQ (filter.getCutoff(), c.expectedHz) << c.rate << " Hz, request " << c.requestHz;

        // G = tanh (tan (pi fc / fs)); near Nyquist the table's end value tanh (5).
        const auto warped = std::tan (pi * c.expectedHz / c.rate);
        if (warped >= 5.0)
            EXPECT_FLOAT_EQ (filter.getGain(), std::tanh (5.0f));
        else
            EXPECT_NEAR (filter.getGain(), std::tanh (warped), tableTolerance) << c.requestHz;
    }
}

TEST (TransistorLadderFilter, CutoffSetBeforePrepareGivesAFiniteGain)
{
    // The voice sets the cutoff while it is being built, before any sample rate.
    TransistorLadderFilter filter;
    filter.setCutoff (10000.0);
    EXPECT_EQ (filter.getCutoff(), 0.0);
    EXPECT_TRUE (std::isfinite (filter.getGain()));
    EXPECT_NEAR (filter.getGain(), 0.0f, 1.0e-6f);

    filter.prepare (44100.0);
    filter.setCutoff (10000.0);
    EXPECT_EQ (filter.getCutoff(), 10000.0);
    EXPECT_TRUE (std::isfinite (filter.processSample (0.5f)));
}

TEST (TransistorLadderFilter, SilenceNeedsNoNewtonStepAndStaysSilent)
{
    constexpr float silenceTolerance = 1.0e-7f; // the tanh table need not be exactly 0 at 0

    for (const auto k : { 0.0f, 0.2f, 8.0f })
    {
        TransistorLadderFilter filter;
        set (filter, 1000.0, k);

        for (int i = 0; i < 100; ++i)
        {
            ASSERT_NEAR (filter.processSample (0.0f), 0.0f, silenceTolerance) << "k " << k << ", sample " << i;
            ASSERT_EQ (filter.getLastIterationCount(), 0) << "k " << k << ", sample " << i;
        }
    }
}

TEST (TransistorLadderFilter, LowLevelDcGainMatchesTheLinearisedLadder)
{
    // On the table's straight segment every lookup is a gain c. The first stage's
    // history takes its drive from u - k y4 alone, so that stage integrates up to
    // a DC gain near 2; the others are trapezoidal one-poles; the outputs pass
    // through the table once more. Solving the steady state of those equations:
    //   stage 1:   Y1 (1 - c + Gc + Gck(1 + c) r^3) = 2Gc u
    //   stage 2-4: Y_i = r Y_(i-1),  r = Gc(1 + c) / (1 - c + Gc(1 + c))
    //   output:    c Y4
    constexpr double relativeTolerance = 1.0e-3; // the Newton tolerance against a 0.01 input
    const auto c = centralSlope;

    for (const auto cutoff : { 500.0, 2000.0 })
    {
        for (const auto k : { 0.0f, 1.0f, 2.0f }) // a step rings on near k = 4
        {
            TransistorLadderFilter filter;
            set (filter, cutoff, k);

            float y = 0.0f;
            for (int i = 0; i < static_cast<int> (sampleRate); ++i)
                y = filter.processSample (lowLevel);

            const auto g = static_cast<double> (filter.getGain());
            const auto r = g * c * (1.0 + c) / (1.0 - c + g * c * (1.0 + c));
            const auto r3 = r * r * r;
            const auto expected = c * r3 * 2.0 * g * c / (1.0 - c + g * c + g * c * k * (1.0 + c) * r3);

            EXPECT_NEAR (y / lowLevel, expected, expected * relativeTolerance) << cutoff << " Hz, k " << k;
        }
    }
}

TEST (TransistorLadderFilter, LowLevelResponseFallsTwentyFourDbPerOctaveAboveTheCutoff)
{
    constexpr double cutoff = 1000.0;
    constexpr double expectedSlope = -24.0, slopeTolerance = 1.5; // dB per octave

    TransistorLadderFilter filter;
    set (filter, cutoff, 0.0f);

    const auto passband = decibels (gainAt (filter, 20.0));
    const auto atCutoff = decibels (gainAt (filter, cutoff));
    const auto slope = decibels (gainAt (filter, 6.0 * cutoff)) - decibels (gainAt (filter, 3.0 * cutoff));

    EXPECT_NEAR (slope, expectedSlope, slopeTolerance);
    EXPECT_LT (atCutoff, passband - 12.0);
    RecordProperty ("slopeDbPerOctave", std::to_string (slope));
}

TEST (TransistorLadderFilter, HighResonancePeaksNearTheCutoff)
{
    constexpr double cutoff = 1000.0;
    constexpr float resonance = 3.5f;
    constexpr double maximumDetuning = 0.15;      // of the cutoff
    constexpr double minimumPeakAbovePassband = 12.0; // dB

    TransistorLadderFilter filter;
    set (filter, cutoff, resonance);
    const auto passband = decibels (gainAt (filter, 20.0));

    double peakHz = 0.0, peak = -1000.0;
    for (double f = 600.0; f <= 1400.0; f += 20.0)
    {
        const auto level = decibels (gainAt (filter, f));
        if (level > peak)
        {
            peak = level;
            peakHz = f;
        }
    }

    EXPECT_NEAR (peakHz / cutoff, 1.0, maximumDetuning);
    EXPECT_GT (peak - passband, minimumPeakAbovePassband);
    RecordProperty ("peakHz", std::to_string (peakHz));
    RecordProperty ("peakAbovePassbandDb", std::to_string (peak - passband));
}

TEST (TransistorLadderFilter, NewtonConvergesInAFewStepsAcrossTheParameterRange)
{
    // A wrong Jacobian entry still converges, but slowly: this bound catches it.
    constexpr int maximumExpectedSteps = 10;

    for (const auto cutoff : { 100.0, 1000.0, 5000.0, 23000.0 })
    {
        for (const auto k : { 0.0f, 2.0f, 4.0f, 8.0f })
        {
            for (const auto drive : { 0.1f, 1.0f, 5.0f })
            {
                TransistorLadderFilter filter;
                set (filter, cutoff, k);

                int worst = 0;
                for (int i = 0; i < 4800; ++i)
                {
                    const auto phase = std::fmod (110.0f * static_cast<float> (i) / 48000.0f, 1.0f);
                    filter.processSample (drive * (2.0f * phase - 1.0f));
                    worst = std::max (worst, filter.getLastIterationCount());
                }

                EXPECT_LE (worst, maximumExpectedSteps) << cutoff << " Hz, k " << k << ", drive " << drive;
            }
        }
    }
}

TEST (TransistorLadderFilter, OnTheStraightCentralSegmentEveryNewtonStepLandsOnTheSolution)
{
    // The Jacobian is that of the table itself, so while every stage input
    // (at the first guess too) stays on one straight segment the equations are
    // linear and one step solves them to rounding. A wrong entry, a lost
    // feedback corner or a slip in the step's scan needs a second step.
    struct Case
    {
        double cutoffHz;
        float k;
        double toneHz;
    };

    for (const auto& c : { Case { 200.0, 0.0f, 50.0 }, Case { 1000.0, 1.0f, 440.0 }, Case { 5000.0, 2.0f, 3000.0 },
                           Case { 16000.0, 2.0f, 2000.0 } })
    {
        TransistorLadderFilter filter;
        set (filter, c.cutoffHz, c.k);

        int samplesWithAStep = 0;
        for (int i = 0; i < 4800; ++i)
        {
            filter.processSample (lowLevel * static_cast<float> (std::sin (2.0 * pi * c.toneHz * i / sampleRate)));
            ASSERT_LE (filter.getLastIterationCount(), 1) << c.cutoffHz << " Hz, k " << c.k << ", sample " << i;
            samplesWithAStep += filter.getLastIterationCount();
        }

        EXPECT_GT (samplesWithAStep, 4000) << c.cutoffHz << " Hz, k " << c.k;
    }
}

TEST (TransistorLadderFilter, SampleThatCannotConvergeStopsAfter102StepsWithBoundedOutput)
{
    // With k = 100 the rounding noise in the first residual alone exceeds the
    // tolerance, so a hard step never converges.
    TransistorLadderFilter filter;
    set (filter, 12000.0, 100.0f);

    const auto y = filter.processSample (5.0f);
    EXPECT_EQ (filter.getLastIterationCount(), TransistorLadderFilter::maxNewtonSteps);
    EXPECT_TRUE (std::isfinite (y));
    EXPECT_LE (std::abs (y), std::tanh (5.0f)); // the last iterate, mapped through the table

    for (int i = 0; i < 4800; ++i)
    {
        filter.processSample (((i / 100) % 2 == 0) ? 5.0f : -5.0f);
        ASSERT_LE (filter.getLastIterationCount(), TransistorLadderFilter::maxNewtonSteps);
    }
}

TEST (TransistorLadderFilter, CutoffUpdatesAndSamplesAllocateNothing)
{
    TransistorLadderFilter filter;
    set (filter, 1000.0, 4.0f);

    std::vector<float> samples (64, 0.5f);
    const std::vector<double> cutoffs (32, 3000.0);

    AllocationCounter allocations;
    for (int i = 0; i < 512; ++i)
    {
        filter.setCutoff (200.0 + 40.0 * i);
        filter.processSample (((i / 50) % 2 == 0) ? 1.0f : -1.0f);
    }

    filter.setOversampling (2);
    filter.process (samples.data(), cutoffs.data(), (int) cutoffs.size());
    EXPECT_EQ (allocations.count(), 0);
}

// A run filtered at once is the same, to the bit, as its samples one by one
// with the cutoff set before each (and held for each sub-sample when the
// filter runs oversampled), with either table; a run its caller says holds
// one cutoff the same.
TEST (TransistorLadderFilter, RunMatchesSampleBySample)
{
    struct Case { int oversampling; bool fineTanh; };
    const Case cases[] { { 1, false }, { 1, true }, { 2, false }, { 2, true }, { 4, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "oversampling " << c.oversampling << (c.fineTanh ? ", fine table" : ""));
        TransistorLadderFilter one, run;

        for (auto* filter : { &one, &run })
        {
            set (*filter, 1000.0, 3.5f);
            filter->setOversampling (c.oversampling);
            filter->setFineTanh (c.fineTanh);
        }

        constexpr int numCutoffs = 300;
        std::vector<double> cutoffs;
        std::vector<float> samples;
        for (int i = 0; i < numCutoffs; ++i)
        {
            cutoffs.push_back (i < numCutoffs / 2 ? 200.0 * std::pow (1.02, i) : 4000.0); // a sweep, then held
            for (int j = 0; j < c.oversampling; ++j)
                samples.push_back (0.8f * std::sin (0.05f * (float) samples.size()) + (i % 40 < 20 ? 0.4f : -0.4f));
        }

        auto expected = samples;
        for (int i = 0; i < numCutoffs; ++i)
        {
            one.setCutoff (cutoffs[(size_t) i]);
            for (int j = 0; j < c.oversampling; ++j)
            {
                auto& x = expected[(size_t) (i * c.oversampling + j)];
                x = one.processSample (x);
            }
        }

        // The held half as the voice hands it over, its one cutoff taken once.
        constexpr int half = numCutoffs / 2;
        run.process (samples.data(), cutoffs.data(), half);
        run.process (samples.data() + half * c.oversampling, cutoffs.data() + half, numCutoffs - half, true);

        ASSERT_EQ (samples, expected);
        EXPECT_EQ (run.getCutoff(), one.getCutoff());
    }
}

// The ladder's table reads exactly what the framework's lookup table would.
TEST (TanhTable, MatchesTheFrameworksLookupTableToTheBit)
{
    const TanhTable table;
    const juce::dsp::LookupTableTransform<float> framework ([] (float x) { return std::tanh (x); },
                                                           TanhTable::minimum, TanhTable::maximum, TanhTable::points);

    for (auto x = -6.0f; x <= 6.0f; x += 0.000731f)
        ASSERT_EQ (table.processSample (x), framework.processSample (x)) << "x = " << x;

    for (const auto x : { -5.0f, 5.0f, 0.0f, -1.0e9f, 1.0e9f })
        EXPECT_EQ (table.processSample (x), framework.processSample (x)) << "x = " << x;

    // Four lookups at once give each lane the single lookup's value.
    for (auto x = -6.0f; x <= 6.0f; x += 0.000731f)
    {
        const Float4 inputs { x, -x, 0.5f * x, x * x - 5.5f };
        const auto outputs = table.processFour (inputs);

        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ (outputs[lane], table.processSample (inputs[lane])) << "x = " << inputs[lane];
    }

    const auto edges = table.processFour (Float4 { -5.0f, 5.0f, -1.0e9f, 1.0e9f });
    EXPECT_EQ (edges[0], table.processSample (-5.0f));
    EXPECT_EQ (edges[1], table.processSample (5.0f));
    EXPECT_EQ (edges[2], table.processSample (-1.0e9f));
    EXPECT_EQ (edges[3], table.processSample (1.0e9f));

    // Not a number reads the table's first point, one lookup or four.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (table.processSample (nan), table.processSample (TanhTable::minimum));
    EXPECT_EQ (table.processFour (Float4 { nan, nan, nan, nan })[0], table.processSample (TanhTable::minimum));
}
