#include "dsp/VoiceMixer.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr int blockSize = 1024;

// A mixer with its five buffers, the source buffers refilled before every block
// as the voice's stages do.
struct MixerRig
{
    MixerRig() = default;

    explicit MixerRig (double rate)
    {
        mixer.prepare (rate);
    }

    // Fills the chosen source (0..2 oscillators, 3 noise, 4 external input) with
    // signal (i) and the others with silence, then mixes.
    void run (int source, const std::function<float (int)>& signal, int numSamples = blockSize)
    {
        for (int i = 0; i < 5; ++i)
        {
            auto& buffer = bufferOf (i);
            buffer.clear();
            if (i == source)
                for (int n = 0; n < numSamples; ++n)
                    buffer.setSample (0, n, signal (n));
        }

        mixer.process (output, oscillators[0], oscillators[1], oscillators[2], noise, 1, 0, numSamples);
    }

    void run (int source, float value, int numSamples = blockSize)
    {
        run (source, [value] (int) { return value; }, numSamples);
    }

    juce::AudioBuffer<float>& bufferOf (int source)
    {
        return source < 3 ? oscillators[(size_t) source] : (source == 3 ? noise : output);
    }

    float out (int i) const { return output.getSample (0, i); }

    VoiceMixer mixer;
    std::array<juce::AudioBuffer<float>, 3> oscillators { juce::AudioBuffer<float> (1, blockSize),
                                                          juce::AudioBuffer<float> (1, blockSize),
                                                          juce::AudioBuffer<float> (1, blockSize) };
    juce::AudioBuffer<float> noise { 1, blockSize };
    juce::AudioBuffer<float> output { 1, blockSize };
};

constexpr int noiseIndex = 3, externalIndex = 4;

void setGain (VoiceMixer& mixer, int source, float gain)
{
    if (source < 3)
        mixer.setOscillatorGain (source, gain);
    else if (source == noiseIndex)
        mixer.setNoiseGain (gain);
    else
        mixer.setExternalInputGain (gain);
}

void setOn (VoiceMixer& mixer, int source, bool on)
{
    if (source < 3)
        mixer.setOscillatorOn (source, on);
    else
        mixer.setNoiseOn (on);
}
} // namespace

TEST (VoiceMixer, GainChangeRampsLinearlyOverTenMillisecondsAndLandsExactly)
{
    struct Case
    {
        double rate;
        int rampLength;
    };

    constexpr float from = 0.3f, to = 0.6f;
    constexpr float linearityTolerance = 2.0e-5f; // the step is accumulated in single precision

    for (const auto& c : { Case { 44100.0, 440 }, Case { 48000.0, 479 } })
    {
        MixerRig rig (c.rate);
        EXPECT_EQ (rig.mixer.getRampLengthInSamples(), c.rampLength);

        // The external input has no shelves: the output is the gain itself.
        rig.run (externalIndex, 1.0f);
        EXPECT_EQ (rig.out (blockSize - 1), from);

        rig.mixer.setExternalInputGain (to);
        rig.run (externalIndex, 1.0f);

        for (int i = 0; i < c.rampLength; ++i)
        {
            const auto expected = from + (to - from) * static_cast<float> (i + 1) / static_cast<float> (c.rampLength);
            ASSERT_NEAR (rig.out (i), expected, linearityTolerance) << c.rate << " Hz, sample " << i;
        }

        EXPECT_EQ (rig.out (c.rampLength - 1), to) << c.rate;
        EXPECT_EQ (rig.out (c.rampLength), to) << c.rate;
        EXPECT_EQ (rig.out (blockSize - 1), to) << c.rate;
    }
}

TEST (VoiceMixer, SwitchedOffSourceFallsSilentAfterItsRampAndSwitchingOnRampsToItsGain)
{
    constexpr float rawGain = 0.8f;

    for (int source = 0; source <= noiseIndex; ++source)
    {
        MixerRig rig (44100.0);
        const auto ramp = rig.mixer.getRampLengthInSamples();
        rig.mixer.setExternalInputGain (0.0f);
        setGain (rig.mixer, source, rawGain);
        setOn (rig.mixer, source, true);
        rig.run (source, 1.0f);
        EXPECT_NE (rig.out (blockSize - 1), 0.0f) << "source " << source;

        // The voice skips rendering a source only once its gain rests at zero.
        const auto silent = [&] { return source == noiseIndex ? rig.mixer.isNoiseSilent() : rig.mixer.isOscillatorSilent (source); };
        EXPECT_FALSE (silent());

        setOn (rig.mixer, source, false);
        EXPECT_FALSE (silent()) << "still at its gain";
        rig.run (source, 1.0f, ramp / 2);
        EXPECT_NE (rig.out (ramp / 2 - 1), 0.0f) << "source " << source;
        EXPECT_FALSE (silent()) << "half way down";
        rig.run (source, 1.0f);
        EXPECT_TRUE (silent());

        // A gain change while off is kept but not heard.
        setGain (rig.mixer, source, 0.5f);
        rig.run (source, 1.0f);
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (rig.out (i), 0.0f) << "source " << source << ", sample " << i;

        // Back on: the ramp starts from 0 towards the stored gain. The noise has no
        // colouring, so its output is the gain itself.
        setOn (rig.mixer, source, true);
        EXPECT_FALSE (silent()) << "a ramp waits";
        rig.run (source, 1.0f);
        EXPECT_GT (rig.out (0), 0.0f);
        if (source == noiseIndex)
        {
            EXPECT_FLOAT_EQ (rig.out (0), 0.5f / static_cast<float> (ramp));
            EXPECT_EQ (rig.out (ramp - 1), 0.5f);
        }
    }
}

TEST (VoiceMixer, AllSourcesOffAndNoExternalGainGiveSilence)
{
    MixerRig rig (48000.0);
    rig.mixer.setExternalInputGain (0.0f);
    for (int source = 0; source <= noiseIndex; ++source)
        setOn (rig.mixer, source, false);

    juce::Random random (1);
    for (int block = 0; block < 2; ++block)
    {
        for (int source = 0; source <= externalIndex; ++source)
            for (int i = 0; i < blockSize; ++i)
                rig.bufferOf (source).setSample (0, i, random.nextFloat() * 2.0f - 1.0f);

        rig.mixer.process (rig.output, rig.oscillators[0], rig.oscillators[1], rig.oscillators[2], rig.noise, 1, 0, blockSize);
    }

    EXPECT_EQ (rig.output.getMagnitude (0, blockSize), 0.0f);
}

TEST (VoiceMixer, OscillatorsAreColouredBySixDbLowShelfAndTwelveDbHighShelf)
{
    const auto lowShelfGain = std::pow (10.0f, 0.3f);
    const auto highShelfGain = std::pow (10.0f, 0.6f);
    constexpr float tolerance = 1.0e-3f;

    for (int oscillator = 0; oscillator < 3; ++oscillator)
    {
        MixerRig rig (48000.0);
        rig.mixer.setExternalInputGain (0.0f);
        rig.mixer.setOscillatorGain (oscillator, 1.0f);
        rig.mixer.setOscillatorOn (oscillator, true);
        for (int other = 0; other < 3; ++other)
            if (other != oscillator)
                rig.mixer.setOscillatorOn (other, false);

        // DC: only the low shelf lifts it.
        for (int block = 0; block < 20; ++block)
            rig.run (oscillator, 1.0f);
        EXPECT_NEAR (rig.out (blockSize - 1), lowShelfGain, tolerance) << "oscillator " << oscillator;

        // Nyquist: only the high shelf lifts it.
        for (int block = 0; block < 20; ++block)
            rig.run (oscillator, [] (int i) { return (i % 2 == 0) ? 1.0f : -1.0f; });
        EXPECT_NEAR (std::abs (rig.out (blockSize - 1)), highShelfGain, tolerance) << "oscillator " << oscillator;
    }
}

// The shelves run in one pass; the framework's two biquads, one after the other,
// must give the same bits, blocks of any size, through a decay into the states'
// flush to zero at the end of each block.
// One oscillator or several at once (their shelves then run side by side),
// the sum is the framework's biquads' bits, added in the mixer's order.
TEST (VoiceMixer, ShelvesGiveTheFrameworksBiquadsBits)
{
    // With gains other than 1 and an external input, each source's gain and the
    // input's come in the order of the separate passes: the input scaled, then
    // each shelved source scaled and added.
    struct Case { double rate; int block; int oscillators; float gain = 1.0f; float inputGain = 0.0f; };
    const Case cases[] { { 44100.0, 256, 1 }, { 48000.0, 1, 1 }, { 48000.0, 37, 1 }, { 96000.0, 1024, 1 }, { 16000.0, 100, 1 },
                         { 48000.0, 37, 2 }, { 44100.0, 256, 3 }, { 48000.0, 1, 3 }, { 16000.0, 100, 3 },
                         { 48000.0, 37, 1, 0.3f, 0.7f }, { 44100.0, 256, 1, 0.55f, 1.0f }, { 48000.0, 64, 2, 0.3f, 0.7f } };

    for (const auto& c : cases)
    {
        MixerRig rig; // set before prepare: no gain ramps
        rig.mixer.setExternalInputGain (c.inputGain);
        for (int k = 0; k < 3; ++k)
        {
            rig.mixer.setOscillatorGain (k, c.gain);
            rig.mixer.setOscillatorOn (k, k < c.oscillators);
        }
        rig.mixer.prepare (c.rate);

        const auto rate = static_cast<float> (c.rate);
        std::array<juce::SingleThreadedIIRFilter, 3> lows, highs;
        for (int k = 0; k < 3; ++k)
        {
            lows[(size_t) k].setCoefficients (juce::IIRCoefficients::makeLowShelf (rate, 80.0, 0.5, std::pow (10.0f, 0.3f)));
            highs[(size_t) k].setCoefficients (juce::IIRCoefficients::makeHighShelf (rate, std::min (10000.0, 0.475 * c.rate), 0.6f,
                                                                                     std::pow (10.0f, 0.6f)));
        }

        // A loud saw, then a fading one, then silence; each oscillator's its own pitch.
        const auto signal = [] (int k, int n)
        {
            const auto level = n < 3000 ? 0.9f : (n < 6000 ? 0.9f * std::exp (-0.01f * (float) (n - 3000)) : 0.0f);
            return level * (2.0f * std::fmod ((float) n * (0.0137f + 0.0041f * (float) k), 1.0f) - 1.0f);
        };

        std::vector<float> expected ((size_t) c.block), shelved ((size_t) c.block);
        auto mismatches = 0;

        for (int start = 0; start < 8000; start += c.block)
        {
            const auto input = [&] (int n) { return 0.4f * std::sin (0.01f * (float) (start + n)); };
            for (int n = 0; n < c.block; ++n)
                expected[(size_t) n] = c.inputGain != 0.0f ? input (n) * c.inputGain : 0.0f;
            for (int k = 0; k < c.oscillators; ++k)
            {
                for (int n = 0; n < c.block; ++n)
                    shelved[(size_t) n] = signal (k, start + n);
                lows[(size_t) k].processSamples (shelved.data(), c.block);
                highs[(size_t) k].processSamples (shelved.data(), c.block);
                for (int n = 0; n < c.block; ++n)
                    expected[(size_t) n] += shelved[(size_t) n] * c.gain;
            }

            rig.output.clear();
            if (c.inputGain != 0.0f)
                for (int n = 0; n < c.block; ++n)
                    rig.output.setSample (0, n, input (n));
            rig.noise.clear();
            for (int k = 0; k < 3; ++k)
            {
                rig.oscillators[(size_t) k].clear();
                if (k < c.oscillators)
                    for (int n = 0; n < c.block; ++n)
                        rig.oscillators[(size_t) k].setSample (0, n, signal (k, start + n));
            }
            rig.mixer.process (rig.output, rig.oscillators[0], rig.oscillators[1], rig.oscillators[2], rig.noise, 1, 0, c.block);

            for (int n = 0; n < c.block; ++n)
                if (rig.out (n) != expected[(size_t) n])
                    ++mismatches;
        }

        EXPECT_EQ (mismatches, 0) << c.rate << " Hz, blocks of " << c.block << ", " << c.oscillators << " oscillators at gain "
                                  << c.gain << ", input at " << c.inputGain;
    }
}

// At low host rates the high shelf's corner would sit past the Nyquist frequency,
// where its coefficients are unstable: the oscillators must stay bounded there too.
TEST (VoiceMixer, OscillatorsStayBoundedAtLowSampleRates)
{
    constexpr float bound = 10.0f; // far above the shelves' +12 dB on a full-scale input

    for (const auto rate : { 8000.0, 11025.0, 16000.0, 20000.0, 21000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        MixerRig rig (rate);
        rig.mixer.setOscillatorGain (0, 1.0f);
        float peak = 0.0f;

        for (int block = 0; block < 50; ++block)
        {
            rig.run (0, [block] (int i) { return ((i * 7 + block) % 13) < 6 ? 1.0f : -1.0f; });
            for (int i = 0; i < blockSize; ++i)
            {
                ASSERT_TRUE (std::isfinite (rig.out (i))) << "block " << block << ", sample " << i;
                peak = std::max (peak, std::abs (rig.out (i)));
            }
        }

        EXPECT_LT (peak, bound);
        EXPECT_GT (peak, 0.5f);
    }
}

TEST (VoiceMixer, SettingsMadeBeforePrepareApplyWithoutARamp)
{
    MixerRig rig;
    rig.mixer.setOscillatorOn (0, false);
    rig.mixer.setNoiseOn (true);
    rig.mixer.setNoiseGain (0.7f);
    rig.mixer.setExternalInputGain (0.0f);
    rig.mixer.prepare (44100.0);

    rig.run (noiseIndex, 1.0f, 1);
    EXPECT_EQ (rig.out (0), 0.7f);
}

TEST (VoiceMixer, ProcessAllocatesNothing)
{
    MixerRig rig (48000.0);
    rig.run (0, 0.25f);

    AllocationCounter allocations;
    for (int source = 0; source <= externalIndex; ++source)
    {
        if (source != externalIndex)
            setOn (rig.mixer, source, true);
        setGain (rig.mixer, source, 0.5f);
        rig.mixer.process (rig.output, rig.oscillators[0], rig.oscillators[1], rig.oscillators[2], rig.noise, 1, 0, 256);
        rig.mixer.process (rig.output, rig.oscillators[0], rig.oscillators[1], rig.oscillators[2], rig.noise, 1, 256, 512);
    }
    EXPECT_EQ (allocations.count(), 0);
}
