// What a player does with the wheels, the bend range and the MIDI channel.
#include "host/PlayingProcessor.h"
#include "voice/VoiceRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double centTolerance = 0.5;

class Gestures : public PlayingProcessor
{
protected:
    std::pair<double, double> pitchRange (int blocks) { return PlayingProcessor::pitchRange (processor, blocks); }
};

using juce::MidiMessage;
} // namespace

// A wheel moved while nothing sounds reaches the next note on its channel, as
// on any keyboard synthesiser; a wheel of another channel does not.
TEST_F (Gestures, WheelsMovedBetweenNotesReachTheNextNoteOnTheirChannel)
{
    set ("osc_modulation_enabler", 1);

    const struct
    {
        const char* name;
        std::vector<MidiMessage> beforeNote;
        double expectedCents; // oscillator 1 from A4, at its centre
        double expectedVibratoCents; // least peak-to-peak swing (0: none at all)
    } cases[] {
        { "nothing moved", {}, 0.0, 0.0 },
        { "bend up", { MidiMessage::pitchWheel (1, 16383) }, 1200.0, 0.0 },
        { "bend half down", { MidiMessage::pitchWheel (1, 4096) }, -600.0, 0.0 },
        { "bend on another channel", { MidiMessage::pitchWheel (2, 16383) }, 0.0, 0.0 },
        { "modulation wheel up", { MidiMessage::controllerEvent (1, 1, 127) }, 0.0, 150.0 },
        { "modulation wheel on another channel", { MidiMessage::controllerEvent (2, 1, 127) }, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The previous note ends, and the wheels of channels 1 and 2 go back to rest first.
        play ({ MidiMessage::allNotesOff (1), MidiMessage::pitchWheel (1, 8192), MidiMessage::pitchWheel (2, 8192),
                MidiMessage::controllerEvent (1, 1, 0), MidiMessage::controllerEvent (2, 1, 0) });
        play (c.beforeNote);
        play ({ MidiMessage::noteOn (1, 69, 0.8f) });

        const auto [low, high] = pitchRange (80); // 0.43 s: more than a cycle of the 3 Hz LFO
        const auto centre = 0.5 * (low + high);
        EXPECT_NEAR (centre, c.expectedCents, centTolerance + 0.5 * c.expectedVibratoCents);

        if (c.expectedVibratoCents > 0.0)
            EXPECT_GT (high - low, c.expectedVibratoCents);
        else
            EXPECT_LT (high - low, centTolerance);
    }
}

// The bend range in semitones, from the panel or as registered parameter 0.
TEST_F (Gestures, TheBendRangeFollowsItsParameterAndRegisteredParameterZero)
{
    const auto rpn = [] (int channel, int coarse, int fine) {
        return std::vector<MidiMessage> { MidiMessage::controllerEvent (channel, 101, coarse),
                                          MidiMessage::controllerEvent (channel, 100, fine) };
    };
    const auto with = [] (std::vector<MidiMessage> a, std::vector<MidiMessage> b) {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };

    const struct
    {
        const char* name;
        float rangeBefore;
        std::vector<MidiMessage> messages;
        float expectedRange;
    } cases[] {
        { "the default", 12.0f, {}, 12.0f },
        { "set to two", 2.0f, {}, 2.0f },
        { "semitones by data entry", 12.0f, with (rpn (1, 0, 0), { MidiMessage::controllerEvent (1, 6, 5) }), 5.0f },
        { "and cents", 12.0f,
          with (rpn (1, 0, 0), { MidiMessage::controllerEvent (1, 6, 5), MidiMessage::controllerEvent (1, 38, 50) }), 5.5f },
        { "limited to two octaves", 12.0f, with (rpn (1, 0, 0), { MidiMessage::controllerEvent (1, 6, 100) }), 24.0f },
        { "another registered parameter", 12.0f, with (rpn (1, 0, 1), { MidiMessage::controllerEvent (1, 6, 5) }), 12.0f },
        { "a non-registered one", 12.0f,
          with (rpn (1, 0, 0), { MidiMessage::controllerEvent (1, 99, 0), MidiMessage::controllerEvent (1, 98, 0),
                                 MidiMessage::controllerEvent (1, 6, 5) }), 12.0f },
        { "the null parameter", 12.0f, with (rpn (1, 127, 127), { MidiMessage::controllerEvent (1, 6, 5) }), 12.0f },
        { "selected on another channel", 12.0f, with (rpn (2, 0, 0), { MidiMessage::controllerEvent (1, 6, 5) }), 12.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        play ({ MidiMessage::allNotesOff (1), MidiMessage::controllerEvent (1, 101, 127), MidiMessage::controllerEvent (1, 100, 127),
                MidiMessage::controllerEvent (2, 101, 127), MidiMessage::controllerEvent (2, 100, 127) });
        set ("pitch_bend_range", c.rangeBefore);
        play (c.messages);
        EXPECT_NEAR (plain ("pitch_bend_range"), c.expectedRange, 1.0e-4f) << "the parameter follows";

        play ({ MidiMessage::pitchWheel (1, 16383), MidiMessage::noteOn (1, 69, 0.8f) });
        play ({});
        EXPECT_NEAR (centsBetween (voice().getLastOscillatorFrequency (0), 440.0), 100.0 * c.expectedRange, 0.2)
            << "full bend up";
    }
}

// Set to a channel, the synthesiser hears only that channel's notes,
// wheels and controllers; the computer keyboard plays on it.
TEST_F (Gestures, ASetMidiChannelIsTheOnlyOneHeard)
{
    auto& synth = processor.getSynthesiser();
    set ("midi_channel", 3);

    play ({ MidiMessage::noteOn (1, 60, 0.8f), MidiMessage::controllerEvent (1, 74, 0) });
    EXPECT_EQ (synth.getCurrentNote(), MonoSynthesiser::noNote);
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 10000.0f, 1.0f);

    play ({ MidiMessage::noteOn (3, 62, 0.8f), MidiMessage::controllerEvent (3, 74, 0), MidiMessage::pitchWheel (1, 0) });
    EXPECT_EQ (synth.getCurrentNote(), 62);
    EXPECT_NEAR (plain ("filter_cutoff_rate"), 10.0f, 1.0e-3f);
    play ({});
    EXPECT_NEAR (centsBetween (voice().getLastOscillatorFrequency (0), 440.0), -700.0, centTolerance);

    processor.playKeyboardNote (64, true);
    play ({});
    EXPECT_EQ (synth.getCurrentNote(), 64);
    processor.playKeyboardNote (64, false);
    play ({});
    EXPECT_EQ (synth.getCurrentNote(), 62) << "the keyboard's key-up reached the channel it played on";

    play ({ MidiMessage::noteOff (1, 62) });
    EXPECT_EQ (synth.getHeldNotes(), std::vector<int> { 62 }) << "a key-up on a channel not heard, of a key never held";

    // All channels again: channel 1 plays.
    set ("midi_channel", 0);
    play ({ MidiMessage::noteOn (1, 67, 0.8f) });
    EXPECT_EQ (synth.getCurrentNote(), 67);
}

// A key held while the MIDI channel changes ends at its key-up, which comes on
// the channel the key went down on: whether the channel changed in the Settings
// menu (or by a host), by a restored state or by a preset, with either quality
// and in a tuning; from a MIDI keyboard or the computer keyboard.
TEST (HeldKeysAcrossAChannelChange, EndAtTheirKeyUpOnTheOldChannel)
{
    constexpr int key = 60;
    constexpr int oldChannel = 1, newChannel = 2;
    constexpr double releaseSeconds = 1.0;
    constexpr float silence = 1.0e-4f; // well below the note's level, a second into its release

    enum class Change { setting, stateRestore, preset };
    enum class Keys { midi, computer };

    const auto blockWithChannel = [] (int channel)
    {
        VornAudioProcessor other;
        auto* param = other.getParameterTree().getParameter ("midi_channel");
        param->setValueNotifyingHost (param->convertTo0to1 ((float) channel));
        juce::MemoryBlock block;
        other.getStateInformation (block);
        return block;
    };
    const auto newChannelState = blockWithChannel (newChannel);

    const auto nineteenEqual = Tuning().withScale ("19 equal", "19 equal\n1\n63.157895\n");
    ASSERT_TRUE (nineteenEqual.tuning.has_value()) << nineteenEqual.problem;

    float worstPeak = 0.0f;

    for (auto change : { Change::setting, Change::stateRestore, Change::preset })
        for (auto keys : { Keys::midi, Keys::computer })
            for (auto quality : { 0.0f, 1.0f })
                for (auto tuned : { false, true })
                {
                    SCOPED_TRACE (testing::Message() << "change " << (int) change << ", keys " << (int) keys
                                                     << ", quality " << quality << ", tuned " << tuned);
                    VoiceRig rig;
                    rig.set ("midi_channel", (float) oldChannel);
                    rig.set ("osc_quality", quality);

                    if (tuned)
                        rig.processor.setTuning (*nineteenEqual.tuning);

                    if (keys == Keys::midi)
                        rig.send (MidiMessage::noteOn (oldChannel, key, (juce::uint8) 100));
                    else
                        rig.processor.playKeyboardNote (key, true);

                    rig.render (0.2);

                    if (change == Change::setting)
                        rig.set ("midi_channel", (float) newChannel);
                    else if (change == Change::stateRestore)
                        rig.processor.setStateInformation (newChannelState.getData(), (int) newChannelState.getSize());
                    else
                        rig.processor.loadPreset (newChannelState.getData(), (int) newChannelState.getSize());

                    // The change releases nothing: the key still sounds.
                    const auto held = rig.render (0.1);
                    EXPECT_GT (*std::max_element (held.begin(), held.end()), 100.0f * silence);

                    if (keys == Keys::midi)
                        rig.send (MidiMessage::noteOff (oldChannel, key));
                    else
                        rig.processor.playKeyboardNote (key, false);

                    rig.render (releaseSeconds);
                    const auto after = rig.render (0.05);
                    float peak = 0.0f;
                    for (auto sample : after)
                        peak = std::max (peak, std::abs (sample));

                    worstPeak = std::max (worstPeak, peak);
                    EXPECT_LT (peak, silence);
                    EXPECT_TRUE (rig.processor.getSynthesiser().getHeldNotes().empty());
                }

    ::testing::Test::RecordProperty ("highest peak a second after the key-up", (testing::Message() << worstPeak).GetString());
}

// Aftertouch adds to the modulation amount as the wheel does: the channel's
// pressure, or the sounding key's own, whichever presses harder.
TEST_F (Gestures, PressureAddsToTheModulationAmount)
{
    set ("osc_modulation_enabler", 1);

    // At a modulation amount of 1 the default mix swings the LFO's full
    // triangle over two octaves each way: 4,800 cents from peak to peak.
    constexpr double fullSwingCents = 4800.0;
    const auto swing = [] (double amount, int pressure) { return fullSwingCents * amount * pressure / 127.0; };

    const struct
    {
        const char* name;
        float amount;
        std::vector<MidiMessage> beforeNote, afterNote;
        double expectedSwingCents; // 0: no vibrato at all
    } cases[] {
        { "no aftertouch amount", 0.0f, {}, { MidiMessage::channelPressureChange (1, 127) }, 0.0 },
        { "channel pressure", 0.5f, {}, { MidiMessage::channelPressureChange (1, 127) }, swing (0.5, 127) },
        { "the sounding key's pressure", 0.5f, {}, { MidiMessage::aftertouchChange (1, 69, 64) }, swing (0.5, 64) },
        { "another key's pressure", 0.5f, {}, { MidiMessage::aftertouchChange (1, 60, 127) }, 0.0 },
        { "the harder of the two", 0.25f, {},
          { MidiMessage::channelPressureChange (1, 32), MidiMessage::aftertouchChange (1, 69, 96) }, swing (0.25, 96) },
        { "channel pressure before the note", 0.5f, { MidiMessage::channelPressureChange (1, 100) }, {}, swing (0.5, 100) },
        { "another channel's pressure", 0.5f, {}, { MidiMessage::channelPressureChange (2, 127) }, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        play ({ MidiMessage::allNotesOff (1), MidiMessage::channelPressureChange (1, 0),
                MidiMessage::channelPressureChange (2, 0) });
        set ("aftertouch_amount", c.amount);
        play (c.beforeNote);
        play ({ MidiMessage::noteOn (1, 69, 0.8f) });
        play (c.afterNote);

        const auto [low, high] = pitchRange (80); // more than a cycle of the 3 Hz LFO
        if (c.expectedSwingCents > 0.0)
        {
            // Blocks sample the triangle's peaks a little short of their tips.
            EXPECT_LE (high - low, c.expectedSwingCents + centTolerance);
            EXPECT_GT (high - low, 0.95 * c.expectedSwingCents);
        }
        else
        {
            EXPECT_LT (high - low, centTolerance);
        }
    }
}

// Velocity raises the cutoff by up to two octaves; each key by its own velocity.
TEST_F (Gestures, VelocityRaisesTheCutoff)
{
    constexpr double cutoffHz = 500.0;
    set ("filter_cutoff_rate", (float) cutoffHz);

    const struct
    {
        float amount;
        juce::uint8 velocity;
    } cases[] { { 0.0f, 127 }, { 1.0f, 127 }, { 0.5f, 127 }, { 1.0f, 64 }, { 0.25f, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "amount " << c.amount << ", velocity " << (int) c.velocity);
        set ("velocity_to_cutoff", c.amount);
        play ({ MidiMessage::allNotesOff (1) });
        play ({ MidiMessage::noteOn (1, 60, c.velocity) });

        const auto expectedCents = 2400.0 * c.amount * c.velocity / 127.0;
        EXPECT_NEAR (centsBetween (voice().getLastCutoffFrequency(), cutoffHz), expectedCents, 0.01);

        // A legato key brings its own velocity.
        play ({ MidiMessage::noteOn (1, 62, (juce::uint8) 127) });
        EXPECT_NEAR (centsBetween (voice().getLastCutoffFrequency(), cutoffHz), 2400.0 * c.amount, 0.01);
        play ({ MidiMessage::noteOff (1, 62), MidiMessage::noteOff (1, 60) });
    }
}

// With both amounts at nought, pressure and velocity change nothing but the
// velocity's level: the sound is the same sample for sample.
TEST_F (Gestures, AtNoAmountTouchLeavesTheSoundAsItWas)
{
    const auto render = [] (bool withPressure)
    {
        VornAudioProcessor other;
        other.prepareToPlay (sampleRate, blockSize);
        for (const auto& [id, value] : { std::pair ("osc_modulation_enabler", 1.0f), std::pair ("modulation_wheel", 0.3f) })
        {
            auto* param = other.getParameterTree().getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (value));
        }

        std::vector<float> samples;
        for (int b = 0; b < 20; ++b)
        {
            std::vector<MidiMessage> messages;
            if (b == 1)
                messages.push_back (MidiMessage::noteOn (1, 57, (juce::uint8) 40));
            if (withPressure && b >= 2)
            {
                messages.push_back (MidiMessage::channelPressureChange (1, 10 * b % 128));
                messages.push_back (MidiMessage::aftertouchChange (1, 57, 127 - 5 * b));
            }

            const auto buffer = processBlock (other, messages);
            samples.insert (samples.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
        return samples;
    };

    EXPECT_EQ (render (true), render (false));
}
