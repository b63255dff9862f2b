#include "dsp/ControlOscillator.h"
#include "dsp/Waveform.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
constexpr double shapeTolerance = 1.0e-12;
constexpr double ratioTolerance = 1.0e-12;

struct ShapeCase
{
    // A plain int rather than an enumerator, so that the table can also hold numbers outside the
    // known waveforms: 6 and -1 must give a silent 0.0.
    int waveform;
    bool reverseSaw;
    int phasePercent; // the phase, in hundredths of a period
    double expected;
};

// At a sample rate of 100 Hz the glide is zero samples long, so a frequency of
// k Hz puts the phase at exactly k / 100 after one sample.
double valueAtPhase (const ShapeCase& c)
{
    ControlOscillator oscillator (c.reverseSaw);
    oscillator.prepare (100.0);
    oscillator.setWaveform (c.waveform);

    // A sample is computed from the phase before that phase moves on, so the first call already
    // gives the shape at phase 0. Going through setFrequency (0) instead would ask for a frequency
    // the oscillator replaces with its lowest one.
    if (c.phasePercent == 0)
        return oscillator.nextSample();

    // For 25 %, 25 Hz at 100 Hz adds 0.25: the first call moves the phase from 0 to 0.25 and its
    // output is dropped, the second returns the shape there.
    oscillator.setFrequency (static_cast<float> (c.phasePercent));
    oscillator.nextSample();
    // Exact on purpose. The square gives 0.0 only at the 50 % point, so a phase one bit off would
    // test the wrong side of the edge.
    EXPECT_EQ (oscillator.getPhase(), c.phasePercent / 100.0);
    return oscillator.nextSample();
}

TEST (ControlOscillator, ShapesAtNamedPhases)
{
    // The mixed SawTri rows follow from the two shapes above them: at 50 % it is 0.8 × -1.0 + 0.2
    // × 0.0 = -0.8, at 75 % it is 0.8 × 0.0 + 0.2 × -0.5 = -0.1. The pairs 35/36 and 20/21 enclose
    // the steps of the two other pulse widths.
    const ShapeCase cases[] = {
        { Triangular, false, 0, 1.0 },    { Triangular, false, 25, 0.0 },
        { Triangular, false, 50, -1.0 },  { Triangular, false, 75, 0.0 },
        { SawTri, true, 0, 1.0 },         { SawTri, true, 25, 0.5 },
        { SawTri, true, 50, 0.0 },        { SawTri, true, 75, -0.5 },
        { SawTri, false, 0, 1.0 },        { SawTri, false, 25, 0.1 },   // 0.8 triangle + 0.2 falling saw
        { SawTri, false, 50, -0.8 },      { SawTri, false, 75, -0.1 },
        { SawUp, false, 0, -1.0 },        { SawUp, false, 25, -0.5 },
        { SawUp, false, 50, 0.0 },        { SawUp, true, 75, 0.5 },
        { Square, false, 0, -1.0 },       { Square, false, 49, -1.0 },
        { Square, false, 50, 0.0 },       { Square, false, 51, 1.0 },
        { WideSquare, false, 0, -1.0 },   { WideSquare, false, 35, -1.0 },
        { WideSquare, false, 36, 1.0 },   { NarrowSquare, false, 20, -1.0 },
        { NarrowSquare, false, 21, 1.0 }, { NarrowSquare, false, 99, 1.0 },
        { 6, false, 30, 0.0 },            { -1, false, 70, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (valueAtPhase (c), c.expected, shapeTolerance)
            << "waveform " << c.waveform << ", reverseSaw " << c.reverseSaw << ", phase " << c.phasePercent << " %";
}

TEST (ControlOscillator, PhaseWrapsIntoTheUnitInterval)
{
    ControlOscillator oscillator;
    oscillator.prepare (1000.0);
    oscillator.setFrequency (370.0f);

    // 0.37 × 1999 = 739.63, so the phase wraps 739 times and 0.63 remains. The tolerance of 1.0e-9
    // leaves room for the rounding of 1999 additions.
    for (int n = 0; n < 1999; ++n)
        oscillator.nextSample();

    // The glide at 1 kHz is one sample long and lands on 370 Hz at once, so the
    // phase is the fractional part of 0.37 × 1999.
    EXPECT_NEAR (oscillator.getPhase(), 0.63, 1.0e-9);
    EXPECT_GE (oscillator.getPhase(), 0.0);
    EXPECT_LT (oscillator.getPhase(), 1.0);
}

TEST (ControlOscillator, GlidesMultiplicativelyOverOneMillisecond)
{
    const struct
    {
        double sampleRate;
        // One millisecond in whole samples: 44100 Hz gives 44.1 and so 44, 22050 Hz gives 22.05
        // and so 22.
        int glideSamples;
    } cases[] = { { 44100.0, 44 }, { 48000.0, 48 }, { 22050.0, 22 }, { 96000.0, 96 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        ControlOscillator oscillator;
        oscillator.prepare (c.sampleRate);
        oscillator.setFrequency (6.0f); // an octave up from the initial 3 Hz

        // Equal ratios, not equal differences, make up the glide. Over 44 samples each step
        // multiplies the increment by 2^(1/44), about 1.0159, which doubles it by the last one.
        const auto stepRatio = std::pow (2.0, 1.0 / c.glideSamples);
        // Starting from the increment at 3 Hz means the first sample is checked too: it must
        // already carry one full step of the glide.
        auto previousIncrement = 3.0 / c.sampleRate;

        for (int n = 1; n <= c.glideSamples; ++n)
        {
            if (n == c.glideSamples / 2)
                oscillator.setFrequency (6.0f); // the same target again must not restart the glide

            oscillator.nextSample();
            EXPECT_NEAR (oscillator.getIncrement() / previousIncrement, stepRatio, ratioTolerance) << "sample " << n;
            // The glide ends with its last sample, not one later: at 44 samples the flag is still
            // set after the 43rd and clear after the 44th.
            EXPECT_EQ (oscillator.isGliding(), n < c.glideSamples) << "sample " << n;
            previousIncrement = oscillator.getIncrement();
        }

        // Exact equality needs the glide to finish on the target itself, since a product of
        // rounded ratios would usually miss it by a few bits.
        EXPECT_EQ (oscillator.getFrequency(), 6.0);
        EXPECT_EQ (oscillator.getIncrement(), 6.0 / c.sampleRate);
    }
}

TEST (ControlOscillator, PrepareCutsAGlideShortButKeepsThePhase)
{
    ControlOscillator oscillator;
    oscillator.prepare (44100.0);
    oscillator.setFrequency (100.0f);

    // Ten samples into a glide of 44, so prepare() meets it halfway.
    for (int n = 0; n < 10; ++n)
        oscillator.nextSample();

    const auto phase = oscillator.getPhase();
    oscillator.prepare (48000.0);

    EXPECT_FALSE (oscillator.isGliding());
    EXPECT_EQ (oscillator.getFrequency(), 100.0);
    // The phase is a fraction of a period and does not depend on the sample rate, so it carries
    // over unconverted.
    EXPECT_EQ (oscillator.getPhase(), phase);
}

// advance() stands in for nextSample() where nobody listens to the shape, and
// the LFO may be listened to again at any sample: phase, increment and the last
// output must be the very bits the calls it replaces leave, with a glide
// starting, running through the block or settled, for any count.
TEST (ControlOscillator, AdvanceLeavesWhatNextSampleWouldToTheBit)
{
    struct Case { float newFrequency; int warmUp; int count; };
    // At 48 kHz the glide is 48 samples long. Counts 1, 2 and 30 stop at or inside its reach, 48
    // ends together with it, and 256 to 1000 run past it; 0 must change nothing.
    const Case cases[] { { 3.0f, 0, 0 }, { 3.0f, 0, 1 }, { 3.0f, 5, 256 }, { 7.3f, 0, 2 },
                         { 7.3f, 0, 30 }, { 7.3f, 0, 300 }, { 0.4f, 20, 1000 }, { 19.9f, 47, 48 } };

    for (const auto& c : cases)
    {
        ControlOscillator stepped, advanced;

        for (auto* oscillator : { &stepped, &advanced })
        {
            oscillator->prepare (48000.0);
            oscillator->setWaveform (Triangular);
            oscillator->setFrequency (5.0f);

            // At least 100 samples, so the glide to 5 Hz has settled before the new frequency
            // arrives; the extra warm-up shifts the phase at which that happens.
            for (int n = 0; n < 100 + c.warmUp; ++n)
                oscillator->nextSample();

            oscillator->setFrequency (c.newFrequency);
        }

        for (int n = 0; n < c.count; ++n)
            stepped.nextSample();
        advanced.advance (c.count);

        const auto where = "to " + std::to_string (c.newFrequency) + " Hz, " + std::to_string (c.count) + " samples";
        EXPECT_EQ (advanced.getPhase(), stepped.getPhase()) << where;
        EXPECT_EQ (advanced.getIncrement(), stepped.getIncrement()) << where;
        EXPECT_EQ (advanced.getOutput(), stepped.getOutput()) << where;
        EXPECT_EQ (advanced.isGliding(), stepped.isGliding()) << where;
        // One more sample from both shows any difference in state that the getters above do not
        // expose.
        EXPECT_EQ (advanced.nextSample(), stepped.nextSample()) << where;
    }
}

// A settled phase runs on in closed form between the sums that change its
// binade or wrap it; the sums it stands for round, one by one, to the same
// grid. Against the per-sample sums over whole cycles, from phases in
// several binades: rates whose increment has many bits, one that is a power
// of two, one that falls exactly halfway on a binade's grid (round half to
// even there depends on the phase), one below half a unit of the top binade
// (the phase stops moving there), one close to a whole period, and a run
// in the top binade that would end on 1 itself, where a sum wraps to 0.
TEST (ControlOscillator, SettledAdvanceRunsThroughBinadesAndWrapsToTheBit)
{
    struct Case { double sampleRate; float frequency; double phase; int count; };
    const Case cases[] {
        { 48000.0, 3.0f, 0.0, 40000 },            // two cycles from a wrap at 0
        { 44100.0, 0.37f, 0.123456789, 200000 },  // long runs in each binade
        { 48000.0, 19.9f, 0.999999, 5000 },       // a wrap at the first sum
        { 96000.0, 7.3f, 1.0e-300, 30000 },       // a phase with a subnormal grid
        { 1048576.0, 8.0f, 0.75, 300000 },        // an increment of 2^-17, exactly
        // 1.5 units of [0.5, 1), entered from below at an odd multiple: every sum a tie
        { 9007199254740992.0, 1.5f, 0.49999999999999994, 1000 },
        { 9007199254740992.0, 0.25f, 0.75, 1000 },// a quarter unit: the phase stands still
        { 48000.0, 47990.0f, 0.3, 3000 },         // nearly a period a sample
        // 5000 sums after the first, the run would end on 1 exactly
        { 48000.0, 3.0f, 0.68743750000017323, 5002 },
    };

    for (const auto& c : cases)
    {
        ControlOscillator stepped, advanced;

        for (auto* oscillator : { &stepped, &advanced })
        {
            oscillator->prepare (c.sampleRate);
            oscillator->lockTo (c.phase, c.frequency);
        }

        for (int n = 0; n < c.count; ++n)
            stepped.nextSample();
        advanced.advance (c.count);

        EXPECT_EQ (advanced.getPhase(), stepped.getPhase())
            << c.frequency << " Hz at " << c.sampleRate << " Hz from phase " << c.phase << ", " << c.count << " samples";
    }
}

TEST (ControlOscillator, ZeroOrNaNFrequencyStandsNearlyStillAndRecovers)
{
    for (const auto bad : { 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        ControlOscillator oscillator;
        oscillator.prepare (44100.0);
        oscillator.setWaveform (SawUp);
        oscillator.setFrequency (bad);

        // 100 samples outlast the 44-sample glide, so the frequency has settled when it is read.
        for (int n = 0; n < 100; ++n)
            EXPECT_TRUE (std::isfinite (oscillator.nextSample()));

        EXPECT_EQ (oscillator.getFrequency(), static_cast<double> (ControlOscillator::lowestFrequencyHz));

        oscillator.setFrequency (5.0f);

        for (int n = 0; n < 100; ++n)
            EXPECT_TRUE (std::isfinite (oscillator.nextSample()));

        EXPECT_EQ (oscillator.getFrequency(), 5.0);
    }
}

// Locked to a phase someone else keeps (a song's position), the oscillator
// starts the next sample there, wrapped into [0, 1), and runs at the new rate
// at once: no glide to smooth what the caller keeps in step itself.
TEST (ControlOscillator, LockToStartsAtTheGivenPhaseAndRateWithoutAGlide)
{
    struct Case { double phase, wrapped; };
    const Case cases[] { { 0.25, 0.25 }, { 3.75, 0.75 }, { -0.25, 0.75 }, { -1.0e-17, 0.0 },
                         { 1.0, 0.0 }, { std::numeric_limits<double>::quiet_NaN(), 0.0 } };

    for (const auto& c : cases)
    {
        ControlOscillator oscillator;
        oscillator.prepare (48000.0);
        oscillator.setWaveform (SawUp);
        oscillator.setFrequency (5.0f);
        oscillator.nextSample();

        oscillator.lockTo (c.phase, 12.0);
        EXPECT_FALSE (oscillator.isGliding()) << c.phase;
        EXPECT_EQ (oscillator.getPhase(), c.wrapped) << c.phase;
        EXPECT_EQ (oscillator.nextSample(), 2.0 * c.wrapped - 1.0) << c.phase;
        EXPECT_EQ (oscillator.getFrequency(), 12.0) << c.phase;
        EXPECT_FALSE (oscillator.isGliding()) << c.phase;
        EXPECT_NEAR (oscillator.getPhase(), std::fmod (c.wrapped + 12.0 / 48000.0, 1.0), 1.0e-15) << c.phase;
    }
}

// A restart begins the cycle again, the rate and a glide under way kept.
TEST (ControlOscillator, RestartBeginsTheCycleAgain)
{
    ControlOscillator oscillator;
    oscillator.prepare (48000.0);
    oscillator.setWaveform (Square);

    for (int n = 0; n < 7000; ++n)
        oscillator.nextSample();

    oscillator.setFrequency (6.0f);
    oscillator.nextSample();
    ASSERT_TRUE (oscillator.isGliding());

    oscillator.restart();
    EXPECT_EQ (oscillator.getPhase(), 0.0);
    EXPECT_EQ (oscillator.nextSample(), -1.0); // a square's first half
    EXPECT_TRUE (oscillator.isGliding());
}

TEST (ControlOscillator, SetFrequencyAndNextSampleAllocateNothing)
{
    ControlOscillator oscillator;
    oscillator.prepare (48000.0);

    AllocationCounter allocations;

    for (int n = 0; n < 4800; ++n)
    {
        // The target changes with each sample, running from 2 to 8 Hz, so a new glide starts long
        // before the 48-sample one before it could end.
        oscillator.setFrequency (2.0f + static_cast<float> (n % 7));
        oscillator.setWaveform (n % 6);
        oscillator.nextSample();
    }

    EXPECT_EQ (allocations.count(), 0);
}
} // namespace
