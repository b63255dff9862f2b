/*
 * Tests the last stage of the signal path, which oversamples, clips softly and filters back down,
 * at a ratio chosen from the host rate. The clipper is checked first on its own, then the whole
 * stage for latency, peak level, odd preparations and silence. Signals are processed in place, so
 * a test that needs the input afterwards keeps a copy or generates it twice. The processor is
 * included to check that the latency it reports follows the stage whenever the rate changes.
 */
#include "dsp/OutputStage.h"
#include "host/VornAudioProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr float clipTolerance = 1.0e-6f;

// Linear-phase half-band filters: an impulse small enough for the clipper's
// linear region comes out with its peak exactly at the reported latency.
constexpr float impulseLevel = 0.01f;

// Band-limiting a clipped waveform rings a little above the clip level.
constexpr float overshootTolerance = 0.1f;

juce::dsp::ProcessSpec specFor (double rate, juce::uint32 block = 256, juce::uint32 channels = 2)
{
    return { rate, block, channels };
}

void run (OutputStage& stage, juce::AudioBuffer<float>& buffer)
{
    // The block only refers to the buffer's memory, so the result replaces the input in the buffer
    // itself.
    juce::dsp::AudioBlock<float> block (buffer);
    stage.process (juce::dsp::ProcessContextReplacing<float> (block));
}

int peakIndex (const juce::AudioBuffer<float>& buffer, int channel)
{
    // The strict comparison keeps the earliest of equal peaks, and a silent channel gives index 0.
    int index = 0;
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, index)))
            index = i;
    return index;
}
} // namespace

TEST (OutputStage, ClipperFollowsTheQuinticCurveAndFlattensBeyondOne)
{
    struct Case { float in, out; };
    // The points fit x - x^5 / 5 for inputs up to ±1: 0.5 - 0.03125 / 5 = 0.49375 and 1 - 1 / 5 =
    // 0.8. The slope 1 - x^4 reaches zero at 1, so the flat part joins without a corner.
    const Case cases[] {
        { 1.0f, 0.8f }, { 1.5f, 0.8f }, { -3.0f, -0.8f }, { 0.5f, 0.49375f },
        { -0.5f, -0.49375f }, { 0.0f, 0.0f }, { -1.0f, -0.8f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (OutputStage::softClip (c.in), c.out, clipTolerance) << "x = " << c.in;
}

// The block clipper runs in vectors; it must give the single-sample curve's
// very bits, edges included (a NaN stays a NaN, as std::clamp leaves it), for
// every length, the remainder after the last whole vector too.
TEST (OutputStage, BlockClipperGivesTheSingleSampleCurvesBits)
{
    const float values[] { 0.0f, -0.0f, 0.3f, -0.7f, 0.99999994f, 1.0f, -1.0f, 1.0000001f, 2.5f, -40.0f,
                           1.0e-30f, -1.0e-40f, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                           0.123456f, -0.654321f, 0.8f, -0.95f };
    constexpr int count = (int) std::size (values);

    // With and without AVX (where the processor has it).
    for (const auto wide : { false, true })
    for (int length = 0; length <= 2 * count; ++length)
    {
        std::vector<float> samples ((size_t) length);
        for (int i = 0; i < length; ++i)
            samples[(size_t) i] = values[(size_t) ((i * 7) % count)];

        // The block version overwrites its input, and the single-sample curve needs the untouched
        // values.
        const auto original = samples;
        OutputStage::softClip (samples.data(), length, wide);

        for (int i = 0; i < length; ++i)
        {
            const auto expected = OutputStage::softClip (original[(size_t) i]);

            // A NaN is only required to stay a NaN, as its bits may differ between the two paths.
            if (std::isnan (expected))
                EXPECT_TRUE (std::isnan (samples[(size_t) i])) << "length " << length << ", sample " << i
                                                               << (wide ? ", AVX" : ", SSE2");
            else
                EXPECT_EQ (std::memcmp (&samples[(size_t) i], &expected, sizeof (float)), 0)
                    << "x = " << original[(size_t) i] << ": " << samples[(size_t) i] << " against " << expected
                    << " (length " << length << ", sample " << i << (wide ? ", AVX)" : ", SSE2)");
        }
    }
}

// Latency figures are what hosts compensate; a change here moves every
// recording made with the synthesiser.
TEST (OutputStage, RatioAndLatencyFollowTheHostRate)
{
    struct Case { double rate; size_t ratio; int latency; };
    // In each row rate × ratio lies between 128 and 192 kHz: 22050 × 8 and 44100 × 4 both give
    // 176400. From 176.4 kHz up nothing is oversampled and the latency is 0.
    const Case cases[] {
        { 22050.0, 8, 65 }, { 32000.0, 4, 61 }, { 44100.0, 4, 61 }, { 48000.0, 4, 61 },
        { 64000.0, 2, 49 }, { 96000.0, 2, 49 }, { 176400.0, 1, 0 }, { 192000.0, 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        OutputStage stage;
        stage.prepare (specFor (c.rate, 4096, 1));
        EXPECT_EQ (stage.getOversamplingRatio(), c.ratio);

        const auto latency = stage.getLatencyInSamples();
        EXPECT_NEAR (latency, static_cast<float> (c.latency), 1.0e-3f) << "whole with integer latency";

        juce::AudioBuffer<float> buffer (1, 4096);
        buffer.clear();
        buffer.setSample (0, 0, impulseLevel);
        run (stage, buffer);
        // With the impulse at sample 0, the index of the peak is the delay itself, so the reported
        // latency is checked against what the filters really do.
        EXPECT_EQ (peakIndex (buffer, 0), static_cast<int> (std::nearbyint (latency)));
    }
}

TEST (OutputStage, HotSignalPeaksStayNearTheClipLevel)
{
    constexpr double rate = 48000.0;
    constexpr double frequency = 1000.0;
    constexpr int length = 4800;

    OutputStage stage;
    stage.prepare (specFor (rate, length, 1));

    juce::AudioBuffer<float> buffer (1, length);
    // Four times the level at which the curve turns flat, so most of each period is clipped.
    for (int i = 0; i < length; ++i)
        buffer.setSample (0, i, 4.0f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate)));
    run (stage, buffer);

    // The second half holds 50 whole periods and leaves out the onset, where the filters are still
    // filling.
    const auto settled = length / 2;
    const auto peak = buffer.getMagnitude (0, settled, length - settled);
    // The lower bound matters as well: a stage that merely turned the signal down would pass the
    // upper one.
    EXPECT_GT (peak, OutputStage::clipLevel - overshootTolerance);
    EXPECT_LT (peak, OutputStage::clipLevel + overshootTolerance);
}

// A host that plays before preparing, or prepares for blocks of no samples,
// still never gets more than the clip level out.
TEST (OutputStage, UnpreparedClipsAtTheHostRateAndBypassedLeavesTheBlockAlone)
{
    for (const bool preparedForNothing : { false, true })
    {
        SCOPED_TRACE (preparedForNothing ? "prepared for blocks of 0" : "unprepared");
        OutputStage stage;
        if (preparedForNothing)
            stage.prepare (specFor (48000.0, 0, 2));

        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        buffer.setSample (0, 10, 3.0f);
        buffer.setSample (1, 20, -0.996f);
        run (stage, buffer);
        // Found at the same index and with exact values: on this path there is neither delay nor
        // filtering, only the curve.
        EXPECT_EQ (buffer.getSample (0, 10), OutputStage::clipLevel);
        EXPECT_EQ (buffer.getSample (1, 20), OutputStage::softClip (-0.996f));
        EXPECT_LE (buffer.getMagnitude (0, 64), OutputStage::clipLevel);
    }

    OutputStage stage;
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 10, 3.0f);
    stage.prepare (specFor (48000.0));
    juce::dsp::AudioBlock<float> block (buffer);
    juce::dsp::ProcessContextReplacing<float> context (block);
    // Bypassed, the 3.0 must come out unclipped and in its old place, even though the stage is
    // prepared and would otherwise delay it.
    context.isBypassed = true;
    stage.process (context);
    EXPECT_EQ (buffer.getSample (0, 10), 3.0f);
}

TEST (OutputStage, RatesBelowTheOversamplersReachClampToItsStages)
{
    // Doubling 0 or a negative rate never brings it up to a useful one, so the number of stages
    // needs a limit of its own. The output must stay finite even then.
    for (const double rate : { 6000.0, 1000.0, 1.0, 0.0, -44100.0 })
    {
        SCOPED_TRACE (rate);
        OutputStage stage;
        stage.prepare (specFor (rate));
        EXPECT_EQ (stage.getOversamplingRatio(), size_t { 1 } << OutputStage::maximumStages);

        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        buffer.setSample (0, 0, 2.0f);
        run (stage, buffer);
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
    }
}

TEST (OutputStage, ProcessNeverAllocatesEvenForBlocksLongerThanPrepared)
{
    OutputStage stage;
    stage.prepare (specFor (44100.0, 128, 2));

    // The prepared size, a single sample, and a block more than twice as long as prepared.
    for (const int length : { 128, 1, 300 })
    {
        juce::AudioBuffer<float> buffer (2, length);
        for (int i = 0; i < length; ++i)
            buffer.setSample (0, i, 2.0f * std::sin (0.1f * i));

        // Created after the buffer, in each round anew, so only the processing is counted.
        AllocationCounter allocations;
        run (stage, buffer);
        EXPECT_EQ (allocations.count(), 0) << length << " samples";

        for (int i = 0; i < length; ++i)
            ASSERT_LE (std::abs (buffer.getSample (0, i)), OutputStage::clipLevel + overshootTolerance);
    }
}

TEST (OutputStage, ProcessorReportsTheRoundedLatencyAndFollowsRateChanges)
{
    VornAudioProcessor processor;
    // One processor goes through ratios 4, 8, 1 and 2, so its latency has to move both up and
    // down; a figure left from the previous rate would show.
    for (const double rate : { 44100.0, 22050.0, 192000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        processor.prepareToPlay (rate, 512);
        const auto& stage = processor.getOutputStage();
        EXPECT_EQ (stage.getSpec().numChannels, 1u) << "only the voice's channel is oversampled";
        EXPECT_EQ (stage.getSpec().maximumBlockSize, 512u);
        // Hosts take a whole number of samples, while the stage reports a float, hence the
        // rounding.
        EXPECT_EQ (processor.getLatencySamples(), static_cast<int> (std::nearbyint (stage.getLatencyInSamples())));
    }
}

// The stage skips its work once silence has drained it. Bursts with gaps long
// and short come out as the framework's oversampler and the clipper give them,
// sample for sample.
TEST (OutputStage, SilenceDrainsItAndSoundAfterwardsIsUnchanged)
{
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    constexpr int length = 12000;

    const auto input = [] (int i)
    {
        // The 50 silent samples from 900 are fewer than the latency of 61, so sound is still
        // inside the filters when the next burst begins. The gaps of about 5000 samples let them
        // drain fully. The bursts start in the middle of blocks, so blocks that are part silence
        // and part sound occur too.
        const auto burst = (i >= 200 && i < 900) || (i >= 950 && i < 1000) || (i >= 6000 && i < 6100) || i >= 11000;
        return burst ? 1.5f * std::sin (0.05f * static_cast<float> (i)) : 0.0f;
    };

    OutputStage stage;
    stage.prepare (specFor (rate, block, 1));
    // The stage count comes from the stage's own rule, 2 at 48 kHz, so both sides use the same
    // ratio.
    juce::dsp::Oversampling<float> framework (1, (size_t) OutputStage::stagesForSampleRate (rate),
                                             juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    framework.initProcessing (block);
    framework.reset();

    for (int start = 0; start < length; start += block)
    {
        juce::AudioBuffer<float> ours (1, block), expected (1, block);
        for (int i = 0; i < block; ++i)
        {
            ours.setSample (0, i, input (start + i));
            expected.setSample (0, i, input (start + i));
        }

        run (stage, ours);

        juce::dsp::AudioBlock<float> expectedBlock (expected);
        auto up = framework.processSamplesUp (expectedBlock);
        // The curve is applied at the raised rate, between up and down, in the same order as in
        // the stage.
        for (size_t i = 0; i < up.getNumSamples(); ++i)
            up.setSample (0, (int) i, OutputStage::softClip (up.getSample (0, (int) i)));
        framework.processSamplesDown (expectedBlock);

        // The reference filters every block, silent or not, so a stage that stopped too early
        // would lose the end of a tail here, and one that kept stale state would differ at the
        // next burst.
        for (int i = 0; i < block; ++i)
            ASSERT_NEAR (ours.getSample (0, i), expected.getSample (0, i), clipTolerance) << "sample " << start + i;
    }
}
