#include "voice/ControlPath.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

// Which of the sources a case lets move while nothing is routed: oscillator 3
// heard, or as the left-hand source, or the noise as the right-hand one.
struct Moving
{
    bool osc3Heard = false, osc3IsLeft = false, noiseIsRight = false;
};

// A control path with the stages it reads, playing one note, with oscillator 3
// muted and nothing routed unless a case says so.
struct ControlPathRig
{
    ControlPathRig (const Contour::Parameters& contourSettings, double contourAmount, Moving moving)
        : osc3Heard (moving.osc3Heard)
    {
        path.prepare (sampleRate, blockSize);
        path.setContourAmount (contourAmount);
        path.setKeyboardControl1 (true);
        path.setModulationLeftIsContour (! moving.osc3IsLeft);
        path.setModulationRightIsLfo (! moving.noiseIsRight);
        contour.setSampleRate (sampleRate);
        contour.setParameters (contourSettings);
        lfo.prepare (sampleRate);
        noise.prepare (sampleRate);
        noise.setSeed (noiseSeed);
        osc3.prepare (sampleRate);
        path.startNote (58, 0.8f, 8192); // A#3: a frequency with every bit in use
        contour.noteOn();
    }

    void render (int numSamples)
    {
        path.render (numSamples, { contour, lfo, noise, osc3, osc3Heard, 3.0, false }, osc3Output.data());
    }

    static constexpr juce::int64 noiseSeed = 1234;
    const bool osc3Heard;

    ControlPath path;
    Contour contour;
    ControlOscillator lfo;
    NoiseSource noise;
    BandLimitedOscillator osc3 { 0 };
    std::vector<float> osc3Output = std::vector<float> (blockSize);
};
} // namespace

// Where nothing moves within a block the control path writes the first
// sample's values for all of them instead of computing each; a block of one
// sample always computes. Blocks of 64 must give the very bits of 64 blocks
// of one: each sample's frequencies, cutoff and rate, the mean a muted
// oscillator moves on by (the sum over the samples, in their order), and the
// contour stepped through every sample, whether it holds its level or runs
// on unheard at a zero depth. A block in which oscillator 3 plays, or the
// noise draws as the right-hand source, moves even with nothing routed: it
// plays oscillator 3 and takes the noise's draws sample by sample.
TEST (ControlPath, ABlockInWhichNothingMovesGivesWhatEachSampleWould)
{
    struct Case { const char* name; Contour::Parameters contour; double contourAmount; int noteOffAfter; Moving moving = {}; };
    const Contour::Parameters sustaining { 0.001f, 0.001f, 0.5f, 0.1f };
    const Case cases[] {
        { "sustaining contour on the cutoff", sustaining, 0.6, -1 },
        { "unheard contour in its attack", { 0.5f, 0.1f, 0.5f, 0.1f }, 0.0, -1 },
        { "unheard contour falling idle", { 0.001f, 0.001f, 0.5f, 0.002f }, 0.0, 256 },
        { "contour on the cutoff in its attack", { 0.5f, 0.1f, 0.5f, 0.1f }, 0.6, -1 },
        { "oscillator 3 heard", sustaining, 0.6, -1, { true, false, false } },
        { "oscillator 3 the unrouted left-hand source", sustaining, 0.0, -1, { false, true, false } },
        { "noise the unrouted right-hand source", sustaining, 0.0, -1, { false, false, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ControlPathRig blocks (c.contour, c.contourAmount, c.moving), samples (c.contour, c.contourAmount, c.moving);

        for (int start = 0; start < 1024; start += blockSize)
        {
            for (auto* rig : { &blocks, &samples })
                if (start == c.noteOffAfter)
                    rig->contour.noteOff();

            blocks.render (blockSize);

            auto sum = 0.0;
            for (int i = 0; i < blockSize; ++i)
            {
                samples.render (1);
                for (int osc = 0; osc < 3; ++osc)
                    ASSERT_EQ (blocks.path.getOscillatorFrequencies (osc).getSample (0, i), samples.path.getOscillatorFrequencies (osc).getSample (0, 0))
                        << "oscillator " << osc + 1 << " at " << start + i;
                ASSERT_EQ (blocks.path.getCutoffFrequencies().getSample (0, i), samples.path.getCutoffFrequencies().getSample (0, 0)) << start + i;
                ASSERT_EQ (blocks.path.getModulationRates().getSample (0, i), samples.path.getModulationRates().getSample (0, 0)) << start + i;
                ASSERT_EQ (blocks.osc3Output[(size_t) i], samples.osc3Output[0]) << start + i;
                sum += samples.path.getOscillatorFrequencies (0).getSample (0, 0); // the octave factor is 1
            }

            EXPECT_EQ (blocks.path.getMeanFrequency (0), sum / blockSize) << "block at " << start;
            EXPECT_EQ (blocks.contour.getLevel(), samples.contour.getLevel()) << "block at " << start;
            EXPECT_EQ (blocks.contour.isActive(), samples.contour.isActive()) << "block at " << start;
            EXPECT_EQ (blocks.path.getLastCutoffFrequency(), samples.path.getLastCutoffFrequency()) << "block at " << start;
            EXPECT_EQ (blocks.osc3.getLastOutput(), samples.osc3.getLastOutput()) << "block at " << start;
            EXPECT_EQ (blocks.noise.nextValue(), samples.noise.nextValue()) << "the noise's draws, block at " << start;
        }
    }
}

// A render of no samples computes nothing and moves nothing on, whether the
// block would be held or computed sample by sample.
TEST (ControlPath, ARenderOfNoSamplesMovesNothing)
{
    for (const auto contourAmount : { 0.0, 0.6 })
    {
        SCOPED_TRACE (contourAmount == 0.0 ? "held: the contour unheard in its attack" : "computed: the contour on the cutoff");
        ControlPathRig rig ({ 0.5f, 0.1f, 0.5f, 0.1f }, contourAmount, {});
        rig.render (blockSize); // past the first note's 1 ms slide from nothing

        const auto level = rig.contour.getLevel();
        const auto cutoff = rig.path.getCutoffFrequencies().getSample (0, 0);
        rig.render (0);
        EXPECT_EQ (rig.contour.getLevel(), level);
        EXPECT_EQ (rig.path.getCutoffFrequencies().getSample (0, 0), cutoff);
    }
}
